// The handlers that record, the wake pipe, the sleeping read, the crash restore, job control.
#include "console/terminal/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "console/base/key_path.h"

namespace zik {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free);

SignalFlags g_flags;

// The pipe that wakes a sleep, made once for the process and kept to its end, so that a
// handler that runs after a run (those of the end signals stay) never writes to a
// descriptor that has been closed and maybe reused. Non-blocking at both ends: a full pipe
// already wakes the sleep.
int g_wake_read = -1;
std::atomic<int> g_wake_write{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// The open file of a read that sleeps without a poll, and whether a signal has made it
// non-blocking since the read was last prepared.
std::atomic<int> g_read_fd{-1};
std::atomic<bool> g_read_cut{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void wake_sleep() {
  if (const int fd = g_read_fd.load(); fd >= 0) {
    g_read_cut.store(true);  // before: the main path puts back what it sees cut
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
  }
  const int fd = g_wake_write.load();
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t ignored = ::write(fd, "", 1);
}

// Each handler keeps errno as it found it: the code it interrupted may be about to read it.
extern "C" void on_signal(int sig) {
  const int saved_errno = errno;
  if (sig == SIGWINCH) {
    g_flags.resize.store(true);
  } else if (sig == SIGTSTP) {
    g_flags.suspend.store(true);
  } else if (sig == SIGCONT) {
    g_flags.continued.store(true);
  } else {
    g_flags.end_request.store(true);
  }
  wake_sleep();
  errno = saved_errno;
}

// SIGPIPE and SIGXFSZ come from the kernel to the process whose write failed, and that
// write reports the failure itself; sent by another process they end the run as
// SIGTERM does.
extern "C" void on_write_signal(int, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (info != nullptr && info->si_pid != ::getpid()) {
    g_flags.end_request.store(true);
    wake_sleep();
  }
  errno = saved_errno;
}

// Every signal whose default action ends the process, but for the faults below and for
// the write signals, which only a sender other than the kernel makes an end. Each ends
// the run as SIGTERM does, with the terminal handed back. The real-time signals, whose
// range is known only at run time, join them in install().
constexpr int kEndSignals[] = {
    SIGHUP,    SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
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
constexpr char kCrashRestoreClassic[] = "\x1B[0m\x1B[?7h\x1B[?25h";

struct CrashState {
  CrashRestore restore;
  std::array<struct sigaction, kCrashSignals.size()> previous{};
  bool own_stack = false;  // the handler's stack below is the one in place
};
CrashState g_crash;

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
  const CrashRestore& r = g_crash.restore;
  // Written first, while a stalled terminal cannot block it if O_NONBLOCK is still set.
  [[maybe_unused]] const ssize_t ignored =
      r.classic_only ? ::write(r.write_fd >= 0 ? r.write_fd : r.output_fd, kCrashRestoreClassic,
                               sizeof kCrashRestoreClassic - 1)
                     : ::write(r.write_fd >= 0 ? r.write_fd : r.output_fd, kCrashRestore,
                               sizeof kCrashRestore - 1);
  if (r.has_termios) ::tcsetattr(r.input_fd, TCSANOW, &r.settings);
  put_back_blocking(r.output_fd, r.output_was_nonblocking);
  put_back_blocking(r.input_fd, r.input_was_nonblocking);
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
    if (kCrashSignals[i] == sig) ::sigaction(sig, &g_crash.previous[i], nullptr);
  // A fault happens again on return, now reaching the previous handler with its real
  // address; a signal that was sent has to be sent again.
  if (info == nullptr || info->si_code <= 0) (void)::raise(sig);
  errno = saved_errno;
}

}  // namespace

ZIK_KEY_PATH SignalFlags& signal_flags() {
  return g_flags;
}

ZIK_KEY_PATH void Wakeup::hold() {
  if (fd_ >= 0 || held_) return;
  ::pthread_sigmask(SIG_BLOCK, &wake_set_, &outside_);
  held_ = true;
}

ZIK_KEY_PATH void Wakeup::release() {
  if (!held_) return;
  ::pthread_sigmask(SIG_SETMASK, &outside_, nullptr);
  held_ = false;
}

ZIK_KEY_PATH bool Wakeup::signal_came(const pollfd& entry) {
  if (fd_ < 0 || entry.fd != fd_ || entry.revents == 0) return false;
  if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) {
    fd_ = -1;  // it would wake every sleep at once from now on
    return true;
  }
  char bytes[64];
  while (::read(fd_, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes)) {
  }
  return true;
}

ZIK_KEY_PATH void Wakeup::prepare_read() {
  const int fd = g_read_fd.load();
  if (fd < 0 || !g_read_cut.exchange(false)) return;
  // Own open file, opened with no status flags: blocking is all there is to put back.
  ::fcntl(fd, F_SETFL, 0);
  signal_came({fd_, POLLIN, POLLIN});  // the bytes of those signals need not wake a later poll
}

void watch_sleeping_read(int fd) {
  g_read_cut.store(false);
  g_read_fd.store(fd);
}

