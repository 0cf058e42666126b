/*
 * Compares two screen models in two stages: a byte comparison narrows a row to the span that
 * differs, then looks_same drops the cells in it that a person could not tell apart. The same
 * stages serve both listing the columns and counting the cells. Two further functions pick a
 * background for an erase and model its result.
 */
#include "console/screen_diff.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace zik {

static_assert(std::has_unique_object_representations_v<Cell>, "a row compares as bytes");
ColumnSpan differing_span(const TextScreen& a, const TextScreen& b, int row, int columns) {
  const Cell* x = &a.at(row, 1);
  const Cell* y = &b.at(row, 1);
  if (std::memcmp(x, y, static_cast<std::size_t>(columns) * sizeof(Cell)) == 0) return {};
  // Neither loop needs a bound, because memcmp has just found a difference within the columns.
  int first = 0;
  while (x[first] == y[first]) ++first;
  int last = columns - 1;
  while (x[last] == y[last]) --last;
  return {first + 1, last + 1};
}

ChangedColumns changed_columns(const TextScreen& screen, const TextScreen& shown, int row,
                               int columns, bool all) {
  ChangedColumns changed;
  if (all) {
    for (int col = 1; col <= columns; ++col) changed.set(col);
    return changed;
  }
  const ColumnSpan span = differing_span(screen, shown, row, columns);
  // An empty span is {0, 0}; the test for 0 keeps column 0 from being read.
  for (int col = span.first; col != 0 && col <= span.last; ++col)
    if (!looks_same(screen.at(row, col), shown.at(row, col))) changed.set(col);
  return changed;
}

int changed_cells(const TextScreen& screen, const TextScreen& shown, const RowSet& look, int rows,
                  int columns, int enough) {
  int changed = 0;
  // The limit is tested between rows only, so the result can exceed `enough` by more than one.
  for (int row = 1; row <= rows && changed <= enough; ++row) {
    if (!look[static_cast<std::size_t>(row)]) continue;
    const ColumnSpan span = differing_span(screen, shown, row, columns);
    for (int col = span.first; col != 0 && col <= span.last; ++col)
      if (!looks_same(screen.at(row, col), shown.at(row, col))) ++changed;
  }
  return changed;
}

int main_background(const TextScreen& screen) {
  std::array<int, 8> count{};
  for (int row = 1; row <= kRows; ++row)
    for (int col = 1; col <= kColumns; ++col)
      if (is_blank(screen.at(row, col).code))
        ++count[static_cast<std::size_t>(background_of(screen.at(row, col).attr))];
  // The lowest number wins a tie, and 0 is the answer when no cell is blank.
  return static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
}

TextScreen blank_in(int bg) {
  TextScreen screen;
  screen.set_current(static_cast<Attribute>(bg << 4 | 0x07));
  screen.clear();
  return screen;
}

}  // namespace zik
