// The terminal platform, run in forked children on a pseudo-terminal: raw mode and its
// exact restoration, type-ahead, signals, pipe and file input, a vanished terminal.
#include "console/tty_platform.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/signals.h"
#include "tests/support/ansi_screen.h"
#include "tests/support/patterns.h"
#include "tests/support/system_spy.h"

namespace zik {
namespace {

using namespace std::chrono_literals;
using testing::fill_pattern;
using testing::hex_of;
using ::testing::IsEmpty;

constexpr auto kPatience = 10s;  // how long the parent waits for a child's step

std::string bytes_of(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

const char* name_of(InputResult r) {
  switch (r) {
    case InputResult::data:
      return "data";
    case InputResult::timeout:
      return "timeout";
    case InputResult::interrupted:
      return "interrupted";
    case InputResult::ended:
      return "ended";
  }
  return "?";
}

std::string when_of(int when) {
  switch (when) {
    case TCSANOW:
      return "TCSANOW";
    case TCSADRAIN:
      return "TCSADRAIN";
    case TCSAFLUSH:
      return "TCSAFLUSH";
  }
  return std::to_string(when);
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// What the child can say to the parent: one line per report.
class Reporter {
 public:
  explicit Reporter(int fd) : fd_(fd) {}
  void say(const std::string& line) const {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(fd_, text.data(), text.size());
  }
  // Reads one platform input and reports its result and bytes as "read RESULT HEX".
  InputResult read(Platform& platform, std::optional<std::chrono::milliseconds> timeout) const {
    std::string bytes;
    const InputResult r = platform.read_input(bytes, timeout);
    say(std::string("read ") + name_of(r) + " " + hex_of(bytes));
    return r;
  }

 private:
  int fd_;
};

enum class Input { pty, pipe, file, dev_null };

struct ChildSetup {
  Input input = Input::pty;
  std::string file_contents;  // for Input::file
};

// A child process whose controlling terminal is a fresh pseudo-terminal (80 x 25, in the
// usual cooked mode); the test body runs there with the platform over the given fds.
class ChildSession {
 public:
  using Body = std::function<int(const Reporter&, int input_fd, int output_fd, int go_fd)>;

  ChildSession(ChildSetup setup, Body body) {
    winsize ws{};
    ws.ws_row = kRows;
    ws.ws_col = kColumns;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) std::abort();
    // Settings that differ from the defaults, so that only an exact restore passes.
    ::tcgetattr(slave_, &before_);
    before_.c_iflag |= IXANY;
    before_.c_lflag &= ~static_cast<tcflag_t>(ECHOE);
    before_.c_cc[VEOF] = 0x02;
    ::tcsetattr(slave_, TCSANOW, &before_);
    ::tcgetattr(slave_, &before_);

    int report[2], go[2], input[2] = {-1, -1};
    if (::pipe(report) != 0 || ::pipe(go) != 0) std::abort();
    if (setup.input == Input::pipe && ::pipe(input) != 0) std::abort();
    int file_fd = -1;
    if (setup.input == Input::file) {
      char path[] = "/tmp/zik_tty_input_XXXXXX";
      const int fd = ::mkstemp(path);
      [[maybe_unused]] const ssize_t n =
          ::write(fd, setup.file_contents.data(), setup.file_contents.size());
      ::close(fd);
      file_fd = ::open(path, O_RDONLY);
      ::unlink(path);
    } else if (setup.input == Input::dev_null) {
      file_fd = ::open("/dev/null", O_RDONLY);
    }

    pid_ = ::fork();
    if (pid_ < 0) std::abort();  // a stored -1 would make every kill below kill(-1, ...)
    if (pid_ == 0) {
      rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::close(master_);
      ::close(report[0]);
      ::close(go[1]);
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      int input_fd = slave_;
      if (setup.input == Input::pipe) {
        ::close(input[1]);
        input_fd = input[0];
      } else if (file_fd >= 0) {
        input_fd = file_fd;
      }
      _exit(body(Reporter(report[1]), input_fd, slave_, go[0]));
    }
    ::close(report[1]);
    ::close(go[0]);
    report_ = report[0];
    go_ = go[1];
    if (setup.input == Input::pipe) {
      ::close(input[0]);
      input_ = input[1];
    }
    if (file_fd >= 0) ::close(file_fd);
  }

  ~ChildSession() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {master_, slave_, report_, go_, input_})
      if (fd >= 0) ::close(fd);
  }

