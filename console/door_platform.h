// A BBS door's terminal: the caller's telnet connection, inherited from the BBS as an open
// socket. The caller's end is a BBS terminal: 80 x 25, CP437, the PC palette.
#pragma once

#include <memory>

#include "console/platform.h"
#include "console/terminal_writer.h"

namespace zik {

// What a BBS terminal takes: the PC attribute byte, no pending wrap, erases in the current
// attribute, CSI 2J homing the cursor, and nothing beyond the classic ANSI-BBS sequences.
TerminalTraits door_terminal_traits();

// Pre: `socket_fd` is an open stream socket (check_door_socket). It carries both the
// keys and the screen; no terminal settings are touched, none exist on a socket.
std::unique_ptr<Platform> make_door_platform(int socket_fd);

}  // namespace zik
