// The bytes of a cell's glyph for the terminal's character set.
#include "console/ansi/glyph_encoding.h"

#include <cstddef>

#include "console/screen/cp437.h"

namespace zik {

namespace {

constexpr std::array<Utf8Glyph, 256> make_glyphs() {
  std::array<Utf8Glyph, 256> glyphs{};
  for (std::size_t code = 0; code < 256; ++code) {
    const char32_t cp = kCp437ToUnicode[code];
    Utf8Glyph& g = glyphs[code];
    if (cp < 0x80) {
      g.bytes[0] = static_cast<char>(cp);
      g.size = 1;
    } else if (cp < 0x800) {
      g.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
      g.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
      g.size = 2;
    } else {
      // Three bytes hold code points up to U+FFFF, the limit for a table entry: U+2591 becomes E2
      // 96 91.
      g.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
      g.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      g.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
      g.size = 3;
    }
  }
  return glyphs;
}

}  // namespace

// The header's earlier extern declaration gives this constexpr array external linkage; without it
// the name would be local to this file.
constexpr std::array<Utf8Glyph, 256> kUtf8OfCp437 = make_glyphs();

namespace {

// Only one-byte glyphs need the test, since the bytes of longer ones are all 0x80 or above. Blank
// codes are checked too, although append_glyph sends a space for them.
constexpr bool no_control_glyphs() {
  for (const Utf8Glyph& g : kUtf8OfCp437)
    if (g.size == 1 && (static_cast<unsigned char>(g.bytes[0]) < 0x20 || g.bytes[0] == 0x7F))
      return false;
  return true;
}
static_assert(no_control_glyphs(), "a grid cell must never reach the terminal as a control byte");

}  // namespace

}  // namespace zik
