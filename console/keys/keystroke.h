// What a key press reads as: a PC keystroke (character code and scan code), or the break.
#pragma once

#include <cstdint>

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

// Character codes the reads react to.
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kEnter = 13;
inline constexpr std::uint8_t kEsc = 27;

// PC scan codes of the extended keys.
namespace scan {
inline constexpr std::uint8_t kUnknown = 0;  // a key the decoder has no PC counterpart for
inline constexpr std::uint8_t kCtrlAt = 3;   // Ctrl+2 / Ctrl+@ reads as NUL and scan code 3
inline constexpr std::uint8_t kAltBackspace = 14;
inline constexpr std::uint8_t kBackTab = 15;
inline constexpr std::uint8_t kAltEnter = 28;
inline constexpr std::uint8_t kF1 = 59;
inline constexpr std::uint8_t kF10 = 68;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPageUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kCentre = 76;  // keypad 5 with Num Lock off
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;
inline constexpr std::uint8_t kAltTab = 165;
}  // namespace scan

}  // namespace zik