  // Keys typed on the terminal, or written into the input pipe.
  void type(std::string_view bytes) {
    const int fd = input_ >= 0 ? input_ : master_;
    [[maybe_unused]] const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  }
  void close_input() {
    ::close(input_);
    input_ = -1;
  }
  void go() { [[maybe_unused]] const ssize_t n = ::write(go_, "g", 1); }
  void signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);  // never kill(-1, ...): that is every process
  }
  void hang_up() {
    ::close(master_);
    master_ = -1;
  }
  void set_size(int rows, int columns) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master_, TIOCSWINSZ, &ws);
  }

  // The next report that starts with `prefix`, minus the prefix; "" after a timeout.
  std::string wait_for(const std::string& prefix) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      for (std::size_t i = 0; i < pending_reports_.size(); ++i) {
        if (pending_reports_[i].rfind(prefix, 0) == 0) {
          std::string rest = pending_reports_[i].substr(prefix.size());
          pending_reports_.erase(pending_reports_.begin() + static_cast<long>(i));
          return rest;
        }
      }
      if (report_closed_ || std::chrono::steady_clock::now() > deadline || !pump(100ms)) {
        ADD_FAILURE() << "the child never reported '" << prefix << "'";
        return "";
      }
    }
  }

  // Waits for the child to end, reading its output meanwhile; returns the wait status.
  int wait_exit() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the child did not end";
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      pump(20ms);
    }
    exited_ = true;
    while (pump(20ms)) {
    }
    return status;
  }

  // Waits until the child has been stopped by a signal.
  bool wait_stopped() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG | WUNTRACED);
      if (r == pid_) return WIFSTOPPED(status);
      if (std::chrono::steady_clock::now() > deadline) return false;
      pump(20ms);
    }
  }
  // What another program on the terminal does while this one is stopped.
  void write_to_terminal(std::string_view bytes) {
    [[maybe_unused]] const ssize_t n = ::write(slave_, bytes.data(), bytes.size());
  }
  void set_settings(const termios& t) { ::tcsetattr(slave_, TCSANOW, &t); }
  // Flow control: a terminal stopped with XOFF (or Ctrl+S at a pane) takes no output.
  void stop_output(bool stopped) { ::tcflow(slave_, stopped ? TCOOFF : TCOON); }
  int file_flags() const { return ::fcntl(slave_, F_GETFL); }

  // Waits until the terminal has received `text` (e.g. the echo of typed keys).
  bool output_shows(std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (output.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pump(20ms);
    }
    return true;
  }

  const termios& settings_before() const { return before_; }
  termios settings_now() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    return now;
  }

  std::string output;       // everything written to the terminal
  bool read_output = true;  // false: the terminal takes nothing, as a stalled one would

 private:
  // Reads what is there within `wait`; false once nothing more can come.
  bool pump(std::chrono::milliseconds wait) {
    pollfd fds[2] = {{report_closed_ ? -1 : report_, POLLIN, 0},
                     {read_output ? master_ : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(wait.count()));
    if (ready <= 0) return !exited_;
    bool more = false;
    char buffer[8192];
    if (fds[0].revents) {
      const ssize_t n = ::read(report_, buffer, sizeof buffer);
      if (n > 0) {
        report_text_.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = report_text_.find('\n')) != std::string::npos;) {
          pending_reports_.push_back(report_text_.substr(0, nl));
          report_text_.erase(0, nl + 1);
        }
        more = true;
      } else {
        report_closed_ = true;
      }
    }
    if (read_output && master_ >= 0 && fds[1].revents) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
        more = true;
      }
    }
    return more || !exited_;
  }

  int master_ = -1;
  int slave_ = -1;
  int report_ = -1;
  int go_ = -1;
  int input_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  bool report_closed_ = false;  // the child has ended or closed its side
  termios before_{};
  std::string report_text_;
  std::vector<std::string> pending_reports_;
};

// Runs `body` in a forked child, which exits with what it returns (0: passed, another
// number: the step that failed); returns the child's wait status, -1 when fork failed.
int status_of_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// The platform's handlers interrupt the read (a hang-up, for one): only the byte counts.
void wait_for_go(int go_fd) {
  char c;
  while (::read(go_fd, &c, 1) < 0 && errno == EINTR) {
  }
}

TEST(TtyPlatformTest, RawModeWhileRunningAndExactRestoreAfterwards) {
  TextScreen model;
  fill_pattern(model);
  model.locate(7, 9);
  ChildSession child({}, [&](const Reporter& out, int in, int term, int) {
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    termios raw{};
    ::tcgetattr(in, &raw);
    out.say("termios " + hex_of({reinterpret_cast<const char*>(&raw), sizeof raw}));
    platform->present(model);
    platform->finish(model, Stop::none);
    platform->finish(model, Stop::none);  // only the first one acts
    out.say("handed back " + when_of(testing::last_tcsetattr_when));
    return 0;
  });
  const std::string raw_hex = child.wait_for("termios ");
  // Once the terminal has sent the last screen: a terminal still sending it (a serial
  // line) would send the rest with the settings of the shell.
  EXPECT_EQ(child.wait_for("handed back "), "TCSADRAIN");
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  termios raw{};
  const std::string raw_bytes = bytes_of(raw_hex);
  ASSERT_EQ(raw_bytes.size(), sizeof raw);
  std::copy(raw_bytes.begin(), raw_bytes.end(), reinterpret_cast<char*>(&raw));
  // No key sends a signal: the break key is read as its byte like every other key.
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | IEXTEN | ISIG), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | INLCR | IGNCR), 0u);
  EXPECT_EQ(raw.c_cc[VMIN], 1);

  EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));

  testing::AnsiScreen terminal;
  terminal.feed(child.output);
  model.set_cursor_visible(true);  // shown at the end
  EXPECT_EQ(differences(terminal, model), "");
  EXPECT_TRUE(terminal.auto_wrap);
  EXPECT_FALSE(terminal.application_keypad);
  EXPECT_THAT(terminal.problems, IsEmpty());
  EXPECT_EQ(terminal.erases, 1);
}

TEST(TtyPlatformTest, KeysTypedBeforeStartAreStillThere) {
  ChildSession child({}, [](const Reporter& out, int in, int term, int go) {
    wait_for_go(go);
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    out.read(*platform, 500ms);
    out.read(*platform, 0ms);
    platform->finish(TextScreen{}, Stop::none);
    return 0;
  });
  child.type("abc");
  ASSERT_TRUE(child.output_shows("abc"));  // echoed: the terminal has taken them in
  child.go();
  EXPECT_EQ(child.wait_for("read "), "data " + hex_of("abc"));
  EXPECT_EQ(child.wait_for("read "), "timeout ");
  child.wait_exit();
}

