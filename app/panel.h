// The Panel inside the intro frame, and the blinking key prompt at its three places.
#pragma once

#include "console/run/operations.h"

namespace zik {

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

// Erases the Panel, the text area inside the intro frame (exactly the cells it
// overwrites), with invisible black-on-black text; leaves black on black.
void clear_panel(Console& console);
// Shows the ClickPrompt at `placement` and waits for one key. Leaves the cursor hidden and
// black on black (PanelFoot, figure erased) or dark grey on black (the figure stays).
void click_prompt(Console& console, PromptPlacement placement);

}  // namespace zik
