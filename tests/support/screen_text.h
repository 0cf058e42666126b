// Reading the screen model back in tests: rows as UTF-8 text, colours of cells.
#pragma once

#include <string>

#include "console/text_screen.h"

namespace zik::testing {

// The cells from `first` to `last` of a row as the UTF-8 characters they show.
std::string row_text(const TextScreen& screen, int row, int first = 1, int last = kColumns);
// The same, with every cell whose attribute is not `attr` shown as a blank.
std::string row_text_in(const TextScreen& screen, int row, unsigned attr, int first = 1,
                        int last = kColumns);
// UTF-8 for one CP437 code.
std::string glyph(std::uint8_t code);

}  // namespace zik::testing
