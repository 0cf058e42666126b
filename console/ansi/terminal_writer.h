// The ANSI writer: turns the screen model into the bytes that make a VT-style
// terminal show it. Pure: model in, bytes out; the caller does the writing.
//
// It keeps a front buffer (what the terminal shows) and sends only what changed:
// the cheapest cursor move, one SGR with only the changed parts, CP437 as UTF-8 or as
// itself. What the terminal can do beyond that is in its TerminalTraits.
// The writer decides what to paint and in which order; the moves are planned in
// cursor_move.h, the SGR in pen.h, the glyphs' bytes in glyph_encoding.h, and what
// differs between two screens is found in screen_diff.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/ansi/glyph_encoding.h"
#include "console/ansi/pen.h"
#include "console/ansi/screen_diff.h"
#include "console/ansi/terminal_traits.h"
#include "console/screen/text_screen.h"

namespace zik {

class TerminalWriter {
 public:
  explicit TerminalWriter(TerminalTraits traits = {}, TerminalSize size = {});

  // The bytes that make the terminal show `screen`; empty when nothing changed.
  // The first presentation (and the first after resize) clears the terminal and paints
  // every cell that fits. The view stays valid until the next call.
  std::string_view present(const TextScreen& screen);
  // The terminal now has this size; the next presentation paints everything again.
  void resize(TerminalSize size);
  // Paints again what was last presented (after a resize); empty before any presentation.
  std::string_view repaint();
  // The bytes that hand the terminal back: cursor at the last presented cursor, colours
  // reset, auto-wrap on, cursor shown, the keypad in its normal mode. The last screen stays
  // on display.
  std::string_view finish();
  // The bytes shown in place of the screen while the terminal is too small for it: the
  // size `needed` and the size now, centred as far as the terminal allows. They leave the
  // terminal's cells unknown to the writer: invalidate() before the next presentation.
  std::string small_terminal_notice(TerminalSize needed) const;
  // Makes the next presentation paint everything, e.g. after output was cut short.
  void invalidate() { painted_ = false; }
  // The terminal's output processing is off: LF moves straight down and keeps the column.
  // Otherwise LF is sent only as CR LF.
  void set_bare_line_feed(bool bare) { bare_line_feed_ = bare; }

  TerminalSize size() const { return size_; }
  const TerminalTraits& traits() const { return traits_; }
  // What the terminal was found to be after all (its answer to a query); the next
  // presentation paints everything.
  void set_traits(const TerminalTraits& traits) {
    traits_ = traits;
    painted_ = false;
  }

 private:
  // Everything a trial painting changes, so that the cheaper of two can be kept.
  struct State {
    Pen pen;
    int row, col;
  };

  void begin_full_paint(const TextScreen& screen);
  void paint_cells(const TextScreen& screen, const TextScreen& shown, bool all, const RowSet& look,
                   const RowSpans* spans = nullptr);
  void paint_row(const TextScreen& screen, const TextScreen& shown, bool all, int row,
                 ColumnSpan span);
  void paint_by_colour(const TextScreen& screen, const TextScreen& shown, bool all,
                       const RowSet& look, const RowSpans* spans = nullptr);
  void paint_changed(const TextScreen& screen, int row, const ChangedColumns& changed);
  int paint_blanks(const TextScreen& screen, const ChangedColumns& changed, int row, int col,
                   int columns);
  int repeat_glyph(const TextScreen& screen, const ChangedColumns& changed, int row, int col,
                   int columns);
  void erase_all_in(int bg);
  void fill_gap(const TextScreen& screen, int row, int col);
  bool pen_draws(const Cell& cell) const;
  int move_cost(int from_row, int from_col, int row, int col) const;
  void move_to(int row, int col);
  void set_pen_for(const Cell& cell);
  void set_pen(Pen want);
  int glyph_size(std::uint8_t code) const;
  bool can_repeat(std::uint8_t code) const;
  void put_glyph(std::uint8_t code);
  void advance(int col);
  void place_cursor(const TextScreen& screen);
  bool cursor_fits(const Cursor& cursor) const;
  bool grid_covers_terminal() const;
  State state() const { return {pen_, term_row_, term_col_}; }
  void restore(const State& s);
  template <typename Paint>
  void keep_shorter(std::size_t start, const State& before, Paint paint);

  TerminalTraits traits_;
  TerminalSize size_;
  TextScreen front_;  // the model as last presented
  // The rows of the screen last presented as they were then: those it still has need no look.
  std::array<RowMark, kRows + 1> front_marks_{};
  bool painted_ = false;    // front_ is on the terminal
  bool has_front_ = false;  // something was presented
  bool bare_line_feed_ = false;
  Pen pen_;
  int term_row_ = 0;  // the terminal's cursor; 0 when not known
  int term_col_ = 0;
  int cursor_shown_ = -1;   // DECTCEM state: -1 not known, 0 hidden, 1 shown
  bool keypad_on_ = false;  // the keypad was put in application mode
  std::string out_;
  std::string trial_;  // the other painting while two are compared
};

}  // namespace zik
