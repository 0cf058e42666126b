// Turns the bytes a terminal sends into PC keystrokes (character code and scan code).
// Pure: bytes and the time they arrived go in, keystrokes come out.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "console/platform.h"

namespace zik {

struct Keystroke {
  std::uint8_t code = 0;  // CP437 character code; 0 for an extended key
  std::uint8_t scan = 0;  // PC scan code (extended keys)
  friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

struct KeyEvent {
  enum class Kind { key, break_key } kind = Kind::key;
  Keystroke key;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

class KeyDecoder {
 public:
  // Decodes `bytes` that arrived at `now`, appending complete events to `out`.
  void feed(std::string_view bytes, Clock::time_point now, std::vector<KeyEvent>& out);
  // Resolves a sequence left incomplete whose time is up (a lone Esc) into `out`.
  void tick(Clock::time_point now, std::vector<KeyEvent>& out);
  // When tick() must next be called, if bytes of an incomplete sequence are held.
  std::optional<Clock::time_point> deadline() const;
  // Input ended: whatever is held is resolved now.
  void flush(std::vector<KeyEvent>& out);

 private:
  std::string held_;
  Clock::time_point held_since_{};
};

}  // namespace zik
