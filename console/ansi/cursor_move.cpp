// Weighing the cursor moves from one cell to another and writing the cheapest.
#include "console/ansi/cursor_move.h"

#include <cstddef>

#include "console/ansi/control_sequence.h"
#include "console/base/key_path.h"

namespace zik {

namespace {

// The moves are weighed by their sizes alone and only the cheapest is written out: a typed
// key's echo plans a move or two, and building every candidate's bytes would cost more
// than the rest of the echo.

// The ways to a column on the cursor's row.
enum class ColumnWay { stay, carriage_return, absolute, forward, backspaces, back };

struct ColumnMove {
  ColumnWay way;
  int size;
};

// From column `start` (0: not known) to `col`; on a tie the earlier way in this order wins:
// CR, CHA, CUF, BS or CUB.
ZIK_KEY_PATH ColumnMove to_column(int start, int col) {
  if (start == col) return {ColumnWay::stay, 0};
  if (col == 1) return {ColumnWay::carriage_return, 1};
  ColumnMove best{ColumnWay::absolute, csi_size(col)};
  if (start > 0 && col > start && csi_size(col - start) < best.size)
    best = {ColumnWay::forward, csi_size(col - start)};
  if (start > 0 && col < start) {
    const int back = start - col;
    const ColumnMove way = back <= 3 ? ColumnMove{ColumnWay::backspaces, back}
                                     : ColumnMove{ColumnWay::back, csi_size(back)};
    if (way.size < best.size) best = way;
  }
  return best;
}

ZIK_KEY_PATH void append_column(std::string& out, ColumnMove move, int start, int col) {
  switch (move.way) {
    case ColumnWay::stay:
      return;
    case ColumnWay::carriage_return:
      out += '\r';
      return;
    case ColumnWay::absolute:
      append_csi(out, col, 'G');  // CHA
      return;
    case ColumnWay::forward:
      append_csi(out, col - start, 'C');  // CUF
      return;
    case ColumnWay::backspaces:
      out.append(static_cast<std::size_t>(start - col), '\b');
      return;
    case ColumnWay::back:
      append_csi(out, start - col, 'D');  // CUB
      return;
  }
}

// The ways to another cell, in the order in which they are tried: on a tie the earlier wins.
enum class Way { position, along_row, line_feeds, return_and_feeds, down, up, line };

}  // namespace

ZIK_KEY_PATH int plan_move(const MoveOptions& options, CursorPlace from, int row, int col,
                           std::string* out) {
  const int from_row = from.row;
  const int from_col = from.col;
  if (row == from_row && col == from_col) return 0;

  // CUP; an omitted parameter is 1, but the row is written whenever a column follows:
  // dvtm 0.15 reads "CSI ; n H" as row n.
  Way way = Way::position;
  int best = 2 + (row != 1 || col != 1 ? decimal_size(row) : 0) +
             (col != 1 ? 1 + decimal_size(col) : 0) + 1;
  const auto consider = [&](Way candidate, int size) {
    if (size < best) {
      best = size;
      way = candidate;
    }
  };
  const ColumnMove along = to_column(from_col, col);
  const int down = row - from_row;
  if (from_row > 0 && row == from_row) consider(Way::along_row, along.size);
  if (from_row > 0 && row > from_row) {
    // LF never scrolls here: the target row is on the terminal. With output processing on,
    // LF may come out as CR LF, so it is sent only after CR.
    if (down <= 4) {
      if (options.bare_line_feed) consider(Way::line_feeds, down + along.size);
      consider(Way::return_and_feeds, 1 + down + to_column(1, col).size);
    }
    consider(Way::down, csi_size(down) + along.size);  // CUD
  }
  if (from_row > 0 && row < from_row) consider(Way::up, csi_size(from_row - row) + along.size);
  if (from_col > 0 && col == from_col && options.line_position)
    consider(Way::line, csi_size(row));  // VPA
  if (out == nullptr) return best;

  std::string& bytes = *out;
  switch (way) {
    case Way::position:
      bytes += kCsi;
      if (row != 1 || col != 1) append_number(bytes, row);
      if (col != 1) {
        bytes += ';';
        append_number(bytes, col);
      }
      bytes += 'H';
      break;
    case Way::along_row:
      append_column(bytes, along, from_col, col);
      break;
    case Way::line_feeds:
      bytes.append(static_cast<std::size_t>(down), '\n');
      append_column(bytes, along, from_col, col);
      break;
    case Way::return_and_feeds:
      bytes += '\r';
      bytes.append(static_cast<std::size_t>(down), '\n');
      append_column(bytes, to_column(1, col), 1, col);
      break;
    case Way::down:
      append_csi(bytes, down, 'B');
      append_column(bytes, along, from_col, col);
      break;
    case Way::up:
      append_csi(bytes, from_row - row, 'A');
      append_column(bytes, along, from_col, col);
      break;
    case Way::line:
      append_csi(bytes, row, 'd');
      break;
  }
  return best;
}

}  // namespace zik
