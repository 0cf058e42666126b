// Placeholder.
#include "screens/intro_screen.h"
namespace zik {
void draw_intro_art(Console& console) {
  clear_screen(console);
  init_text_mode(console);
}
void draw_intro_message(Console& console) { init_text_mode(console); }
}  // namespace zik
