#include "console/terminal_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

int digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// Bytes of CSI n X with its one parameter omitted when it is 1.
int csi_cost(int n) { return 3 + (n == 1 ? 0 : digits(n)); }

// The background that most blank cells have: the one a full erase should leave.
int main_background(const TextScreen& screen) {
  std::array<int, 8> count{};
  for (int row = 1; row <= kRows; ++row)
    for (int col = 1; col <= kColumns; ++col)
      if (is_blank(screen.at(row, col).code)) ++count[background_of(screen.at(row, col).attr)];
  return static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
}

// Whether a row holds the same bytes in both screens. Most rows of an update do (a typed
// key changes one cell), and those need no look at their cells.
static_assert(std::has_unique_object_representations_v<Cell>, "a row compares as bytes");
bool same_row(const TextScreen& a, const TextScreen& b, int row) {
  return std::memcmp(&a.at(row, 1), &b.at(row, 1), kColumns * sizeof(Cell)) == 0;
}

// What the terminal holds after an erase in background `bg`, as a model.
TextScreen blank_in(int bg) {
  TextScreen screen;
  screen.set_current(static_cast<Attribute>(bg << 4 | 0x07));
  screen.clear();
  return screen;
}

}  // namespace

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

// An erase never reaches beyond the grid: a larger terminal keeps its default colours there.
bool TerminalWriter::grid_covers_terminal() const {
  return size_.rows <= kRows && size_.columns <= kColumns;
}

void TerminalWriter::restore(const State& s) {
  pen_ = s.pen;
  term_row_ = s.row;
  term_col_ = s.col;
}

std::string_view TerminalWriter::present(const TextScreen& screen) {
  out_.clear();
  const int rows = std::min(kRows, size_.rows);
  const int columns = std::min(kColumns, size_.columns);
  const bool full = !painted_;
  int changed = 0;
  if (!full) {
    for (int row = 1; row <= rows && changed <= kTinyUpdate; ++row) {
      if (same_row(screen, front_, row)) continue;
      for (int col = 1; col <= columns; ++col)
        if (!looks_same(screen.at(row, col), front_.at(row, col))) ++changed;
    }
  }
  const bool wrapped = full || changed > kTinyUpdate;
  const bool synchronized = wrapped && traits_.synchronized_output;
  if (wrapped) {
    if (synchronized) out_ += kBeginSync;
    // Terminals without synchronized output would show the cursor racing over the cells.
    if (cursor_shown_ != 0) {
      out_ += kHideCursor;
      cursor_shown_ = 0;
    }
  }
  if (full) {
    begin_full_paint(screen);
  } else if (changed > 0) {
    const State before = state();
    const std::size_t start = out_.size();
    paint_cells(screen, front_, false);
    // A new screen may be cheaper drawn on a fresh erase than over the old one.
    if (traits_.erases_in_background && grid_covers_terminal() && changed > kTinyUpdate) {
      const State over_old = state();
      trial_.assign(out_, start);
      out_.resize(start);
      restore(before);
      const int bg = main_background(screen);
      erase_all_in(bg);
      paint_cells(screen, blank_in(bg), false);
      if (out_.size() - start >= trial_.size()) {
        out_.resize(start);
        out_ += trial_;
        restore(over_old);
      }
    }
  }
  place_cursor(screen);
  if (synchronized) out_ += kEndSync;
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
  pen_ = pen_after_reset();
  cursor_shown_ = 1;
  return out_;
}

// Pre: the terminal is in an unknown state, its contents included.
void TerminalWriter::begin_full_paint(const TextScreen& screen) {
  out_ += kAutoWrapOff;  // so that writing the last column never wraps or scrolls
  out_ += kResetPen;
  pen_ = pen_after_reset();
  if (traits_.erases_in_background && grid_covers_terminal()) {
    term_row_ = 0;  // the erase leaves the cursor where it was, and that is not known
    term_col_ = 0;
    const int bg = main_background(screen);
    erase_all_in(bg);
    paint_cells(screen, blank_in(bg), false);
    return;
  }
  out_ += kClearAll;
  if (!traits_.clear_homes) out_ += kHome;
  term_row_ = 1;
  term_col_ = 1;
  paint_cells(screen, screen, true);
}

// Pre: the terminal erases in the current background.
void TerminalWriter::erase_all_in(int bg) {
  set_pen_for(Cell{' ', static_cast<Attribute>(bg << 4)});
  out_ += kClearAll;
  if (traits_.clear_homes) {
    term_row_ = 1;
    term_col_ = 1;
  }
}

