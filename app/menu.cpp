// Placeholder.
#include "app/menu.h"
namespace zik {
void draw_menu_panel(Console&) {}
void draw_menu_item(Console&, ApplicationKind, bool) {}
ApplicationKind run_menu(Console&) { return ApplicationKind::Artist; }
}  // namespace zik
