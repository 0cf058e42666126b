// Forked children for tests: their steps, their pseudo-terminal, their reports.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "console/screen/text_screen.h"
#include "tests/support/patterns.h"

namespace zik::testing {

using namespace std::chrono_literals;

namespace {

// The forked child's side of the pipe its failed step goes through.
int failed_step_fd = -1;

// Loops because a write may take only part of the text; an error other than EINTR ends it and the
// reader gets a shorter text. It allocates nothing, which lets say_failed_step call it from a
// signal handler.
void write_fully(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// The text is checked as well as the status, because say_failed_step can name a step in a child
// that still exits with 0.
bool ForkedResult::passed() const {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && failed_step.empty();
}

std::string describe_status(int status) {
  if (status == -1) return "fork failed";
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

ForkedResult run_forked(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {-1, std::string("pipe: ") + std::strerror(errno)};
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return {};
  }
  if (pid == 0) {
    ::close(pipe_fds[0]);
    // Lets a signal handler reach the pipe through say_failed_step while the body runs. In the
    // parent it stays -1, which turns that call into a no-op.
    failed_step_fd = pipe_fds[1];
    const std::string failed = body();
    // Sent before _exit, which skips atexit handlers and does not flush the stdio buffers copied
    // from the test process.
    write_fully(pipe_fds[1], failed);
    ::_exit(failed.empty() ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  ForkedResult result;
  char buffer[512];
  // End of file comes only once every write end is closed, so the parent has to close its own
  // first. Reading must also precede waitpid: a child blocked on a full pipe would never end.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result.failed_step.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  while (::waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

void say_failed_step(const char* step) {
  if (failed_step_fd >= 0) write_fully(failed_step_fd, step);
}

bool same_settings(const termios& a, const termios& b) {
  // Compared member by member, since memcmp would also take in padding bytes.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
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

std::string bytes_of(std::string_view hex) {
  std::string out;
  // Takes two digits at a time: "1b5b41" gives the three bytes 1b, 5b and 41. A single digit left
  // over is ignored, and writing the bound as i + 1 keeps it right for an empty string, where
  // size() - 1 would wrap.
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

void Reporter::say(const std::string& line) const {
  // The newline ends the report, as pump splits on it, so the line itself must not contain one.
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t n = ::write(fd_, text.data(), text.size());
}

InputResult Reporter::read(Platform& platform,
                           std::optional<std::chrono::milliseconds> timeout) const {
  std::string bytes;
  const InputResult r = platform.read_input(bytes, timeout);
  // Hex keeps a newline or control byte in the input from breaking the report: a typed newline is
  // reported as "read data 0a".
  say(std::string("read ") + name_of(r) + " " + hex_of(bytes));
  return r;
}

// The terminal, the pipes and the input file are all made before the fork so that both processes
// hold them; afterwards each side closes the pipe ends it does not use. The parent keeps the slave
// side open, so it can still read the settings after the child has ended.
ChildSession::ChildSession(ChildSetup setup, const Body& body) {
  winsize ws{};
  ws.ws_row = kRows;
  ws.ws_col = kColumns;
  if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) std::abort();
  // Settings that differ from the defaults, so that only an exact restore passes.
  ::tcgetattr(slave_, &before_);
  before_.c_iflag |= IXANY;
  before_.c_lflag &= ~static_cast<tcflag_t>(ECHOE);
  // Ctrl+B ends input here instead of the usual Ctrl+D. The settings are then read back, so
  // before_ holds what the terminal accepted.
  before_.c_cc[VEOF] = 0x02;
  ::tcsetattr(slave_, TCSANOW, &before_);
  ::tcgetattr(slave_, &before_);

  // Reports go from child to parent, go bytes from parent to child. The input pair stays at -1
  // unless the setup asks for a pipe.
  int report[2], go[2], input[2] = {-1, -1};
  if (::pipe(report) != 0 || ::pipe(go) != 0) std::abort();
  if (setup.input == Input::pipe && ::pipe(input) != 0) std::abort();
  int file_fd = -1;
  if (setup.input == Input::file) {
    // An array, because mkstemp writes the real name over the X's. The file is reopened read-only
    // to start at offset 0, and unlinked at once: the open descriptor keeps its contents alive.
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
    // Keeps a child killed by a signal such as SIGQUIT from leaving a core file.
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::close(master_);
    ::close(report[0]);
    ::close(go[1]);
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    // The setsid above has to precede TIOCSCTTY, as only a session leader can acquire a
    // controlling terminal. Input may be replaced below, but output stays on the terminal.
    int input_fd = slave_;
    if (setup.input == Input::pipe) {
      ::close(input[1]);
      input_fd = input[0];
    } else if (file_fd >= 0) {
      input_fd = file_fd;
    }
    const Reporter out(report[1]);
    const std::string failed = body(out, input_fd, slave_, go[0]);
    // The "failed " prefix is what pump recognises and turns into a test failure in the parent.
    if (!failed.empty()) out.say("failed " + failed);
    _exit(failed.empty() ? 0 : 1);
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

ChildSession::~ChildSession() {
  // Once wait_exit has reaped the child, its process number may belong to another process, so it
  // must not be signalled again.
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (const int fd : {master_, slave_, report_, go_, input_})
    if (fd >= 0) ::close(fd);
}

void ChildSession::type(std::string_view bytes) {
  // Without an input pipe, or after close_input, bytes go to the master side and pass through the
  // terminal's input processing, including echo and signal keys if enabled.
  const int fd = input_ >= 0 ? input_ : master_;
  [[maybe_unused]] const ssize_t n = ::write(fd, bytes.data(), bytes.size());
}

void ChildSession::close_input() {
  ::close(input_);
  input_ = -1;
}

void ChildSession::go() {
  // The byte stays in the pipe until it is read, so go() may come before the child reaches
  // wait_for_go.
  [[maybe_unused]] const ssize_t n = ::write(go_, "g", 1);
}

void ChildSession::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);  // never kill(-1, ...): that is every process
}

void ChildSession::hang_up() {
  ::close(master_);
  // Closing the master hangs up the child's terminal. The -1 makes poll skip it and keeps the
  // destructor from closing a reused number.
  master_ = -1;
}

void ChildSession::set_size(int rows, int columns) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(master_, TIOCSWINSZ, &ws);
}

std::string ChildSession::wait_for(const std::string& prefix) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    // Searches every waiting report, so unmatched lines stay in order for later calls. With
    // "ready" and "read data 1b" waiting, "read data " returns "1b" and leaves "ready"; the
    // shorter prefix "read" would match "ready" first.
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

int ChildSession::wait_exit() {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  int status = 0;
  // Polls instead of blocking, because a child that fills the terminal or the report pipe could
  // not end unless pump kept reading.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the child did not end";
      if (pid_ > 0) ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    pump(20ms);
  }
  // Must be set before the loop below: an idle pump returns !exited_, so with false here the loop
  // would never finish.
  exited_ = true;
  while (pump(20ms)) {
  }
  return status;
}

bool ChildSession::wait_stopped() {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    int status = 0;
    // WUNTRACED makes waitpid report a stop too. A child that ended instead gives false.
    const pid_t r = ::waitpid(pid_, &status, WNOHANG | WUNTRACED);
    if (r == pid_) return WIFSTOPPED(status);
    if (std::chrono::steady_clock::now() > deadline) return false;
    pump(20ms);
  }
}

void ChildSession::write_to_terminal(std::string_view bytes) {
  [[maybe_unused]] const ssize_t n = ::write(slave_, bytes.data(), bytes.size());
}

void ChildSession::set_settings(const termios& t) {
  ::tcsetattr(slave_, TCSANOW, &t);
}

void ChildSession::stop_output(bool stopped) {
  ::tcflow(slave_, stopped ? TCOOFF : TCOON);
}

int ChildSession::file_flags() const {
  // These flags belong to the open file description shared through fork, so an O_NONBLOCK set by
  // the child on its terminal shows here.
  return ::fcntl(slave_, F_GETFL);
}

bool ChildSession::output_shows(std::string_view text) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Searches everything received so far, so earlier text counts and text split between reads is
  // still found.
  while (output.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pump(20ms);
  }
  return true;
}

bool ChildSession::answer_as_tmux() {
  // Both questions are sought as one string, so they must arrive back to back in this order.
  if (!output_shows("\x1B[>c\x1B[c")) return false;
  type("\x1B[>84;0;0c\x1B[?1;2c");
  return true;
}

termios ChildSession::settings_now() const {
  termios now{};
  ::tcgetattr(slave_, &now);
  return now;
}

bool ChildSession::pump(std::chrono::milliseconds wait) {
  // Poll ignores a negative descriptor. A closed report pipe would otherwise be ready every time,
  // and with read_output false the output stays unread in the terminal.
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
      // A read can stop in mid-line; the rest waits in report_text_. "rea" followed by "dy\n"
      // yields one report, "ready".
      for (std::size_t nl; (nl = report_text_.find('\n')) != std::string::npos;) {
        std::string line = report_text_.substr(0, nl);
        report_text_.erase(0, nl + 1);
        if (line.starts_with("failed "))
          ADD_FAILURE() << "the child failed at: " << line.substr(7);
        else
          pending_reports_.push_back(std::move(line));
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

void wait_for_go(int go_fd) {
  char c;
  // End of file also ends the wait, so the child is not left hanging when the parent closes its
  // side.
  while (::read(go_fd, &c, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace zik::testing
