// The raw termios settings, setting them, the window's size, one terminal or two.
#include "console/terminal/raw_mode.h"

#include <sys/ioctl.h>
#include <sys/stat.h>

#include "console/base/posix_io.h"

namespace zik {

// Ctrl+C and Ctrl+Z are ordinary keys, and the break key (Ctrl+\) is read as its byte. A
// signal from the keyboard would hit the whole foreground of the terminal: the script that
// called the program, the other commands of its pipeline.
termios raw_settings(termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // LF a bare move down: the writer counts the cursor
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN | ISIG);
  t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

bool set_settings(int fd, int when, const termios& t) {
  return retry_on_eintr([&] { return ::tcsetattr(fd, when, &t); }) == 0;
}

TerminalSize query_size(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    return {ws.ws_row, ws.ws_col};
  return {};
}

bool same_terminal(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) &&
         S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

}  // namespace zik