// Ctrl+C, Ctrl+Z and the break key Ctrl+\ are bytes in the input, in the order typed;
// none of them raises a signal that would reach the rest of the terminal's foreground.
TEST(TtyPlatformTest, ControlKeysAreBytesAndSendNoSignal) {
  ChildSession child({}, [](const Reporter& out, int in, int term, int) {
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    out.say("ready");
    std::string bytes;
    while (bytes.size() < 5 && platform->read_input(bytes, 2000ms) == InputResult::data) {
    }
    out.say("keys " + hex_of(bytes) + (platform->stop() != Stop::none ? " stop" : ""));
    platform->finish(TextScreen{}, Stop::none);
    return 0;
  });
  child.wait_for("ready");
  child.type("a\x03\x1A\x1C\r");
  EXPECT_EQ(child.wait_for("keys "), "61031a1c0d");
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Every signal whose default action would end the process wakes a wait that has no
// timeout and asks the run to end; from then on every read says so at once, and the
// terminal is handed back exactly as it was found.
TEST(TtyPlatformTest, EveryEndingSignalEndsTheRunWithTheTerminalRestored) {
  // SIGPIPE and SIGXFSZ too, sent by another process; the kernel's own, for a failed
  // write, are the lost output's tests.
  const std::vector<int> signals = {SIGTERM,  SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                                    SIGALRM,  SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,
                                    SIGRTMIN, SIGRTMAX,  SIGPIPE, SIGXFSZ};
  for (const int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    ChildSession child({}, [](const Reporter& out, int in, int term, int) {
      const auto platform = make_terminal_platform(in, term);
      platform->start();
      platform->present(TextScreen{});
      out.say("ready");
      out.read(*platform, std::nullopt);
      out.say(std::string("stop ") + (platform->stop() == Stop::requested ? "requested" : "other"));
      const auto before = std::chrono::steady_clock::now();
      out.read(*platform, 5000ms);
      out.say(std::string("again ") +
              (std::chrono::steady_clock::now() - before < 1s ? "at once" : "waited"));
      platform->finish(TextScreen{}, Stop::none);
      return 0;
    });
    child.wait_for("ready");
    child.signal(sig);
    EXPECT_EQ(child.wait_for("read "), "interrupted ");
    EXPECT_EQ(child.wait_for("stop "), "requested");
    EXPECT_EQ(child.wait_for("read "), "interrupted ");
    EXPECT_EQ(child.wait_for("again "), "at once");
    const int status = child.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
    testing::AnsiScreen terminal;
    terminal.feed(child.output);
    EXPECT_TRUE(terminal.auto_wrap);
    EXPECT_TRUE(terminal.cursor_visible);
  }
}

// A signal ignored by whoever started the program (nohup's SIGHUP, a background job's
// SIGINT) stays ignored: the wait goes on and the run does not end.
TEST(TtyPlatformTest, SignalsIgnoredAtStartStayIgnored) {
  for (const int sig : {SIGHUP, SIGINT, SIGUSR1, SIGPIPE, SIGTSTP}) {
    SCOPED_TRACE(strsignal(sig));
    ChildSession child({}, [sig](const Reporter& out, int in, int term, int) {
      ::signal(sig, SIG_IGN);
      const auto platform = make_terminal_platform(in, term);
      platform->start();
      platform->present(TextScreen{});
      out.say("ready");
      out.read(*platform, 300ms);
      out.say(std::string("stop ") + (platform->stop() == Stop::none ? "none" : "some"));
      platform->finish(TextScreen{}, Stop::none);
      return 0;
    });
    child.wait_for("ready");
    child.signal(sig);
    EXPECT_EQ(child.wait_for("read "), "timeout ");
    EXPECT_EQ(child.wait_for("stop "), "none");
    const int status = child.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
  }
}

struct InputCase {
  const char* what;
  ChildSetup setup;
  std::vector<std::string> reads;  // the results the child reports
};

// Scripted input: keys from a pipe or a file, then the end; no terminal settings touched.
TEST(TtyPlatformTest, PipeAndFileInputEndWithEnded) {
  const std::vector<InputCase> cases = {
      {"pipe", {Input::pipe, ""}, {"timeout ", "data " + hex_of("xy\r"), "ended ", "ended "}},
      {"file", {Input::file, "xy\r"}, {"data " + hex_of("xy\r"), "ended ", "ended "}},
      {"/dev/null", {Input::dev_null, ""}, {"ended ", "ended "}},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.what);
    ChildSession child(c.setup, [&](const Reporter& out, int in, int term, int go) {
      const auto platform = make_terminal_platform(in, term);
      platform->start();
      if (c.setup.input == Input::pipe) {
        out.read(*platform, 50ms);  // nothing written yet
        out.say("waiting");
        wait_for_go(go);
      }
      for (;;) {
        if (out.read(*platform, 2000ms) == InputResult::ended) break;
      }
      out.read(*platform, std::nullopt);  // stays ended, without waiting
      TextScreen model;
      fill_pattern(model);
      platform->finish(model, Stop::none);
      return 0;
    });
    if (c.setup.input == Input::pipe) {
      child.wait_for("waiting");
      child.type("xy\r");
      child.close_input();
      child.go();
    }
    for (const std::string& expected : c.reads)
      EXPECT_EQ("read " + child.wait_for("read "), "read " + expected);
    child.wait_exit();
    EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
    testing::AnsiScreen terminal;
    terminal.feed(child.output);
    EXPECT_EQ(terminal.erases, 1);
    EXPECT_TRUE(terminal.auto_wrap);
  }
}

