// A BBS door's terminal: the caller's telnet connection, inherited from the BBS as an open
// socket. The caller's end is a BBS terminal: 80 x 25, CP437, the PC palette.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "console/platform.h"
#include "console/terminal_traits.h"

namespace zik {

// What a BBS terminal takes: the PC attribute byte, no pending wrap, erases in the current
// attribute, CSI 2J homing the cursor, and nothing beyond the classic ANSI-BBS sequences.
TerminalTraits door_terminal_traits();

// What frees the node from a caller: each limit ends the run as a hang-up does (the file
// as it stands, status 0), after one line on the screen's bottom rows saying why.
struct DoorLimits {
  std::optional<std::chrono::seconds> idle;       // no key for this long; nullopt: no limit
  std::optional<std::chrono::minutes> time_left;  // the caller's time on the BBS, from the start
};

// The idle limit when --idle does not give one.
inline constexpr std::chrono::seconds kDefaultIdle{300};

// Pre: `socket_fd` is an open stream socket (check_door_socket). It carries both the
// keys and the screen; no terminal settings are touched, none exist on a socket.
std::unique_ptr<Platform> make_door_platform(int socket_fd, DoorLimits limits = {});

// The door's side of `link`, the platform of the caller's connection: keys read as a
// network delivers them (InputOptions::network), and the limits. For tests over a double.
std::unique_ptr<Platform> door_over(std::unique_ptr<Platform> link, DoorLimits limits);

// Sends `text` (plain ASCII, lines ended by CR LF) to a caller the door cannot serve,
// before any screen; gives up after a second if the caller takes nothing.
void tell_caller(int socket_fd, std::string_view text);

}  // namespace zik
