// The signals while a terminal is ours: what the handlers record (lock-free flags and
// nothing else), which signals are watched, installing the handlers and putting them back,
// and the terminal's restore on a crash.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <utility>
#include <vector>

namespace zik {

// Set by the handlers; looked at and cleared by the main path.
struct SignalFlags {
  std::atomic<bool> end_request{false};  // a signal whose default action ends the process
  std::atomic<bool> resize{false};       // SIGWINCH
  std::atomic<bool> suspend{false};      // SIGTSTP: hand the terminal back, then stop
  std::atomic<bool> continued{false};    // SIGCONT: the terminal may have been reset meanwhile
};
// The flags of the process: the handlers are process-wide.
SignalFlags& signal_flags();

// What the crash handler gives back to the shell: fixed data, async-signal-safe use only.
struct CrashRestore {
  int input_fd = -1;
  int output_fd = -1;
  bool has_termios = false;
  termios settings{};
  // O_NONBLOCK as found at the start; the open file is the shell's too.
  bool input_was_nonblocking = false;
  bool output_was_nonblocking = false;
};

// The handlers of one run. One set at a time may be installed.
class SignalHandlers {
 public:
  // Clears the flags, then installs the handlers: those that end the run, SIGWINCH, with
  // `job_control` SIGTSTP and SIGCONT, the write signals, and the crash handler, which
  // puts back `crash` and the terminal's modes before the fault goes on.
  void install(bool job_control, const CrashRestore& crash);
  // Puts back the handlers found, but for those of the signals that end a run.
  void restore();
  // The signals that wake a wait: blocked outside it, so that none is missed.
  const sigset_t& wake_set() const { return wake_set_; }

 private:
  bool install_one(int sig, const struct sigaction& action);

  sigset_t wake_set_{};
  std::vector<std::pair<int, struct sigaction>> saved_actions_;  // in installation order
};

// Stops the whole process group as SIGTSTP's default action would, with our handler kept;
// comes back after SIGCONT.
void stop_process_group();

// While one lives, SIGPIPE and SIGXFSZ are ignored: a write whose reader went away, or
// which meets the file size limit, then fails instead of ending the process.
class WriteSignalsIgnored {
 public:
  WriteSignalsIgnored();
  ~WriteSignalsIgnored();
  WriteSignalsIgnored(const WriteSignalsIgnored&) = delete;
  WriteSignalsIgnored& operator=(const WriteSignalsIgnored&) = delete;

 private:
  std::array<struct sigaction, 2> previous_{};
  std::array<bool, 2> ignored_{};
};

}  // namespace zik
