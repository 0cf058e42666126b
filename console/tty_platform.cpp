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
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminal_environment.h"
#include "console/terminal_query.h"
#include "console/terminal_writer.h"

namespace zik {

namespace {

// ---- What the signal handlers touch: lock-free flags, nothing else. ----

static_assert(std::atomic<bool>::is_always_lock_free);

std::atomic<bool> g_end_request{false};  // a signal whose default action ends the process
std::atomic<bool> g_resize{false};       // SIGWINCH
std::atomic<bool> g_suspend{false};      // SIGTSTP: hand the terminal back, then stop
std::atomic<bool> g_continued{false};    // SIGCONT: the terminal may have been reset meanwhile

// Each handler keeps errno as it found it: the code it interrupted may be about to read it.
extern "C" void on_signal(int sig) {
  const int saved_errno = errno;
  if (sig == SIGWINCH) {
    g_resize.store(true);
  } else if (sig == SIGTSTP) {
    g_suspend.store(true);
  } else if (sig == SIGCONT) {
    g_continued.store(true);
  } else {
    g_end_request.store(true);
  }
  errno = saved_errno;
}

// SIGPIPE and SIGXFSZ come from the kernel to the process whose write failed, and that
// write reports the failure itself; sent by another process they end the run as
// SIGTERM does.
extern "C" void on_write_signal(int, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (info != nullptr && info->si_pid != ::getpid()) g_end_request.store(true);
  errno = saved_errno;
}

// How long the last output may wait for a terminal that takes nothing, once the program
// has been asked to end.
constexpr auto kLastWriteBudget = std::chrono::milliseconds(1000);

// Presentations that have not begun to go out, while the terminal takes nothing, give way
// to one whole repaint past this size: the output waiting for the terminal stays bounded.
constexpr std::size_t kQueuedOutputLimit = 16 * 1024;

// How long a stop waits, at most, for a pipe to pass the hand-back on to the terminal.
constexpr auto kPipeDrainPause = std::chrono::milliseconds(5);
constexpr int kPipeDrainTries = 40;

// Every signal whose default action ends the process, but for the faults below and for
// the write signals, which only a sender other than the kernel makes an end. Each ends
// the run as SIGTERM does, with the terminal handed back. The real-time signals, whose
// range is known only at run time, join them in start().
constexpr int kEndSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
    SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr std::array<int, 7> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                                              SIGABRT, SIGSYS, SIGTRAP};
constexpr std::array<int, 2> kWriteSignals = {SIGPIPE, SIGXFSZ};

// ---- Restoring the terminal on a crash: fixed data, async-signal-safe calls only. ----

constexpr char kCrashRestore[] = "\x1B[?2026l\x1B[0m\x1B[?7h\x1B[?25h\x1B>";

struct CrashRestore {
  int input_fd = -1;
  int output_fd = -1;
  bool has_termios = false;
  termios settings{};
  // O_NONBLOCK as found at the start; the open file is the shell's too.
  bool input_was_nonblocking = false;
  bool output_was_nonblocking = false;
  std::array<struct sigaction, kCrashSignals.size()> previous{};
  bool own_stack = false;  // the handler's stack below is the one in place
};
CrashRestore g_crash;

// What the crash handler runs on: a stack overflow leaves no stack to run it on. Well
// above what the handler and the largest signal frame the kernel builds take.
alignas(16) char g_crash_stack[64 * 1024];

void put_back_blocking(int fd, bool was_nonblocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) && !was_nonblocking)
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

extern "C" void on_crash(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  // Written first, while a stalled terminal cannot block it if O_NONBLOCK is still set.
  [[maybe_unused]] const ssize_t ignored =
      ::write(g_crash.output_fd, kCrashRestore, sizeof kCrashRestore - 1);
  if (g_crash.has_termios) ::tcsetattr(g_crash.input_fd, TCSANOW, &g_crash.settings);
  put_back_blocking(g_crash.output_fd, g_crash.output_was_nonblocking);
  put_back_blocking(g_crash.input_fd, g_crash.input_was_nonblocking);
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
    if (kCrashSignals[i] == sig) ::sigaction(sig, &g_crash.previous[i], nullptr);
  // A fault happens again on return, now reaching the previous handler with its real
  // address; a signal that was sent has to be sent again.
  if (info == nullptr || info->si_code <= 0) ::raise(sig);
  errno = saved_errno;
}

