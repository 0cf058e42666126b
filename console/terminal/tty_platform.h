// The user's real terminal: raw mode, presentation of the screen model, input and signals.
#pragma once

#include <memory>
#include <optional>

#include "console/ansi/terminal_writer.h"
#include "console/platform/link_codec.h"
#include "console/platform/platform.h"

namespace zik {

// Uses standard input for keys and standard output for the display. Either may be a
// pipe or a file: the terminal settings are touched only when input is a terminal.
// The colours start from the environment ($COLORTERM, $TERM) and follow the terminal's
// own answer to what it is. One platform at a time may be started: the signal handlers
// are process-wide.
std::unique_ptr<Platform> make_terminal_platform();
// The same over other descriptors (a pseudo-terminal in tests).
std::unique_ptr<Platform> make_terminal_platform(int input_fd, int output_fd);

// Where the screen and the keys go when it is not the process's own terminal, e.g. a
// connection handed over by a BBS. A descriptor that is not a terminal gets no termios
// and no job control; a socket whose peer goes away ends the run as a hang-up does.
struct TerminalLink {
  int input_fd = 0;
  int output_fd = 1;
  std::optional<TerminalTraits> traits;    // nullopt: from $TERM, $COLORTERM and the like
  std::optional<TerminalSize> fixed_size;  // set: the size is not asked (a socket has none)
  std::unique_ptr<LinkCodec> codec;        // null: bytes pass unchanged
};
std::unique_ptr<Platform> make_terminal_platform(TerminalLink link);

}  // namespace zik
