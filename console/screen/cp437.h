// The PC character set: each CP437 code with the Unicode character that shows it,
// and the conversion of UTF-8 text (in source tables, or typed) to CP437 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zik {

// Unicode code point shown for each CP437 code. 0x00 shows as a blank.
inline constexpr std::array<char32_t, 256> kCp437ToUnicode = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ',      U'!',      U'"',      U'#',      U'$',      U'%',      U'&',      U'\'',
    U'(',      U')',      U'*',      U'+',      U',',      U'-',      U'.',      U'/',
    U'0',      U'1',      U'2',      U'3',      U'4',      U'5',      U'6',      U'7',
    U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',      U'?',
    U'@',      U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',
    U'P',      U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',
    U'X',      U'Y',      U'Z',      U'[',      U'\\',     U']',      U'^',      U'_',
    U'`',      U'a',      U'b',      U'c',      U'd',      U'e',      U'f',      U'g',
    U'h',      U'i',      U'j',      U'k',      U'l',      U'm',      U'n',      U'o',
    U'p',      U'q',      U'r',      U's',      U't',      U'u',      U'v',      U'w',
    U'x',      U'y',      U'z',      U'{',      U'|',      U'}',      U'~',      U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// The CP437 code that shows `cp`, if there is one. ASCII maps to itself.
constexpr std::optional<std::uint8_t> cp437_from_unicode(char32_t cp) {
  // Codes 0x01-0x1F and 0x7F pass through here as well, so a control character keeps its own
  // number: U+000A gives 0x0A, the same code that the search below finds for U+25D9, the glyph
  // shown for it.
  if (cp < 0x80) return static_cast<std::uint8_t>(cp);
  // The search starts at 1 because code 0x00 shows as a blank too, and a blank has already been
  // answered as 0x20.
  for (std::size_t code = 0x01; code < 256; ++code) {
    // These codes show ASCII characters, which never get this far. 0x7F stays in the search
    // because its glyph is U+2302, not an ASCII character.
    if (code >= 0x20 && code < 0x7F) continue;
    if (kCp437ToUnicode[code] == cp) return static_cast<std::uint8_t>(code);
  }
  return std::nullopt;
}

// Compile-time conversion of a UTF-8 literal to CP437: "·A·rtist"_cp is a string_view
// of the CP437 bytes, so that drawing tables can be written in the characters they show.
template <std::size_t N>
struct Utf8Literal {
  // N counts the terminating zero. The array is public because a class type can only be a template
  // argument when its members are.
  char bytes[N];
  // Not explicit, so that a string literal converts by itself when it is given as the template
  // argument. The bytes are copied because a pointer to a literal is not allowed there.
  constexpr Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
  }
};

namespace detail {

// The result of a conversion, in a buffer as large as the UTF-8 source. That is always enough:
// each character takes at least one byte in UTF-8 and exactly one in CP437. Only the first `size`
// bytes count; the rest stay zero.
template <std::size_t N>
struct Cp437Buffer {
  char bytes[N] = {};
  std::size_t size = 0;
};

// Decodes one UTF-8 character per turn and looks up its code. For example, "·" is C2 B7: the lead
// gives 0x02 and a length of 2, the second byte makes it (0x02 << 6) | 0x37 = 0xB7, and the table
// has U+00B7 at code 0xFA.
template <std::size_t N>
consteval Cp437Buffer<N> to_cp437(const char (&utf8)[N]) {
  Cp437Buffer<N> out;
  std::size_t i = 0;
  // Stops before the terminating zero, which is not part of the text; an empty literal has N = 1
  // and gives size 0.
  while (i + 1 < N) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    char32_t cp = 0;
    std::size_t len = 1;
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      cp = lead & 0x1F;
      len = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      cp = lead & 0x0F;
      len = 3;
    } else {
      // The table holds nothing above U+FFFF, so a well-formed four-byte character is decoded only
      // to be refused by the throw below.
      cp = lead & 0x07;
      len = 4;
    }
    for (std::size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    const auto code = cp437_from_unicode(cp);
    // The function runs only at compile time, where reaching a throw is an error: a character that
    // cannot be shown stops the build, not the program.
    if (!code) throw "character without a CP437 code";
    out.bytes[out.size++] = static_cast<char>(*code);
    i += len;
  }
  return out;
}

// One constant for each distinct literal, with static storage, so that a view of its bytes stays
// valid for the whole run.
template <Utf8Literal S>
inline constexpr auto kCp437Of = to_cp437(S.bytes);

}  // namespace detail

namespace literals {
template <Utf8Literal S>
constexpr std::string_view operator""_cp() {
  // The length comes from `size`, not from a search for a zero, so the unused tail of the buffer
  // stays out of the view.
  return {detail::kCp437Of<S>.bytes, detail::kCp437Of<S>.size};
}
}  // namespace literals

}  // namespace zik