// ---- Raw mode ----

// Application keypad mode while the keys are ours: the keypad then sends SS3 sequences
// (ESC O M for Enter, ESC O p..y for the digits) that the decoder reads as the keys on it.
// Without it, tmux and other multiplexers pass keypad Enter on as LF, which a terminal's
// keys read as Ctrl+J.
constexpr std::string_view kKeypadOn = "\x1B=";
constexpr std::string_view kKeypadOff = "\x1B>";

// Keys arrive byte by byte, unechoed and untranslated, and no key sends a signal: Ctrl+C
// and Ctrl+Z are ordinary keys, and the break key (Ctrl+\) is read as its byte. A signal
// from the keyboard would hit the whole foreground of the terminal: the script that
// called the program, the other commands of its pipeline.
termios raw_settings(termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // LF a bare move down: the writer counts the cursor
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN | ISIG);
  t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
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

// Whether both descriptors are the same terminal device, so that its settings hold for both.
bool same_terminal(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) &&
         S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}


// A smaller terminal shows a notice instead of the screen.
constexpr TerminalSize kSmallest{kSmallestRows, kColumns};

bool fits(TerminalSize size) {
  return size.rows >= kSmallest.rows && size.columns >= kSmallest.columns;
}

timespec timespec_of(Clock::duration d) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

class TtyPlatform final : public Platform {
 public:
  TtyPlatform(TerminalLink link, const TerminalTraits& traits)
      : in_(link.input_fd),
        out_(link.output_fd),
        fixed_size_(link.fixed_size),
        codec_(std::move(link.codec)),
        writer_(traits, size_now()) {}
  TtyPlatform(const TtyPlatform&) = delete;
  TtyPlatform& operator=(const TtyPlatform&) = delete;

  // An unexpected way out (an exception past main) still hands the terminal back.
  ~TtyPlatform() override {
    if (finished_) return;
    finished_ = true;
    if (started_ || presented_) hand_back();
    restore();
  }

  void start() override;
  // The keys come in the charset the screen goes out in. Keys from a pipe, a file or a
  // connection are lines typed ahead; at a terminal LF is the key Ctrl+J.
  InputOptions input_options() const override {
    return {.charset = writer_.traits().charset, .line_ends = !::isatty(in_)};
  }
  void present(const TextScreen& screen) override;
  InputResult read_input(std::string& bytes,
                         std::optional<std::chrono::milliseconds> timeout) override;
  void wait_without_input(std::optional<std::chrono::milliseconds> timeout) override;
  bool screen_fits() const override { return fits(writer_.size()); }
  void request_break() override { break_ = true; }
  Stop stop() const override;
  std::string output_failure() const override;
  void finish(const TextScreen& screen) override;
  void report_failure(std::string_view line) override;

 private:
  bool install(int sig, const struct sigaction& action, struct sigaction& previous);
  void restore();
  void ask_terminal();
  void await_answers();
  void take_answers(std::string_view chunk, std::string& keys);
  void end_query();
  InputResult wait_for(std::string* bytes, std::optional<std::chrono::milliseconds> timeout);
  void queue_output(std::string_view bytes);
  bool output_waits() const { return sent_ < in_flight_.size() || !queued_.empty(); }
  void send_output();
  void drain_output();
  void limit_queued_output();
  void lose_output(int error);
  bool must_end() const { return g_end_request.load() || output_gone_; }
  // The error a write would meet on an output that poll reports gone.
  int hang_up_error() const { return output_is_tty_ ? EIO : EPIPE; }
  bool follow_session();
  void repaint();
  void show_notice();
  void suspend();
  void take_back();
  void hand_back();
  TerminalSize size_now() const { return fixed_size_ ? *fixed_size_ : query_size(out_); }

