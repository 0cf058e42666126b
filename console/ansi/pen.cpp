// The pen each cell needs in the terminal's colour mode, and the SGR from one pen to another.
#include "console/ansi/pen.h"

#include <array>
#include <cstddef>

#include "console/ansi/control_sequence.h"
#include "console/base/key_path.h"

namespace zik {

namespace {

// PC colour numbers are not in ANSI order: PC 1 is blue (ANSI 4), 3 cyan (6),
// 4 red (1), 6 brown (3). Indexed by PC colour 0-7, gives the ANSI colour 0-7.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
  int r, g, b;
};

// The PC palette, indexed by PC colour 0-15 (brown is 0xAA5500, not dark yellow).
constexpr std::array<Rgb, 16> kPcPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// Pre: `pc` is a PC colour 0-7.
int ansi_of_pc(int pc) {
  return kAnsiOfPc[static_cast<std::size_t>(pc)];
}

// Pre: `pc` is a PC colour 0-15.
const Rgb& rgb_of_pc(int pc) {
  return kPcPalette[static_cast<std::size_t>(pc)];
}

// The SGR parameters from `from` to `want` for a PC attribute byte (ColorMode::pc_attribute).
std::string attribute_change(const Pen& from, const Pen& want) {
  std::string params;
  const auto add = [&](int n) {
    if (!params.empty()) params += ';';
    params += std::to_string(n);
  };
  const bool bright = want.fg >= 8;
  if (from.fg < 0 || bright != (from.fg >= 8)) add(bright ? 1 : 22);
  if (from.fg < 0 || (want.fg & 7) != (from.fg & 7)) add(30 + ansi_of_pc(want.fg & 7));
  if (want.bg != from.bg) add(40 + ansi_of_pc(want.bg));
  if (want.blink != from.blink) add(want.blink ? 5 : 25);
  return params;
}

}  // namespace

ZIK_KEY_PATH Pen pen_for(const Pen& pen, const Cell& cell, ColorMode mode) {
  if (is_blank(cell.code)) {
    // Only the background shows: the foreground stays as it is.
    Pen want = pen;
    want.bg = background_of(cell.attr);
    want.blink = false;
    // A reset (ESC [ m) is the shortest way to a black background, whatever the foreground.
    if (mode == ColorMode::pc_attribute && want.bg == pen_after_reset(mode).bg)
      want = pen_after_reset(mode);
    return want;
  }
  return {foreground_of(cell.attr), background_of(cell.attr), blinks(cell.attr)};
}

ZIK_KEY_PATH void append_pen_change(std::string& out, ColorMode mode, const Pen& from,
                                    const Pen& want) {
  const int fg = want.fg;
  const int bg = want.bg;
  const bool blink = want.blink;

  out += kCsi;
  bool first = true;
  const auto separate = [&] {
    if (!first) out += ';';
    first = false;
  };
  const auto add_rgb = [&](int selector, const Rgb& rgb) {
    append_number(out, selector);
    out += ";2;";
    append_number(out, rgb.r);
    out += ';';
    append_number(out, rgb.g);
    out += ';';
    append_number(out, rgb.b);
  };

  if (mode == ColorMode::pc_attribute) {
    // From where the pen is, or from a reset when that is shorter.
    const std::string change = attribute_change(from, want);
    const std::string after_reset = attribute_change(pen_after_reset(mode), want);
    if (after_reset.empty()) {
      // ESC [ m: a reset alone
    } else if (after_reset.size() + 2 < change.size()) {
      out += "0;";
      out += after_reset;
    } else {
      out += change;
    }
    out += 'm';
    return;
  }

  if (fg != from.fg) {
    switch (mode) {
      case ColorMode::standard:
      case ColorMode::standard_ending_bold:
        if (mode == ColorMode::standard_ending_bold && fg < 8 && from.fg >= 8) {
          separate();
          append_number(out, 22);
        }
        separate();
        append_number(out, fg < 8 ? 30 + ansi_of_pc(fg) : 90 + ansi_of_pc(fg - 8));
        break;
      case ColorMode::linux_console: {
        const bool bright = fg >= 8;
        if (bright != (from.fg >= 8)) {
          separate();
          append_number(out, bright ? 1 : 22);
        }
        if (from.fg < 0 || (fg & 7) != (from.fg & 7)) {
          separate();
          append_number(out, 30 + ansi_of_pc(fg & 7));
        }
        break;
      }
      case ColorMode::truecolor:
        separate();
        add_rgb(38, rgb_of_pc(fg));
        break;
      case ColorMode::pc_attribute:
        break;  // above
    }
  }
  if (bg != from.bg) {
    separate();
    if (mode == ColorMode::truecolor) {
      add_rgb(48, rgb_of_pc(bg));
    } else {
      append_number(out, 40 + ansi_of_pc(bg));
    }
  }
  if (blink != from.blink) {
    separate();
    append_number(out, blink ? 5 : 25);
  }
  out += 'm';
}

}  // namespace zik
