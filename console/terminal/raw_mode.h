// The terminal's modes while the keys are ours, and what the device says of itself: the
// raw termios settings, setting them, the window's size, whether two descriptors are the
// same terminal.
#pragma once

#include <termios.h>

#include "console/ansi/terminal_traits.h"

namespace zik {

// `t` made raw: keys byte by byte, unechoed and untranslated, none sending a signal, and
// output without the LF to CR LF translation.
termios raw_settings(termios t);

// tcsetattr, taken up again when a signal interrupts it. False when it fails.
bool set_settings(int fd, int when, const termios& t);

// The window's size; the screen's size where the device has none.
TerminalSize query_size(int fd);

// Whether both descriptors are the same terminal device, so that its settings hold for both.
bool same_terminal(int a, int b);

}  // namespace zik
