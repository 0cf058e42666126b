// The three closing screens: the large logo, the roster and the credits.
#pragma once

#include "console/operations.h"

namespace zik {

void draw_logo_screen(Console& console);
void draw_roster_screen(Console& console);
void draw_credits_screen(Console& console);

}  // namespace zik
