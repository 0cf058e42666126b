// The tables that fold every form in which terminals send a key into one PC keystroke:
// the final bytes of CSI and SS3 sequences, the numbers of ESC [ n ~, the keypad's
// application keys, the Linux console's F-keys and the keys typed with Alt. Lookups only:
// the key decoder finds where a sequence ends and what in it is not a key.
#pragma once

#include <cstdint>
#include <optional>

#include "console/keys/keystroke.h"

namespace zik {

// How a sequence begins: ESC [ (CSI) or ESC O (SS3). `both` marks a table entry that
// terminals send after either.
enum class Intro { csi, ss3, both };

// Pre: `intro` is csi or ss3.
// The key of ESC [ params final or ESC O params final; nothing when no key sends it.
std::optional<Keystroke> letter_key(Intro intro, char final);

// The key of ESC [ n ~ (or n ^, n @); nothing for a number no key sends.
std::optional<Keystroke> number_key(int number);

// The key of ESC [ [ final, the Linux console's F1-F5; nothing for another final byte.
std::optional<Keystroke> linux_fkey(std::uint8_t final);

// kitty's keyboard protocol reports the Pause key as CSI 57362 ; modifiers u.
inline constexpr int kKittyPause = 57362;
inline constexpr int kKittyCtrl = 4;  // modifiers are 1 + these bits
inline constexpr int kKittyShiftAlt = 1 | 2;
inline constexpr int kKittyRelease = 3;  // event type of a key's release

// Pre: 0x20 <= byte <= 0x7E.
// The key of Esc and then `byte`: that character typed with Alt.
Keystroke alt_key(std::uint8_t byte);

// Pre: byte < 0x20 or byte == 0x7F, and byte is neither ESC nor the break key.
// The key of Esc and then the control byte `byte`: Alt with that control key.
Keystroke alt_control(std::uint8_t byte);

}  // namespace zik
