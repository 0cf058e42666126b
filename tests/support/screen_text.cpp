// Rows of the screen model as text, and the colours of cells.
#include "tests/support/screen_text.h"

#include "console/screen/cp437.h"

namespace zik::testing {

// Encodes the code point in UTF-8 by hand, in one, two or three bytes. Three are enough, since
// each CP437 character lies below U+10000. The full block U+2588 takes the last branch and becomes
// E2 96 88.
std::string glyph(std::uint8_t code) {
  const char32_t cp = kCp437ToUnicode[code];
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Columns count from 1 and both ends are included; `last` below `first` gives an empty string. A
// glyph may take up to three bytes, so a byte offset in the result is not a column.
std::string row_text(const TextScreen& screen, int row, int first, int last) {
  std::string out;
  for (int col = first; col <= last; ++col) out += glyph(screen.at(row, col).code);
  return out;
}

// A cell in another attribute still adds one blank, so the matching text keeps its distance from
// column `first`.
std::string row_text_in(const TextScreen& screen, int row, unsigned attr, int first, int last) {
  std::string out;
  for (int col = first; col <= last; ++col) {
    const Cell& cell = screen.at(row, col);
    out += cell.attr == attr ? glyph(cell.code) : std::string(" ");
  }
  return out;
}

// Attribute 0x00 alone counts as invisible; another pair of equal colours, such as 0x11, still
// shows its glyph. Blanks at the front stay, so positions hold.
std::string visible_text(const TextScreen& screen, int row, int first, int last) {
  std::string out;
  for (int col = first; col <= last; ++col) {
    const Cell& cell = screen.at(row, col);
    out += cell.attr == 0x00 ? std::string(" ") : glyph(cell.code);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Adds one byte per cell, unlike the text functions, so index i of the result is column `first` +
// i.
std::string colour_letters(const TextScreen& screen, int row, int first, int last) {
  std::string out;
  for (int col = first; col <= last; ++col) {
    switch (screen.at(row, col).attr) {
      case 0x00:
        out += 'k';
        break;
      case 0x0F:
        out += 'W';
        break;
      case 0x07:
        out += 'g';
        break;
      case 0x08:
        out += 'd';
        break;
      case 0x01:
        out += 'b';
        break;
      case 0x09:
        out += 'L';
        break;
      case 0x10:
        out += 'H';
        break;
      case 0x18:
        out += 'B';
        break;
      case 0x19:
        out += 'l';
        break;
      case 0x78:
        out += 'G';
        break;
      case 0x7F:
        out += 'w';
        break;
      // Bit 0x80 is the blink, so this is 0x0F blinking; 0x89 and 0x81 are 0x09 and 0x01 in the
      // same way.
      case 0x8F:
        out += '*';
        break;
      case 0x89:
        out += '+';
        break;
      case 0x81:
        out += '-';
        break;
      default:
        out += '?';
    }
  }
  return out;
}

}  // namespace zik::testing
