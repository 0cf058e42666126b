// What differs between the screen model and what the terminal shows, as a person sees it:
// the rows and cells a presentation must paint, and the background an erase should leave.
#pragma once

#include <array>
#include <cstddef>

#include "console/glyph_encoding.h"
#include "console/text_screen.h"

namespace zik {

// Whether a person sees the same cell: blanks by background alone, other cells exactly.
constexpr bool looks_same(const Cell& a, const Cell& b) {
  if (is_blank(a.code) && is_blank(b.code)) return background_of(a.attr) == background_of(b.attr);
  return a == b;
}

// The columns of one row whose cells must be painted.
class ChangedColumns {
 public:
  // Pre: 1 <= col <= kColumns.
  bool operator[](int col) const { return changed_[static_cast<std::size_t>(col)]; }
  void set(int col) {
    changed_[static_cast<std::size_t>(col)] = true;
    any_ = true;
  }
  bool any() const { return any_; }
  // The last changed column in first..last, or 0 when none is.
  int last_in(int first, int last) const {
    for (int col = last; col >= first; --col)
      if ((*this)[col]) return col;
    return 0;
  }
  // The first changed column in first..last, or 0 when none is.
  int first_in(int first, int last) const {
    for (int col = first; col <= last; ++col)
      if ((*this)[col]) return col;
    return 0;
  }

 private:
  std::array<bool, kColumns + 1> changed_{};  // by column, 1-80
  bool any_ = false;
};

// The rows, 1-25, that a presentation looks at; the others are known to be unchanged.
using RowSet = std::array<bool, kRows + 1>;

// The columns of `row`, from the first to the last within 1..columns, whose cells differ
// in their bytes between the two screens; {0, 0} when none do. Only those need a look at
// how they show: a typed key changes one cell of one row.
struct ColumnSpan {
  int first = 0;
  int last = 0;
};
ColumnSpan differing_span(const TextScreen& a, const TextScreen& b, int row, int columns);

// The cells of `row` in columns 1..columns that `screen` shows differently from `shown`,
// the screen on the terminal now; every one of them when `all`.
ChangedColumns changed_columns(const TextScreen& screen, const TextScreen& shown, int row,
                               int columns, bool all);

// How many cells of the rows in `look` among 1..rows, columns 1..columns, look different
// in `screen` from `shown`, counted row by row until more than `enough` are found.
int changed_cells(const TextScreen& screen, const TextScreen& shown, const RowSet& look, int rows,
                  int columns, int enough);

// The background that most blank cells have: the one a full erase should leave.
int main_background(const TextScreen& screen);

// What the terminal holds after an erase in background `bg`, as a model.
TextScreen blank_in(int bg);

}  // namespace zik
