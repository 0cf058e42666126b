// The 80 x 25 text screen as a pure in-memory model: cells, the current
// attribute and the cursor with its wrap-pending flag. No I/O happens here;
// the terminal layer presents this model on the user's terminal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zik {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

// Bit 7 blink, bits 6-4 background 0-7, bits 3-0 foreground 0-15.
using Attribute = std::uint8_t;

inline constexpr Attribute kLightGreyOnBlack = 0x07;

constexpr int foreground_of(Attribute a) {
  return a & 0x0F;
}
constexpr int background_of(Attribute a) {
  return (a >> 4) & 0x07;
}
constexpr bool blinks(Attribute a) {
  return (a & 0x80) != 0;
}

struct Cell {
  std::uint8_t code = 0x20;  // CP437
  Attribute attr = kLightGreyOnBlack;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Cursor {
  int row = 1;  // 1-25
  int col = 1;  // 1-80
  // The last write filled (25, 80); the scroll it calls for happens at the next write.
  bool wrap_pending = false;
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

// What a row was as of some moment: equal marks mean equal rows, so that a presentation
// looks only at the rows changed since the last (unequal marks tell nothing).
struct RowMark {
  std::uint64_t screen = 0;   // which screen; a copy is another screen
  std::uint64_t changes = 0;  // how many times the row may have changed on it
  friend bool operator==(const RowMark&, const RowMark&) = default;
};

class TextScreen {
 public:
  TextScreen();
  TextScreen(const TextScreen& other);
  TextScreen& operator=(const TextScreen& other);

  // A cell that may be written: its row counts as changed.
  Cell& at(int row, int col) {
    ++row_changes_[static_cast<std::size_t>(row - 1)];
    return cells_[index(row, col)];
  }
  const Cell& at(int row, int col) const { return cells_[index(row, col)]; }
  // Becomes a copy of `from` whose rows outside `rows` (by row, 1-25) are known to hold
  // what this screen's rows hold already: only the others are copied.
  void copy_rows(const TextScreen& from, const std::array<bool, kRows + 1>& rows);
  RowMark mark(int row) const {
    return {identity_, row_changes_[static_cast<std::size_t>(row - 1)]};
  }

  Attribute current() const { return current_; }  // CurrentAttribute
  const Cursor& cursor() const { return cursor_; }
  bool cursor_visible() const { return cursor_visible_; }

  // Applies fg (0-31) and then bg (0-15); returns false at the first value out of range,
  // leaving whatever was applied before it.
  bool set_color(std::optional<int> fg, std::optional<int> bg);
  // Returns false (and leaves the cursor) for a position off the screen.
  bool locate(int row, int col);
  void set_cursor_visible(bool visible) { cursor_visible_ = visible; }
  void set_current(Attribute a) { current_ = a; }

  void clear();  // every cell blank in the current attribute, cursor home
  void put_chars(std::string_view text);
  // True when put_text must start the text on the next row because it would run past column 80.
  bool moves_to_next_row(std::size_t length) const;
  void new_line();
  // Moves the cursor back one cell for erasing a typed byte (wrap-pending, column 1 cases
  // included).
  void step_back();

 private:
  static std::size_t index(int row, int col) {
    return static_cast<std::size_t>(row - 1) * kColumns + static_cast<std::size_t>(col - 1);
  }
  void scroll();
  void take_pending_wrap();

  void changed_all_rows();

  std::array<Cell, std::size_t{kRows} * kColumns> cells_;
  std::uint64_t identity_;
  std::array<std::uint64_t, kRows> row_changes_{};
  Attribute current_ = kLightGreyOnBlack;
  Cursor cursor_;
  bool cursor_visible_ = false;
};

}  // namespace zik
