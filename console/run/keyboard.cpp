// The key queue, the key reads over the platform and the line entry.
#include "console/run/keyboard.h"

#include <algorithm>

#include "console/base/key_path.h"
#include "console/platform/platform.h"
#include "console/screen/text_screen.h"

namespace zik {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kNoWait{0};

// Past this many queued keys, further input is left with the platform until the queue
// drains, so that a large amount of piped input (or endless input, `yes | zikapp`, while
// the terminal is too small for any key to act) does not pile up here.
constexpr std::size_t kQueueLimit = 256;

ZIK_KEY_PATH Keystroke pop_key(Keyboard& keyboard) {
  const Keystroke key = keyboard.queue.front();
  keyboard.queue.pop_front();
  return key;
}

ZIK_KEY_PATH bool at_top_left(const TextScreen& screen) {
  const Cursor& c = screen.cursor();
  return c.row == 1 && c.col == 1 && !c.wrap_pending;
}

// Hands on a decoded event: a key into the queue, the break key kept. A break
// in a script waits, with whatever follows it, behind the keys queued before it.
ZIK_KEY_PATH void take_event(Keyboard& keyboard, const KeyEvent& event) {
  const bool is_break = event.kind == KeyEvent::Kind::break_key;
  if (!keyboard.behind_break.empty() ||
      (is_break && keyboard.break_in_place && !keyboard.queue.empty())) {
    keyboard.behind_break.push_back(event);
  } else if (is_break) {
    keyboard.break_pressed = true;
  } else {
    keyboard.queue.push_back(event.key);
  }
}

// Once the keys before a held break have been taken, the break acts, and the keys after it
// are queued as if typed after it. True while it still waits: nothing more is read then.
ZIK_KEY_PATH bool break_waits(Keyboard& keyboard) {
  if (keyboard.behind_break.empty()) return false;
  if (!keyboard.queue.empty()) return true;
  std::vector<KeyEvent> held;
  held.swap(keyboard.behind_break);
  for (const KeyEvent& event : held) take_event(keyboard, event);
  return false;
}

// Reads what the platform delivers within `wait` (nullopt: until a byte or a signal)
// and passes it through the decoder: keys into the queue, the break key kept.
ZIK_KEY_PATH void read_keys(Keyboard& keyboard, Platform& platform,
                            std::optional<milliseconds> wait) {
  if (break_waits(keyboard)) return;
  const bool waits = !wait || *wait > kNoWait;
  // After the end of input a wait is still a wait (for the terminal to grow, say):
  // returning at once would spin.
  if (keyboard.input_ended && !waits) return;
  // A held Esc cuts the wait short at its deadline. A deadline that passed while the
  // program was busy (a slow presentation) gives the rest of the sequence a whole
  // timeout more, as it may have been held up by the same slowness.
  if (const auto due = keyboard.decoder.deadline(); due && waits) {
    milliseconds left = std::chrono::ceil<milliseconds>(*due - platform.now());
    if (left <= kNoWait) left = keyboard.decoder.esc_timeout();
    wait = wait ? std::min(left, *wait) : left;
  }

  keyboard.bytes.clear();
  const InputResult result = platform.read_input(keyboard.bytes, wait);
  keyboard.events.clear();
  // Only an Esc and what follows it are timed: a typed letter is not held up by the clock.
  const bool timed =
      keyboard.bytes.empty() || keyboard.decoder.deadline() ||
      std::find(keyboard.bytes.begin(), keyboard.bytes.end(), '\x1B') != keyboard.bytes.end();
  const Clock::time_point now = timed ? platform.now() : Clock::time_point{};
  keyboard.woken = waits && !keyboard.bytes.empty();
  keyboard.found_nothing_at.reset();
  if (!waits && keyboard.bytes.empty() && result == InputResult::timeout)
    keyboard.found_nothing_at = now;
  keyboard.decoder.feed(keyboard.bytes, now, keyboard.events);
  if (waits && keyboard.bytes.empty() && result == InputResult::timeout)
    keyboard.decoder.expire(now, keyboard.events);
  if (result == InputResult::ended) {
    keyboard.input_ended = true;
    keyboard.decoder.flush(keyboard.events);
  }
  for (const KeyEvent& event : keyboard.events) take_event(keyboard, event);
}

// The same, for a read that may wait: whatever was drawn must be on the display while
// the user is waited for; after an interrupted wait (a resize) this repaints. With the
// queue full, or a break waiting behind it, nothing is read: the wait is for the session to
// change (the terminal to grow, a signal), and endless input cannot fill the memory.
ZIK_KEY_PATH void take_input(Keyboard& keyboard, Platform& platform, const TextScreen& shown,
                             std::optional<milliseconds> wait) {
  const bool waits = !wait || *wait > kNoWait;
  if (waits) platform.present(shown);
  if (keyboard.queue.size() >= kQueueLimit || break_waits(keyboard)) {
    if (waits) platform.wait_without_input(wait);
    return;
  }
  read_keys(keyboard, platform, wait);
}

}  // namespace

