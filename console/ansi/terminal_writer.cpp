// Presenting the screen model: the changed cells, the cheapest moves, the pen, one write.
#include "console/ansi/terminal_writer.h"

#include <algorithm>
#include <cstddef>

#include "console/ansi/control_sequence.h"
#include "console/ansi/cursor_move.h"
#include "console/base/key_path.h"

namespace zik {

namespace {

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
// The keypad's application mode (SS3 sequences, read as the keys printed on it) and normal.
constexpr std::string_view kKeypadOn = "\x1B=";
constexpr std::string_view kKeypadOff = "\x1B>";

constexpr RowSet kEveryRow = [] {
  RowSet rows{};
  rows.fill(true);
  return rows;
}();

TerminalSize at_least_one_cell(TerminalSize size) {
  return {std::max(size.rows, 1), std::max(size.columns, 1)};
}

}  // namespace

TerminalWriter::TerminalWriter(TerminalTraits traits, TerminalSize size)
    : traits_(traits), size_(at_least_one_cell(size)) {
  out_.reserve(std::size_t{32} * 1024);
}

void TerminalWriter::resize(TerminalSize size) {
  size_ = at_least_one_cell(size);
  painted_ = false;
}

ZIK_KEY_PATH bool TerminalWriter::cursor_fits(const Cursor& cursor) const {
  return cursor.row <= size_.rows && cursor.col <= size_.columns;
}

// An erase never reaches beyond the grid: a larger terminal keeps its default colours there.
ZIK_KEY_PATH bool TerminalWriter::grid_covers_terminal() const {
  return size_.rows <= kRows && size_.columns <= kColumns;
}

void TerminalWriter::restore(const State& s) {
  pen_ = s.pen;
  term_row_ = s.row;
  term_col_ = s.col;
}

ZIK_KEY_PATH std::string_view TerminalWriter::present(const TextScreen& screen) {
  out_.clear();
  const int rows = std::min(kRows, size_.rows);
  const int columns = std::min(kColumns, size_.columns);
  const bool full = !painted_;
  RowSet look{};
  RowSpans spans{};  // where the rows looked at differ from front_
  for (int row = 1; row <= kRows; ++row) {
    const auto r = static_cast<std::size_t>(row);
    const RowMark mark = screen.mark(row);
    look[r] = full || mark != front_marks_[r];
    front_marks_[r] = mark;
    if (look[r] && !full && row <= rows) spans[r] = differing_span(screen, front_, row, columns);
  }
  const int changed = full ? 0 : changed_cells(screen, front_, spans, rows, kTinyUpdate);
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
    paint_cells(screen, front_, false, look, &spans);
    if (changed > kTinyUpdate) {
      keep_shorter(start, before, [&] { paint_by_colour(screen, front_, false, look, &spans); });
      // A new screen may be cheaper drawn on a fresh erase than over the old one.
      if (traits_.erases_in_background && grid_covers_terminal()) {
        const int bg = main_background(screen);
        const TextScreen erased = blank_in(bg);
        keep_shorter(start, before, [&] {
          erase_all_in(bg);
          paint_cells(screen, erased, false, kEveryRow);
        });
        keep_shorter(start, before, [&] {
          erase_all_in(bg);
          paint_by_colour(screen, erased, false, kEveryRow);
        });
      }
    }
  }
  place_cursor(screen);
  if (synchronized) out_ += kEndSync;
  front_.copy_rows(screen, look);  // the rows not looked at are the same already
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
  if (cursor_shown_ != 1) out_ += kShowCursor;  // a run that ends in a field shows it already
  if (keypad_on_) out_ += kKeypadOff;
  keypad_on_ = false;
  pen_ = pen_after_reset(traits_.color);
  cursor_shown_ = 1;
  return out_;
}

// Pre: the terminal is in an unknown state, its contents included.
void TerminalWriter::begin_full_paint(const TextScreen& screen) {
  out_ += kAutoWrapOff;  // so that writing the last column never wraps or scrolls
  // Whoever had the terminal before (or meanwhile, after a stop) may have left the keypad in
  // either mode.
  if (traits_.application_keypad) {
    out_ += kKeypadOn;
    keypad_on_ = true;
  } else if (keypad_on_ || traits_.keypad_modes) {
    out_ += kKeypadOff;
    keypad_on_ = false;
  }
  out_ += kResetPen;
  pen_ = pen_after_reset(traits_.color);
  if (traits_.erases_in_background && grid_covers_terminal()) {
    term_row_ = 0;  // the erase leaves the cursor where it was, and that is not known
    term_col_ = 0;
    const int bg = main_background(screen);
    const TextScreen erased = blank_in(bg);
    erase_all_in(bg);
    const State before = state();
    const std::size_t start = out_.size();
    paint_cells(screen, erased, false, kEveryRow);
    keep_shorter(start, before, [&] { paint_by_colour(screen, erased, false, kEveryRow); });
    return;
  }
  out_ += kClearAll;
  if (!traits_.clear_homes) out_ += kHome;
  term_row_ = 1;
  term_col_ = 1;
  const State before = state();
  const std::size_t start = out_.size();
  paint_cells(screen, screen, true, kEveryRow);
  keep_shorter(start, before, [&] { paint_by_colour(screen, screen, true, kEveryRow); });
}

