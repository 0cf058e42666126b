// The boundary between the console and the machine: the terminal that shows the
// screen model, the bytes the keyboard sends, and the signals that end a run.
// The real terminal implements it in tty_platform; tests use an in-memory double.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "console/ansi/terminal_traits.h"
#include "console/base/clock.h"
#include "console/keys/input_options.h"
#include "console/screen/text_screen.h"

namespace zik {

enum class InputResult {
  data,         // bytes were appended
  timeout,      // the wait ran out (or nothing was waiting for a zero timeout)
  interrupted,  // the run has to end (stop() says why); every read says so at once from then on
  ended,        // no further byte can come: end of file, hang-up, terminal gone
};

// Why a run has to end before its last screen.
enum class Stop {
  none,
  break_key,    // the user pressed the break key
  requested,    // told to end from outside (SIGTERM, SIGHUP and the like) or the terminal hung up
  output_lost,  // the screen cannot be written any more (output closed, reader gone)
  terminal_failed,  // the terminal's own calls fail: its settings, or a read or poll of it
};

// The screens use rows 1-23 and every column: a terminal with fewer rows than this, or
// fewer columns than the screen, is too small to show them.
inline constexpr int kSmallestRows = 24;
inline constexpr TerminalSize kSmallestSize{kSmallestRows, kColumns};

// Whether a terminal of this size shows the screens; a smaller one shows a notice instead.
constexpr bool fits(TerminalSize size) {
  return size.rows >= kSmallestSize.rows && size.columns >= kSmallestSize.columns;
}

class Platform {
 public:
  virtual ~Platform() = default;

  // Takes over the terminal (raw mode, signal handlers). Pending input stays queued.
  virtual void start() = 0;
  // How the keys' bytes are to be read; asked once the platform has started.
  virtual InputOptions input_options() const { return {}; }
  // Makes the display show exactly the model, or, while the terminal is too small for
  // it, a notice that says so.
  virtual void present(const TextScreen& screen) = 0;
  // False while the terminal is too small to show the screen: no key is acted on then. A
  // waiting read comes back (empty) when this changes.
  virtual bool screen_fits() const { return true; }
  // Appends the bytes that arrive to `bytes`. Waits at most `timeout`
  // (std::nullopt: until something happens; zero: only takes what is already waiting).
  // Once input has ended it says `ended` at once, but for a wait while the screen does not
  // fit (keys are still queued): that sleeps until its time is up or the session changes.
  virtual InputResult read_input(std::string& bytes,
                                 std::optional<std::chrono::milliseconds> timeout) = 0;
  // Waits as read_input does but takes no input, for a keyboard that holds all it may: until
  // `timeout` passes or the session changes (a resize, a stop, a request to end, the
  // output taking what waited for it). Bytes that arrive meanwhile stay with the system.
  virtual void wait_without_input(std::optional<std::chrono::milliseconds> timeout) = 0;
  // Whether the run has to end now for a reason of the platform's own, and why: never
  // Stop::break_key, which the keyboard keeps (run_stop asks both).
  virtual Stop stop() const = 0;
  // For Stop::output_lost and Stop::terminal_failed: what failed, in words ("cannot write
  // the screen: standard output is closed").
  virtual std::string failure() const { return {}; }
  virtual Clock::time_point now() const { return Clock::now(); }
  // Final presentation, cursor shown at the model's cursor, terminal settings restored.
  // `why`: the stop that ends the run (none for a normal end); with one, a terminal that
  // takes nothing is not waited for past a short deadline. Safe to call more than once;
  // only the first call acts.
  virtual void finish(const TextScreen& screen, Stop why) = 0;
  // After finish: what failed while the terminal was handed back, in words ("cannot
  // restore the terminal's settings: ..."); empty when nothing did.
  virtual std::string finish_failure() const { return {}; }
  // One line (no line end) saying in words why the run failed, for a log. Called after
  // finish; shown only where it cannot disturb the screen.
  virtual void report_failure(std::string_view /*line*/) {}
};

}  // namespace zik