  int in_;
  int out_;
  std::optional<TerminalSize> fixed_size_;
  std::unique_ptr<LinkCodec> codec_;
  TerminalWriter writer_;
  // The output the terminal has not taken yet. What has begun to go out goes out to its
  // end, in order; what has not may give way to a whole repaint.
  std::string in_flight_;
  std::size_t sent_ = 0;  // of in_flight_
  std::string queued_;
  bool gave_up_ = false;  // the last output was given up at its deadline
  // The terminal has been asked what it is and its answers are still awaited, until then.
  std::optional<QueryReader> query_;
  Clock::time_point query_deadline_{};
  // Keys that came while the terminal's answers were awaited, for the first read.
  std::string early_keys_;
  bool started_ = false;
  bool finished_ = false;
  bool presented_ = false;
  bool input_is_tty_ = false;
  bool keypad_ = false;  // application keypad mode was turned on with raw mode
  bool output_is_tty_ = false;
  bool output_is_socket_ = false;
  // The output is a pipe, socket or terminal: its reader going away shows up in poll.
  bool watch_output_ = false;
  bool output_is_pipe_ = false;  // the screen reaches the terminal through another program
  termios saved_{};
  termios raw_{};
  sigset_t wake_set_{};  // blocked except while a read waits, so that none is missed
  std::vector<std::pair<int, struct sigaction>> saved_actions_;  // in installation order
  bool break_ = false;
  bool output_gone_ = false;
  bool hung_up_ = false;  // the terminal went away: the run ends as on SIGHUP
  int output_error_ = 0;  // errno of the write that failed
  std::optional<Clock::time_point> last_write_deadline_;
  bool input_ended_ = false;
  bool notice_shown_ = false;  // the too-small notice is on the terminal as it is now
};

// One call per signal: the action is set and the one it replaces comes back with it.
// A signal the caller asked to be ignored (nohup's SIGHUP, the SIGINT of a shell's
// background job) is put back to ignored: the caller meant the program not to end by it.
// False when the signal is not ours to watch.
bool TtyPlatform::install(int sig, const struct sigaction& action, struct sigaction& previous) {
  if (::sigaction(sig, &action, &previous) != 0) return false;
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) {
    ::sigaction(sig, &previous, nullptr);  // one of them sent meanwhile is dropped
    return false;
  }
  saved_actions_.emplace_back(sig, previous);
  return true;
}

