// The main menu: Artist, Courier and Distro, chosen with Up, Down and Enter.
#pragma once

#include "app/application_kind.h"
#include "console/run/operations.h"

namespace zik {

void draw_menu_panel(Console& console);
void draw_menu_item(Console& console, ApplicationKind kind, bool highlighted);
// Precondition: the menu is drawn with Artist highlighted.
ApplicationKind run_menu(Console& console);

}  // namespace zik
