// The ANSI terminal model: the sequences it follows, applied to its cells.
#include "tests/support/ansi_screen.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "console/ansi/terminal_writer.h"
#include "console/screen/cp437.h"

namespace zik::testing {

namespace {

// ANSI colour 0-7 (red is 1, yellow 3, blue 4, cyan 6) to the PC colour that shows it.
constexpr std::array<int, 8> kPcOfAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// PC colours 0-15 as 0xRRGGBB.
constexpr std::array<int, 16> kPcRgb = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The width is a minimum, padded with zeros: hex(0x1B, 4) gives "001B", and hex(0x2500, 2) still
// gives all of "2500".
std::string hex(unsigned value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", width, value);
  return text;
}

// Brings the three ways a cell can hold a colour down to a PC colour 0-15, so that pc_attribute()
// can compare them as one. `bright` counts for the indexed colours 0-7 alone; a colour with no PC
// equal gives nullopt, which callers treat as a mismatch.
std::optional<int> pc_colour(const TermColor& colour, bool bright) {
  switch (colour.kind) {
    case TermColor::Kind::default_color:
      return std::nullopt;
    case TermColor::Kind::indexed:
      // Index 1 with `bright` gives 4 + 8 = 12, and index 9 gives the same 12 without it, so bold
      // red and SGR 91 compare equal.
      if (colour.value < 8)
        return kPcOfAnsi[static_cast<std::size_t>(colour.value)] + (bright ? 8 : 0);
      if (colour.value < 16) return kPcOfAnsi[static_cast<std::size_t>(colour.value - 8)] + 8;
      return std::nullopt;
    case TermColor::Kind::rgb:
      // The match must be exact: 0xAA5500 gives 6, but 0xAA5501 gives nullopt.
      for (int pc = 0; pc < 16; ++pc)
        if (kPcRgb[static_cast<std::size_t>(pc)] == colour.value) return pc;
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

AnsiScreen::AnsiScreen(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {}

// Copies the overlap of the old and new grids into a fresh vector. Rows lie one after another, so
// a cell's offset depends on the width: going from 80 to 40 columns, cell (2,1) moves from offset
// 80 to 40. Cells that are new in a larger grid hold the default TermCell.
void AnsiScreen::resize(int rows, int columns) {
  std::vector<TermCell> cells(static_cast<std::size_t>(rows * columns));
  for (int r = 1; r <= std::min(rows, rows_); ++r)
    for (int c = 1; c <= std::min(columns, columns_); ++c)
      cells[static_cast<std::size_t>((r - 1) * columns + (c - 1))] = at(r, c);
  // at() above reads with the old width, so the cells and sizes may be replaced only after the
  // copy is done.
  cells_ = std::move(cells);
  rows_ = rows;
  columns_ = columns;
  cursor_row = std::min(cursor_row, rows);
  cursor_col = std::min(cursor_col, columns);
  // A wrap held back at the old right edge has no meaning at the new width.
  wrap_pending_ = false;
}

// Works through pending_ one glyph, control byte or escape sequence at a time. Where the input
// ends inside a sequence, the loop breaks with `i` still at its start, and the erase at the end
// keeps that tail for the next call. A sequence may therefore be split between calls at any byte.
void AnsiScreen::feed(std::string_view bytes) {
  pending_.append(bytes);
  std::size_t i = 0;
  const std::size_t n = pending_.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(pending_[i]);
    if (b == 0x1B) {
      if (i + 1 >= n) break;
      if (pending_[i + 1] != '[') {
        const char second = pending_[i + 1];
        last_glyph_.reset();
        if (tolerant && (second == '(' || second == ')')) {  // character set selection
          if (i + 2 >= n) break;
          if (pending_[i + 2] != 'B')
            problems.push_back(std::string("character set ") + pending_[i + 2]);
          i += 3;
          continue;
        }
        if (second == '=' || second == '>') {  // keypad modes
          application_keypad = second == '=';
        } else {
          problems.push_back("unsupported escape ESC " +
                             hex(static_cast<unsigned char>(second), 2));
        }
        i += 2;
        continue;
      }
      std::size_t j = i + 2;
      // Parameter bytes and intermediate bytes (0x20-0x2F) are taken together. csi() accepts
      // digits and ';' after an optional '?', so a sequence with an intermediate byte, such as CSI
      // 2 SP q, is recorded there as malformed.
      while (j < n && static_cast<unsigned char>(pending_[j]) >= 0x20 &&
             static_cast<unsigned char>(pending_[j]) <= 0x3F)
        ++j;
      if (j >= n) break;
      const auto final_byte = static_cast<unsigned char>(pending_[j]);
      if (final_byte < 0x40 || final_byte > 0x7E) {
        problems.push_back("malformed CSI ending in byte " + hex(final_byte, 2));
        i = j + 1;
        continue;
      }
      // The view points into pending_, which must not change before csi() returns; this is one
      // reason the erase waits until the loop is over. For ESC [ 1 ; 5 H at i = 0, j is 5 and the
      // view is the three bytes "1;5".
      csi(std::string_view(pending_).substr(i + 2, j - i - 2), static_cast<char>(final_byte));
      i = j + 1;
      continue;
    }
    // REP needs a glyph right before it, so a control byte in between ends the chance to repeat.
    if (b < 0x20 || b == 0x7F) last_glyph_.reset();
    if (b == '\b') {
      cursor_col = std::max(1, cursor_col - 1);
      // After a glyph in column 80 of 80 the cursor is still in column 80, so a backspace goes to
      // 79 and the held-back wrap must be dropped.
      wrap_pending_ = false;
      ++i;
      continue;
    }
    if (b == '\r') {
      cursor_col = 1;
      wrap_pending_ = false;
      ++i;
      continue;
    }
    if (b == '\n') {
      wrap_pending_ = false;
      if (line_feed_returns) cursor_col = 1;
      if (cursor_row < rows_) {
        ++cursor_row;
      } else {
        scroll_up();
      }
      ++i;
      continue;
    }
    if (b < 0x20 || b == 0x7F) {
      problems.push_back("control byte " + hex(b, 2));
      ++i;
      continue;
    }
    std::size_t length = 1;
    char32_t cp = b;
    // In CP437 each high byte is a whole glyph, so the UTF-8 decoding below must not see it.
    if (b >= 0x80 && charset == Charset::cp437) {
      cp = kCp437ToUnicode[b];
    } else if (b >= 0x80) {
      // The lead byte gives the length and the top bits; each continuation byte adds six more. E2
      // 94 80 starts as 0x02, becomes 0x94 and ends as U+2500.
      if ((b & 0xE0) == 0xC0) {
        length = 2;
        cp = b & 0x1F;
      } else if ((b & 0xF0) == 0xE0) {
        length = 3;
        cp = b & 0x0F;
      } else if ((b & 0xF8) == 0xF0) {
        length = 4;
        cp = b & 0x07;
      } else {
        problems.push_back("stray UTF-8 byte " + hex(b, 2));
        ++i;
        continue;
      }
      if (i + length > n) break;
      bool valid = true;
      for (std::size_t k = 1; k < length; ++k) {
        const auto cont = static_cast<unsigned char>(pending_[i + k]);
        if ((cont & 0xC0) != 0x80) valid = false;
        cp = (cp << 6) | (cont & 0x3F);
      }
      if (!valid) {
        problems.push_back("bad UTF-8 sequence at byte " + hex(b, 2));
        // Just the lead byte is skipped, so the bytes after it are read afresh: C3 41 records a
        // problem and then prints "A".
        ++i;
        continue;
      }
    }
    print(cp);
    i += length;
  }
  pending_.erase(0, i);
}

// Moves every row up by one, for a line feed or a wrap on the last row. The cursor is left to the
// caller.
void AnsiScreen::scroll_up() {
  std::move(cells_.begin() + columns_, cells_.end(), cells_.begin());
  // The new row takes the whole pen, bold and blink included, whereas erase_cells() clears those
  // two.
  TermCell blank = pen_;
  blank.glyph = U' ';
  std::fill(cells_.end() - columns_, cells_.end(), blank);
  ++scrolls;
}

// Wrapping is deferred: the glyph in the last column leaves the cursor there and sets
// wrap_pending_, and the next glyph moves to a new row before it is drawn. Filling the bottom
// right cell therefore does not scroll by itself. With auto_wrap off, further glyphs overwrite the
// last column.
void AnsiScreen::print(char32_t glyph) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    cursor_col = 1;
    if (cursor_row < rows_) {
      ++cursor_row;
    } else {
      scroll_up();
    }
  }
  TermCell& cell = cells_[index(cursor_row, cursor_col)];
  cell = pen_;
  cell.glyph = glyph;
  last_glyph_ = glyph;
  if (cursor_col < columns_) {
    ++cursor_col;
  } else if (auto_wrap) {
    wrap_pending_ = true;
  }
}

// Blanks columns `first` to `last`, both included, and leaves the cursor alone. An empty range
// does nothing.
void AnsiScreen::erase_cells(int row, int first, int last) {
  TermCell blank = pen_;  // erased cells take the current background, as xterm does
  if (!erases_in_background) blank = TermCell{U' ', {}, {}, false, false};
  blank.glyph = U' ';
  // Just the colours of the pen may carry over; a blank left blinking would count as a difference
  // in differences().
  blank.bold = false;
  blank.blink = false;
  for (int col = first; col <= last; ++col) cells_[index(row, col)] = blank;
}

// Splits the parameters into numbers, then acts on the final byte. Cases that move the cursor or
// erase end in `break` and so reach the last line, which drops a held-back wrap; SGR, REP, private
// modes and rejected sequences return before it.
void AnsiScreen::csi(std::string_view params, char final_byte) {
  // Device attribute requests (CSI c, CSI > c) ask; they change nothing on the screen.
  if (final_byte == 'c' && (params.empty() || params == ">" || params == "0" || params == ">0")) {
    last_glyph_.reset();
    ++device_queries;
    return;
  }
  const bool priv = !params.empty() && params.front() == '?';
  if (priv) params.remove_prefix(1);
  std::vector<int> numbers;
  bool malformed = false;
  {
    int value = -1;  // -1: omitted
    for (const char c : params) {
      if (c >= '0' && c <= '9') {
        value = (value < 0 ? 0 : value * 10) + (c - '0');
      } else if (c == ';') {
        numbers.push_back(value);
        value = -1;
      } else {
        malformed = true;
      }
    }
    // The last parameter has no ';' after it, so it is added here. This also means `numbers` is
    // never empty, which the J and K cases rely on: "" gives {-1} and ";5" gives {-1, 5}.
    numbers.push_back(value);
  }
  const std::string seq =
      std::string("CSI ") + (priv ? "?" : "") + std::string(params) + final_byte;
  // REP repeats the glyph printed right before it; any other sequence ends that.
  const std::optional<char32_t> repeated = last_glyph_;
  // Cleared before any early return, so that a rejected sequence also ends the chance to repeat.
  last_glyph_.reset();
  if (malformed) {
    problems.push_back("malformed " + seq);
    return;
  }
  // Missing, omitted and zero parameters all give the fallback, so CSI C and CSI 0 C both move one
  // column.
  const auto arg = [&](std::size_t k, int fallback) {
    return k < numbers.size() && numbers[k] > 0 ? numbers[k] : fallback;
  };

  if (priv) {
    if (final_byte != 'h' && final_byte != 'l') {
      problems.push_back("unsupported " + seq);
      return;
    }
    const bool on = final_byte == 'h';
    for (const int mode : numbers) {
      if (mode == 25) {
        cursor_visible = on;
      } else if (mode == 7) {
        auto_wrap = on;
        if (!on) wrap_pending_ = false;
      } else if (mode == 2026) {
        // Updates do not nest: a start while one is open, or an end while none is, is a problem,
        // and the depth stays 0 or 1.
        if (on == (sync_depth > 0)) problems.push_back("unbalanced synchronized output: " + seq);
        sync_depth = on ? 1 : 0;
      } else if (tolerant && mode == 1049) {
        // Entering and leaving both blank the cells in the default colours; the cursor and the pen
        // stay as they are.
        for (int r = 1; r <= rows_; ++r)
          std::fill_n(cells_.begin() + (r - 1) * columns_, columns_,
                      TermCell{U' ', {}, {}, false, false});
      } else if (tolerant && (mode == 1 || mode == 12 || mode == 1034)) {
        // cursor keys, cursor blinking, meta key: nothing on the screen
      } else {
        problems.push_back("unsupported " + seq);
      }
    }
    return;
  }

  switch (final_byte) {
    case 'm':
      // Returns without touching wrap_pending_, since a colour change between the glyph in the
      // last column and the next one must not cancel the wrap.
      sgr(numbers);
      return;
    case 'b': {
      if (repeat == RepeatKind::none) {
        problems.push_back("REP on a terminal without it: " + seq);
        return;
      }
      if (!repeated) {
        problems.push_back("REP with no glyph right before it: " + seq);
        return;
      }
      if (repeat == RepeatKind::ascii && *repeated >= 0x80) {
        problems.push_back("REP after a non-ASCII glyph: " + seq);
        return;
      }
      // Going through print() makes repeats wrap and scroll like ordinary glyphs. It also sets
      // last_glyph_ again, so another REP may follow directly.
      for (int k = 0; k < arg(0, 1); ++k) print(*repeated);
      return;
    }
    case 'H':
    case 'f':
      // Some terminals (dvtm 0.15) read an omitted row before a column as the column.
      if (params.starts_with(';')) problems.push_back("row left out before a column: " + seq);
      cursor_row = std::clamp(arg(0, 1), 1, rows_);
      cursor_col = std::clamp(arg(1, 1), 1, columns_);
      break;
    case 'G':
    case '`':
      cursor_col = std::clamp(arg(0, 1), 1, columns_);
      break;
    case 'd':
      cursor_row = std::clamp(arg(0, 1), 1, rows_);
      break;
    case 'A':
      cursor_row = std::max(1, cursor_row - arg(0, 1));
      break;
    case 'B':
      cursor_row = std::min(rows_, cursor_row + arg(0, 1));
      break;
    case 'C':
      cursor_col = std::min(columns_, cursor_col + arg(0, 1));
      break;
    case 'D':
      cursor_col = std::max(1, cursor_col - arg(0, 1));
      break;
    case 'J': {
      ++erases;
      // An omitted mode is -1 here and means 0. No mode of J moves the cursor, unlike mode 2 in
      // BbsScreen.
      const int mode = std::max(numbers[0], 0);
      if (mode == 2 || mode == 3) {
        for (int r = 1; r <= rows_; ++r) erase_cells(r, 1, columns_);
      } else if (mode == 0) {
        erase_cells(cursor_row, cursor_col, columns_);
        for (int r = cursor_row + 1; r <= rows_; ++r) erase_cells(r, 1, columns_);
      } else {
        for (int r = 1; r < cursor_row; ++r) erase_cells(r, 1, columns_);
        erase_cells(cursor_row, 1, cursor_col);
      }
      break;
    }
    case 'K': {
      ++erases;
      const int mode = std::max(numbers[0], 0);
      if (mode == 0) erase_cells(cursor_row, cursor_col, columns_);
      if (mode == 1) erase_cells(cursor_row, 1, cursor_col);
      if (mode == 2) erase_cells(cursor_row, 1, columns_);
      break;
    }
    case 'X':
      ++erases;
      // The count includes the cursor's own cell, hence the - 1: CSI 5 X in column 78 of 80 erases
      // 78 to 80.
      erase_cells(cursor_row, cursor_col, std::min(columns_, cursor_col + arg(0, 1) - 1));
      break;
    case 'r':
      if (!tolerant || (arg(0, 1) != 1 || arg(1, rows_) != rows_)) {
        problems.push_back("unsupported " + seq);
        return;
      }
      cursor_row = 1;  // DECSTBM homes the cursor
      cursor_col = 1;
      break;
    case 't':
    case 'l':
    case 'h':
      if (!tolerant) {  // window operations, ANSI modes: nothing on the screen
        problems.push_back("unsupported " + seq);
        return;
      }
      break;
    default:
      problems.push_back("unsupported " + seq);
      return;
  }
  // After a glyph in column 80 of 80, CSI 80 G leaves the cursor where it was, yet the next glyph
  // now overwrites that column instead of wrapping.
  wrap_pending_ = false;
}

// Applies the parameters from left to right to the pen, which affects cells drawn or blanked
// later, not those already on the screen.
void AnsiScreen::sgr(const std::vector<int>& params) {
  for (std::size_t k = 0; k < params.size(); ++k) {
    // An omitted parameter counts as 0, so a bare CSI m resets the pen.
    const int p = std::max(params[k], 0);
    if (p == 0) {
      pen_ = TermCell{U' ', {}, {}, false, false};
    } else if (p == 1) {
      pen_.bold = true;
    } else if (p == 22) {
      pen_.bold = false;
    } else if (p == 5) {
      pen_.blink = true;
    } else if (p == 25) {
      pen_.blink = false;
    } else if (p >= 30 && p <= 37) {
      pen_.fg = {TermColor::Kind::indexed, p - 30};
    } else if (p >= 90 && p <= 97 && bright_sets_bold) {
      // SGR 91 is stored as index 1 with bold here, and as index 9 in the plain case below. Here a
      // later SGR 22 takes the brightness away again; there it does not.
      pen_.fg = {TermColor::Kind::indexed, p - 90};
      pen_.bold = true;
    } else if (p >= 90 && p <= 97) {
      pen_.fg = {TermColor::Kind::indexed, p - 90 + 8};
    } else if (p == 39) {
      pen_.fg = {};
    } else if (p >= 40 && p <= 47) {
      pen_.bg = {TermColor::Kind::indexed, p - 40};
    } else if (p >= 100 && p <= 107) {
      pen_.bg = {TermColor::Kind::indexed, p - 100 + 8};
    } else if (p == 49) {
      pen_.bg = {};
    } else if ((p == 38 || p == 48) && k + 1 < params.size()) {
      TermColor& target = p == 38 ? pen_.fg : pen_.bg;
      if (params[k + 1] == 2 && k + 4 < params.size()) {
        // 38;2;170;85;0 becomes 0xAA5500, which pc_colour() finds as PC colour 6.
        target = {TermColor::Kind::rgb,
                  (params[k + 2] << 16) | (params[k + 3] << 8) | params[k + 4]};
        // Skips the colour's own numbers, which would otherwise be read as SGR codes; the 5 of
        // 38;5;n would turn on blink.
        k += 4;
      } else if (params[k + 1] == 5 && k + 2 < params.size()) {
        target = {TermColor::Kind::indexed, params[k + 2]};
        k += 2;
      } else {
        // Where the colour ends is unknown, so the remaining parameters are dropped rather than
        // misread.
        problems.push_back("malformed extended colour in SGR");
        return;
      }
    } else {
      problems.push_back("unsupported SGR " + std::to_string(p));
    }
  }
}

// Packs blink into bit 7, the background into bits 4-6 and the foreground into bits 0-3. Bold
// yellow on blue is foreground 14 and background 1, so 0x1E.
std::optional<Attribute> pc_attribute(const TermCell& cell) {
  const auto fg = pc_colour(cell.fg, cell.bold);
  const auto bg = pc_colour(cell.bg, false);
  // The background has three bits, so a bright one cannot be expressed and gives nullopt.
  if (!fg || !bg || *bg > 7) return std::nullopt;
  return static_cast<Attribute>((cell.blink ? 0x80 : 0) | (*bg << 4) | *fg);
}

std::string differences(const AnsiScreen& terminal, const TextScreen& model) {
  std::string out;
  int reported = 0;
  const int rows = std::min(kRows, terminal.rows());
  const int columns = std::min(kColumns, terminal.columns());
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= columns; ++col) {
      const TermCell& shown = terminal.at(row, col);
      const Cell& want = model.at(row, col);
      const auto attr = pc_attribute(shown);
      // Code 0 is left out because it counts as a blank.
      const bool control = want.code != 0 && (want.code < 0x20 || want.code == 0x7F);
      const char32_t glyph = terminal.charset == Charset::cp437 && control
                                 ? kCp437ToUnicode[kCp437ControlStandIn]
                                 : kCp437ToUnicode[want.code];
      if (is_blank(want.code)) {
        // Blink on a blank shows as a bright background in some terminals.
        const auto bg = pc_colour(shown.bg, false);
        // A default background is nullopt here and so never equals the model's, even if a real
        // terminal would show it black.
        if ((shown.glyph == U' ' || shown.glyph == U'\u00A0') && bg == background_of(want.attr) &&
            !shown.blink)
          continue;
      } else if (shown.glyph == glyph && attr == want.attr) {
        continue;
      }
      // Counting goes on past the eighth difference so that the summary is right: 11 wrong cells
      // give eight lines and "3 more cells differ".
      if (++reported > 8) continue;
      out += "cell (" + std::to_string(row) + "," + std::to_string(col) + ") shows U+" +
             hex(static_cast<unsigned>(shown.glyph), 4) + " in " +
             (attr ? "0x" + hex(*attr, 2) : std::string("a non-PC colour")) +
             ", the model has code 0x" + hex(want.code, 2) + " in 0x" + hex(want.attr, 2) + "\n";
    }
  }
  if (reported > 8) out += std::to_string(reported - 8) + " more cells differ\n";

  const Cursor& cursor = model.cursor();
  // A model cursor beyond a smaller terminal cannot be shown in its place, so the terminal is then
  // expected to hide it, and its position is not compared.
  const bool fits = cursor.row <= terminal.rows() && cursor.col <= terminal.columns();
  if (model.cursor_visible() && fits) {
    if (!terminal.cursor_visible) out += "cursor hidden, the model shows it\n";
    if (terminal.cursor_row != cursor.row || terminal.cursor_col != cursor.col)
      out += "cursor at (" + std::to_string(terminal.cursor_row) + "," +
             std::to_string(terminal.cursor_col) + "), the model has (" +
             std::to_string(cursor.row) + "," + std::to_string(cursor.col) + ")\n";
  } else if (terminal.cursor_visible) {
    out += "cursor shown, the model hides it (or it is off the terminal)\n";
  }
  return out;
}

}  // namespace zik::testing