// Paints the cells of `screen` that differ from `shown`, what the terminal holds now
// (every cell when `all`).
void TerminalWriter::paint_cells(const TextScreen& screen, const TextScreen& shown, bool all) {
  const int rows = std::min(kRows, size_.rows);
  for (int row = 1; row <= rows; ++row) paint_row(screen, shown, all, row);
}

void TerminalWriter::paint_row(const TextScreen& screen, const TextScreen& shown, bool all,
                               int row) {
  if (!all && same_row(screen, shown, row)) return;
  const int columns = std::min(kColumns, size_.columns);
  std::array<bool, kColumns + 1> changed{};
  bool any = false;
  for (int col = 1; col <= columns; ++col) {
    changed[col] = all || !looks_same(screen.at(row, col), shown.at(row, col));
    any = any || changed[col];
  }
  if (!any) return;
  for (int col = 1; col <= columns;) {
    if (!changed[col]) {
      ++col;
      continue;
    }
    const Cell& cell = screen.at(row, col);
    if (is_blank(cell.code)) {
      col = paint_blanks(screen, changed, row, col, columns);
      continue;
    }
    fill_gap(screen, row, col);
    move_to(row, col);
    set_pen_for(cell);
    put_glyph(cell.code);
    advance(col);
    col = repeat_glyph(screen, changed, row, col, columns);
  }
}

// Pre: the cell at (row, col) is a changed blank. Draws it and the blanks of the same
// background that follow, by writing, repeating or erasing, whichever is shortest with the
// move to the next changed cell; returns the column after the last one drawn.
int TerminalWriter::paint_blanks(const TextScreen& screen,
                                 const std::array<bool, kColumns + 1>& changed, int row, int col,
                                 int columns) {
  const Cell& cell = screen.at(row, col);
  const int bg = background_of(cell.attr);
  int end = col;
  while (end < columns && is_blank(screen.at(row, end + 1).code) &&
         background_of(screen.at(row, end + 1).attr) == bg)
    ++end;
  int last = col;
  for (int c = col; c <= end; ++c)
    if (changed[c]) last = c;
  int next = 0;
  for (int c = end + 1; c <= columns && next == 0; ++c)
    if (changed[c]) next = c;
  const int count = last - col + 1;

  fill_gap(screen, row, col);
  move_to(row, col);
  set_pen_for(cell);

  const int after_last = last < size_.columns ? last + 1 : 0;
  const auto then = [&](int from_col) { return next ? move_cost(row, from_col, row, next) : 0; };
  enum class Way { write, repeat, erase_chars, erase_line } way = Way::write;
  int best = count + then(after_last);
  if (count > 1 && can_repeat(' ')) {
    const int cost = 1 + csi_cost(count - 1) + then(after_last);
    if (cost < best) {
      best = cost;
      way = Way::repeat;
    }
  }
  if (traits_.erases_in_background && traits_.erase_characters) {
    const int cost = csi_cost(count) + then(col);
    if (cost < best) {
      best = cost;
      way = Way::erase_chars;
    }
  }
  if (traits_.erases_in_background) {
    // EL clears to the terminal's right edge, which must be the grid's.
    if (end == columns && columns == size_.columns && 3 < best) way = Way::erase_line;
  }
  switch (way) {
    case Way::write:
      for (int c = col; c <= last; ++c) out_ += ' ';
      advance(last);
      return last + 1;
    case Way::repeat:
      out_ += ' ';
      out_ += "\x1B[";
      if (count - 1 != 1) add_number(count - 1);
      out_ += 'b';
      advance(last);
      return last + 1;
    case Way::erase_chars:
      out_ += "\x1B[";
      if (count != 1) add_number(count);
      out_ += 'X';
      return last + 1;
    case Way::erase_line:
      out_ += "\x1B[K";
      return columns + 1;
  }
  return last + 1;
}

// Pre: the cell at (row, col) has just been written. Repeats it over the same cells that
// follow when REP is shorter than writing them; returns the next column to look at.
int TerminalWriter::repeat_glyph(const TextScreen& screen,
                                 const std::array<bool, kColumns + 1>& changed, int row, int col,
                                 int columns) {
  const Cell& cell = screen.at(row, col);
  if (!can_repeat(cell.code)) return col + 1;
  int end = col;
  while (end < columns && screen.at(row, end + 1) == cell) ++end;
  int last = 0;
  for (int c = col + 1; c <= end; ++c)
    if (changed[c]) last = c;
  if (last == 0) return col + 1;
  // Repeating over unchanged cells up to a changed neighbour saves the move to it.
  const bool next_is_adjacent = end < columns && changed[end + 1];
  const int count = (next_is_adjacent ? end : last) - col;
  if (csi_cost(count) >= count * glyph_size(cell.code)) return col + 1;
  out_ += "\x1B[";
  if (count != 1) add_number(count);
  out_ += 'b';
  advance(col + count);
  return col + count + 1;
}