void TtyPlatform::start() {
  if (started_) return;
  started_ = true;
  break_ = false;
  g_end_request = false;
  g_resize = false;
  g_suspend = false;
  g_continued = false;

  input_is_tty_ = ::isatty(in_) && ::tcgetattr(in_, &saved_) == 0;
  raw_ = raw_settings(saved_);
  // TCSANOW, never TCSAFLUSH: keys typed before the program started stay queued.
  if (input_is_tty_ && set_settings(in_, TCSANOW, raw_)) {
    writer_.set_bare_line_feed(same_terminal(in_, out_));
    keypad_ = true;
  }

  const int output_flags = ::fcntl(out_, F_GETFL);
  if (output_flags < 0) lose_output(errno);  // closed (zikapp >&-)
  output_is_tty_ = ::isatty(out_);
  struct stat out_stat {};
  const bool known = ::fstat(out_, &out_stat) == 0;
  output_is_socket_ = known && S_ISSOCK(out_stat.st_mode);
  output_is_pipe_ = known && S_ISFIFO(out_stat.st_mode);
  watch_output_ = known && (output_is_pipe_ || output_is_socket_ || output_is_tty_);

  sigemptyset(&wake_set_);
  struct sigaction flag_only {};
  flag_only.sa_handler = on_signal;
  sigemptyset(&flag_only.sa_mask);
  // No SA_RESTART: a call that sleeps (ppoll, a draining tcsetattr) must come back with
  // EINTR, so that the flags are looked at; ppoll is never restarted in any case.
  flag_only.sa_flags = 0;
  // Held back while the handlers go in, so that a signal that the caller had ignored stays
  // ignored even when it comes between setting our handler and putting SIG_IGN back (a
  // pending signal set to SIG_IGN is dropped); any other is taken when they are all in.
  sigset_t held;
  sigfillset(&held);
  for (const int sig : kCrashSignals) sigdelset(&held, sig);
  sigset_t before_start;
  ::pthread_sigmask(SIG_BLOCK, &held, &before_start);
  const auto watch = [&](int sig) {
    struct sigaction previous {};
    if (install(sig, flag_only, previous)) sigaddset(&wake_set_, sig);
  };
  for (const int sig : kEndSignals) watch(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) watch(sig);
  watch(SIGWINCH);
  if (input_is_tty_ || output_is_tty_) {
    watch(SIGTSTP);
    watch(SIGCONT);
  }

  struct sigaction write_failed {};
  write_failed.sa_sigaction = on_write_signal;
  sigemptyset(&write_failed.sa_mask);
  write_failed.sa_flags = SA_SIGINFO;  // no SA_RESTART: one sent must wake poll
  // Where ignored, a failed write still fails; there is nothing else to tell apart.
  for (const int sig : kWriteSignals) {
    struct sigaction previous {};
    if (install(sig, write_failed, previous)) sigaddset(&wake_set_, sig);
  }
  ::pthread_sigmask(SIG_SETMASK, &before_start, nullptr);

  g_crash.input_fd = in_;
  g_crash.output_fd = out_;
  g_crash.has_termios = input_is_tty_;
  g_crash.settings = saved_;
  g_crash.output_was_nonblocking = output_flags >= 0 && (output_flags & O_NONBLOCK);
  const int input_flags = ::fcntl(in_, F_GETFL);
  g_crash.input_was_nonblocking = input_flags >= 0 && (input_flags & O_NONBLOCK);
  struct sigaction crash {};
  crash.sa_sigaction = on_crash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  // A stack that someone else set up (a sanitizer's) serves as well: it is put back.
  stack_t own{};
  own.ss_sp = g_crash_stack;
  own.ss_size = sizeof g_crash_stack;
  stack_t current{};
  if (::sigaltstack(&own, &current) == 0) {
    g_crash.own_stack = (current.ss_flags & SS_DISABLE) || ::sigaltstack(&current, nullptr) != 0;
  }
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    if (::sigaction(kCrashSignals[i], &crash, &g_crash.previous[i]) == 0)
      saved_actions_.emplace_back(kCrashSignals[i], g_crash.previous[i]);
  }

  writer_.resize(size_now());
  if (keypad_) queue_output(kKeypadOn);
  // Only the terminal the keys come from can answer; a script is asked nothing.
  if (keypad_ && !codec_ && same_terminal(in_, out_)) {
    ask_terminal();
  } else {
    send_output();
  }
}

// Asks the terminal what it is. Its answers decide whether runs of blanks may be erased
// and glyphs repeated, so they are taken before the first screen goes out; meanwhile the
// program prepares that screen, which hides the terminal's round trip.
void TtyPlatform::ask_terminal() {
  queue_output(kTerminalQuery);
  send_output();
  query_.emplace();
  query_deadline_ = Clock::now() + kQueryWait;
}

// Picks the answers out of input read while they are awaited; the rest is keys.
void TtyPlatform::take_answers(std::string_view chunk, std::string& keys) {
  query_->feed(chunk, keys);
  if (query_->done()) end_query();
}

// The answers are in, or the wait is over: the writer learns what the terminal is.
void TtyPlatform::end_query() {
  query_->finish(early_keys_);
  writer_.set_traits(traits_after_query(writer_.traits(), query_->answers()));
  query_.reset();
}

