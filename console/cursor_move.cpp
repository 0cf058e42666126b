#include "console/cursor_move.h"

#include <cstddef>
#include <utility>

namespace zik {

int plan_move(const MoveOptions& options, CursorPlace from, int row, int col, std::string* out) {
  const int from_row = from.row;
  const int from_col = from.col;
  if (row == from_row && col == from_col) return 0;
  const auto csi = [](int n, char final_byte, bool omit_one) {
    std::string s = "\x1B[";
    if (!(omit_one && n == 1)) s += std::to_string(n);
    s += final_byte;
    return s;
  };
  // The bytes that bring the cursor from column `start` (0: not known) to `col` on its row.
  const auto to_column = [&](int start) {
    if (start == col) return std::string();
    if (col == 1) return std::string("\r");
    std::string best = csi(col, 'G', true);  // CHA
    if (start > 0 && col > start) {
      std::string forward = csi(col - start, 'C', true);  // CUF
      if (forward.size() < best.size()) best = forward;
    }
    if (start > 0 && col < start) {
      std::string back = start - col <= 3
                             ? std::string(static_cast<std::size_t>(start - col), '\b')
                             : csi(start - col, 'D', true);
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
      if (options.bare_line_feed) consider(feeds + to_column(from_col));
      consider("\r" + feeds + to_column(1));
    }
    consider(csi(down, 'B', true) + to_column(from_col));  // CUD
  }
  if (from_row > 0 && row < from_row)
    consider(csi(from_row - row, 'A', true) + to_column(from_col));  // CUU
  if (from_col > 0 && col == from_col && options.line_position)
    consider(csi(row, 'd', true));  // VPA
  if (out != nullptr) *out += best;
  return static_cast<int>(best.size());
}

}  // namespace zik
