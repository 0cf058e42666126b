// Tests of the CP437 table: every code's glyph, and back.
#include "console/screen/cp437.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/screen_text.h"

namespace zik {
namespace {

// The PC's character chart, one row of 16 codes per line, written down apart from the
// program's table (which the tests' screen readers use, so that a wrong entry there
// would be invisible to every other test). 0x20-0x7E and 0x80-0xFF are Python's cp437
// codec; the codec gives control characters for 0x01-0x1F and 0x7F, where the PC shows
// the glyphs typed in by hand here. 0x00 shows as a blank; 0xFF is a no-break space.
// clang-format off
constexpr const char32_t* kChart[16] = {
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼",  // 00
    U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  // 10
    U" !\"#$%&'()*+,-./",  // 20
    U"0123456789:;<=>?",  // 30
    U"@ABCDEFGHIJKLMNO",  // 40
    U"PQRSTUVWXYZ[\\]^_",  // 50
    U"`abcdefghijklmno",  // 60
    U"pqrstuvwxyz{|}~⌂",  // 70
    U"ÇüéâäàåçêëèïîìÄÅ",  // 80
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  // 90
    U"áíóúñÑªº¿⌐¬½¼¡«»",  // A0
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",  // B0
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧",  // C0
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  // D0
    U"αßΓπΣσµτΦΘΩδ∞φε∩",  // E0
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",  // F0
};
// clang-format on

char32_t chart(int code) {
  return kChart[code / 16][code % 16];
}

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string hex(int code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", code);
  return buf;
}

TEST(Cp437, EveryCodeShowsItsGlyphOfThePcChart) {
  for (int r = 0; r < 16; ++r)
    ASSERT_EQ(std::char_traits<char32_t>::length(kChart[r]), 16u) << "chart row " << r;
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(kCp437ToUnicode[static_cast<std::size_t>(code)], chart(code)) << hex(code);
    EXPECT_EQ(testing::glyph(static_cast<std::uint8_t>(code)), utf8(chart(code))) << hex(code);
  }
}

TEST(Cp437, EachGlyphLeadsBackToItsCode) {
  for (int code = 1; code < 256; ++code)
    EXPECT_EQ(cp437_from_unicode(chart(code)), code) << hex(code);
  EXPECT_EQ(cp437_from_unicode(U'€'), std::nullopt);
}

}  // namespace
}  // namespace zik