TEST(TtyPlatformTest, VanishedTerminalEndsOutputAndInputWithoutHanging) {
  ChildSession child({}, [](const Reporter& out, int in, int term, int go) {
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    TextScreen model;
    platform->present(model);
    out.say("ready");
    wait_for_go(go);
    fill_pattern(model);
    platform->present(model);
    InputResult r = InputResult::interrupted;
    for (int i = 0; i < 3 && r != InputResult::ended; ++i) r = out.read(*platform, 5000ms);
    out.say(std::string("gone ") + (platform->stop() == Stop::requested ? "yes" : "no"));
    platform->present(model);
    platform->finish(model, Stop::none);
    out.say("finished");
    return 0;
  });
  child.wait_for("ready");
  child.hang_up();
  child.go();
  EXPECT_EQ(child.wait_for("gone "), "yes");
  EXPECT_EQ(child.wait_for("finished"), "");
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A terminal that stops taking output blocks the presentation; a request to end the
// program must still get through it, and the end must not wait for the terminal.
TEST(TtyPlatformTest, StalledTerminalDoesNotHoldUpTheEnd) {
  ChildSession child({}, [](const Reporter& out, int in, int term, int) {
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    TextScreen a;
    TextScreen b;
    fill_pattern(b);
    out.say("ready");
    int presented = 0;
    while (platform->stop() == Stop::none && presented < 100000)
      platform->present(++presented % 2 ? b : a);
    out.say("stopped");
    platform->finish(a, Stop::none);
    out.say("finished " + when_of(testing::last_tcsetattr_when));
    return 0;
  });
  child.read_output = false;
  child.wait_for("ready");
  ::usleep(300'000);  // long enough to fill every buffer between child and terminal
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait_for("stopped"), "");
  EXPECT_EQ(child.wait_for("finished "), "TCSANOW");  // not waiting for it to drain
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
}

// With no descriptor to spare for the signal pipe or the output's own open file, a signal
// still wakes a wait at once, and the stalled terminal still holds nothing up.
TEST(TtyPlatformTest, SignalsWakeTheWaitWithoutASpareDescriptor) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer runtime needs descriptors of its own in the starved child.
  GTEST_SKIP() << "descriptor exhaustion is not testable under AddressSanitizer";
#endif
  ChildSession child({}, [](const Reporter& out, int in, int term, int) {
    rlimit few{64, 64};
    ::setrlimit(RLIMIT_NOFILE, &few);
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    platform->present(TextScreen{});
    out.say("ready");
    const auto before = std::chrono::steady_clock::now();
    out.read(*platform, 5000ms);
    out.say(std::string("woken ") +
            (std::chrono::steady_clock::now() - before < 1s ? "at once" : "late"));
    platform->finish(TextScreen{}, Stop::none);
    const int flags = ::fcntl(term, F_GETFL);
    out.say(std::string("flags ") + (flags >= 0 && !(flags & O_NONBLOCK) ? "blocking" : "changed"));
    return 0;
  });
  child.wait_for("ready");
  ::usleep(100'000);  // the child sleeps in its wait by now
  child.signal(SIGUSR1);
  EXPECT_EQ(child.wait_for("read "), "interrupted ");
  EXPECT_EQ(child.wait_for("woken "), "at once");
  EXPECT_EQ(child.wait_for("flags "), "blocking");
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
}

TEST(TtyPlatformTest, ResizeRepaintsForTheNewSize) {
  struct Case {
    int rows, columns;
    int erases;  // the first painting, then one for each repaint
  };
  // Larger: painted again at once. Too small: the notice, and at the end the last screen's
  // top left all the same, which beats a notice that no longer applies.
  for (const Case c : {Case{30, 100, 2}, Case{12, 40, 3}}) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns));
    TextScreen model;
    fill_pattern(model);
    ChildSession child({}, [&](const Reporter& out, int in, int term, int) {
      const auto platform = make_terminal_platform(in, term);
      platform->start();
      platform->present(model);
      out.say("ready");
      out.read(*platform, 1000ms);  // the resize arrives meanwhile
      platform->present(model);     // already shown at the new size
      out.say("presented");
      platform->finish(model, Stop::none);
      return 0;
    });
    child.wait_for("ready");
    child.set_size(c.rows, c.columns);
    EXPECT_EQ(child.wait_for("read "), "timeout ");
    child.wait_for("presented");
    child.wait_exit();

    // Whatever the first painting did to the resized terminal, the repaint puts it right.
    testing::AnsiScreen terminal(c.rows, c.columns);
    terminal.feed(child.output);
    model.set_cursor_visible(true);
    EXPECT_EQ(terminal.erases, c.erases);
    EXPECT_EQ(differences(terminal, model), "");
    EXPECT_THAT(terminal.problems, IsEmpty());
  }
}

// A SIGSTOP cannot be caught: whoever has the terminal meanwhile (a job-control shell) may
// reset its settings and write over the screen. After SIGCONT the terminal is raw again,
// the whole screen is painted again, and the keys typed while stopped are read.
TEST(TtyPlatformTest, ContinueAfterStopTakesTheTerminalBackAndRepaints) {
  TextScreen model;
  fill_pattern(model);
  model.locate(3, 4);
  ChildSession child({}, [&](const Reporter& out, int in, int term, int) {
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    platform->present(model);
    std::string bytes;
    // What the terminal has not taken yet goes out during a wait: all of it before the stop.
    platform->read_input(bytes, 300ms);
    out.say("ready");
    while (bytes.size() < 2 && platform->read_input(bytes, 5000ms) == InputResult::data) {
    }
    termios now{};
    ::tcgetattr(in, &now);
    out.say("keys " + hex_of(bytes) + ((now.c_lflag & (ICANON | ECHO)) ? " cooked" : " raw"));
    platform->finish(model, Stop::none);
    return 0;
  });
  child.wait_for("ready");
  child.signal(SIGSTOP);
  ASSERT_TRUE(child.wait_stopped());
  child.set_settings(child.settings_before());
  child.write_to_terminal("\r\n[1]+  Stopped\r\n$ fg\r\n");
  child.type("xy");
  child.signal(SIGCONT);
  EXPECT_EQ(child.wait_for("keys "), hex_of("xy") + " raw");
  child.wait_exit();
  EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
  testing::AnsiScreen terminal;
  terminal.feed(child.output);
  model.set_cursor_visible(true);
  EXPECT_EQ(differences(terminal, model), "");
  EXPECT_THAT(terminal.problems, IsEmpty());
}

