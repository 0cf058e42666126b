#include "console/keyboard.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "console/console.h"
#include "console/program_end.h"

namespace zik {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kNoWait{0};

// Past this many queued keys, further input is left with the platform until the queue
// drains, so that a large amount of piped input does not pile up here.
constexpr std::size_t kQueueLimit = 256;

// Reads what the platform delivers within `wait` (nullopt: until a byte or a signal)
// and passes it through the decoder: keys into the queue, the break key into the
// break request.
void take_input(Console& console, std::optional<milliseconds> wait) {
  Keyboard& keyboard = console.keyboard;
  Platform& platform = console.platform;
  if (keyboard.input_ended) return;
  const bool waits = !wait || *wait > kNoWait;
  // Whatever was drawn must be on the display while the user is waited for; after an
  // interrupted wait (a resize) this repaints.
  if (waits) platform.present(console.screen);
  // A held Esc cuts the wait short at its deadline. A deadline that passed while the
  // program was busy (a slow presentation) gives the rest of the sequence a whole
  // timeout more, as it may have been held up by the same slowness.
  if (const auto due = keyboard.decoder.deadline(); due && waits) {
    milliseconds left = std::chrono::ceil<milliseconds>(*due - platform.now());
    if (left <= kNoWait) left = kEscTimeout;
    wait = wait ? std::min(left, *wait) : left;
  }

  keyboard.bytes.clear();
  const InputResult result = platform.read_input(keyboard.bytes, wait);
  keyboard.events.clear();
  const Clock::time_point now = platform.now();
  keyboard.decoder.feed(keyboard.bytes, now, keyboard.events);
  if (waits && keyboard.bytes.empty() && result == InputResult::timeout)
    keyboard.decoder.expire(now, keyboard.events);
  if (result == InputResult::ended) {
    keyboard.input_ended = true;
    keyboard.decoder.flush(keyboard.events);
  }
  for (const KeyEvent& event : keyboard.events) {
    if (event.kind == KeyEvent::Kind::break_key) {
      platform.request_break();
    } else {
      keyboard.queue.push_back(event.key);
    }
  }
}

Keystroke pop_key(Keyboard& keyboard) {
  const Keystroke key = keyboard.queue.front();
  keyboard.queue.pop_front();
  return key;
}

// The oldest keystroke, waited for if need be; a break request ends the run instead,
// and so does the end of input once the queue is empty. While the terminal is too small
// for the screen, keys stay queued.
Keystroke next_keystroke(Console& console) {
  Keyboard& keyboard = console.keyboard;
  keyboard.last_poll_empty = false;
  for (;;) {
    check_break(console);
    if (!keyboard.queue.empty() && console.platform.screen_fits()) return pop_key(keyboard);
    if (keyboard.queue.empty() && keyboard.input_ended) end_program(console);
    take_input(console, std::nullopt);
  }
}

bool at_top_left(const TextScreen& screen) {
  const Cursor& c = screen.cursor();
  return c.row == 1 && c.col == 1 && !c.wrap_pending;
}

// Takes the last typed byte back and blanks its cell. False when nothing is typed or
// the cursor stands in the top left corner, from where it cannot step back.
bool erase_last(Console& console, std::string& line) {
  if (line.empty() || at_top_left(console.screen)) return false;
  line.pop_back();
  console.screen.step_back();
  put_chars(console, " ");
  console.screen.step_back();
  return true;
}

}  // namespace

void take_waiting_input(Console& console) {
  if (console.keyboard.queue.size() < kQueueLimit) take_input(console, kNoWait);
}

KeyString poll_key(Console& console) {
  Keyboard& keyboard = console.keyboard;
  Platform& platform = console.platform;
  // No key to hand out: none typed, or the terminal is too small for the screen.
  const auto nothing = [&] { return keyboard.queue.empty() || !platform.screen_fits(); };
  if (nothing()) {
    if (keyboard.queue.empty() && keyboard.input_ended) end_program(console);
    // The menu polls in a tight loop. The first poll that finds nothing takes only
    // what is already waiting; the next one sleeps until a byte, a signal or an Esc's
    // deadline. To the menu that is the same as spinning, without the cost.
    const bool sleep = keyboard.last_poll_empty;
    keyboard.last_poll_empty = true;
    take_input(console, sleep ? std::nullopt : std::optional(kNoWait));
    // A break waits for the next key here, but a request to stop does not.
    const Stop stop = platform.stop();
    if (stop != Stop::none && (stop != Stop::break_key || !keyboard.queue.empty()))
      check_break(console);
    if (nothing()) {
      if (keyboard.queue.empty() && keyboard.input_ended) end_program(console);
      return {};
    }
  }
  check_break(console);
  keyboard.last_poll_empty = false;
  const Keystroke key = pop_key(keyboard);
  if (key.code == 0) return KeyString{'\0', static_cast<char>(key.scan)};
  return KeyString(1, static_cast<char>(key.code));
}

std::string wait_key(Console& console) {
  return std::string(1, static_cast<char>(next_keystroke(console).code));
}

std::string read_answer(Console& console) {
  const bool was_visible = console.screen.cursor_visible();
  set_cursor_visible(console, true);
  std::string line;
  line.reserve(kMaxEntry);
  for (;;) {
    const Keystroke key = next_keystroke(console);
    if (key.code == kBackspace || (key.code == 0 && key.scan == scan::kLeft)) {
      erase_last(console, line);
    } else if (key.code == kEsc) {
      while (erase_last(console, line)) {
      }
    } else if (key.code == kEnter) {
      break;
    } else if (line.size() < kMaxEntry) {
      line += static_cast<char>(key.code);  // an extended key as the byte 0
      put_chars(console, std::string_view(line).substr(line.size() - 1));
    }
  }
  set_cursor_visible(console, was_visible);
  new_line(console);
  return cut_answer(line);
}

std::string cut_answer(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t\n");
  if (start == std::string_view::npos) return {};
  line.remove_prefix(start);
  if (line.front() == '"') {
    line.remove_prefix(1);
    return std::string(line.substr(0, line.find('"')));
  }
  return std::string(line.substr(0, line.find(',')));
}

}  // namespace zik
