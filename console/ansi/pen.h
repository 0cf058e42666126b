// The terminal's pen: the colours and blink its SGR state draws in, and the shortest SGR
// that changes it, for each way a terminal takes colours (ColorMode).
#pragma once

#include <string>

#include "console/ansi/glyph_encoding.h"
#include "console/ansi/terminal_traits.h"
#include "console/screen/text_screen.h"

namespace zik {

// What the terminal's SGR state is; -1 for the terminal's default colour.
struct Pen {
  int fg = -1;
  int bg = -1;
  bool blink = false;
};

// What SGR 0 leaves: light grey on black on a BBS terminal, the defaults elsewhere.
constexpr Pen pen_after_reset(ColorMode mode) {
  if (mode == ColorMode::pc_attribute) return {7, 0, false};
  return {};
}

// Whether `pen` draws `cell` as it should look.
constexpr bool pen_draws(const Pen& pen, const Cell& cell) {
  const int bg = background_of(cell.attr);
  if (is_blank(cell.code)) {
    // A blank shows no blink, but some terminals show blink on a dark background as the
    // bright background (rxvt-unicode, PuTTY, the Linux console): never blink on a blank.
    return pen.bg == bg && !pen.blink;
  }
  return pen.fg == foreground_of(cell.attr) && pen.bg == bg && pen.blink == blinks(cell.attr);
}

// The pen that draws `cell`, keeping what of `pen` does not show in it.
Pen pen_for(const Pen& pen, const Cell& cell, ColorMode mode);

// Appends the SGR that takes the terminal from `from` to `want`.
void append_pen_change(std::string& out, ColorMode mode, const Pen& from, const Pen& want);

}  // namespace zik
