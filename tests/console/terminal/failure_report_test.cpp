// Where the terminal platform puts the words of a failure: on standard error, unless that
// is the display the screen is on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "console/terminal/tty_platform.h"
#include "tests/support/child_process.h"

namespace zik {
namespace {

using namespace std::string_literals;

constexpr const char* kLine = "zikapp: cannot open ZIK-APP.ART: Permission denied (error 75)";

// What can be read from `fd` within a moment (a terminal passes its bytes on a little later).
std::string readable(int fd) {
  std::string got;
  char buffer[256];
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, got.empty() ? 200 : 20) <= 0 || !(pfd.revents & POLLIN)) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

struct Pty {
  Pty() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);  // the bytes as written, no CR added
    ::tcsetattr(slave, TCSANOW, &raw);
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  int master = -1;
  int slave = -1;
};

// Runs report_failure with the screen on `screen_fd` and standard error on `stderr_fd`
// (-1: closed), then puts standard error back.
void report_with(int screen_fd, int stderr_fd) {
  const int keys = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  if (stderr_fd >= 0) {
    ASSERT_EQ(::dup2(stderr_fd, STDERR_FILENO), STDERR_FILENO);
  } else {
    ::close(STDERR_FILENO);
  }
  make_terminal_platform(keys, screen_fd)->report_failure(kLine);
  ::close(keys);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
}

TEST(FailureReport, GoesToStandardErrorUnlessThatIsTheScreensDisplay) {
  const std::string line = std::string(kLine) + "\n";
  struct Case {
    const char* what;
    // Sets up the screen and standard error, runs the report, returns what the reader of
    // standard error got.
    std::function<std::string()> run;
    std::string expected;
  };
  const Case cases[] = {
      {"standard error is the screen's terminal",
       [] {
         Pty screen;
         report_with(screen.slave, screen.slave);
         return readable(screen.master);
       },
       ""},
      {"standard error is the socket the screen goes to",
       [] {
         int sv[2];
         if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return "socketpair"s;
         report_with(sv[0], sv[0]);
         std::string got = readable(sv[1]);
         ::close(sv[0]);
         ::close(sv[1]);
         return got;
       },
       ""},
      {"standard error is a pipe",
       [] {
         Pty screen;
         int p[2];
         if (::pipe2(p, O_CLOEXEC) != 0) return "pipe"s;
         report_with(screen.slave, p[1]);
         ::close(p[1]);
         std::string got = readable(p[0]);
         ::close(p[0]);
         return got + readable(screen.master);
       },
       line},
      {"standard error is another terminal",
       [] {
         Pty screen;
         Pty other;
         report_with(screen.slave, other.slave);
         return readable(other.master) + readable(screen.master);
       },
       line},
      {"standard error and the screen are one log file",
       [] {
         char path[] = "/tmp/zik-report-XXXXXX";
         const int fd = ::mkstemp(path);
         if (fd < 0) return "mkstemp"s;
         ::unlink(path);
         report_with(fd, fd);
         std::string got(256, '\0');
         const ssize_t n = ::pread(fd, got.data(), got.size(), 0);
         got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
         ::close(fd);
         return got;
       },
       line},
      {"standard error is closed",
       [] {
         Pty screen;
         report_with(screen.slave, -1);
         return readable(screen.master);
       },
       ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

// The report is the last thing the program does: a standard error that cannot take it
// loses the line, but the process still ends with its own status, not by a signal.
TEST(FailureReport, StandardErrorThatCannotTakeTheLineDoesNotKill) {
  struct Case {
    const char* what;
    std::function<int()> open_stderr;  // in the child; the descriptor for standard error
  };
  const Case cases[] = {
      {"a log file at the file-size limit (SIGXFSZ)",
       [] {
         char path[] = "/tmp/zik-report-XXXXXX";
         const int fd = ::mkstemp(path);
         ::unlink(path);
         const rlimit none{0, 0};
         ::setrlimit(RLIMIT_FSIZE, &none);
         return fd;
       }},
      {"a pipe whose reader has gone (SIGPIPE)",
       [] {
         int p[2];
         if (::pipe(p) != 0) return -1;
         ::close(p[0]);
         return p[1];
       }},
  };
  for (const Case& c : cases) {
    const testing::ForkedResult child = testing::run_forked([&]() -> std::string {
      struct sigaction deflt {};
      deflt.sa_handler = SIG_DFL;
      ::sigaction(SIGXFSZ, &deflt, nullptr);
      ::sigaction(SIGPIPE, &deflt, nullptr);
      const int fd = c.open_stderr();
      if (fd < 0) return "the standard error's descriptor opened";
      Pty screen;
      report_with(screen.slave, fd);
      return "";
    });
    EXPECT_TRUE(child.passed()) << c.what << ": " << testing::describe_status(child.status) << ": "
                                << child.failed_step;
  }
}

}  // namespace
}  // namespace zik
