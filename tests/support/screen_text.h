// Reading the screen model back in tests: rows as UTF-8 text, colours of cells.
#pragma once

#include <string>

#include "console/screen/text_screen.h"

namespace zik::testing {

// The cells from `first` to `last` of a row as the UTF-8 characters they show.
std::string row_text(const TextScreen& screen, int row, int first = 1, int last = kColumns);
// The same, with every cell whose attribute is not `attr` shown as a blank.
std::string row_text_in(const TextScreen& screen, int row, unsigned attr, int first = 1,
                        int last = kColumns);
// A row as a person reads it: cells drawn black on black show as blanks, and blanks at the
// end are left off.
std::string visible_text(const TextScreen& screen, int row, int first, int last);
// UTF-8 for one CP437 code.
std::string glyph(std::uint8_t code);

// Each cell's attribute as a letter, for comparing colours row by row: k black on black,
// W white, g light grey, d dark grey, b blue, L light blue (all on black), H black on blue,
// B dark grey on blue, l light blue on blue, G dark grey on light grey, w white on light
// grey, * + - blinking white, light blue, blue; ? for any other attribute.
std::string colour_letters(const TextScreen& screen, int row, int first, int last);

// The cells outside those `skip` accepts where two screens differ, as "row,col " pairs.
template <class Skip>
std::string differences(const TextScreen& a, const TextScreen& b, Skip skip) {
  std::string out;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c)
      if (!skip(r, c) && !(a.at(r, c) == b.at(r, c)))
        out += std::to_string(r) + "," + std::to_string(c) + " ";
  return out;
}

}  // namespace zik::testing
