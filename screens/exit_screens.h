// The three closing screens: the large logo, the roster and the credits.
#pragma once

#include <string>
#include <vector>

#include "console/run/operations.h"

namespace zik {

void draw_logo_screen(Console& console);
void draw_roster_screen(Console& console);
void draw_credits_screen(Console& console);

// What each screen says, for a reader who cannot see it: lines of plain text (CP437), the
// roster and the credits as words, the logo as one line that says what it is.
std::vector<std::string> logo_screen_words();
std::vector<std::string> roster_screen_words();
std::vector<std::string> credits_screen_words();

}  // namespace zik
