// The key tables' entries, each with the terminal it comes from.
#include "console/keys/key_table.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace zik {

namespace {

constexpr Keystroke extended(std::uint8_t scan_code) {
  return {0, scan_code};
}
constexpr Keystroke ordinary(char c) {
  return {static_cast<std::uint8_t>(c), 0};
}

// Sequences ending in a letter: ESC [ params letter (CSI) and ESC O params letter (SS3).
// Every terminal sends one or the other for the same key, depending on whether the
// program asked for application cursor keys; xterm puts modifiers in the parameters
// (ESC [ 1 ; 5 A is Ctrl+Up), which are ignored, so a modified key reads as the key.
struct LetterKey {
  char final;
  Intro intro;
  Keystroke key;
};

constexpr LetterKey kLetterKeys[] = {
    {'A', Intro::both, extended(scan::kUp)},      // xterm, VTE, tmux, screen, Linux console
    {'B', Intro::both, extended(scan::kDown)},    //   "
    {'C', Intro::both, extended(scan::kRight)},   //   "
    {'D', Intro::both, extended(scan::kLeft)},    //   "
    {'H', Intro::both, extended(scan::kHome)},    // xterm, VTE (tmux and screen send 1~)
    {'F', Intro::both, extended(scan::kEnd)},     // xterm, VTE (tmux and screen send 4~)
    {'E', Intro::both, extended(scan::kCentre)},  // xterm, VTE: keypad 5 ("begin")
    {'G', Intro::csi, extended(scan::kCentre)},   // Linux console: keypad 5
    {'P', Intro::both, extended(scan::kF1)},      // SS3 everywhere; CSI 1;mP when modified (xterm)
    {'Q', Intro::both, extended(scan::kF1 + 1)},
    {'R', Intro::both, extended(scan::kF1 + 2)},
    {'S', Intro::both, extended(scan::kF1 + 3)},
    {'Z', Intro::csi, extended(scan::kBackTab)},  // Shift+Tab (xterm, VTE, tmux, screen)
    // rxvt: Shift+arrows as CSI a-d, Ctrl+arrows as SS3 a-d.
    {'a', Intro::both, extended(scan::kUp)},
    {'b', Intro::both, extended(scan::kDown)},
    {'c', Intro::both, extended(scan::kRight)},
    {'d', Intro::both, extended(scan::kLeft)},
    // The numeric keypad in application keypad mode (xterm, VTE, tmux, screen) sends
    // SS3 sequences; they read as the keys printed on it.
    {'M', Intro::ss3, ordinary('\r')},  // keypad Enter
    {'X', Intro::ss3, ordinary('=')},
    {'j', Intro::ss3, ordinary('*')},
    {'k', Intro::ss3, ordinary('+')},
    {'l', Intro::ss3, ordinary(',')},
    {'m', Intro::ss3, ordinary('-')},
    {'n', Intro::ss3, ordinary('.')},
    {'o', Intro::ss3, ordinary('/')},
    {'p', Intro::ss3, ordinary('0')},
    {'q', Intro::ss3, ordinary('1')},
    {'r', Intro::ss3, ordinary('2')},
    {'s', Intro::ss3, ordinary('3')},
    {'t', Intro::ss3, ordinary('4')},
    {'u', Intro::ss3, ordinary('5')},
    {'v', Intro::ss3, ordinary('6')},
    {'w', Intro::ss3, ordinary('7')},
    {'x', Intro::ss3, ordinary('8')},
    {'y', Intro::ss3, ordinary('9')},
};

// ESC [ n ~ (VT220 style, with ;m for modifiers in xterm); rxvt ends the Ctrl and
// Ctrl+Shift forms in ^ and @ instead.
struct NumberKey {
  int number;
  std::uint8_t scan;
};

// clang-format off
constexpr NumberKey kNumberKeys[] = {
    {1, scan::kHome},      // tmux, screen, Linux console
    {2, scan::kInsert},    // everywhere
    {3, scan::kDelete},    // everywhere
    {4, scan::kEnd},       // tmux, screen, Linux console
    {5, scan::kPageUp},    // everywhere
    {6, scan::kPageDown},  // everywhere
    {7, scan::kHome},      // rxvt
    {8, scan::kEnd},       // rxvt
    {11, scan::kF1},       // F1-F4: rxvt, xterm in VT220 mode; the Linux console
    {12, scan::kF1 + 1},   //   sends ESC [ [ A-E for F1-F5
    {13, scan::kF1 + 2},
    {14, scan::kF1 + 3},
    {15, scan::kF1 + 4},   // F5 everywhere but the Linux console
    {17, scan::kF1 + 5},   // F6-F10 everywhere (16 and 22 are gaps left by the VT220)
    {18, scan::kF1 + 6},
    {19, scan::kF1 + 7},
    {20, scan::kF1 + 8},
    {21, scan::kF10},
    {23, scan::kF11},      // everywhere
    {24, scan::kF12},      // everywhere
};
// clang-format on

// Esc followed at once by a printable character is that character typed with Alt
// (xterm's metaSendsEscape, VTE, tmux, screen, Linux console). The PC reports Alt with
// a key as the key's scan code and character code 0: the letter rows, the digit row
// (Alt+1 to Alt+= as 120-131) and the enhanced keyboard's punctuation keys. A shifted
// character counts as its key, as it does on the PC.
constexpr std::array<std::uint8_t, 128> kAltScan = [] {
  std::array<std::uint8_t, 128> table{};
  const auto row = [&](std::string_view keys, std::size_t first) {
    for (std::size_t i = 0; i < keys.size(); ++i)
      table[static_cast<std::uint8_t>(keys[i])] = static_cast<std::uint8_t>(first + i);
  };
  row("qwertyuiop", 16);
  row("QWERTYUIOP", 16);
  row("asdfghjkl", 30);
  row("ASDFGHJKL", 30);
  row("zxcvbnm", 44);
  row("ZXCVBNM", 44);
  row("1234567890-=", 120);
  row("!@#$%^&*()_+", 120);
  row("[]", 26);
  row("{}", 26);
  row(";'`", 39);
  row(":\"~", 39);
  row("\\", 43);
  row("|", 43);
  row(",./", 51);
  row("<>?", 51);
  return table;
}();

}  // namespace

