#include "console/terminal_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "console/cp437.h"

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
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

struct Utf8Glyph {
  char bytes[3];
  std::uint8_t size;
};

// Every CP437 code as the UTF-8 of the character that shows it; all of them fit in
// three bytes, and none is a control character.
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
      g.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
      g.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      g.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
      g.size = 3;
    }
  }
  return glyphs;
}

constexpr std::array<Utf8Glyph, 256> kGlyphs = make_glyphs();

constexpr bool no_control_glyphs() {
  for (const Utf8Glyph& g : kGlyphs)
    if (g.size == 1 && (static_cast<unsigned char>(g.bytes[0]) < 0x20 || g.bytes[0] == 0x7F))
      return false;
  return true;
}
static_assert(no_control_glyphs(), "a grid cell must never reach the terminal as a control byte");

// A presentation that changes at most this many cells is sent without the
// synchronized-output wrapper: a few cells cannot tear, and echoing a typed key
// stays a handful of bytes.
constexpr int kTinyUpdate = 24;

constexpr std::string_view kBeginSync = "\x1B[?2026h";
constexpr std::string_view kEndSync = "\x1B[?2026l";
constexpr std::string_view kHideCursor = "\x1B[?25l";
constexpr std::string_view kShowCursor = "\x1B[?25h";
constexpr std::string_view kAutoWrapOff = "\x1B[?7l";
constexpr std::string_view kAutoWrapOn = "\x1B[?7h";
constexpr std::string_view kResetPen = "\x1B[m";
constexpr std::string_view kClearAll = "\x1B[2J";
constexpr std::string_view kHome = "\x1B[H";

TerminalSize at_least_one_cell(TerminalSize size) {
  return {std::max(size.rows, 1), std::max(size.columns, 1)};
}

}  // namespace

TerminalTraits terminal_traits_for(const TerminalEnvironment& env) {
  const std::string_view term = env.term;
  // GNU screen passes COLORTERM on from the outer terminal but shows no 24-bit colour, and
  // erases to the outer default. Screen inside tmux or tmux inside screen: take the worse.
  const bool screen = !env.sty.empty() || (env.tmux.empty() && term.starts_with("screen"));
  const bool dvtm = term.starts_with("dvtm");
  const bool tmux = !screen && !dvtm && (!env.tmux.empty() || term.starts_with("tmux"));
  const bool xterm = !screen && !dvtm && !tmux && term.starts_with("xterm");

  TerminalTraits traits;
  if ((env.colorterm == "truecolor" || env.colorterm == "24bit") && !screen && !dvtm) {
    traits.color = ColorMode::truecolor;
  } else if (term == "linux") {
    traits.color = ColorMode::linux_console;
  }
  traits.erases_in_background = tmux || xterm || term == "linux";
  // Many terminals call themselves xterm; only xterm itself is known to repeat any glyph.
  if (tmux) traits.repeat = RepeatKind::ascii;
  if (xterm && !env.xterm_version.empty()) traits.repeat = RepeatKind::any;
  return traits;
}

TerminalWriter::TerminalWriter(TerminalTraits traits, TerminalSize size)
    : traits_(traits), size_(at_least_one_cell(size)) {
  out_.reserve(32 * 1024);
}

void TerminalWriter::resize(TerminalSize size) {
  size_ = at_least_one_cell(size);
  painted_ = false;
}

bool TerminalWriter::cursor_fits(const Cursor& cursor) const {
  return cursor.row <= size_.rows && cursor.col <= size_.columns;
}

std::string_view TerminalWriter::present(const TextScreen& screen) {
  out_.clear();
  const int rows = std::min(kRows, size_.rows);
  const int columns = std::min(kColumns, size_.columns);
  const bool full = !painted_;
  int changed = 0;
  if (!full) {
    for (int row = 1; row <= rows && changed <= kTinyUpdate; ++row)
      for (int col = 1; col <= columns; ++col)
        if (!(screen.at(row, col) == front_.at(row, col))) ++changed;
  }
  const bool wrapped = full || changed > kTinyUpdate;
  if (wrapped) {
    out_ += kBeginSync;
    // Terminals without synchronized output would show the cursor racing over the cells.
    if (cursor_shown_ != 0) {
      out_ += kHideCursor;
      cursor_shown_ = 0;
    }
  }
  if (full) begin_full_paint();
  if (full || changed > 0) paint_cells(screen, full);
  place_cursor(screen);
  if (wrapped) out_ += kEndSync;
  front_ = screen;
  painted_ = true;
  has_front_ = true;
  return out_;
}

std::string_view TerminalWriter::repaint() {
  if (!has_front_) {
    out_.clear();
    return out_;
  }
  painted_ = false;
  const TextScreen shown = front_;
  return present(shown);
}

std::string_view TerminalWriter::finish() {
  out_.clear();
  if (has_front_) {
    const Cursor& cursor = front_.cursor();
    move_to(std::min(cursor.row, size_.rows), std::min(cursor.col, size_.columns));
  }
  out_ += kResetPen;
  out_ += kAutoWrapOn;
  out_ += kShowCursor;
  pen_ = Pen{};
  cursor_shown_ = 1;
  return out_;
}

// Pre: the terminal is in an unknown state, its contents included.
void TerminalWriter::begin_full_paint() {
  out_ += kAutoWrapOff;  // so that writing the last column never wraps or scrolls
  out_ += kResetPen;
  out_ += kClearAll;
  out_ += kHome;
  pen_ = Pen{};
  term_row_ = 1;
  term_col_ = 1;
}