// Waits for the answers, at most until the query's deadline, before anything is drawn.
// Keys typed meanwhile are kept, in order, for the next read.
void TtyPlatform::await_answers() {
  while (query_ && !output_gone_ && !must_end()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(query_deadline_ - Clock::now());
    if (left.count() <= 0) break;
    pollfd fds[2] = {{in_, POLLIN, 0}, {out_, static_cast<short>(output_waits() ? POLLOUT : 0), 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;  // the loop's test sees a request to end
    if (ready <= 0) break;
    if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      lose_output(hang_up_error());
      break;
    }
    if (fds[1].revents & POLLOUT) send_output();
    if (fds[0].revents == 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(in_, buffer, sizeof buffer);
    if (n > 0) {
      take_answers(std::string_view(buffer, static_cast<std::size_t>(n)), early_keys_);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      break;  // the input ended: the next read finds that out again
    }
  }
  if (query_) end_query();
}

void TtyPlatform::restore() {
  if (!started_) return;
  // Draining waits for the terminal to take our output, which it may no longer do.
  const bool drain = !must_end() && !break_ && !gave_up_;
  if (input_is_tty_) set_settings(in_, drain ? TCSADRAIN : TCSANOW, saved_);
  // The handlers of the signals that end a run stay: the program exits right after this,
  // and one arriving in between must not turn a finished run into a killed one.
  const auto ends_run = [](int sig) {
    return std::find(std::begin(kEndSignals), std::end(kEndSignals), sig) !=
               std::end(kEndSignals) ||
           (sig >= SIGRTMIN && sig <= SIGRTMAX);
  };
  for (auto it = saved_actions_.rbegin(); it != saved_actions_.rend(); ++it)
    if (!ends_run(it->first)) ::sigaction(it->first, &it->second, nullptr);
  saved_actions_.clear();
  g_crash.has_termios = false;
  if (g_crash.own_stack) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    g_crash.own_stack = false;
  }
}

Stop TtyPlatform::stop() const {
  if (g_end_request.load() || hung_up_) return Stop::requested;
  if (output_gone_) return Stop::output_lost;
  if (break_) return Stop::break_key;
  return Stop::none;
}

std::string TtyPlatform::output_failure() const {
  const std::string what = out_ == STDOUT_FILENO ? "standard output" : "the screen's output";
  if (output_error_ == EBADF) return "cannot write the screen: " + what + " is closed";
  return "cannot write the screen to " + what + ": " + std::strerror(output_error_);
}

void TtyPlatform::lose_output(int error) {
  if (output_gone_) return;
  output_gone_ = true;
  output_error_ = error;
  // A terminal that hung up (EIO, ENXIO: the SIGHUP that comes with it says so) or a
  // connection whose peer went away ends the run as a hang-up, not as a failure.
  hung_up_ = (output_is_tty_ && (error == EIO || error == ENXIO)) ||
             (output_is_socket_ && (error == EPIPE || error == ECONNRESET || error == ENOTCONN ||
                                    error == ETIMEDOUT));
}

void TtyPlatform::present(const TextScreen& screen) {
  await_answers();
  if (output_gone_) return;
  limit_queued_output();
  if (g_resize.exchange(false)) {
    writer_.resize(size_now());
    notice_shown_ = false;
  }
  presented_ = true;
  if (!screen_fits()) {
    show_notice();
    return;
  }
  notice_shown_ = false;
  queue_output(writer_.present(screen));
  send_output();
}

// Paints everything again for the terminal's size now: what was last presented, or the
// notice that the terminal is too small.
void TtyPlatform::repaint() {
  await_answers();
  writer_.resize(size_now());
  notice_shown_ = false;
  if (output_gone_) return;
  limit_queued_output();
  if (screen_fits()) {
    queue_output(writer_.repaint());
    send_output();
  } else if (presented_) {
    show_notice();
  }
}

// In place of the screen while the terminal is too small for it: the size needed and
// the size now, centred as far as the terminal allows.
void TtyPlatform::show_notice() {
  if (notice_shown_) return;
  notice_shown_ = true;
  const TerminalSize size = writer_.size();
  const std::string lines[] = {
      "zikapp needs " + std::to_string(kSmallest.columns) + " x " +
          std::to_string(kSmallest.rows),
      "this terminal is " + std::to_string(size.columns) + " x " + std::to_string(size.rows),
  };
  std::string out = "\x1B[?2026h\x1B[?25l\x1B[m\x1B[2J";
  const int top = std::max(1, (size.rows - 2) / 2 + 1);
  for (int i = 0; i < 2 && top + i <= size.rows; ++i) {
    const std::string text = lines[i].substr(0, static_cast<std::size_t>(size.columns));
    const int col = (size.columns - static_cast<int>(text.size())) / 2 + 1;
    out += "\x1B[" + std::to_string(top + i) + ";" + std::to_string(col) + "H" + text;
  }
  out += "\x1B[?2026l";
  queue_output(out);
  send_output();
  writer_.invalidate();  // the screen comes back whole
}

// Pre: outside any wait; the signals have only set their flags. True when the terminal
// has become large enough for the screen, or too small for it.
bool TtyPlatform::follow_session() {
  const bool fitted = screen_fits();
  if (g_suspend.exchange(false)) suspend();
  if (g_continued.exchange(false)) take_back();  // after a SIGSTOP, which cannot be caught
  if (g_resize.exchange(false)) repaint();
  return screen_fits() != fitted;
}

// SIGTSTP: the terminal is handed back as a shell expects it, then the process stops as
// it would have without the handler; it goes on here after SIGCONT. The whole process
// group stops, not just this process: a shell takes the terminal back only once every
// process of the job has stopped, and in `zikapp | cat` a stopped program beside a running
// cat would leave the shell waiting on a job that never stops.
void TtyPlatform::suspend() {
  if (!output_gone_) hand_back();
  if (input_is_tty_) set_settings(in_, must_end() ? TCSANOW : TCSADRAIN, saved_);
  // Through a pipe (`zikapp | cat`) the hand-back reaches the terminal only once the
  // program behind it has passed it on, and it stops with us: give it a moment to.
  for (int waited = 0; output_is_pipe_ && waited < kPipeDrainTries; ++waited) {
    int queued = 0;
    if (::ioctl(out_, FIONREAD, &queued) != 0 || queued == 0) break;
    const timespec pause = timespec_of(kPipeDrainPause);
    ::nanosleep(&pause, nullptr);
  }
  struct sigaction stop_now {};
  stop_now.sa_handler = SIG_DFL;
  sigemptyset(&stop_now.sa_mask);
  struct sigaction mine {};
  ::sigaction(SIGTSTP, &stop_now, &mine);
  ::kill(0, SIGTSTP);
  ::sigaction(SIGTSTP, &mine, nullptr);
  g_continued = false;
  take_back();
}

// The terminal is ours again, but whoever had it meanwhile (a job-control shell, another
// program) may have changed its settings and written over the screen.
void TtyPlatform::take_back() {
  // TCSANOW: keys typed while the program was stopped stay queued.
  if (input_is_tty_) set_settings(in_, TCSANOW, raw_);
  if (keypad_ && !output_gone_) queue_output(kKeypadOn);
  repaint();
}

// The bytes that give the terminal back as it was found: cursor, colours, auto-wrap, the
// keypad's normal mode.
void TtyPlatform::hand_back() {
  queue_output(writer_.finish());
  if (keypad_) queue_output(kKeypadOff);
  drain_output();
}

void TtyPlatform::finish(const TextScreen& screen) {
  if (finished_) return;
  await_answers();
  // The last screen stays: make sure it is drawn for the terminal's size now, even when
  // the notice of a resize has not arrived yet.
  const TerminalSize size = size_now();
  if (g_resize.exchange(false) || (!output_gone_ && size != writer_.size())) writer_.resize(size);
  // Even on a terminal too small for the run: its top left beats a notice that no
  // longer applies.
  if (!output_gone_) {
    limit_queued_output();
    queue_output(writer_.present(screen));
  }
  finished_ = true;
  if (!output_gone_) hand_back();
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
  // A reader that went away, or a log file at the size limit, must not kill the process
  // on its way out.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  std::array<struct sigaction, kWriteSignals.size()> previous{};
  std::array<bool, kWriteSignals.size()> ignored{};
  for (std::size_t i = 0; i < kWriteSignals.size(); ++i)
    ignored[i] = ::sigaction(kWriteSignals[i], &ignore, &previous[i]) == 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  for (std::size_t i = 0; i < kWriteSignals.size(); ++i)
    if (ignored[i]) ::sigaction(kWriteSignals[i], &previous[i], nullptr);
}

// ---- Output: the screen goes out without blocking ----
//
// What the terminal does not take at once waits here and goes out while the keys are read,
// so that a terminal that has stopped reading (a hung client, flow control, a pipe nobody
// reads) never keeps the program from its keys: they keep their real arrival times, and
// the break ends the run at once.

void TtyPlatform::queue_output(std::string_view bytes) {
  if (output_gone_ || bytes.empty()) return;
  if (codec_) {
    codec_->encode(bytes, queued_);
  } else {
    queued_.append(bytes);
  }
}

// Writes what the terminal takes now, short and interrupted writes taken up.
void TtyPlatform::send_output() {
  if (output_gone_ || !output_waits()) return;
  // O_NONBLOCK belongs to the open file, which the shell shares: set only while writing.
  // A file or /dev/null never makes a write wait.
  const int flags = watch_output_ ? ::fcntl(out_, F_GETFL) : -1;
  const bool set_here =
      flags >= 0 && !(flags & O_NONBLOCK) && ::fcntl(out_, F_SETFL, flags | O_NONBLOCK) == 0;
  while (!output_gone_) {
    if (sent_ == in_flight_.size()) {
      if (queued_.empty()) break;
      in_flight_.swap(queued_);
      queued_.clear();
      sent_ = 0;
    }
    const ssize_t n = ::write(out_, in_flight_.data() + sent_, in_flight_.size() - sent_);
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    lose_output(n < 0 ? errno : EIO);  // EIO, EPIPE, EBADF, or a write that takes nothing
  }
  if (set_here) ::fcntl(out_, F_SETFL, flags);
  if (sent_ == in_flight_.size()) {
    in_flight_.clear();
    sent_ = 0;
  }
}

// Writes all that waits, waiting for the terminal to take it. Once the run has to end the
// terminal may never read again: from then on all output gives up at one deadline.
void TtyPlatform::drain_output() {
  for (;;) {
    send_output();
    if (output_gone_ || !output_waits()) return;
    std::optional<Clock::time_point> until;
    if (stop() != Stop::none) {
      if (!last_write_deadline_) last_write_deadline_ = Clock::now() + kLastWriteBudget;
      until = last_write_deadline_;
      if (Clock::now() >= *until) {
        in_flight_.clear();
        sent_ = 0;
        queued_.clear();
        writer_.invalidate();  // the terminal holds part of it
        gave_up_ = true;
        return;
      }
    }
    // Blocked from the check until ppoll, so that a request to end cannot slip in between.
    sigset_t outside;
    ::pthread_sigmask(SIG_BLOCK, &wake_set_, &outside);
    if (!until && g_end_request.load()) {
      ::pthread_sigmask(SIG_SETMASK, &outside, nullptr);
      continue;  // bounded from now on
    }
    timespec wait{};
    if (until) wait = timespec_of(std::max(Clock::duration::zero(), *until - Clock::now()));
    pollfd pfd{out_, POLLOUT, 0};
    const int ready = ::ppoll(&pfd, 1, until ? &wait : nullptr, &outside);
    const int poll_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &outside, nullptr);
    if (ready < 0 && poll_error != EINTR) {
      lose_output(poll_error);
    } else if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      lose_output(hang_up_error());
    }
  }
}

