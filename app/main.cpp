#include "app/driver.h"
#include "console/console.h"
#include "console/program_end.h"
#include "console/tty_platform.h"

int main() {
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
