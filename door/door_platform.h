// A BBS door's terminal: the caller's telnet connection, inherited from the BBS as an open
// socket. The caller's end is a BBS terminal: 80 x 25, CP437, the PC palette.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "console/ansi/terminal_traits.h"
#include "console/platform/platform.h"

namespace zik {

// What a BBS terminal takes: the PC attribute byte, no pending wrap, erases in the current
// attribute, and nothing beyond the classic ANSI-BBS sequences. The cursor is placed after
// every clear: BBS terminals home it on CSI 2J, but a caller on a VT-style terminal
// (xterm, PuTTY, telnet in a terminal window) keeps it where it was.
TerminalTraits door_terminal_traits();

// What frees the node from a caller: each limit ends the run as a hang-up does (the file
// as it stands, status 0), after one line on the screen's bottom rows saying why.
struct DoorLimits {
  std::optional<std::chrono::seconds> idle;       // no key for this long; nullopt: no limit
  std::optional<std::chrono::minutes> time_left;  // the caller's time on the BBS, from the start
};

// The idle limit when --idle does not give one.
inline constexpr std::chrono::seconds kDefaultIdle{300};

// The most of the caller's time left (line 9 of the drop file) that counts, as for --idle:
// a year. More is no limit a caller could reach, and would overflow the clock's arithmetic.
inline constexpr std::chrono::minutes kMostTimeLeft{366 * 24 * 60};

// What the BBS hands the door: the caller's own telnet connection, or one end of a relay
// that carries plain bytes, the BBS having done the telnet work with the caller.
enum class SocketKind { telnet, raw };

// How long the door's last words (why it ends, when that is not the caller's own doing)
// stay on the caller's screen when no key is pressed.
inline constexpr std::chrono::seconds kLastWordsHold{5};

// Why a door run ended, where the platform knows it better than the run's status.
struct DoorOutcome {
  std::string limit;  // "time-up" or "idle" when a limit ended the run; empty otherwise
};

// Pre: `socket_fd` is an open stream socket (check_door_socket). It carries both the
// keys and the screen; no terminal settings are touched, none exist on a socket.
// `outcome`, when given, is filled in as the run ends.
std::unique_ptr<Platform> make_door_platform(int socket_fd, DoorLimits limits = {},
                                             SocketKind kind = SocketKind::telnet,
                                             DoorOutcome* outcome = nullptr);

// The door's side of `link`, the platform of the caller's connection: keys read as a
// network delivers them (InputOptions::network), and the limits. `hold` keeps the last
// words on the caller's screen (hold_last_words); none: they are not held. For tests over
// a double.
std::unique_ptr<Platform> door_over(std::unique_ptr<Platform> link, DoorLimits limits,
                                    std::function<void()> hold = {},
                                    DoorOutcome* outcome = nullptr);

// Sends `text` (plain ASCII, lines ended by CR LF) to a caller the door cannot serve,
// before any screen; gives up after a second if the caller takes nothing.
void tell_caller(int socket_fd, std::string_view text, SocketKind kind = SocketKind::telnet);

// Waits until the caller presses a key (telnet commands are no key), hangs up, or `bound`
// has passed: what is on the caller's screen stays that long before the BBS redraws its own.
void hold_last_words(int socket_fd, SocketKind kind,
                     std::chrono::milliseconds bound = kLastWordsHold);

}  // namespace zik
