// Small helpers several tests and test programs share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "console/screen/text_screen.h"

namespace zik::testing {

// Cell i (row-major from 0) holds code i mod 256 in attribute 37 i mod 256: every code,
// every attribute, and neighbours always in different colours.
inline void fill_pattern(TextScreen& screen) {
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kColumns; ++col) {
      const int i = (row - 1) * kColumns + (col - 1);
      screen.at(row, col) =
          Cell{static_cast<std::uint8_t>(i % 256), static_cast<Attribute>(i * 37 % 256)};
    }
  }
}

// A screen of blanks on a coloured background and a few repeated glyphs: drawn with
// erases in the current background, or with REP, a terminal that does neither (GNU screen
// and dvtm) shows it wrong.
inline TextScreen blue_screen() {
  TextScreen screen;
  screen.set_current(0x1F);
  screen.clear();
  screen.locate(12, 20);
  screen.put_chars("================ blue ================");
  return screen;
}

// Bytes as lower-case hex, two digits each.
inline std::string hex_of(std::string_view bytes) {
  std::string out;
  char two[3];
  for (const char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
    out += two;
  }
  return out;
}

}  // namespace zik::testing