struct LostOutputCase {
  const char* what;
  bool closed;           // closed before the start (zikapp >&-); otherwise a pipe
  const char* words;     // in what the platform says failed
  bool written = false;  // a screen is written after the pipe's reader left
};

// The screen's output gone: closed from the start, or a pipe whose reader left after the
// first screen. A wait notices at once, without a key and without writing anything. A
// screen written meanwhile fails too, and the SIGPIPE that comes with it is the
// program's own, no request from outside to end.
TEST(TtyPlatformTest, LostOutputEndsTheWaitAtOnce) {
  const std::vector<LostOutputCase> cases = {
      {"closed", true, "is closed"},
      {"pipe reader gone", false, "Broken pipe"},
      {"pipe reader gone, then a screen written", false, "Broken pipe", true},
  };
  for (const LostOutputCase& c : cases) {
    SCOPED_TRACE(c.what);
    ChildSession child({}, [&](const Reporter& out, int in, int term, int) {
      int screen_fd = ::dup(term);
      int reader = -1;
      if (c.closed) {
        ::close(screen_fd);
      } else {
        int p[2];
        if (::pipe(p) != 0) return 1;
        ::close(screen_fd);
        reader = p[0];
        screen_fd = p[1];
      }
      const auto platform = make_terminal_platform(in, screen_fd);
      platform->start();
      TextScreen model;
      fill_pattern(model);
      platform->present(model);
      if (reader >= 0) ::close(reader);
      if (c.written) {
        TextScreen changed = model;
        changed.put_chars("zz");
        platform->present(changed);
      }
      const auto before = std::chrono::steady_clock::now();
      out.read(*platform, std::nullopt);
      const bool at_once = std::chrono::steady_clock::now() - before < 2s;
      out.say(std::string("stop ") + (platform->stop() == Stop::output_lost ? "lost" : "other") +
              (at_once ? " at once" : " late"));
      out.say("words " + platform->output_failure());
      platform->finish(model, Stop::none);
      return 0;
    });
    EXPECT_EQ(child.wait_for("read "), "interrupted ");
    EXPECT_EQ(child.wait_for("stop "), "lost at once");
    EXPECT_THAT(child.wait_for("words "), ::testing::HasSubstr(c.words));
    const int status = child.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;  // no SIGPIPE
    EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
  }
}

// A toy line code: every byte sent is flipped (so that unencoded output cannot pass for
// encoded), and 0xFF with the byte after it is the link's own command, not a key.
class FlipCodec : public LinkCodec {
 public:
  void decode(std::string_view wire, std::string& keys) override {
    for (const char c : wire) {
      if (skip_next_) {
        skip_next_ = false;
      } else if (static_cast<unsigned char>(c) == 0xFF) {
        skip_next_ = true;
      } else {
        keys += c;
      }
    }
  }
  void encode(std::string_view bytes, std::string& wire) override {
    for (const char c : bytes) wire += static_cast<char>(c ^ 0x5A);
  }

 private:
  bool skip_next_ = false;
};

