#include "console/door_platform.h"

#include "console/telnet.h"
#include "console/tty_platform.h"

namespace zik {

TerminalTraits door_terminal_traits() {
  // The BBS's own TERM and COLORTERM say nothing of the caller's terminal. Every BBS
  // terminal keeps the PC's attribute byte and erases with it, as ANSI.SYS did.
  return TerminalTraits{.color = ColorMode::pc_attribute,
                        .erases_in_background = true,
                        .repeat = RepeatKind::none,
                        .charset = Charset::cp437,
                        .pending_wrap = false,
                        .synchronized_output = false,
                        .clear_homes = true,
                        .line_position = false,
                        .erase_characters = false};
}

std::unique_ptr<Platform> make_door_platform(int socket_fd) {
  TerminalLink link;
  link.input_fd = socket_fd;
  link.output_fd = socket_fd;
  link.traits = door_terminal_traits();
  // A socket has no window size; a BBS terminal has the PC's screen.
  link.fixed_size = TerminalSize{kRows, kColumns};
  // A socket is no terminal, so its keys are read as lines: clients differ in what Enter
  // sends, CR, CR LF, CR NUL (the codec makes those one CR), even LF alone.
  link.codec = std::make_unique<TelnetCodec>();
  return make_terminal_platform(std::move(link));
}

}  // namespace zik
