// The user's real terminal: raw mode, presentation of the screen model, input and signals.
#pragma once

#include <memory>

#include "console/platform.h"

namespace zik {

// Uses standard input for keys and standard output for the display. Either may be a
// pipe or a file: the terminal settings are touched only when input is a terminal.
// The colours follow $COLORTERM and $TERM. One platform at a time may be started:
// the signal handlers are process-wide.
std::unique_ptr<Platform> make_terminal_platform();
// The same over other descriptors (a pseudo-terminal in tests).
std::unique_ptr<Platform> make_terminal_platform(int input_fd, int output_fd);

}  // namespace zik
