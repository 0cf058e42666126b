// The user's real terminal: raw mode, presentation of the screen model, input and signals.
#pragma once

#include <memory>

#include "console/platform.h"

namespace zik {

// Uses standard input for keys and standard output for the display.
std::unique_ptr<Platform> make_terminal_platform();

}  // namespace zik
