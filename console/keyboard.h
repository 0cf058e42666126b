// The KeyQueue that the decoded keystrokes wait in, and the three reads: poll_key,
// wait_key and read_answer.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"

namespace zik {

struct Console;

// What poll_key returns: empty, one character, or NUL and a scan code.
using KeyString = std::string;

// The longest line read_answer keeps.
inline constexpr std::size_t kMaxEntry = 255;

struct Keyboard {
  std::deque<Keystroke> queue;  // KeyQueue: typed and not yet read, oldest first
  KeyDecoder decoder;
  bool input_ended = false;      // no further key can arrive
  bool last_poll_empty = false;  // the last poll_key found nothing
  std::vector<KeyEvent> events;  // scratch for the decoder's output
  std::string bytes;             // scratch for the platform's input
};

// Takes the keys that are already waiting, without waiting for more: a break typed
// behind queued keys, or while the screen is drawn, is then seen at the next check.
void take_waiting_input(Console& console);

// Never waits for a key that has not been typed; never echoes.
KeyString poll_key(Console& console);
// Waits for one keystroke and returns its character code (0 for an extended key).
std::string wait_key(Console& console);
// Line entry at the cursor with echo, then the answer cut from the typed line.
std::string read_answer(Console& console);

// The first field of a typed line: leading blanks, tabs and line feeds skipped,
// a quoted text or the text up to the first comma.
std::string cut_answer(std::string_view line);

}  // namespace zik
