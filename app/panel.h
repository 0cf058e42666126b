// The Panel inside the intro frame, and the blinking key prompt at its three places.
#pragma once

#include <array>

#include "console/console.h"

namespace zik {

// The text area inside the frame: exactly the cells that clear_panel overwrites.
struct Panel {
  struct Span {
    int row;
    int first;  // columns, inclusive
    int last;
  };
  static constexpr std::array<Span, 12> spans = {{
      {9, 46, 77}, {10, 46, 77}, {11, 46, 77}, {12, 46, 77}, {13, 46, 77}, {14, 46, 77},
      {15, 46, 77}, {16, 46, 77}, {17, 46, 77}, {18, 46, 75}, {19, 47, 73}, {20, 57, 65},
  }};

  static constexpr bool contains(int row, int col) {
    for (const Span& span : spans)
      if (span.row == row && col >= span.first && col <= span.last) return true;
    return false;
  }
};

enum class PromptPlacement { PanelFoot, ScreenFoot, ScreenMiddle };

// The 16-cell blinking figure ".∙°lick·a·key°∙." whose first cell is at (row, col).
struct ClickPrompt {
  static constexpr int kWidth = 16;
  int row;
  int col;
};

constexpr ClickPrompt prompt_at(PromptPlacement placement) {
  switch (placement) {
    case PromptPlacement::PanelFoot:
      return {22, 53};
    case PromptPlacement::ScreenFoot:
      return {22, 34};
    case PromptPlacement::ScreenMiddle:
      return {13, 29};
  }
  return {22, 53};
}

// Erases the Panel with invisible black-on-black text; leaves black on black.
void clear_panel(Console& console);
// Shows the ClickPrompt at `placement` and waits for one key. Leaves the cursor hidden and
// black on black (PanelFoot, figure erased) or dark grey on black (the figure stays).
void click_prompt(Console& console, PromptPlacement placement);

}  // namespace zik
