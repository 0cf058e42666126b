#include "console/tty_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminal_writer.h"

namespace zik {

namespace {

// ---- What the signal handlers touch: lock-free flags, nothing else. ----

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<unsigned>::is_always_lock_free);

std::atomic<bool> g_break{false};      // SIGQUIT: the break key (Ctrl+\ in raw mode)
std::atomic<bool> g_terminate{false};  // SIGTERM, SIGHUP, SIGINT
std::atomic<bool> g_resize{false};     // SIGWINCH
// Counts break and termination signals, so that each one wakes a wait exactly once.
std::atomic<unsigned> g_wakeups{0};

extern "C" void on_signal(int sig) {
  if (sig == SIGWINCH) {
    g_resize.store(true);
    return;
  }
  if (sig == SIGQUIT) {
    g_break.store(true);
  } else {
    g_terminate.store(true);
  }
  g_wakeups.fetch_add(1);
}

// How long the last output may wait for a terminal that takes nothing, once the program
// has been asked to end.
constexpr auto kLastWriteBudget = std::chrono::milliseconds(1000);

constexpr std::array<int, 4> kWakeSignals = {SIGQUIT, SIGTERM, SIGHUP, SIGINT};
constexpr std::array<int, 5> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// ---- Restoring the terminal on a crash: fixed data, async-signal-safe calls only. ----

constexpr char kCrashRestore[] = "\x1B[0m\x1B[?7h\x1B[?25h";

struct CrashRestore {
  int input_fd = -1;
  int output_fd = -1;
  bool has_termios = false;
  termios settings{};
  std::array<struct sigaction, kCrashSignals.size()> previous{};
};
CrashRestore g_crash;

extern "C" void on_crash(int sig, siginfo_t* info, void*) {
  [[maybe_unused]] const ssize_t ignored =
      ::write(g_crash.output_fd, kCrashRestore, sizeof kCrashRestore - 1);
  if (g_crash.has_termios) ::tcsetattr(g_crash.input_fd, TCSANOW, &g_crash.settings);
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
    if (kCrashSignals[i] == sig) ::sigaction(sig, &g_crash.previous[i], nullptr);
  // A fault happens again on return, now reaching the previous handler with its real
  // address; a signal that was sent has to be sent again.
  if (info == nullptr || info->si_code <= 0) ::raise(sig);
}

// ---- Raw mode ----

// Keys arrive byte by byte, unechoed and untranslated. Ctrl+\ stays the one signal key
// (the break key); Ctrl+C and Ctrl+Z are ordinary keys. NOFLSH: the break signal must
// not throw away what was typed ahead.
termios raw_settings(termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  t.c_lflag |= ISIG | NOFLSH;
  t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  t.c_cc[VINTR] = _POSIX_VDISABLE;
  t.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
  t.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
  t.c_cc[VQUIT] = 0x1C;  // Ctrl+Backslash
  return t;
}

bool set_settings(int fd, int when, const termios& t) {
  while (::tcsetattr(fd, when, &t) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

TerminalSize query_size(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    return {ws.ws_row, ws.ws_col};
  return {};
}

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class TtyPlatform final : public Platform {
 public:
  TtyPlatform(int input_fd, int output_fd, const TerminalTraits& traits)
      : in_(input_fd), out_(output_fd), writer_(traits, query_size(output_fd)) {}
  TtyPlatform(const TtyPlatform&) = delete;
  TtyPlatform& operator=(const TtyPlatform&) = delete;

  // An unexpected way out (an exception past main) still hands the terminal back.
  ~TtyPlatform() override {
    if (finished_) return;
    finished_ = true;
    if (started_ || presented_) write_all(writer_.finish());
    restore();
  }

  void start() override;
  void present(const TextScreen& screen) override;
  InputResult read_input(std::string& bytes,
                         std::optional<std::chrono::milliseconds> timeout) override;
  bool take_break() override { return g_break.exchange(false); }
  bool termination_requested() override { return g_terminate.load() || output_gone_; }
  void finish(const TextScreen& screen) override;
  void report_failure(std::string_view line) override;

 private:
  void install(int sig, const struct sigaction& action);
  void restore();
  void write_all(std::string_view bytes);
  void write_until_deadline(std::string_view bytes);
  void follow_resize();

  int in_;
  int out_;
  TerminalWriter writer_;
  bool started_ = false;
  bool finished_ = false;
  bool presented_ = false;
  bool input_is_tty_ = false;
  termios saved_{};
  std::vector<std::pair<int, struct sigaction>> saved_actions_;  // in installation order
  bool output_gone_ = false;
  std::optional<Clock::time_point> last_write_deadline_;
  bool input_ended_ = false;
  unsigned wakeups_seen_ = 0;
};

void TtyPlatform::install(int sig, const struct sigaction& action) {
  struct sigaction previous {};
  if (::sigaction(sig, &action, &previous) == 0) saved_actions_.emplace_back(sig, previous);
}

void TtyPlatform::start() {
  if (started_) return;
  started_ = true;
  g_break = false;
  g_terminate = false;
  g_resize = false;
  wakeups_seen_ = g_wakeups.load();

  input_is_tty_ = ::isatty(in_) && ::tcgetattr(in_, &saved_) == 0;
  // TCSANOW, never TCSAFLUSH: keys typed before the program started stay queued.
  if (input_is_tty_) set_settings(in_, TCSANOW, raw_settings(saved_));

  struct sigaction flag_only {};
  flag_only.sa_handler = on_signal;
  sigemptyset(&flag_only.sa_mask);
  flag_only.sa_flags = 0;  // no SA_RESTART: a signal must wake poll
  for (const int sig : kWakeSignals) install(sig, flag_only);
  install(SIGWINCH, flag_only);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  install(SIGPIPE, ignore);  // a vanished terminal shows up as EPIPE instead

  g_crash.input_fd = in_;
  g_crash.output_fd = out_;
  g_crash.has_termios = input_is_tty_;
  g_crash.settings = saved_;
  struct sigaction crash {};
  crash.sa_sigaction = on_crash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_SIGINFO | SA_RESETHAND;
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    ::sigaction(kCrashSignals[i], nullptr, &g_crash.previous[i]);
    install(kCrashSignals[i], crash);
  }

  writer_.resize(query_size(out_));
}

void TtyPlatform::restore() {
  if (!started_) return;
  // Draining waits for the terminal to take our output, which it may no longer do.
  const bool drain = !output_gone_ && !g_terminate.load();
  if (input_is_tty_) set_settings(in_, drain ? TCSADRAIN : TCSANOW, saved_);
  // The handlers of the signals that end a run stay: the program exits right after this,
  // and one arriving in between must not turn a finished run into a killed one.
  const auto ends_run = [](int sig) {
    return std::find(kWakeSignals.begin(), kWakeSignals.end(), sig) != kWakeSignals.end();
  };
  for (auto it = saved_actions_.rbegin(); it != saved_actions_.rend(); ++it)
    if (!ends_run(it->first)) ::sigaction(it->first, &it->second, nullptr);
  saved_actions_.clear();
  g_crash.has_termios = false;
}

void TtyPlatform::present(const TextScreen& screen) {
  if (output_gone_) return;
  if (g_resize.exchange(false)) writer_.resize(query_size(out_));
  presented_ = true;
  write_all(writer_.present(screen));
}

void TtyPlatform::follow_resize() {
  if (!g_resize.exchange(false)) return;
  writer_.resize(query_size(out_));
  if (!output_gone_) write_all(writer_.repaint());
}

void TtyPlatform::finish(const TextScreen& screen) {
  if (finished_) return;
  // The last screen stays: make sure it is drawn for the terminal's size now, even when
  // the notice of a resize has not arrived yet.
  if (!output_gone_ && query_size(out_) != writer_.size()) g_resize = true;
  present(screen);
  finished_ = true;
  if (!output_gone_) write_all(writer_.finish());
  restore();
}

// Standard error gets the line unless it is the display the screen is on (the terminal, or
// a socket to a remote one), where the line would spoil the last screen: a log file, a pipe
// or another terminal take it.
void TtyPlatform::report_failure(std::string_view line) {
  struct stat err {};
  if (::fstat(STDERR_FILENO, &err) != 0) return;
  struct stat screen {};
  if (::fstat(out_, &screen) == 0 && err.st_dev == screen.st_dev &&
      err.st_ino == screen.st_ino && (::isatty(STDERR_FILENO) || S_ISSOCK(err.st_mode)))
    return;
  std::string text(line);
  text += '\n';
  // A reader that went away must not kill the process on its way out.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previous {};
  const bool ignored = ::sigaction(SIGPIPE, &ignore, &previous) == 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  if (ignored) ::sigaction(SIGPIPE, &previous, nullptr);
}

// One presentation in as few writes as the terminal takes. A terminal that is gone ends
// all output.
void TtyPlatform::write_all(std::string_view bytes) {
  while (!bytes.empty() && !output_gone_) {
    // Checked before every write: a request to end interrupts a write that blocks.
    if (g_terminate.load()) {
      write_until_deadline(bytes);
      return;
    }
    const ssize_t n = ::write(out_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone else made the descriptor non-blocking: wait until it takes more.
      pollfd pfd{out_, POLLOUT, 0};
      const int ready = ::poll(&pfd, 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0 && !(pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
    }
    output_gone_ = true;  // EIO, EPIPE, ENXIO, or a write that takes nothing
  }
}

// Pre: the program has been asked to end. The terminal may have stopped reading (a stalled
// connection, a frozen pane): all output from now on gives up at one deadline rather than
// wait for it.
void TtyPlatform::write_until_deadline(std::string_view bytes) {
  if (!last_write_deadline_) last_write_deadline_ = Clock::now() + kLastWriteBudget;
  const auto deadline = *last_write_deadline_;
  const int flags = ::fcntl(out_, F_GETFL);
  if (flags < 0) return;
  // O_NONBLOCK belongs to the open file, shared with the shell: set only for this write.
  if (!(flags & O_NONBLOCK)) ::fcntl(out_, F_SETFL, flags | O_NONBLOCK);
  while (!bytes.empty() && !output_gone_) {
    const ssize_t n = ::write(out_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        writer_.invalidate();
        break;
      }
      pollfd pfd{out_, POLLOUT, 0};
      ::poll(&pfd, 1, static_cast<int>(left.count()));
      continue;
    }
    output_gone_ = true;
  }
  if (!(flags & O_NONBLOCK)) ::fcntl(out_, F_SETFL, flags);
}

InputResult TtyPlatform::read_input(std::string& bytes,
                                    std::optional<std::chrono::milliseconds> timeout) {
  if (input_ended_) return InputResult::ended;
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();

  sigset_t wake_set;
  sigemptyset(&wake_set);
  for (const int sig : kWakeSignals) sigaddset(&wake_set, sig);
  sigaddset(&wake_set, SIGWINCH);

  for (;;) {
    follow_resize();
    // Blocked from the check until ppoll: a signal in between would otherwise be missed
    // and the wait would sleep through it.
    sigset_t outside;
    ::pthread_sigmask(SIG_BLOCK, &wake_set, &outside);
    const unsigned wakeups = g_wakeups.load();
    if (wakeups != wakeups_seen_) {
      wakeups_seen_ = wakeups;
      ::pthread_sigmask(SIG_SETMASK, &outside, nullptr);
      return InputResult::interrupted;
    }
    if (g_resize.load()) {
      ::pthread_sigmask(SIG_SETMASK, &outside, nullptr);
      continue;
    }
    timespec wait{};
    timespec* wait_for = nullptr;
    if (timeout) {
      const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
      wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
      wait_for = &wait;
    }
    pollfd pfd{in_, POLLIN, 0};
    const int ready = ::ppoll(&pfd, 1, wait_for, &outside);
    const int poll_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &outside, nullptr);

    if (ready < 0) {
      if (poll_error == EINTR) continue;  // the loop top sorts out which signal it was
      input_ended_ = true;
      return InputResult::ended;
    }
    if (ready == 0) return InputResult::timeout;
    if (pfd.revents & POLLNVAL) {
      input_ended_ = true;
      return InputResult::ended;
    }
    char buffer[4096];
    const ssize_t n = ::read(in_, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
      return InputResult::data;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !(pfd.revents & POLLHUP)) {
      // Someone made the descriptor non-blocking and the byte went elsewhere.
      if (!timeout || Clock::now() < deadline) continue;
      return InputResult::timeout;
    }
    input_ended_ = true;  // end of file, hang-up, EIO from a terminal that is gone
    return InputResult::ended;
  }
}

}  // namespace

std::unique_ptr<Platform> make_terminal_platform() { return make_terminal_platform(0, 1); }

std::unique_ptr<Platform> make_terminal_platform(int input_fd, int output_fd) {
  const TerminalTraits traits = terminal_traits_for(
      {environment("TERM"), environment("COLORTERM"), environment("TMUX"), environment("STY"),
       environment("XTERM_VERSION")});
  return std::make_unique<TtyPlatform>(input_fd, output_fd, traits);
}

}  // namespace zik
