// How a cell's CP437 code goes out to the terminal: as the UTF-8 of the character that
// shows it, or as itself on a CP437 terminal, and never as a control byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/ansi/terminal_traits.h"
#include "console/base/charset.h"

namespace zik {

// With Charset::cp437 a cell holding a code below 32 or 127 goes out as this code
// instead (a small square): sent as itself, it would act as a control on a CP437
// terminal, and that terminal has no glyph for it.
inline constexpr std::uint8_t kCp437ControlStandIn = 0xFE;

// A blank cell shows only its background: its foreground and blink cannot be seen.
constexpr bool is_blank(std::uint8_t code) {
  return code == 0x00 || code == 0x20 || code == 0xFF;
}

struct Utf8Glyph {
  char bytes[3];
  std::uint8_t size;
};

// Every CP437 code as the UTF-8 of the character that shows it; all of them fit in
// three bytes, and none is a control character.
extern const std::array<Utf8Glyph, 256> kUtf8OfCp437;

// The bytes the glyph of `code` takes on the wire.
inline int glyph_size(Charset charset, std::uint8_t code) {
  if (is_blank(code) || charset == Charset::cp437) return 1;
  return kUtf8OfCp437[code].size;
}

// Appends the glyph of `code`. Blanks go out as spaces: the cheapest glyph that shows
// only the background.
inline void append_glyph(std::string& out, Charset charset, std::uint8_t code) {
  if (is_blank(code)) {
    out += ' ';
  } else if (charset == Charset::cp437) {
    out += static_cast<char>(code < 0x20 || code == 0x7F ? kCp437ControlStandIn : code);
  } else {
    const Utf8Glyph& g = kUtf8OfCp437[code];
    out.append(g.bytes, g.size);
  }
}

// Whether REP may repeat the glyph of `code` on a terminal with this kind of REP.
inline bool can_repeat(RepeatKind repeat, Charset charset, std::uint8_t code) {
  switch (repeat) {
    case RepeatKind::none:
      return false;
    case RepeatKind::ascii:
      return charset == Charset::utf8 && (is_blank(code) || kUtf8OfCp437[code].size == 1);
    case RepeatKind::any:
      return true;
  }
  return false;
}

}  // namespace zik
