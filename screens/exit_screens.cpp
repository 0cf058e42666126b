// Placeholder.
#include "screens/exit_screens.h"
namespace zik {
void draw_logo_screen(Console& console) { clear_screen(console); }
void draw_roster_screen(Console& console) { clear_screen(console); }
void draw_credits_screen(Console& console) { clear_screen(console); }
}  // namespace zik
