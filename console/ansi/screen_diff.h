// What differs between the screen model and what the terminal shows, as a person sees it:
// the rows and cells a presentation must paint, and the background an erase should leave.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

#include "console/ansi/glyph_encoding.h"
#include "console/screen/text_screen.h"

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
  // Pre: columns are set from left to right.
  void set(int col) {
    changed_[static_cast<std::size_t>(col)] = true;
    if (first_ == 0) first_ = col;
    last_ = col;
  }
  bool any() const { return first_ != 0; }
  // The first and the last changed column; 0 when none is.
  int first() const { return first_; }
  int last() const { return last_; }
  // The last changed column in first..last, or 0 when none is.
  int last_in(int first, int last) const {
    for (int col = std::min(last, last_); col >= std::max(first, first_); --col)
      if ((*this)[col]) return col;
    return 0;
  }
  // The first changed column in first..last, or 0 when none is.
  int first_in(int first, int last) const {
    for (int col = std::max(first, first_); col <= std::min(last, last_); ++col)
      if ((*this)[col]) return col;
    return 0;
  }

 private:
  std::array<bool, kColumns + 1> changed_{};  // by column, 1-80
  int first_ = 0;
  int last_ = 0;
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

// By row, 1-25: the differing span of each row a presentation looks at.
using RowSpans = std::array<ColumnSpan, kRows + 1>;

// The cells of `row` within `span` that `screen` shows differently from `shown`, the
// screen on the terminal now (all of them when `all`).
ChangedColumns changed_columns(const TextScreen& screen, const TextScreen& shown, int row,
                               ColumnSpan span, bool all);

// How many cells within `spans` of the rows 1..rows look different in `screen` from
// `shown`, counted row by row until more than `enough` are found.
int changed_cells(const TextScreen& screen, const TextScreen& shown, const RowSpans& spans,
                  int rows, int enough);

// The background that most blank cells have: the one a full erase should leave.
int main_background(const TextScreen& screen);

// What the terminal holds after an erase in background `bg`, as a model.
TextScreen blank_in(int bg);

}  // namespace zik