void TerminalWriter::paint_cells(const TextScreen& screen, bool all) {
  const int rows = std::min(kRows, size_.rows);
  const int columns = std::min(kColumns, size_.columns);
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= columns; ++col) {
      const Cell& cell = screen.at(row, col);
      if (!all && cell == front_.at(row, col)) continue;
      if (!all) fill_gap(screen, row, col);
      move_to(row, col);
      set_pen(cell.attr);
      put_glyph(cell.code);
      // With auto-wrap off the cursor stays in the last column, but a terminal may keep a
      // pending-wrap state there: the column is then taken as unknown.
      term_col_ = col < size_.columns ? col + 1 : 0;
    }
  }
}

// Pre: the cell at (row, col) is about to be written. When the terminal's cursor stands a
// few cells to its left on the same row and those unchanged cells are in the current pen,
// writing them again is cheaper than moving the cursor over them.
void TerminalWriter::fill_gap(const TextScreen& screen, int row, int col) {
  if (row != term_row_ || term_col_ <= 0 || term_col_ >= col) return;
  const int move_cost = 3 + (col >= 10 ? 2 : 1);
  int cost = 0;
  for (int c = term_col_; c < col; ++c) {
    const Cell& cell = screen.at(row, c);
    if (!pen_is(cell.attr)) return;
    cost += glyph_size(cell.code);
    if (cost >= move_cost) return;
  }
  for (int c = term_col_; c < col; ++c) put_glyph(screen.at(row, c).code);
  term_col_ = col;
}

bool TerminalWriter::pen_is(Attribute attr) const {
  return pen_.fg == foreground_of(attr) && pen_.bg == background_of(attr) &&
         pen_.blink == blinks(attr);
}

void TerminalWriter::move_to(int row, int col) {
  if (row == term_row_ && col == term_col_) return;
  // CR and LF are the cheapest moves to the start of this row or the next; LF is never sent
  // from the terminal's last row, where it would scroll.
  if (col == 1 && row == term_row_) {
    out_ += '\r';
  } else if (col == 1 && term_row_ > 0 && row == term_row_ + 1 && term_row_ < size_.rows) {
    out_ += "\r\n";
  } else if (row == term_row_) {
    out_ += "\x1B[";  // CHA
    if (col != 1) add_number(col);
    out_ += 'G';
  } else {
    out_ += "\x1B[";  // CUP; the omitted parameters are 1
    if (row != 1) add_number(row);
    if (col != 1) {
      out_ += ';';
      add_number(col);
    }
    out_ += 'H';
  }
  term_row_ = row;
  term_col_ = col;
}

void TerminalWriter::set_pen(Attribute attr) {
  if (pen_is(attr)) return;
  const int fg = foreground_of(attr);
  const int bg = background_of(attr);
  const bool blink = blinks(attr);

  out_ += "\x1B[";
  bool first = true;
  const auto separate = [&] {
    if (!first) out_ += ';';
    first = false;
  };
  const auto add_rgb = [&](int selector, const Rgb& rgb) {
    add_number(selector);
    out_ += ";2;";
    add_number(rgb.r);
    out_ += ';';
    add_number(rgb.g);
    out_ += ';';
    add_number(rgb.b);
  };

  if (fg != pen_.fg) {
    switch (traits_.color) {
      case ColorMode::standard:
        separate();
        add_number(fg < 8 ? 30 + kAnsiOfPc[fg] : 90 + kAnsiOfPc[fg - 8]);
        break;
      case ColorMode::linux_console: {
        const bool bright = fg >= 8;
        if (bright != (pen_.fg >= 8)) {
          separate();
          add_number(bright ? 1 : 22);
        }
        if (pen_.fg < 0 || (fg & 7) != (pen_.fg & 7)) {
          separate();
          add_number(30 + kAnsiOfPc[fg & 7]);
        }
        break;
      }
      case ColorMode::truecolor:
        separate();
        add_rgb(38, kPcPalette[fg]);
        break;
    }
  }
  if (bg != pen_.bg) {
    separate();
    if (traits_.color == ColorMode::truecolor) {
      add_rgb(48, kPcPalette[bg]);
    } else {
      add_number(40 + kAnsiOfPc[bg]);
    }
  }
  if (blink != pen_.blink) {
    separate();
    add_number(blink ? 5 : 25);
  }
  out_ += 'm';
  pen_ = Pen{fg, bg, blink};
}

int TerminalWriter::glyph_size(std::uint8_t code) const {
  return traits_.charset == Charset::cp437 ? 1 : kGlyphs[code].size;
}

void TerminalWriter::put_glyph(std::uint8_t code) {
  if (traits_.charset == Charset::cp437) {
    // NUL is a blank cell, not a control key typed into a field.
    if (code == 0x00) code = ' ';
    out_ += static_cast<char>(code < 0x20 || code == 0x7F ? kCp437ControlStandIn : code);
    return;
  }
  const Utf8Glyph& g = kGlyphs[code];
  out_.append(g.bytes, g.size);
}

void TerminalWriter::place_cursor(const TextScreen& screen) {
  const Cursor& cursor = screen.cursor();
  // The terminal's cursor follows the model's even while hidden, so that anything that
  // asks the terminal where its cursor is gets the program's answer.
  const bool fits = cursor_fits(cursor);
  const bool show = screen.cursor_visible() && fits;
  if (fits) move_to(cursor.row, cursor.col);
  if (cursor_shown_ != static_cast<int>(show)) {
    out_ += show ? kShowCursor : kHideCursor;
    cursor_shown_ = show;
  }
}

void TerminalWriter::add_number(int n) {
  char digits[12];
  int count = 0;
  auto value = static_cast<unsigned>(n);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) out_ += digits[--count];
}

}  // namespace zik