// Pre: out_ holds a painting from `start` on, begun in state `before`. Paints again from
// `before` with `paint`, and keeps whichever of the two is shorter.
template <typename Paint>
void TerminalWriter::keep_shorter(std::size_t start, const State& before, Paint paint) {
  const State first = state();
  trial_.assign(out_, start);
  out_.resize(start);
  restore(before);
  paint();
  if (out_.size() - start >= trial_.size()) {
    out_.resize(start);
    out_ += trial_;
    restore(first);
  }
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
// (every cell when `all`), in the rows of `look`; `spans`, when given, are where those
// rows differ from `shown`.
ZIK_KEY_PATH void TerminalWriter::paint_cells(const TextScreen& screen, const TextScreen& shown,
                                              bool all, const RowSet& look, const RowSpans* spans) {
  const int rows = std::min(kRows, size_.rows);
  const int columns = std::min(kColumns, size_.columns);
  for (int row = 1; row <= rows; ++row) {
    const auto r = static_cast<std::size_t>(row);
    if (!look[r]) continue;
    const ColumnSpan span = all     ? ColumnSpan{1, columns}
                            : spans ? (*spans)[r]
                                    : differing_span(screen, shown, row, columns);
    paint_row(screen, shown, all, row, span);
  }
}

ZIK_KEY_PATH void TerminalWriter::paint_row(const TextScreen& screen, const TextScreen& shown,
                                            bool all, int row, ColumnSpan span) {
  const ChangedColumns changed = changed_columns(screen, shown, row, span, all);
  if (changed.any()) paint_changed(screen, row, changed);
}

// What a colour pass paints: one attribute, or blanks of one background (0x100 + it).
namespace {
int pass_key(const Cell& cell) {
  return is_blank(cell.code) ? 0x100 | background_of(cell.attr) : cell.attr;
}
// Passes of the same background follow one another, its blanks first: most pen changes
// between passes are then the foreground alone.
int pass_order(int key) {
  if (key & 0x100) return (key & 7) << 9;
  const auto attr = static_cast<Attribute>(key);
  return (background_of(attr) << 9) | 0x100 | (foreground_of(attr) << 1) | (blinks(attr) ? 1 : 0);
}
}  // namespace

// Paints what paint_cells would, one colour at a time: each attribute's cells from the top
// row down, moving the cursor between them. Where colours are long to send (24-bit), a
// move is shorter than a colour change.
void TerminalWriter::paint_by_colour(const TextScreen& screen, const TextScreen& shown, bool all,
                                     const RowSet& look, const RowSpans* spans) {
  const int rows = std::min(kRows, size_.rows);
  const int columns = std::min(kColumns, size_.columns);
  std::array<ChangedColumns, kRows + 1> changed{};
  std::array<bool, 0x108> used{};
  for (int row = 1; row <= rows; ++row) {
    const auto r = static_cast<std::size_t>(row);
    if (!look[r]) continue;
    const ColumnSpan span = all     ? ColumnSpan{1, columns}
                            : spans ? (*spans)[r]
                                    : differing_span(screen, shown, row, columns);
    changed[r] = changed_columns(screen, shown, row, span, all);
    for (int col = changed[r].first(); col != 0 && col <= changed[r].last(); ++col)
      if (changed[r][col]) used[static_cast<std::size_t>(pass_key(screen.at(row, col)))] = true;
  }
  std::array<int, 0x108> keys{};
  std::size_t count = 0;
  for (int key = 0; key < 0x108; ++key)
    if (used[static_cast<std::size_t>(key)]) keys[count++] = key;
  std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(count),
            [](int a, int b) { return pass_order(a) < pass_order(b); });
  for (std::size_t k = 0; k < count; ++k) {
    for (int row = 1; row <= rows; ++row) {
      const ChangedColumns& in_row = changed[static_cast<std::size_t>(row)];
      if (!in_row.any()) continue;
      ChangedColumns pass;
      for (int col = in_row.first(); col <= in_row.last(); ++col)
        if (in_row[col] && pass_key(screen.at(row, col)) == keys[k]) pass.set(col);
      if (pass.any()) paint_changed(screen, row, pass);
    }
  }
}

