// The keys' side of the terminal platform, and the one wait of the terminal: the bytes read
// from the input descriptor, with the terminal's answers to its query picked out of them
// and a link's own commands taken out, whether the input has ended or failed, and the loop
// that sleeps on the keys, the output and the signals at once for every kind of wait.
#pragma once

#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "console/ansi/terminal_query.h"
#include "console/base/clock.h"
#include "console/platform/link_codec.h"
#include "console/platform/platform.h"
#include "console/terminal/output_queue.h"
#include "console/terminal/signals.h"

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

// How long answers that are still due may take. While they are, the bytes that begin as an
// answer does are held for the rest of it, and the end of a run waits for them: none may
// act as a key or reach the shell. Long enough for a link with a 1 s round trip.
inline constexpr std::chrono::milliseconds kAnswerBound{1500};

// What one wait is for. The wait also ends when the run has to end (a signal that ends
// it, the output gone, a failure of the terminal), but for a drain with a deadline.
struct WaitGoal {
  // Keys: the bytes that arrive are appended here and end the wait. Null: none are taken.
  std::string* keys = nullptr;
  // The end of a run: what arrives is read and dropped, and a break among it ends the wait.
  bool drop_keys = false;
  // Until the terminal has taken all the output.
  bool output_taken = false;
  // Until the answers that decide the first screen are in, or their wait is over.
  bool first_answers = false;
  // Until every answer is in, or kAnswerBound is over.
  bool last_answer = false;
  // Changes of the session are acted on before each sleep; when that makes the screen fit
  // or not, the wait ends as a timeout.
  SessionFollower* session = nullptr;
  // No limit: nullopt. Past it the wait ends as a timeout; at it, it only looks.
  std::optional<Clock::time_point> until;
  // A request to end, or the output gone, does not end the wait (it has a deadline).
  bool past_end_request = false;
};

// How a wait ended.
enum class WaitEnd {
  keys,         // keys were appended
  reached,      // what it waited for came: the output taken, the answers in
  timeout,      // its time ran out, or the session changed the screen's fit
  break_key,    // a break among the input that a drain dropped
  interrupted,  // the run has to end: a request to end, the output gone, a failure
  ended,        // the input ended (end of file, hang-up) while keys were waited for
};

class TerminalInput {
 public:
  // `codec` (null: bytes pass unchanged) outlives this.
  TerminalInput(int fd, LinkCodec* codec) : fd_(fd), codec_(codec) {}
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
  // The next `count` bytes were typed before raw mode, when the terminal turned Enter's CR
  // into LF: each LF among them is read as CR.
  void typed_in_cooked_mode(int count) { cooked_left_ = count; }
  bool ended() const { return ended_; }
  // No further byte can come: end of file, hang-up, a terminal that is gone.
  void end() { ended_ = true; }
  // The errno of a read or poll of the terminal that failed for a reason other than a
  // hang-up, and which call it was; 0 while none has.
  int failure() const { return failure_; }
  const char* failed_call() const { return failed_call_; }

  // Asks the terminal what it is. Its answers decide whether runs of blanks may be erased
  // and glyphs repeated, so they are taken before the first screen goes out; meanwhile the
  // program prepares that screen, which hides the terminal's round trip.
  void ask(OutputQueue& output);
  // Waits for the answers, at most until the query's deadline, before anything is drawn,
  // sending what `output` holds meanwhile. Keys typed meanwhile are kept, in order, for
  // the next read. Returns what the terminal answered, once: the platform gives the writer
  // its traits from it. Nullopt when nothing was asked or the answers were handed before.
  std::optional<QueryAnswers> await_answers(OutputQueue& output, Wakeup& wakeup);
  // Whether answers are still due: the last one has not come and kAnswerBound has not
  // passed.
  bool answers_due() const { return query_.has_value() && Clock::now() < answer_bound_; }
  Clock::time_point answer_bound() const { return answer_bound_; }
  // Appends to `bytes` the keys kept while the answers were awaited; false if none were.
  bool take_early_keys(std::string& bytes);

  // The one wait: sleeps on the keys, the output and the signals until `goal` is reached
  // or the run has to end, sending what `output` holds as the terminal takes it. `wakeup`:
  // what ends the sleep when a watched signal comes.
  WaitEnd wait(const WaitGoal& goal, OutputQueue& output, Wakeup& wakeup);

 private:
  // What one read of the descriptor brought.
  enum class Read {
    keys,         // keys were appended
    no_keys,      // only the terminal's answers or the link's own commands
    interrupted,  // a signal came first
    would_block,  // nothing after all: a non-blocking descriptor had nothing to give
    ended,        // end of file, or the terminal is gone
    failed,       // an error of the read itself (recorded in failure_)
  };
  // One read of `fd` (the keys' descriptor, or the keys' terminal opened again), its bytes
  // appended to `bytes`: after poll said it is readable, or as the sleeping read.
  Read read_from(int fd, std::string& bytes);
  void take_answers(std::string_view chunk, std::string& keys);
  // The answers are in, or their bound has passed: what is held goes on as keys.
  void end_query(std::string& keys);
  bool first_answers_in() const { return !query_ || query_->done() || first_handed_; }
  void fail(const char* call, int error);
  // The sleeping read of a key wait; nullopt: the wait goes on.
  std::optional<WaitEnd> sleeping_read(const WaitGoal& goal, OutputQueue& output);

  int fd_;
  LinkCodec* codec_;
  // The keys' terminal opened again, ours alone: its status flags are the signals' to
  // change (watch_sleeping_read). -1: none.
  int own_fd_ = -1;
  bool ended_ = false;
  int failure_ = 0;
  const char* failed_call_ = "";
  bool screen_on_same_terminal_ = false;
  int cooked_left_ = 0;
  // The terminal has been asked what it is and its last answer is still due, until then.
  std::optional<QueryReader> query_;
  Clock::time_point first_deadline_{};  // of the answers that decide the first screen
  Clock::time_point answer_bound_{};    // of all of them
  bool first_handed_ = false;           // await_answers has handed them on
  QueryAnswers answers_;                // what came, kept once the query is over
  bool asked_ = false;
  // Keys that came while the terminal's answers were awaited, for the first read.
  std::string early_keys_;
};

}  // namespace zik
