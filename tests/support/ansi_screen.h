// A small VT terminal for tests: it takes the bytes a program writes to a terminal
// and keeps the cells, colours, cursor and modes they produce, so that output can be
// checked by its effect rather than byte for byte. Whatever it does not understand is
// recorded in `problems` instead of being guessed at.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/ansi/terminal_writer.h"
#include "console/base/charset.h"
#include "console/screen/text_screen.h"

namespace zik::testing {

struct TermColor {
  enum class Kind { default_color, indexed, rgb } kind = Kind::default_color;
  int value = 0;  // indexed: 0-15 (8-15 from SGR 90-97); rgb: 0xRRGGBB
  friend bool operator==(const TermColor&, const TermColor&) = default;
};

struct TermCell {
  char32_t glyph = U'?';  // a fresh terminal holds leftovers, not blanks
  TermColor fg;
  TermColor bg;
  bool bold = false;
  bool blink = false;
};

class AnsiScreen {
 public:
  explicit AnsiScreen(int rows = kRows, int columns = kColumns);

  void feed(std::string_view bytes);
  // A new size keeps the cells that still fit, as terminals do.
  void resize(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  const TermCell& at(int row, int col) const { return cells_[index(row, col)]; }

  // How printable bytes are read: UTF-8, or one CP437 code each (a terminal set to CP437).
  Charset charset = Charset::utf8;
  // Erases fill with the current background (xterm, tmux); otherwise with the default
  // colours, as GNU screen does.
  bool erases_in_background = true;
  // REP (CSI n b): after any glyph (xterm); after an ASCII glyph only (tmux 3.3a draws one
  // cell after any other, which is recorded as a problem); not at all (a problem).
  RepeatKind repeat = RepeatKind::any;
  // Lets pass the set-up sequences of other programs (ncurses) that change no cell: the
  // alternate screen (taken as a cleared screen), scroll region of the whole screen,
  // cursor-key mode, character set selection, window title stack.
  bool tolerant = false;
  // SGR 90-97 set bold and the colour 30-37, and 30-37 keep the bold (the Linux console).
  bool bright_sets_bold = false;
  // LF also returns to column 1, as a tty with output processing on makes it (ONLCR).
  bool line_feed_returns = false;
  int cursor_row = 1;
  int cursor_col = 1;
  bool cursor_visible = true;
  bool auto_wrap = true;
  bool application_keypad = false;  // ESC = on, ESC > off
  int sync_depth = 0;               // open synchronized-output updates
  int erases = 0;                   // ED, EL and ECH sequences seen
  int device_queries = 0;           // device attribute requests (CSI c, CSI > c)
  int scrolls = 0;                  // lines scrolled off by wrapping or line feeds
  std::vector<std::string>
      problems;  // control bytes other than CR and LF, unknown or malformed sequences

 private:
  std::size_t index(int row, int col) const {
    return static_cast<std::size_t>((row - 1) * columns_ + (col - 1));
  }
  void print(char32_t glyph);
  void csi(std::string_view params, char final_byte);
  void sgr(const std::vector<int>& params);
  void erase_cells(int row, int first, int last);
  void scroll_up();

  int rows_;
  int columns_;
  std::vector<TermCell> cells_;
  TermCell pen_{U' ', {}, {}, false, false};
  bool wrap_pending_ = false;
  std::optional<char32_t> last_glyph_;  // printed just before; what REP repeats
  std::string pending_;                 // an incomplete escape sequence or UTF-8 character
};

// The PC attribute that a terminal cell shows, read back with the PC palette
// (bold taken as bright, as on the Linux console); nullopt when a colour is the
// terminal's default or not a PC colour.
std::optional<Attribute> pc_attribute(const TermCell& cell);

// Compares what the terminal shows with the model over the part of the grid that fits
// on it, and the cursor; returns the first differences in words ("" when they agree).
// On a CP437 terminal a control code's cell is expected to show the writer's stand-in.
// A blank cell (codes 0x00, 0x20, 0xFF) is compared by its background alone, and must
// not blink: some terminals show blink on a blank as a bright background.
std::string differences(const AnsiScreen& terminal, const TextScreen& model);

}  // namespace zik::testing
