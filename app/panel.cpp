// Placeholder.
#include "app/panel.h"
namespace zik {
void clear_panel(Console&) {}
void click_prompt(Console& console, PromptPlacement) { wait_key(console); }
}  // namespace zik