// With auto-wrap off the cursor stays in the last column after writing it, but a terminal
// may keep a pending-wrap state there: the column is then taken as unknown. A terminal
// without that state may have moved on to the next row (one that ignores ?7l): the
// next move is then absolute.
void TerminalWriter::advance(int col) {
  term_col_ = col < size_.columns ? col + 1 : 0;
  if (term_col_ == 0 && !traits_.pending_wrap) term_row_ = 0;
}

// Pre: the cell at (row, col) is about to be written. When the terminal's cursor stands a
// few cells to its left on the same row and those unchanged cells are in the current pen,
// writing them again is cheaper than moving the cursor over them.
void TerminalWriter::fill_gap(const TextScreen& screen, int row, int col) {
  if (row != term_row_ || term_col_ <= 0 || term_col_ >= col) return;
  const int move = move_cost(term_row_, term_col_, row, col);
  int cost = 0;
  for (int c = term_col_; c < col; ++c) {
    const Cell& cell = screen.at(row, c);
    if (!pen_draws(cell)) return;
    cost += glyph_size(cell.code);
    if (cost >= move) return;
  }
  for (int c = term_col_; c < col; ++c) put_glyph(screen.at(row, c).code);
  term_col_ = col;
}

bool TerminalWriter::pen_draws(const Cell& cell) const {
  const int bg = background_of(cell.attr);
  if (is_blank(cell.code)) {
    // The Linux console may show blink as a bright background.
    return pen_.bg == bg && !(traits_.color == ColorMode::linux_console && pen_.blink);
  }
  return pen_.fg == foreground_of(cell.attr) && pen_.bg == bg && pen_.blink == blinks(cell.attr);
}

int TerminalWriter::move_cost(int from_row, int from_col, int row, int col) const {
  return plan_move(from_row, from_col, row, col, nullptr);
}

void TerminalWriter::move_to(int row, int col) {
  plan_move(term_row_, term_col_, row, col, &out_);
  term_row_ = row;
  term_col_ = col;
}

