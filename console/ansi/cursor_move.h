// Where the terminal's cursor goes: the cheapest bytes from one cell to another, and
// where writing a glyph leaves it. Rows and columns count from 1; 0 is not known.
#pragma once

#include <string>

namespace zik {

// What the terminal lets a move use beyond CUP, CHA, CUF, CUB, CUU, CUD, CR and BS.
struct MoveOptions {
  bool line_position = true;    // VPA (CSI n d)
  bool bare_line_feed = false;  // LF moves straight down and keeps the column
};

struct CursorPlace {
  int row = 0;
  int col = 0;
};

// The cheapest bytes from `from` to (row, col), appended to *out unless it is null;
// returns how many there are.
int plan_move(const MoveOptions& options, CursorPlace from, int row, int col, std::string* out);

// Where the cursor is after a glyph is written at column `col` of a terminal `columns`
// wide, with the cursor on row `row`. With auto-wrap off the cursor stays in the last
// column after writing it, but a terminal may keep a pending-wrap state there: the column
// is then taken as unknown. A terminal without that state may have moved on to the next
// row (one that ignores ?7l): the next move is then absolute.
constexpr CursorPlace after_glyph(int row, int col, int columns, bool pending_wrap) {
  if (col < columns) return {row, col + 1};
  return {pending_wrap ? row : 0, 0};
}

}  // namespace zik
