#include "console/screen_diff.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace zik {

static_assert(std::has_unique_object_representations_v<Cell>, "a row compares as bytes");
bool same_row(const TextScreen& a, const TextScreen& b, int row) {
  return std::memcmp(&a.at(row, 1), &b.at(row, 1), kColumns * sizeof(Cell)) == 0;
}

ChangedColumns changed_columns(const TextScreen& screen, const TextScreen& shown, int row,
                               int columns, bool all) {
  ChangedColumns changed;
  for (int col = 1; col <= columns; ++col)
    if (all || !looks_same(screen.at(row, col), shown.at(row, col))) changed.set(col);
  return changed;
}

int changed_cells(const TextScreen& screen, const TextScreen& shown, int rows, int columns,
                  int enough) {
  int changed = 0;
  for (int row = 1; row <= rows && changed <= enough; ++row) {
    if (same_row(screen, shown, row)) continue;
    for (int col = 1; col <= columns; ++col)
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
  return static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
}

TextScreen blank_in(int bg) {
  TextScreen screen;
  screen.set_current(static_cast<Attribute>(bg << 4 | 0x07));
  screen.clear();
  return screen;
}

}  // namespace zik