// Paints the cells of `row` marked in `changed`.
ZIK_KEY_PATH void TerminalWriter::paint_changed(const TextScreen& screen, int row,
                                                const ChangedColumns& changed) {
  const int columns = std::min(kColumns, size_.columns);
  for (int col = changed.first(); col <= changed.last();) {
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
ZIK_KEY_PATH int TerminalWriter::paint_blanks(const TextScreen& screen,
                                              const ChangedColumns& changed, int row, int col,
                                              int columns) {
  const Cell& cell = screen.at(row, col);
  const int bg = background_of(cell.attr);
  int end = col;
  while (end < columns && is_blank(screen.at(row, end + 1).code) &&
         background_of(screen.at(row, end + 1).attr) == bg)
    ++end;
  const int last = changed.last_in(col, end);
  const int next = changed.first_in(end + 1, columns);
  const int count = last - col + 1;

  fill_gap(screen, row, col);
  move_to(row, col);
  set_pen_for(cell);

  const int after_last = last < size_.columns ? last + 1 : 0;
  const auto then = [&](int from_col) { return next ? move_cost(row, from_col, row, next) : 0; };
  enum class Way { write, repeat, erase_chars, erase_line } way = Way::write;
  int best = count + then(after_last);
  if (count > 1 && can_repeat(' ')) {
    const int cost = 1 + csi_size(count - 1) + then(after_last);
    if (cost < best) {
      best = cost;
      way = Way::repeat;
    }
  }
  if (traits_.erases_in_background && traits_.erase_characters) {
    const int cost = csi_size(count) + then(col);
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
      append_csi(out_, count - 1, 'b');
      advance(last);
      return last + 1;
    case Way::erase_chars:
      append_csi(out_, count, 'X');
      return last + 1;
    case Way::erase_line:
      out_ += "\x1B[K";
      return columns + 1;
  }
  return last + 1;
}

// Pre: the cell at (row, col) has just been written. Repeats it over the same cells that
// follow when REP is shorter than writing them; returns the next column to look at.
ZIK_KEY_PATH int TerminalWriter::repeat_glyph(const TextScreen& screen,
                                              const ChangedColumns& changed, int row, int col,
                                              int columns) {
  const Cell& cell = screen.at(row, col);
  if (!can_repeat(cell.code)) return col + 1;
  int end = col;
  while (end < columns && screen.at(row, end + 1) == cell) ++end;
  const int last = changed.last_in(col + 1, end);
  if (last == 0) return col + 1;
  // Repeating over unchanged cells up to a changed neighbour saves the move to it.
  const bool next_is_adjacent = end < columns && changed[end + 1];
  const int count = (next_is_adjacent ? end : last) - col;
  if (csi_size(count) >= count * glyph_size(cell.code)) return col + 1;
  append_csi(out_, count, 'b');
  advance(col + count);
  return col + count + 1;
}

ZIK_KEY_PATH void TerminalWriter::advance(int col) {
  const CursorPlace at = after_glyph(term_row_, col, size_.columns, traits_.pending_wrap);
  term_row_ = at.row;
  term_col_ = at.col;
}

// Pre: the cell at (row, col) is about to be written. When the terminal's cursor stands a
// few cells to its left on the same row and those unchanged cells are in the current pen,
// writing them again is cheaper than moving the cursor over them.
ZIK_KEY_PATH void TerminalWriter::fill_gap(const TextScreen& screen, int row, int col) {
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

ZIK_KEY_PATH bool TerminalWriter::pen_draws(const Cell& cell) const {
  return zik::pen_draws(pen_, cell);
}

ZIK_KEY_PATH int TerminalWriter::move_cost(int from_row, int from_col, int row, int col) const {
  return plan_move({traits_.line_position, bare_line_feed_}, {from_row, from_col}, row, col,
                   nullptr);
}

ZIK_KEY_PATH void TerminalWriter::move_to(int row, int col) {
  plan_move({traits_.line_position, bare_line_feed_}, {term_row_, term_col_}, row, col, &out_);
  term_row_ = row;
  term_col_ = col;
}

ZIK_KEY_PATH void TerminalWriter::set_pen_for(const Cell& cell) {
  if (!pen_draws(cell)) set_pen(pen_for(pen_, cell, traits_.color));
}

ZIK_KEY_PATH void TerminalWriter::set_pen(Pen want) {
  append_pen_change(out_, traits_.color, pen_, want);
  pen_ = want;
}

ZIK_KEY_PATH int TerminalWriter::glyph_size(std::uint8_t code) const {
  return zik::glyph_size(traits_.charset, code);
}

ZIK_KEY_PATH bool TerminalWriter::can_repeat(std::uint8_t code) const {
  return zik::can_repeat(traits_.repeat, traits_.charset, code);
}

ZIK_KEY_PATH void TerminalWriter::put_glyph(std::uint8_t code) {
  append_glyph(out_, traits_.charset, code);
}

ZIK_KEY_PATH void TerminalWriter::place_cursor(const TextScreen& screen) {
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
