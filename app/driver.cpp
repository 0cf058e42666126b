// The run from the intro to the exit screens, and the end it comes to.
#include "app/driver.h"

#include "app/applications.h"
#include "app/menu.h"
#include "app/panel.h"
#include "console/run/program_end.h"
#include "screens/exit_screens.h"
#include "screens/intro_screen.h"

namespace zik {

void run_program(Console& console) {
  start_console(console);
  draw_intro_art(console);
  draw_intro_message(console);
  click_prompt(console, PromptPlacement::PanelFoot);
  clear_panel(console);
  draw_menu_panel(console);
  // kMenuPanel draws all three items unhighlighted and run_menu starts on Artist without drawing
  // it, so the first highlight has to be put there beforehand.
  draw_menu_item(console, ApplicationKind::Artist, true);
  // No default: each enumerator has its case, and all three come out at the same exit sequence.
  switch (run_menu(console)) {
    case ApplicationKind::Artist:
      run_artist_application(console);
      break;
    case ApplicationKind::Courier:
      run_courier_application(console);
      break;
    case ApplicationKind::Distro:
      run_distro_application(console);
      break;
  }
  run_exit_sequence(console);
}

void run_exit_sequence(Console& console) {
  draw_logo_screen(console);
  click_prompt(console, PromptPlacement::ScreenFoot);
  draw_roster_screen(console);
  click_prompt(console, PromptPlacement::ScreenFoot);
  draw_credits_screen(console);
  click_prompt(console, PromptPlacement::ScreenMiddle);
  set_color(console, 0, 0);
  // Throws ProgramEnd, so control never falls off the end of this [[noreturn]] function.
  end_program(console);
}

}  // namespace zik
