// The KeyQueue that the decoded keystrokes wait in, how keys are taken from the platform,
// and the line entry of read_answer. Nothing here ends the run: where the run has to end,
// the caller is told so (the operations and program_end act on it).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/base/clock.h"
#include "console/keys/key_decoder.h"

namespace zik {

class Platform;
class TextScreen;
enum class Stop;

// What poll_key returns: empty, one character, or NUL and a scan code.
using KeyString = std::string;

// The longest line read_answer keeps.
inline constexpr std::size_t kMaxEntry = 255;

// The keyboard's state. Only this file's functions change it: the operations and the
// program's end go through start and discard_queued.
struct Keyboard {
  // For a run on a platform that has started: its keys read as `options` say, no key
  // held from an earlier read, no break pending.
  void start(const InputOptions& options);
  // The keys typed and not yet read are dropped (the run ends without acting on them).
  void discard_queued() { queue.clear(); }

  std::deque<Keystroke> queue;  // KeyQueue: typed and not yet read, oldest first
  KeyDecoder decoder;
  bool input_ended = false;      // no further key can arrive
  bool break_pressed = false;    // the break key was read: the run ends (run_stop says so)
  bool last_poll_empty = false;  // the last poll found nothing
  // Keys from a pipe or a file are a script: a break in it acts in its place, after the
  // keys before it, however much of the script one read took in.
  bool break_in_place = false;
  // The break and what came after it, held while the keys read before it are still queued.
  std::vector<KeyEvent> behind_break;
  std::vector<KeyEvent> events;  // scratch for the decoder's output
  std::string bytes;             // scratch for the platform's input
  // What the last read of the platform's input found; each read sets both.
  bool woken = false;  // a wait that brought bytes: the user typed while nothing else ran
  std::optional<Clock::time_point> found_nothing_at;  // a look that found nothing waiting
};

// Whether the run has to end now, and why: the platform's own stops first, then a break
// the keyboard read. The one question every break check asks.
Stop run_stop(const Keyboard& keyboard, const Platform& platform);

// Takes the keys that are already waiting, without waiting for more: a break typed
// behind queued keys, or while the screen is drawn, is then seen at the next check.
void take_waiting_input(Keyboard& keyboard, Platform& platform);
// The same for a drawing step, which looks only where input may have arrived: not again
// within kDrawingLookGap of a look that found nothing, with no read in between. A screen
// is drawn in less; a break typed meanwhile is read at the next look or wait, before any
// further key is acted on.
inline constexpr std::chrono::milliseconds kDrawingLookGap{1};
void take_input_while_drawing(Keyboard& keyboard, Platform& platform);

// The reads below present `shown` before they wait: the user sees what was drawn.

// The oldest keystroke, waited for if need be; while the terminal is too small for the
// screen, keys stay queued. nullopt: the run has to end instead (the platform has a stop,
// or the input ended with the queue empty).
std::optional<Keystroke> next_keystroke(Keyboard& keyboard, Platform& platform,
                                        const TextScreen& shown);

// What the menu's poll found.
enum class Poll {
  key,      // a keystroke was taken
  nothing,  // no key to hand out (none typed, or the terminal is too small)
  end,      // the run has to end: a stop, a break with a key behind it, the input ended
};
// A waiting key is taken at once. The first poll that finds nothing takes only the bytes
// already waiting; each further one in a row sleeps first, with no time limit, until a
// byte, a signal or a held Esc's deadline. A break waits for the next key
// here (unless the terminal is too small for the screen), but any other stop does not.
Poll poll_keystroke(Keyboard& keyboard, Platform& platform, const TextScreen& shown,
                    Keystroke& key);

// The line entry of read_answer at the screen's cursor: editing keys, echo, at most
// kMaxEntry bytes.
class LineEntry {
 public:
  LineEntry() { line_.reserve(kMaxEntry); }
  // Applies one keystroke to the line and the screen; true when it was Enter, which ends
  // the entry (and is neither echoed nor stored).
  bool take(Keystroke key, TextScreen& screen);
  const std::string& line() const { return line_; }

 private:
  bool erase_last(TextScreen& screen);
  std::string line_;
};

// The first field of a typed line: leading blanks, tabs and line feeds skipped,
// a quoted text or the text up to the first comma.
std::string cut_answer(std::string_view line);

}  // namespace zik
