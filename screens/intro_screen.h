// The first screen: the block-shaded logo, the frame around the Panel and the message.
#pragma once

#include "console/run/operations.h"

namespace zik {

void draw_intro_art(Console& console);
void draw_intro_message(Console& console);

}  // namespace zik
