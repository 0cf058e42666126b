#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/driver.h"
#include "console/console.h"
#include "console/program_end.h"
#include "console/tty_platform.h"

int main() {
  // A dumb terminal (an editor's shell buffer) has no cursor addressing and no colours.
  if (const char* term = std::getenv("TERM"); term != nullptr && std::string_view(term) == "dumb") {
    std::fputs("zikapp: needs a full-screen terminal; TERM=dumb cannot show it\n", stderr);
    return 1;
  }
  const auto platform = zik::make_terminal_platform();
  zik::Console console(*platform);
  try {
    zik::run_program(console);
  } catch (const zik::ProgramEnd& end) {
    return end.status;
  } catch (...) {
    // Whatever went wrong, the user's terminal is handed back in order.
    platform->finish(console.screen);
    throw;
  }
}
