// The signals while a terminal is ours: what the handlers record (lock-free flags and
// nothing else), which signals are watched, installing the handlers and putting them back,
// and the terminal's restore on a crash.
#pragma once

#include <poll.h>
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
  // Where the restoring bytes go: the output's own non-blocking open file, which a stalled
  // terminal cannot hold up (-1: output_fd).
  int write_fd = -1;
  bool has_termios = false;
  termios settings{};
  // O_NONBLOCK as found at the start; the open file is the shell's too.
  bool input_was_nonblocking = false;
  bool output_was_nonblocking = false;
  // A BBS caller's terminal: only the classic ANSI-BBS sequences go to it (no end of
  // synchronized output, no keypad mode, neither of which the run turned on).
  bool classic_only = false;
};

// What wakes a sleep (poll) when a watched signal comes, however close to the sleep it
// comes: the handlers write a byte to a pipe that the sleep watches, so a signal that
// comes after the flags were looked at still ends the sleep at once. Without the pipe (no
// descriptor to spare) the watched signals are held from the checks until ppoll lets them
// in, at two more system calls a sleep.
class Wakeup {
 public:
  // Before the flags are looked at for a sleep.
  void hold();
  // After the sleep, or instead of it.
  void release();
  // For ppoll: the signal mask while it sleeps (null: the mask as it is).
  const sigset_t* sleep_mask() const { return held_ ? &outside_ : nullptr; }
  // For poll's set: the pipe's end to watch (fd -1, which poll skips, when there is none).
  pollfd entry() const { return {fd_, POLLIN, 0}; }
  // After poll: whether a signal came, by `entry` (the flags are to be looked at again
  // then). The pipe's bytes are taken out, so that they wake no later sleep. A pipe that
  // poll finds broken is given up for the held signals (true as well, once).
  bool signal_came(const pollfd& entry);
  // Before the flags are looked at for a read that sleeps without a poll (see
  // watch_sleeping_read): its open file blocks again if a signal made it non-blocking.
  void prepare_read();

 private:
  friend class SignalHandlers;
  int fd_ = -1;
  sigset_t wake_set_{};
  sigset_t outside_{};
  bool held_ = false;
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
  // What a wait sleeps on so that no watched signal is missed.
  Wakeup& wakeup() { return wakeup_; }

 private:
  bool install_one(int sig, const struct sigaction& action);

  Wakeup wakeup_;
  std::vector<std::pair<int, struct sigaction>> saved_actions_;  // in installation order
};

// A read that sleeps in the kernel, with no poll before it, on `fd`: an open file that is
// the process's alone (the keys' terminal opened again). A watched signal makes that file
// non-blocking, so that a read begun after the flags were looked at comes back at once
// (EAGAIN), as one already asleep does (EINTR). One at a time; -1: none.
// Pre: `fd` stays open until unwatch_sleeping_read(fd).
void watch_sleeping_read(int fd);
void unwatch_sleeping_read(int fd);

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
