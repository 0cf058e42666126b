// Finding the rows and cells that differ between two screens, as a person sees them.
#include "console/ansi/screen_diff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "console/base/key_path.h"

namespace zik {

// Rows are narrowed in two steps: differing_span bounds the columns whose bytes differ, then
// changed_columns and changed_cells apply looks_same only inside those bounds. Comparing bytes
// needs a Cell without padding, which could differ between equal cells.
static_assert(std::has_unique_object_representations_v<Cell>, "a row compares as bytes");

namespace {
using Word = std::uint64_t;
// Copied with memcpy because the scan from the right may read at an offset not aligned for a Word.
Word word_at(const unsigned char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
}  // namespace

// A word of cells at a time from each end: a typed key's row is one cell apart.
ZIK_KEY_PATH ColumnSpan differing_span(const TextScreen& a, const TextScreen& b, int row,
                                       int columns) {
  const auto* x = reinterpret_cast<const unsigned char*>(&a.at(row, 1));
  const auto* y = reinterpret_cast<const unsigned char*>(&b.at(row, 1));
  const std::size_t size = static_cast<std::size_t>(columns) * sizeof(Cell);
  std::size_t begin = 0;
  while (begin + sizeof(Word) <= size && word_at(x + begin) == word_at(y + begin))
    begin += sizeof(Word);
  while (begin < size && x[begin] == y[begin]) ++begin;
  if (begin == size) return {};
  std::size_t end = size;  // the byte at `begin` differs, so `end` stays past it
  while (end >= begin + sizeof(Word) &&
         word_at(x + end - sizeof(Word)) == word_at(y + end - sizeof(Word)))
    end -= sizeof(Word);
  while (x[end - 1] == y[end - 1]) --end;
  // `end` is one past the last differing byte. If a Cell took 4 bytes, begin 9 and end 14 would
  // give columns 3 to 4.
  return {static_cast<int>(begin / sizeof(Cell)) + 1,
          static_cast<int>((end - 1) / sizeof(Cell)) + 1};
}

ZIK_KEY_PATH ChangedColumns changed_columns(const TextScreen& screen, const TextScreen& shown,
                                            int row, ColumnSpan span, bool all) {
  ChangedColumns changed;
  // An empty span is {0, 0}, which would otherwise enter the loop at column 0; `all` does not
  // widen the span.
  for (int col = span.first; col != 0 && col <= span.last; ++col)
    if (all || !looks_same(screen.at(row, col), shown.at(row, col))) changed.set(col);
  return changed;
}

ZIK_KEY_PATH int changed_cells(const TextScreen& screen, const TextScreen& shown,
                               const RowSpans& spans, int rows, int enough) {
  int changed = 0;
  // The limit is tested only between rows: with `enough` 10 and two rows of 8 changes, the result
  // is 16.
  for (int row = 1; row <= rows && changed <= enough; ++row) {
    const ColumnSpan span = spans[static_cast<std::size_t>(row)];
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
  // On a tie the lowest background number wins, and a screen without blanks gives 0.
  return static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
}

TextScreen blank_in(int bg) {
  TextScreen screen;
  // Background 1 gives 0x17; looks_same ignores the foreground of blanks.
  screen.set_current(static_cast<Attribute>(bg << 4 | 0x07));
  screen.clear();
  return screen;
}

}  // namespace zik