// A connection that is not a terminal (a socket handed over by a BBS): output through the
// link's code at the link's fixed size, input decoded, a chunk of only commands is no
// input, the terminal's settings are never touched, and the peer going away is a hang-up.
TEST(TtyPlatformTest, LinkOverASocketCodesBothWaysAndEndsAsAHangUp) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  TextScreen model;
  fill_pattern(model);
  model.locate(5, 6);
  ChildSession child({}, [&](const Reporter& out, int, int, int go) {
    ::close(pair[0]);
    TerminalLink link;
    link.input_fd = pair[1];
    link.output_fd = pair[1];
    link.traits = TerminalTraits{};
    link.fixed_size = TerminalSize{24, 80};
    link.codec = std::make_unique<FlipCodec>();
    const auto platform = make_terminal_platform(std::move(link));
    platform->start();
    platform->present(model);
    out.say("ready");
    out.read(*platform, 500ms);  // only a command arrives within this
    out.read(*platform, std::nullopt);
    wait_for_go(go);
    TextScreen changed = model;
    changed.put_chars("zz");
    platform->present(changed);  // the peer has gone meanwhile
    out.say(std::string("stop ") + (platform->stop() == Stop::requested ? "hang-up" : "other"));
    platform->finish(changed, Stop::none);
    return 0;
  });
  ::close(pair[1]);
  child.wait_for("ready");
  const auto send = [&](std::string_view bytes) {
    ASSERT_EQ(::write(pair[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  send("\xFF\x01");
  EXPECT_EQ(child.wait_for("read "), "timeout ");
  send(
      "a\xFF\x02"
      "b");
  EXPECT_EQ(child.wait_for("read "), "data " + hex_of("ab"));

  std::string wire;
  char buffer[8192];
  for (ssize_t n; (n = ::recv(pair[0], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
    wire.append(buffer, static_cast<std::size_t>(n));
  ::close(pair[0]);
  child.go();
  EXPECT_EQ(child.wait_for("stop "), "hang-up");
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;  // no SIGPIPE
  EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));

  for (char& c : wire) c = static_cast<char>(c ^ 0x5A);
  testing::AnsiScreen terminal(24, 80);
  terminal.feed(wire);
  EXPECT_EQ(differences(terminal, model), "");
  EXPECT_THAT(terminal.problems, IsEmpty());
}

// The text of a row as the terminal shows it (ASCII cells only; others as '?').
std::string row_of(const testing::AnsiScreen& terminal, int row) {
  std::string text;
  for (int col = 1; col <= terminal.columns(); ++col) {
    const char32_t g = terminal.at(row, col).glyph;
    text += g < 0x80 ? static_cast<char>(g) : '?';
  }
  return text;
}

// Below 80 x 24 the screen cannot be shown: a centred notice gives the size needed and the
// size now, and a waiting read comes back when the terminal becomes too small and again
// when it is large enough; then the whole screen is painted again. 80 x 24 is enough.
TEST(TtyPlatformTest, TooSmallTerminalShowsANoticeUntilItGrows) {
  TextScreen model;
  fill_pattern(model);
  model.locate(23, 80);
  ChildSession child({}, [&](const Reporter& out, int in, int term, int) {
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    platform->present(model);
    out.say("ready");
    for (int step = 0; step < 2; ++step) {
      out.read(*platform, std::nullopt);
      platform->present(model);
      out.say(std::string("fits ") + (platform->screen_fits() ? "yes" : "no"));
    }
    platform->finish(model, Stop::none);
    return 0;
  });
  child.wait_for("ready");
  child.set_size(20, 60);
  EXPECT_EQ(child.wait_for("read "), "timeout ");
  EXPECT_EQ(child.wait_for("fits "), "no");
  ASSERT_TRUE(child.output_shows("this terminal is 60 x 20\x1B[?2026l"));
  const std::size_t small_from = child.output.rfind("\x1B[?2026h", child.output.rfind("\x1B[2J"));
  testing::AnsiScreen notice(20, 60);
  notice.feed(std::string_view(child.output).substr(small_from));
  EXPECT_EQ(row_of(notice, 10),
            std::string(20, ' ') + "zikapp needs 80 x 24" + std::string(20, ' '));
  EXPECT_EQ(row_of(notice, 11),
            std::string(18, ' ') + "this terminal is 60 x 20" + std::string(18, ' '));
  EXPECT_FALSE(notice.cursor_visible);

  child.set_size(24, 80);
  EXPECT_EQ(child.wait_for("read "), "timeout ");
  EXPECT_EQ(child.wait_for("fits "), "yes");
  child.wait_exit();
  testing::AnsiScreen terminal(24, 80);
  terminal.feed(std::string_view(child.output).substr(small_from));
  model.set_cursor_visible(true);
  EXPECT_EQ(differences(terminal, model), "");
  EXPECT_THAT(terminal.problems, IsEmpty());
}

// A crash hands the terminal back before the process dies of it.
TEST(TtyPlatformTest, CrashRestoresTheTerminal) {
  for (const int sig : {SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(strsignal(sig));
    ChildSession child({}, [sig](const Reporter& out, int in, int term, int) {
      struct sigaction plain {};  // as in a plain build: no sanitizer's handler to pass it on to
      plain.sa_handler = SIG_DFL;
      ::sigaction(sig, &plain, nullptr);
      const auto platform = make_terminal_platform(in, term);
      platform->start();
      platform->present(TextScreen{});
      // As the last output does for a moment when the run has to end; the shell shares
      // the open file and must not get it non-blocking.
      ::fcntl(term, F_SETFL, ::fcntl(term, F_GETFL) | O_NONBLOCK);
      // The crash comes in the middle of a screen, its synchronized output begun.
      constexpr std::string_view begun = "\x1B[?2026h";
      if (::write(term, begun.data(), begun.size()) != static_cast<ssize_t>(begun.size())) return 1;
      out.say("ready");
      ::raise(sig);
      return 0;
    });
    child.wait_for("ready");
    const int status = child.wait_exit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
    EXPECT_EQ(child.file_flags() & O_NONBLOCK, 0);
    // Synchronized output ended too, and the keypad is back in its normal mode.
    EXPECT_TRUE(child.output.ends_with("\x1B[?2026h\x1B[?2026l\x1B[0m\x1B[?7h\x1B[?25h\x1B>"))
        << hex_of(child.output.substr(child.output.size() > 40 ? child.output.size() - 40 : 0));
  }
}

// A screen of blanks on a coloured background and a few repeated glyphs: drawn with
// erases in the current background, or with REP, a terminal that does neither (GNU screen
// and dvtm) shows it wrong.
TextScreen blue_screen() {
  TextScreen screen;
  screen.set_current(0x1F);
  screen.clear();
  screen.locate(12, 20);
  screen.put_chars("================ blue ================");
  return screen;
}

constexpr std::string_view kQuery = "\x1B[>c\x1B[c";

// The terminal is asked what it is when the keys come from it, and its answers decide how
// blanks are drawn whatever TERM says; keys typed meanwhile reach the first read in order.
TEST(TtyPlatformTest, TheTerminalsAnswerDecidesWhatTheWriterReliesOn) {
  struct Case {
    const char* label;
    std::string answers;  // typed back between "ab" and "c"; "" for none
    bool erases;          // the terminal the answers name erases in the background
    RepeatKind repeat;
    bool keypad;  // the keypad in application mode while the program runs
  };
  const std::vector<Case> cases = {
      {"GNU screen", "\x1B[>83;40900;0c\x1B[?1;2c", false, RepeatKind::none, true},
      {"no answer (dvtm)", "", false, RepeatKind::none, false},
      {"tmux", "\x1B[>84;0;0c\x1B[?1;2c", true, RepeatKind::ascii, true},
      {"xterm", "\x1B[>41;379;0c\x1B[?64;1;2;6;9;15;16;17;18;21;22;28c", true, RepeatKind::any,
       false},
  };
  const TextScreen model = blue_screen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChildSession child({}, [&](const Reporter& out, int in, int term, int) {
      // What a shell start-up file and the xterm outside leave in the environment.
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("XTERM_VERSION", "XTerm(379)", 1);
      ::unsetenv("STY");
      ::unsetenv("TMUX");
      ::unsetenv("COLORTERM");
      const auto platform = make_terminal_platform(in, term);
      // The first screen goes out once the answers are in, or the wait for them is over.
      const auto before = std::chrono::steady_clock::now();
      platform->start();
      platform->present(model);
      const auto waited = std::chrono::steady_clock::now() - before;
      out.say("waited " + std::to_string(waited / 1ms));
      std::string keys;
      while (keys.size() < 3 && platform->read_input(keys, 2000ms) == InputResult::data) {
      }
      out.say("keys " + hex_of(keys));
      platform->finish(model, Stop::none);
      return 0;
    });
    ASSERT_TRUE(child.output_shows(kQuery));
    child.type("ab" + c.answers);
    // A key typed after the answers, or after the wait for them.
    if (c.answers.empty()) ::usleep(200'000);
    child.type("c");
    const int waited = std::stoi(child.wait_for("waited "));
    EXPECT_EQ(child.wait_for("keys "), hex_of("abc"));
    const int status = child.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (c.answers.empty()) {
      EXPECT_GE(waited, 40);  // the whole wait, and not much more
      EXPECT_LT(waited, 1000);
    }
    // The query first: the keypad's mode waits for the answer.
    EXPECT_EQ(child.output.substr(0, kQuery.size()), kQuery);
    EXPECT_EQ(child.output.find("\x1B=") != std::string::npos, c.keypad);
    testing::AnsiScreen terminal;
    terminal.erases_in_background = c.erases;
    terminal.repeat = c.repeat;
    terminal.feed(child.output);
    TextScreen shown = model;
    shown.set_cursor_visible(true);
    EXPECT_EQ(differences(terminal, shown), "");
    EXPECT_THAT(terminal.problems, IsEmpty());
    EXPECT_FALSE(terminal.application_keypad);  // normal again after the hand-back
    EXPECT_EQ(terminal.device_queries, 2);
  }
}

// Keys from a pipe or a file are a script, and a screen that is not the terminal the keys
// come from cannot answer: nothing is asked, and nothing waited for.
TEST(TtyPlatformTest, NothingIsAskedWithoutTheKeysTerminal) {
  for (const Input input : {Input::pipe, Input::file}) {
    ChildSession child({input, "x"}, [](const Reporter& out, int in, int term, int) {
      const auto platform = make_terminal_platform(in, term);
      platform->start();
      platform->present(blue_screen());
      out.say("presented");
      platform->finish(blue_screen(), Stop::none);
      return 0;
    });
    child.wait_for("presented");
    child.wait_exit();
    EXPECT_EQ(child.output.find("\x1B[>c"), std::string::npos);
    EXPECT_EQ(child.output.find("\x1B[c"), std::string::npos);
  }
}

// A terminal that takes no output (flow control, a hung client): presenting does not
// block, the keys are read as they come (an Esc, then a letter, stay two keys), and the
// break ends the run at once, the last output given up at its deadline.
TEST(TtyPlatformTest, KeysAreReadWhileTheOutputWaits) {
  ChildSession child({}, [](const Reporter& out, int in, int term, int) {
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    TextScreen a = blue_screen();
    TextScreen b;
    fill_pattern(b);
    for (int i = 0; i < 50; ++i) platform->present(i % 2 ? a : b);
    out.say("presented");
    out.read(*platform, 5000ms);  // the Esc
    out.read(*platform, 100ms);   // nothing more within the Esc's wait
    out.read(*platform, 5000ms);  // the letter
    platform->present(a);
    std::string bytes;
    platform->read_input(bytes, 5000ms);
    const bool broke = bytes == "\x1C";  // the keyboard's break
    out.say(broke ? "break" : "no break");
    const auto before = std::chrono::steady_clock::now();
    platform->finish(a, broke ? Stop::break_key : Stop::none);
    out.say("finished " + std::to_string((std::chrono::steady_clock::now() - before) / 1ms));
    return 0;
  });
  child.stop_output(true);
  child.read_output = false;
  EXPECT_EQ(child.wait_for("presented"), "");
  child.type("\x1B");
  EXPECT_EQ(child.wait_for("read "), "data 1b");
  EXPECT_EQ(child.wait_for("read "), "timeout ");
  child.type("x");
  EXPECT_EQ(child.wait_for("read "), "data 78");
  child.type("\x1C");
  EXPECT_EQ(child.wait_for("break"), "");
  const int finish_ms = std::stoi(child.wait_for("finished "));
  EXPECT_LT(finish_ms, 1500);  // the last output's one second, and no more
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  child.stop_output(false);
  EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
  EXPECT_EQ(child.file_flags() & O_NONBLOCK, 0);
}

// The answers may come while the first screen is still being prepared, to the reads that
// do not wait (the break checks): there too they are taken out, and they still decide.
TEST(TtyPlatformTest, AnswersReadBeforeTheFirstScreenAreNotKeys) {
  const TextScreen model = blue_screen();
  ChildSession child({}, [&](const Reporter& out, int in, int term, int) {
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("STY");
    ::unsetenv("TMUX");
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    out.say("asked");
    std::string keys;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (keys.find('b') == std::string::npos && std::chrono::steady_clock::now() < until)
      platform->read_input(keys, 0ms);
    out.say("keys " + hex_of(keys));
    platform->present(model);
    platform->finish(model, Stop::none);
    return 0;
  });
  child.wait_for("asked");
  child.type("a\x1B[>83;40900;0c\x1B[?1;2cb");
  EXPECT_EQ(child.wait_for("keys "), hex_of("ab"));
  child.wait_exit();
  testing::AnsiScreen terminal;  // GNU screen: erases to the default colours, no REP
  terminal.erases_in_background = false;
  terminal.repeat = RepeatKind::none;
  terminal.feed(child.output);
  TextScreen shown = model;
  shown.set_cursor_visible(true);
  EXPECT_EQ(differences(terminal, shown), "");
}

// Deeper than any stack: every frame keeps a buffer alive across the call below it.
[[gnu::noinline]] int dive(int depth) {
  char frame[1024];
  frame[0] = static_cast<char>(depth);
  asm volatile("" : : "r"(frame) : "memory");
  const int below = depth == 0 ? 0 : dive(depth - 1);
  asm volatile("" : : "r"(frame) : "memory");
  return below + frame[0];
}

// A stack overflow leaves the crash handler no stack but the one kept for it.
TEST(TtyPlatformTest, StackOverflowRestoresTheTerminal) {
  ChildSession child({}, [](const Reporter& out, int in, int term, int) {
    struct sigaction plain {};  // as in a plain build: no sanitizer's handler to pass it on to
    plain.sa_handler = SIG_DFL;
    ::sigaction(SIGSEGV, &plain, nullptr);
    const rlimit small_stack{1 << 20, 1 << 20};  // reached sooner
    ::setrlimit(RLIMIT_STACK, &small_stack);
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    platform->present(TextScreen{});
    out.say("ready");
    return dive(1 << 30);
  });
  child.wait_for("ready");
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
  EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
  testing::AnsiScreen terminal;
  terminal.feed(child.output);
  EXPECT_TRUE(terminal.auto_wrap);
  EXPECT_TRUE(terminal.cursor_visible);
}

// The crash handler keeps errno as it found it: a fault that it passes on reaches the
// handler before it with the errno of the code that faulted, though its own write failed.
// A signal pipe that poll finds broken (closed behind the program's back) is given up for
// the held signals: it must not wake every sleep at once from then on.
TEST(TtyPlatformTest, BrokenSignalPipeIsGivenUp) {
  const int status = status_of_child([] {
    SignalHandlers handlers;
    handlers.install(false, CrashRestore{});
    Wakeup& wakeup = handlers.wakeup();
    const int pipe_fd = wakeup.entry().fd;
    if (pipe_fd < 0) ::_exit(3);
    ::close(pipe_fd);
    pollfd entry = wakeup.entry();
    if (::poll(&entry, 1, 0) != 1 || !(entry.revents & POLLNVAL)) ::_exit(4);
    if (!wakeup.clear(entry)) ::_exit(5);  // the flags are looked at once more
    if (wakeup.entry().fd != -1) ::_exit(6);
    // Held from here, a signal waits for the sleep's mask and ends it.
    wakeup.hold();
    ::raise(SIGUSR1);
    const timespec second{1, 0};
    const int ready = ::ppoll(nullptr, 0, &second, wakeup.sleep_mask());
    const int error = errno;
    wakeup.release();
    handlers.restore();
    return ready < 0 && error == EINTR && signal_flags().end_request.load() ? 0 : 7;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A key's wait can be a read with no poll before it. A signal that comes after the flags
// were looked at, but before that read began, must still end it at once.
TEST(TtyPlatformTest, SignalBeforeASleepingReadEndsItAtOnce) {
  const int status = status_of_child([] {
    ::alarm(5);  // a read that sleeps after all ends with the alarm's EINTR, not a hang
    SignalHandlers handlers;
    handlers.install(false, CrashRestore{});
    Wakeup& wakeup = handlers.wakeup();
    int keys[2];
    if (::pipe(keys) != 0) ::_exit(3);
    const auto blocking = [&] { return !(::fcntl(keys[0], F_GETFL) & O_NONBLOCK); };
    watch_sleeping_read(keys[0]);
    wakeup.prepare_read();
    if (!blocking()) ::_exit(4);
    ::raise(SIGWINCH);  // the flags have been looked at: the read is next
    char byte;
    if (::read(keys[0], &byte, 1) != -1 || errno != EAGAIN) ::_exit(5);
    if (!signal_flags().resize.load()) ::_exit(6);
    // Before the next look at the flags the read blocks again, and takes a key.
    wakeup.prepare_read();
    if (!blocking()) ::_exit(7);
    if (::write(keys[1], "k", 1) != 1 || ::read(keys[0], &byte, 1) != 1 || byte != 'k') ::_exit(8);
    // Once unwatched (the descriptor may be closed and reused), a signal leaves it alone.
    unwatch_sleeping_read(keys[0]);
    ::raise(SIGWINCH);
    if (!blocking()) ::_exit(9);
    handlers.restore();
    return 0;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(TtyPlatformTest, CrashHandlerKeepsErrno) {
  const int status = status_of_child([] {
    int input[2];
    int output[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0) ::_exit(3);
    ::close(output[0]);  // the crash restore's write fails with EPIPE
    struct sigaction before {};
    before.sa_handler = [](int) { ::_exit(errno == EDOM ? 0 : 10); };
    sigemptyset(&before.sa_mask);
    ::sigaction(SIGSEGV, &before, nullptr);
    const auto platform = make_terminal_platform(input[0], output[1]);
    platform->start();
    void* const page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) ::_exit(5);
    volatile int* const unwritable = static_cast<int*>(page);
    errno = EDOM;
    *unwritable = 1;
    return 4;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace zik