int TerminalWriter::plan_move(int from_row, int from_col, int row, int col,
                              std::string* out) const {
  if (row == from_row && col == from_col) return 0;
  const auto csi = [](int n, char final_byte, bool omit_one) {
    std::string s = "\x1B[";
    if (!(omit_one && n == 1)) s += std::to_string(n);
    s += final_byte;
    return s;
  };
  // The bytes that bring the cursor from column `from` (0: not known) to `col` on its row.
  const auto to_column = [&](int from) {
    if (from == col) return std::string();
    if (col == 1) return std::string("\r");
    std::string best = csi(col, 'G', true);  // CHA
    if (from > 0 && col > from) {
      std::string forward = csi(col - from, 'C', true);  // CUF
      if (forward.size() < best.size()) best = forward;
    }
    if (from > 0 && col < from) {
      std::string back = from - col <= 3 ? std::string(static_cast<std::size_t>(from - col), '\b')
                                         : csi(from - col, 'D', true);
      if (back.size() < best.size()) best = back;
    }
    return best;
  };

  // CUP; an omitted parameter is 1, but the row is written whenever a column follows:
  // dvtm 0.15 reads "CSI ; n H" as row n.
  std::string best = "\x1B[";
  if (row != 1 || col != 1) best += std::to_string(row);
  if (col != 1) best += ';' + std::to_string(col);
  best += 'H';
  const auto consider = [&](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  if (from_row > 0 && row == from_row) consider(to_column(from_col));
  if (from_row > 0 && row > from_row) {
    const int down = row - from_row;
    // LF never scrolls here: the target row is on the terminal. With output processing on,
    // LF may come out as CR LF, so it is sent only after CR.
    if (down <= 4) {
      const std::string feeds(static_cast<std::size_t>(down), '\n');
      if (bare_line_feed_) consider(feeds + to_column(from_col));
      consider("\r" + feeds + to_column(1));
    }
    consider(csi(down, 'B', true) + to_column(from_col));  // CUD
  }
  if (from_row > 0 && row < from_row)
    consider(csi(from_row - row, 'A', true) + to_column(from_col));  // CUU
  if (from_col > 0 && col == from_col && traits_.line_position)
    consider(csi(row, 'd', true));  // VPA
  if (out != nullptr) *out += best;
  return static_cast<int>(best.size());
}

void TerminalWriter::set_pen_for(const Cell& cell) {
  if (pen_draws(cell)) return;
  if (is_blank(cell.code)) {
    // Only the background shows: the foreground stays as it is.
    Pen want = pen_;
    want.bg = background_of(cell.attr);
    if (traits_.color == ColorMode::linux_console) want.blink = false;
    // A reset (ESC [ m) is the shortest way to a black background, whatever the foreground.
    if (traits_.color == ColorMode::pc_attribute && want.bg == pen_after_reset().bg)
      want = pen_after_reset();
    set_pen(want);
    return;
  }
  set_pen({foreground_of(cell.attr), background_of(cell.attr), blinks(cell.attr)});
}

void TerminalWriter::set_pen(Pen want) {
  const int fg = want.fg;
  const int bg = want.bg;
  const bool blink = want.blink;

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

  if (traits_.color == ColorMode::pc_attribute) {
    // From where the pen is, or from a reset when that is shorter.
    const std::string change = attribute_change(pen_, want);
    const Pen reset = pen_after_reset();
    const std::string after_reset = attribute_change(reset, want);
    if (after_reset.empty()) {
      // ESC [ m: a reset alone
    } else if (after_reset.size() + 2 < change.size()) {
      out_ += "0;";
      out_ += after_reset;
    } else {
      out_ += change;
    }
    out_ += 'm';
    pen_ = want;
    return;
  }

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
      case ColorMode::pc_attribute:
        break;  // above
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
  pen_ = want;
}

std::string TerminalWriter::attribute_change(Pen from, Pen want) {
  std::string params;
  const auto add = [&](int n) {
    if (!params.empty()) params += ';';
    params += std::to_string(n);
  };
  const bool bright = want.fg >= 8;
  if (from.fg < 0 || bright != (from.fg >= 8)) add(bright ? 1 : 22);
  if (from.fg < 0 || (want.fg & 7) != (from.fg & 7)) add(30 + kAnsiOfPc[want.fg & 7]);
  if (want.bg != from.bg) add(40 + kAnsiOfPc[want.bg]);
  if (want.blink != from.blink) add(want.blink ? 5 : 25);
  return params;
}

TerminalWriter::Pen TerminalWriter::pen_after_reset() const {
  if (traits_.color == ColorMode::pc_attribute) return {7, 0, false};  // light grey on black
  return {};
}

int TerminalWriter::glyph_size(std::uint8_t code) const {
  if (is_blank(code) || traits_.charset == Charset::cp437) return 1;
  return kGlyphs[code].size;
}

bool TerminalWriter::can_repeat(std::uint8_t code) const {
  switch (traits_.repeat) {
    case RepeatKind::none:
      return false;
    case RepeatKind::ascii:
      return traits_.charset == Charset::utf8 && (is_blank(code) || kGlyphs[code].size == 1);
    case RepeatKind::any:
      return true;
  }
  return false;
}

// Blanks go out as spaces: the cheapest glyph that shows only the background.
void TerminalWriter::put_glyph(std::uint8_t code) {
  if (is_blank(code)) {
    out_ += ' ';
  } else if (traits_.charset == Charset::cp437) {
    out_ += static_cast<char>(code < 0x20 || code == 0x7F ? kCp437ControlStandIn : code);
  } else {
    const Utf8Glyph& g = kGlyphs[code];
    out_.append(g.bytes, g.size);
  }
}

void TerminalWriter::place_cursor(const TextScreen& screen) {
  const Cursor& cursor = screen.cursor();
  // The terminal's cursor follows the model's even while hidden, so that anything that
  // asks the terminal where its cursor is gets the program's answer.
  const bool fits = cursor_fits(cursor);
  const bool show = screen.cursor_visible() && fits;
  if (fits) move_to(cursor.row, cursor.col);
  // A shown cursor waits for a typed key, echoed there in the current attribute: with the
  // pen set now, the echo is the glyph alone.
  if (show) set_pen_for(Cell{'x', screen.current()});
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

std::string TerminalWriter::small_terminal_notice(TerminalSize needed) const {
  const std::string lines[] = {
      "zikapp needs " + std::to_string(needed.columns) + " x " + std::to_string(needed.rows),
      "this terminal is " + std::to_string(size_.columns) + " x " + std::to_string(size_.rows),
  };
  std::string out = "\x1B[?2026h\x1B[?25l\x1B[m\x1B[2J";
  const int top = std::max(1, (size_.rows - 2) / 2 + 1);
  for (int i = 0; i < 2 && top + i <= size_.rows; ++i) {
    const std::string text = lines[i].substr(0, static_cast<std::size_t>(size_.columns));
    const int col = (size_.columns - static_cast<int>(text.size())) / 2 + 1;
    out += "\x1B[" + std::to_string(top + i) + ";" + std::to_string(col) + "H" + text;
  }
  out += "\x1B[?2026l";
  return out;
}

}  // namespace zik