std::optional<Keystroke> letter_key(Intro intro, char final) {
  for (const LetterKey& k : kLetterKeys)
    if (k.final == final && (k.intro == Intro::both || k.intro == intro)) return k.key;
  return std::nullopt;
}

std::optional<Keystroke> number_key(int number) {
  for (const NumberKey& k : kNumberKeys)
    if (k.number == number) return extended(k.scan);
  return std::nullopt;
}

// The Linux console sends ESC [ [ A to ESC [ [ E for F1-F5.
std::optional<Keystroke> linux_fkey(std::uint8_t final) {
  if (final < 'A' || final > 'E') return std::nullopt;
  return extended(static_cast<std::uint8_t>(scan::kF1 + (final - 'A')));
}

Keystroke alt_key(std::uint8_t byte) {
  if (const std::uint8_t s = kAltScan[byte]; s != 0) return extended(s);
  return {byte, 0};  // Alt+Space: the PC gives the blank itself
}

// Esc followed at once by a control key is Alt with that key, which the PC reports as
// an extended key too: Backspace, Tab and Enter have Alt scan codes of their own, and
// Ctrl+letter counts as the letter's key (Alt+Ctrl+A as Alt+A).
Keystroke alt_control(std::uint8_t byte) {
  switch (byte) {
    case 0x08:
    case 0x7F:
      return extended(scan::kAltBackspace);
    case 0x09:
      return extended(scan::kAltTab);
    case 0x0D:
      return extended(scan::kAltEnter);
    default:
      return extended(kAltScan[byte + 0x40]);  // Ctrl+@, Ctrl+A-Z, Ctrl+] ^ _
  }
}

}  // namespace zik
