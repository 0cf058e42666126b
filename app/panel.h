// The Panel inside the intro frame, and the blinking key prompt at its three places.
#pragma once

#include "console/console.h"

namespace zik {

enum class PromptPlacement { PanelFoot, ScreenFoot, ScreenMiddle };

// Erases the Panel with invisible black-on-black text; leaves black on black.
void clear_panel(Console& console);
// Shows the ClickPrompt at `placement` and waits for one key.
void click_prompt(Console& console, PromptPlacement placement);

}  // namespace zik