// Presentations queued behind output the terminal has not taken are dropped once they pile
// up; the next one paints the whole screen in their place.
void TtyPlatform::limit_queued_output() {
  if (queued_.size() <= kQueuedOutputLimit) return;
  queued_.clear();
  // What was dropped may have turned the keypad's application mode on again (after a stop).
  if (keypad_) queue_output(kKeypadOn);
  writer_.invalidate();
  notice_shown_ = false;
}

void TtyPlatform::wait_without_input(std::optional<std::chrono::milliseconds> timeout) {
  if (timeout && timeout->count() <= 0) return;
  wait_for(nullptr, timeout);
}

InputResult TtyPlatform::read_input(std::string& bytes,
                                    std::optional<std::chrono::milliseconds> timeout) {
  // A read that waits comes after the first screen, which took the answers.
  if (!timeout || timeout->count() > 0) await_answers();
  if (!early_keys_.empty()) {
    bytes += early_keys_;
    early_keys_.clear();
    return InputResult::data;
  }
  return wait_for(&bytes, timeout);
}

// Waits for input (appended to `bytes`; null: none is taken) and for the session to
// change, sending the output that waits as the terminal takes it.
InputResult TtyPlatform::wait_for(std::string* bytes,
                                  std::optional<std::chrono::milliseconds> timeout) {
  // A read that does not wait cannot sleep through a signal: no need to block any.
  const bool sleeps = !timeout || timeout->count() > 0;
  // After the end of input there is nothing to wait for, unless the terminal is too small
  // for the keys still queued to act: then a wait sleeps until the session changes (a
  // resize, a stop, the end of the run) instead of coming back at once to be called again.
  if (bytes && input_ended_ && (!sleeps || screen_fits())) return InputResult::ended;
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();

  for (;;) {
    if (follow_session()) return InputResult::timeout;  // the keys may act now, or not
    // Blocked from the checks until ppoll: a signal in between would otherwise be missed
    // and the wait would sleep through it.
    sigset_t outside;
    if (sleeps) ::pthread_sigmask(SIG_BLOCK, &wake_set_, &outside);
    const auto unblock = [&] {
      if (sleeps) ::pthread_sigmask(SIG_SETMASK, &outside, nullptr);
    };
    if (must_end()) {
      unblock();
      return InputResult::interrupted;
    }
    if (g_suspend.load() || g_continued.load() || g_resize.load()) {
      unblock();
      continue;
    }
    timespec wait{};
    if (timeout) wait = timespec_of(std::max(Clock::duration::zero(), deadline - Clock::now()));
    // The output is watched too: a pipe whose reader has gone reports it only there, and
    // output that waits goes out as the terminal takes it.
    const bool had_output = output_waits();
    pollfd fds[2] = {{bytes == nullptr || input_ended_ ? -1 : in_, POLLIN, 0},
                     {watch_output_ ? out_ : -1, static_cast<short>(had_output ? POLLOUT : 0), 0}};
    const int ready = ::ppoll(fds, 2, timeout ? &wait : nullptr, sleeps ? &outside : nullptr);
    const int poll_error = errno;
    unblock();

    if (ready < 0) {
      if (poll_error == EINTR) continue;  // the loop top sorts out which signal it was
      if (bytes == nullptr) return InputResult::timeout;
      input_ended_ = true;
      return InputResult::ended;
    }
    if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      lose_output(hang_up_error());
      continue;
    }
    if (fds[1].revents & POLLOUT) {
      send_output();
      if (bytes == nullptr && !output_waits()) return InputResult::timeout;  // all taken
      if (fds[0].revents == 0) {
        if (timeout && Clock::now() >= deadline) return InputResult::timeout;
        continue;
      }
    }
    if (ready == 0 || fds[0].revents == 0)
      return bytes != nullptr && input_ended_ ? InputResult::ended : InputResult::timeout;
    if (fds[0].revents & POLLNVAL) {
      input_ended_ = true;
      return InputResult::ended;
    }
    char buffer[4096];
    const ssize_t n = ::read(in_, buffer, sizeof buffer);
    if (n > 0) {
      const std::string_view chunk(buffer, static_cast<std::size_t>(n));
      if (query_) {
        // Read while the answers are awaited (the break checks while the first screen is
        // prepared): they are not keys.
        const std::size_t had = bytes->size();
        take_answers(chunk, *bytes);
        if (!early_keys_.empty()) {
          bytes->append(early_keys_);
          early_keys_.clear();
        }
        if (bytes->size() > had) return InputResult::data;
        if (timeout && Clock::now() >= deadline) return InputResult::timeout;
        continue;
      }
      if (!codec_) {
        bytes->append(chunk);
        return InputResult::data;
      }
      const std::size_t had = bytes->size();
      codec_->decode(chunk, *bytes);
      if (bytes->size() > had) return InputResult::data;
      // Only the link's own commands came: as if nothing had arrived.
      if (timeout && Clock::now() >= deadline) return InputResult::timeout;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !(fds[0].revents & POLLHUP)) {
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
  TerminalLink link;
  link.input_fd = input_fd;
  link.output_fd = output_fd;
  return make_terminal_platform(std::move(link));
}


std::unique_ptr<Platform> make_terminal_platform(TerminalLink link) {
  const TerminalTraits traits = link.traits ? *link.traits : environment_traits();
  return std::make_unique<TtyPlatform>(std::move(link), traits);
}

}  // namespace zik
