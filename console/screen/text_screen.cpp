// The text screen model's writes: cells, the cursor, wrapping and scrolling.
#include "console/screen/text_screen.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "console/base/key_path.h"

namespace zik {

namespace {

// Every screen, and every copy, gets an identity of its own, so that the marks of two
// different screens never compare equal.
std::uint64_t new_identity() {
  static std::atomic<std::uint64_t> last{0};
  // The first identity is 1, so a default RowMark, whose screen is 0, matches no screen's mark.
  // Relaxed order is enough: the numbers need only be different, and they order no other data.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

TextScreen::TextScreen() : identity_(new_identity()) {
  cells_.fill(Cell{});
}

// The row counters are left out and start at zero; the new identity already keeps the copy's marks
// apart from those of `other`.
TextScreen::TextScreen(const TextScreen& other)
    : cells_(other.cells_),
      identity_(new_identity()),
      current_(other.current_),
      cursor_(other.cursor_),
      cursor_visible_(other.cursor_visible_) {}

TextScreen& TextScreen::operator=(const TextScreen& other) {
  if (this == &other) return *this;
  cells_ = other.cells_;
  // Every row may have changed, and a new identity outdates all earlier marks at once, so the row
  // counters can stay as they are.
  identity_ = new_identity();
  current_ = other.current_;
  cursor_ = other.cursor_;
  cursor_visible_ = other.cursor_visible_;
  return *this;
}

// Unlike assignment, this keeps the identity, so the marks of the rows not copied stay good.
ZIK_KEY_PATH void TextScreen::copy_rows(const TextScreen& from,
                                        const std::array<bool, kRows + 1>& rows) {
  for (int row = 1; row <= kRows; ++row) {
    if (!rows[static_cast<std::size_t>(row)]) continue;
    const std::size_t first = index(row, 1);
    std::copy_n(from.cells_.begin() + static_cast<std::ptrdiff_t>(first), kColumns,
                cells_.begin() + static_cast<std::ptrdiff_t>(first));
    // The cells were written without at(), which would have counted the change.
    ++row_changes_[static_cast<std::size_t>(row - 1)];
  }
  current_ = from.current_;
  cursor_ = from.cursor_;
  cursor_visible_ = from.cursor_visible_;
}

void TextScreen::changed_all_rows() {
  for (std::uint64_t& changes : row_changes_) ++changes;
}

bool TextScreen::set_color(std::optional<int> fg, std::optional<int> bg) {
  if (fg) {
    if (*fg < 0 || *fg > 31) return false;
    // Keeps the background and drops the old blink bit. From 0x17, a foreground of 20 gives 0x10 |
    // 0x04 = 0x14, and the blink bit makes it 0x94.
    Attribute a = static_cast<Attribute>((current_ & 0x70) | (*fg & 0x0F));
    if (*fg >= 16) a = static_cast<Attribute>(a | 0x80);
    current_ = a;
  }
  if (bg) {
    if (*bg < 0 || *bg > 15) return false;
    // Backgrounds 8-15 fold onto 0-7, so 9 gives the same as 1; the mask 0x8F keeps blink and
    // foreground.
    current_ = static_cast<Attribute>((current_ & 0x8F) | ((*bg & 7) << 4));
  }
  return true;
}

bool TextScreen::locate(int row, int col) {
  if (row < 1 || row > kRows || col < 1 || col > kColumns) return false;
  // Also drops a pending wrap, so that the next write does not scroll.
  cursor_ = Cursor{row, col, false};
  return true;
}

void TextScreen::clear() {
  cells_.fill(Cell{0x20, current_});
  // fill() goes round at(), so the rows must be counted as changed here.
  changed_all_rows();
  cursor_ = Cursor{};
}

// Moves the cells only; the callers place the cursor. The new bottom row takes the current
// attribute, not that of the row above.
void TextScreen::scroll() {
  for (int row = 1; row < kRows; ++row)
    for (int col = 1; col <= kColumns; ++col) at(row, col) = at(row + 1, col);
  for (int col = 1; col <= kColumns; ++col) at(kRows, col) = Cell{0x20, current_};
}

ZIK_KEY_PATH void TextScreen::take_pending_wrap() {
  if (!cursor_.wrap_pending) return;
  scroll();
  cursor_ = Cursor{kRows, 1, false};
}

ZIK_KEY_PATH void TextScreen::put_chars(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    take_pending_wrap();
    at(cursor_.row, cursor_.col) = Cell{static_cast<std::uint8_t>(text[i]), current_};
    if (++cursor_.col <= kColumns) continue;
    cursor_.col = 1;
    if (cursor_.row < kRows) {
      ++cursor_.row;
    } else if (i + 1 < text.size()) {
      scroll();
    } else {
      cursor_.wrap_pending = true;
    }
  }
}

bool TextScreen::moves_to_next_row(std::size_t length) const {
  // From column 78 a length of 3 ends at 80 and stays, while 4 would end at 81 and moves. Text
  // longer than a row fits on none, so it starts where the cursor is.
  return !cursor_.wrap_pending && length <= kColumns &&
         cursor_.col + static_cast<int>(length) - 1 > kColumns;
}

void TextScreen::new_line() {
  // With a wrap pending this scrolls once, and the bottom-row case below scrolls again, which
  // leaves an empty row after the filled one.
  take_pending_wrap();
  cursor_.col = 1;
  if (cursor_.row < kRows) {
    ++cursor_.row;
  } else {
    scroll();
  }
}

ZIK_KEY_PATH void TextScreen::step_back() {
  // While a wrap is pending the cursor reads (25, 1), but the last character written is at (25,
  // 80). At (1, 1) without one, nothing moves.
  if (cursor_.wrap_pending) {
    cursor_ = Cursor{kRows, kColumns, false};
  } else if (cursor_.col > 1) {
    --cursor_.col;
  } else if (cursor_.row > 1) {
    cursor_ = Cursor{cursor_.row - 1, kColumns, false};
  }
}

}  // namespace zik