void Keyboard::start(const InputOptions& options) {
  decoder = KeyDecoder(options);
  break_in_place = options.line_ends;
  behind_break.clear();
  break_pressed = false;
  queue.clear();
}

ZIK_KEY_PATH Stop run_stop(const Keyboard& keyboard, const Platform& platform) {
  const Stop stop = platform.stop();
  if (stop != Stop::none) return stop;
  return keyboard.break_pressed ? Stop::break_key : Stop::none;
}

ZIK_KEY_PATH void take_waiting_input(Keyboard& keyboard, Platform& platform) {
  if (keyboard.queue.size() < kQueueLimit) read_keys(keyboard, platform, kNoWait);
}

void take_input_while_drawing(Keyboard& keyboard, Platform& platform) {
  if (const auto at = keyboard.found_nothing_at; at && platform.now() - *at < kDrawingLookGap)
    return;
  take_waiting_input(keyboard, platform);
}

ZIK_KEY_PATH std::optional<Keystroke> next_keystroke(Keyboard& keyboard, Platform& platform,
                                                     const TextScreen& shown) {
  keyboard.last_poll_empty = false;
  for (;;) {
    // A single key that a wait has just brought (a person typing) is handled, and the wait
    // for the next one shown, without looking at the input again: the wait took what had
    // come, and a break typed since is read by the next wait before any key acts. A look
    // would only hold up the key's echo. Keys typed ahead are looked behind, key by key.
    if (!keyboard.woken || keyboard.queue.size() > 1) take_waiting_input(keyboard, platform);
    if (run_stop(keyboard, platform) != Stop::none) return std::nullopt;
    if (!keyboard.queue.empty() && platform.screen_fits()) return pop_key(keyboard);
    if (keyboard.queue.empty() && keyboard.input_ended) return std::nullopt;
    take_input(keyboard, platform, shown, std::nullopt);
  }
}

ZIK_KEY_PATH Poll poll_keystroke(Keyboard& keyboard, Platform& platform, const TextScreen& shown,
                                 Keystroke& key) {
  const auto nothing = [&] { return keyboard.queue.empty() || !platform.screen_fits(); };
  const auto ran_out = [&] { return keyboard.queue.empty() && keyboard.input_ended; };
  if (nothing()) {
    if (ran_out()) return Poll::end;
    // The menu polls in a tight loop. The first poll that finds nothing takes only
    // what is already waiting; the next one sleeps until a byte, a signal or an Esc's
    // deadline. To the menu that is the same as spinning, without the cost.
    const bool sleep = keyboard.last_poll_empty;
    keyboard.last_poll_empty = true;
    take_input(keyboard, platform, shown, sleep ? std::nullopt : std::optional(kNoWait));
    // On a terminal too small for the screen there is no menu to wait on: a break ends
    // the run at once there too.
    const Stop stop = run_stop(keyboard, platform);
    if (stop != Stop::none &&
        (stop != Stop::break_key || !keyboard.queue.empty() || !platform.screen_fits()))
      return Poll::end;
    if (nothing()) return ran_out() ? Poll::end : Poll::nothing;
  }
  take_waiting_input(keyboard, platform);
  if (run_stop(keyboard, platform) != Stop::none) return Poll::end;
  keyboard.last_poll_empty = false;
  key = pop_key(keyboard);
  return Poll::key;
}

// Takes the last typed byte back and blanks its cell. False when nothing is typed or
// the cursor stands in the top left corner, from where it cannot step back.
ZIK_KEY_PATH bool LineEntry::erase_last(TextScreen& screen) {
  if (line_.empty() || at_top_left(screen)) return false;
  line_.pop_back();
  screen.step_back();
  screen.put_chars(" ");
  screen.step_back();
  return true;
}

ZIK_KEY_PATH bool LineEntry::take(Keystroke key, TextScreen& screen) {
  if (key.code == kBackspace || (key.code == 0 && key.scan == scan::kLeft)) {
    erase_last(screen);
  } else if (key.code == kEsc) {
    while (erase_last(screen)) {
    }
  } else if (key.code == kEnter) {
    return true;
  } else if (line_.size() < kMaxEntry) {
    line_ += static_cast<char>(key.code);  // an extended key as the byte 0
    screen.put_chars(std::string_view(line_).substr(line_.size() - 1));
  }
  return false;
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
