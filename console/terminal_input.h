// The keys' side of the terminal platform: the bytes read from the input descriptor, with
// the terminal's answers to its query picked out of them and a link's own commands taken
// out, and whether the input has ended.
#pragma once

#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "console/clock.h"
#include "console/link_codec.h"
#include "console/output_queue.h"
#include "console/platform.h"
#include "console/signals.h"
#include "console/terminal_query.h"
#include "console/terminal_writer.h"

namespace zik {

// What a wait has the platform do before a sleep when the signals have recorded a change
// of the session (a resize, a stop, a continue): act on it. True when the terminal has
// become large enough for the screen, or too small for it.
class SessionFollower {
 public:
  virtual bool follow_session() = 0;

 protected:
  ~SessionFollower() = default;
};

class TerminalInput {
 public:
  // `codec` (null: bytes pass unchanged) and `writer` outlive this.
  TerminalInput(int fd, LinkCodec* codec, TerminalWriter& writer)
      : fd_(fd), codec_(codec), writer_(writer) {}
  ~TerminalInput();
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  int fd() const { return fd_; }
  // The screen goes to the terminal the keys come from: a hang-up shows on the keys too.
  void set_screen_on_same_terminal(bool same) { screen_on_same_terminal_ = same; }
  // Opens the keys' terminal again, for a wait with nothing else to watch to be a read that
  // sleeps in the kernel, with no poll before it: a typed key's way to its echo is then a
  // system call shorter. Without that open file every wait polls.
  void open_own_read_file();
  bool ended() const { return ended_; }
  // No further byte can come: end of file, hang-up, a terminal that is gone.
  void end() { ended_ = true; }

  // Asks the terminal what it is. Its answers decide whether runs of blanks may be erased
  // and glyphs repeated, so they are taken before the first screen goes out; meanwhile the
  // program prepares that screen, which hides the terminal's round trip.
  void ask(OutputQueue& output);
  // Waits for the answers, at most until the query's deadline, before anything is drawn,
  // sending what `output` holds meanwhile. Keys typed meanwhile are kept, in order, for
  // the next read. The writer then learns what the terminal is.
  void await_answers(OutputQueue& output, Wakeup& wakeup);
  // Appends to `bytes` the keys kept while the answers were awaited; false if none were.
  bool take_early_keys(std::string& bytes);

  // Waits for input (appended to `bytes`; null: none is taken), for a signal and for the
  // output, sending what `output` holds as the terminal takes it, until `timeout`
  // (nullopt: no limit; zero: only looks). `wakeup`: what ends the sleep when a watched
  // signal comes. `session` acts on a change the signals recorded before a sleep; its
  // true ends the wait as a timeout.
  InputResult wait(std::string* bytes, std::optional<std::chrono::milliseconds> timeout,
                   OutputQueue& output, Wakeup& wakeup, SessionFollower& session);

 private:
  // What one read of the descriptor brought.
  enum class Read {
    keys,         // keys were appended
    no_keys,      // only the terminal's answers or the link's own commands
    interrupted,  // a signal came first
    would_block,  // nothing after all: a non-blocking descriptor had nothing to give
    ended,        // end of file or a read error
  };
  // One read of `fd` (the keys' descriptor, or the keys' terminal opened again), its bytes
  // appended to `bytes`: after poll said it is readable, or as the sleeping read.
  Read read_from(int fd, std::string& bytes);
  void take_answers(std::string_view chunk, std::string& keys);
  void end_query();

  int fd_;
  LinkCodec* codec_;
  TerminalWriter& writer_;
  // The keys' terminal opened again, ours alone: its status flags are the signals' to
  // change (watch_sleeping_read). -1: none.
  int own_fd_ = -1;
  bool ended_ = false;
  bool screen_on_same_terminal_ = false;
  // The terminal has been asked what it is and its answers are still awaited, until then.
  std::optional<QueryReader> query_;
  Clock::time_point query_deadline_{};
  // Keys that came while the terminal's answers were awaited, for the first read.
  std::string early_keys_;
};

}  // namespace zik
