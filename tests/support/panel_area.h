// The Panel as the tests know it, written down apart from the program's own table:
// each row's first column and the invisible text clear_panel leaves there.
#pragma once

#include <string_view>

namespace zik::testing {

struct PanelRow {
  int row;
  int first;
  std::string_view text;
  constexpr int last() const { return first + static_cast<int>(text.size()) - 1; }
};

inline constexpr PanelRow kClearedPanel[] = {
    {9, 46, "12345678901234567890123456789012"},  {10, 46, "12345678901234567890123456789012"},
    {11, 46, "12345678901234567890123456789012"}, {12, 46, "12345678901234567890123456789012"},
    {13, 46, "12345678901234567890123456789012"}, {14, 46, "12345678901234567890123456789012"},
    {15, 46, "12345678901234567890123456789012"}, {16, 46, "12345678901234567890123456789012"},
    {17, 46, "12345678901234567890123456789012"}, {18, 46, "123456789012345678901234567890"},
    {19, 47, "111111111111111111111111111"},      {20, 57, "<<< >>>  "},
};

constexpr bool in_panel(int row, int col) {
  for (const PanelRow& p : kClearedPanel)
    if (p.row == row && col >= p.first && col <= p.last()) return true;
  return false;
}

}  // namespace zik::testing
