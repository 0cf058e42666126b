// The ANSI writer: turns the screen model into the bytes that make a VT-style
// terminal show it. Pure: model in, bytes out; the caller does the writing.
//
// It keeps a front buffer (what the terminal shows) and sends only what changed:
// the cheapest cursor move, one SGR with only the changed parts, CP437 as UTF-8.
// The grid is never erased with ED/EL/ECH: every changed cell is written, so a
// terminal that only records written cells still holds every colour.
#pragma once

#include <string>
#include <string_view>

#include "console/text_screen.h"

namespace zik {

enum class ColorMode {
  standard,       // SGR 30-37 / 90-97 foregrounds, 40-47 backgrounds
  linux_console,  // bright foregrounds as bold + 30-37: the Linux console shows bold as bright
  truecolor,      // 38;2 / 48;2 with the exact PC palette
};

// The mode for a terminal described by $TERM and $COLORTERM (empty when unset).
ColorMode color_mode_for(std::string_view term, std::string_view colorterm);

struct TerminalSize {
  int rows = kRows;
  int columns = kColumns;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

class TerminalWriter {
 public:
  explicit TerminalWriter(ColorMode mode = ColorMode::standard, TerminalSize size = {});

  // The bytes that make the terminal show `screen`; empty when nothing changed.
  // The first presentation (and the first after resize) clears the terminal and paints
  // every cell that fits. The view stays valid until the next call.
  std::string_view present(const TextScreen& screen);
  // The terminal now has this size; the next presentation paints everything again.
  void resize(TerminalSize size);
  // Paints again what was last presented (after a resize); empty before any presentation.
  std::string_view repaint();
  // The bytes that hand the terminal back: cursor at the last presented cursor, colours
  // reset, auto-wrap on, cursor shown. The last screen stays on display.
  std::string_view finish();
  // Makes the next presentation paint everything, e.g. after output was cut short.
  void invalidate() { painted_ = false; }

  TerminalSize size() const { return size_; }

 private:
  // What the terminal's SGR state is; -1 for the terminal's default colour.
  struct Pen {
    int fg = -1;
    int bg = -1;
    bool blink = false;
  };

  void begin_full_paint();
  void paint_cells(const TextScreen& screen, bool all);
  void fill_gap(const TextScreen& screen, int row, int col);
  bool pen_is(Attribute attr) const;
  void move_to(int row, int col);
  void set_pen(Attribute attr);
  void put_glyph(std::uint8_t code);
  void place_cursor(const TextScreen& screen);
  void add_number(int n);
  bool cursor_fits(const Cursor& cursor) const;

  ColorMode mode_;
  TerminalSize size_;
  TextScreen front_;      // the model as last presented
  bool painted_ = false;  // front_ is on the terminal
  bool has_front_ = false;  // something was presented
  Pen pen_;
  int term_row_ = 0;      // the terminal's cursor; 0 when not known
  int term_col_ = 0;
  int cursor_shown_ = -1;  // DECTCEM state: -1 not known, 0 hidden, 1 shown
  std::string out_;
};

}  // namespace zik