void unwatch_sleeping_read(int fd) {
  int watched = fd;
  g_read_fd.compare_exchange_strong(watched, -1);
}

// One call per signal: the action is set and the one it replaces is kept.
// A signal the caller asked to be ignored (nohup's SIGHUP, the SIGINT of a shell's
// background job) is put back to ignored: the caller meant the program not to end by it.
// False when the signal is not ours to watch.
bool SignalHandlers::install_one(int sig, const struct sigaction& action) {
  struct sigaction previous {};
  if (::sigaction(sig, &action, &previous) != 0) return false;
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) {
    ::sigaction(sig, &previous, nullptr);  // one of them sent meanwhile is dropped
    return false;
  }
  saved_actions_.emplace_back(sig, previous);
  return true;
}

void SignalHandlers::install(bool job_control, const CrashRestore& crash) {
  g_flags.end_request = false;
  g_flags.resize = false;
  g_flags.suspend = false;
  g_flags.continued = false;

  if (g_wake_read < 0) {
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
      g_wake_read = ends[0];
      g_wake_write = ends[1];
    }
  }
  wakeup_.fd_ = g_wake_read;
  wakeup_.signal_came({g_wake_read, 0, POLLIN});  // what an earlier run left

  sigset_t& wake_set = wakeup_.wake_set_;
  sigemptyset(&wake_set);
  struct sigaction flag_only {};
  flag_only.sa_handler = on_signal;
  sigemptyset(&flag_only.sa_mask);
  // No SA_RESTART: a call that sleeps outside the waits (a draining tcsetattr) must come
  // back with EINTR, so that the flags are looked at; poll is never restarted in any case.
  flag_only.sa_flags = 0;
  // Held back while the handlers go in, so that a signal that the caller had ignored stays
  // ignored even when it comes between setting our handler and putting SIG_IGN back (a
  // pending signal set to SIG_IGN is dropped); any other is taken when they are all in.
  sigset_t held;
  sigfillset(&held);
  for (const int sig : kCrashSignals) sigdelset(&held, sig);
  sigset_t before_start;
  ::pthread_sigmask(SIG_BLOCK, &held, &before_start);
  const auto watch = [&](int sig, const struct sigaction& action) {
    if (install_one(sig, action)) sigaddset(&wake_set, sig);
  };
  for (const int sig : kEndSignals) watch(sig, flag_only);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) watch(sig, flag_only);
  watch(SIGWINCH, flag_only);
  if (job_control) {
    watch(SIGTSTP, flag_only);
    watch(SIGCONT, flag_only);
  }

  struct sigaction write_failed {};
  write_failed.sa_sigaction = on_write_signal;
  sigemptyset(&write_failed.sa_mask);
  write_failed.sa_flags = SA_SIGINFO;  // no SA_RESTART: one sent must wake poll
  // Where ignored, a failed write still fails; there is nothing else to tell apart.
  for (const int sig : kWriteSignals) watch(sig, write_failed);
  ::pthread_sigmask(SIG_SETMASK, &before_start, nullptr);

  g_crash.restore = crash;
  struct sigaction on_fault {};
  on_fault.sa_sigaction = on_crash;
  sigemptyset(&on_fault.sa_mask);
  on_fault.sa_flags = static_cast<int>(SA_SIGINFO | SA_RESETHAND | SA_ONSTACK);
  // A stack that someone else set up (a sanitizer's) serves as well: it is put back.
  stack_t own{};
  own.ss_sp = g_crash_stack;
  own.ss_size = sizeof g_crash_stack;
  stack_t current{};
  if (::sigaltstack(&own, &current) == 0) {
    g_crash.own_stack = (current.ss_flags & SS_DISABLE) || ::sigaltstack(&current, nullptr) != 0;
  }
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    if (::sigaction(kCrashSignals[i], &on_fault, &g_crash.previous[i]) == 0)
      saved_actions_.emplace_back(kCrashSignals[i], g_crash.previous[i]);
  }
}

void SignalHandlers::restore() {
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
  g_crash.restore.has_termios = false;
  if (g_crash.own_stack) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    g_crash.own_stack = false;
  }
}

void stop_process_group() {
  struct sigaction stop_now {};
  stop_now.sa_handler = SIG_DFL;
  sigemptyset(&stop_now.sa_mask);
  struct sigaction mine {};
  ::sigaction(SIGTSTP, &stop_now, &mine);
  ::kill(0, SIGTSTP);
  ::sigaction(SIGTSTP, &mine, nullptr);
}

WriteSignalsIgnored::WriteSignalsIgnored() {
  static_assert(kWriteSignals.size() == std::tuple_size_v<decltype(previous_)>);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (std::size_t i = 0; i < kWriteSignals.size(); ++i)
    ignored_[i] = ::sigaction(kWriteSignals[i], &ignore, &previous_[i]) == 0;
}

WriteSignalsIgnored::~WriteSignalsIgnored() {
  for (std::size_t i = 0; i < kWriteSignals.size(); ++i)
    if (ignored_[i]) ::sigaction(kWriteSignals[i], &previous_[i], nullptr);
}

}  // namespace zik
