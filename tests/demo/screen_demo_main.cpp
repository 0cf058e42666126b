// Draws a fixed pattern through the real terminal platform, for the tmux test:
// every CP437 code in every attribute, then a second screen with a few changes.
// Each screen waits for a key; the program then hands the terminal back.
#include <cstdint>
#include <string>

#include "console/screen/text_screen.h"
#include "console/terminal/tty_platform.h"
#include "tests/support/patterns.h"

namespace {

// Every code in every attribute (the pattern the tmux test expects), the cursor shown.
void draw_pattern(zik::TextScreen& screen) {
  zik::testing::fill_pattern(screen);
  screen.locate(20, 33);
  screen.set_cursor_visible(true);
}

// A handful of changes: a cell, a colour alone, a row overwritten with blanks, and the
// bottom-right cell, whose write leaves the cursor wrap-pending (shown at row 25, column 1).
void draw_changes(zik::TextScreen& screen) {
  screen.at(1, 1) = zik::Cell{'A', 0x1F};
  screen.at(12, 40).attr = 0x4E;
  screen.locate(13, 1);
  screen.set_current(0x70);
  screen.put_chars(std::string(zik::kColumns, ' '));
  screen.locate(25, 80);
  screen.set_current(0xCE);
  screen.put_chars("Z");
}

bool wait_for_key(zik::Platform& platform) {
  for (;;) {
    std::string bytes;
    const zik::InputResult r = platform.read_input(bytes, std::nullopt);
    if (r == zik::InputResult::data) return true;
    if (r == zik::InputResult::ended || platform.stop() != zik::Stop::none) return false;
  }
}

}  // namespace

int main() {
  const auto platform = zik::make_terminal_platform();
  zik::TextScreen screen;
  platform->start();
  draw_pattern(screen);
  platform->present(screen);
  if (wait_for_key(*platform)) {
    draw_changes(screen);
    platform->present(screen);
    wait_for_key(*platform);
  }
  platform->finish(screen, zik::Stop::none);
  return 0;
}
