#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/driver.h"
#include "app/options.h"
#include "console/console.h"
#include "console/program_end.h"
#include "console/tty_platform.h"

int main(int argc, char* argv[]) {
  const zik::Options options = zik::parse_options(argc, argv);
  switch (options.action) {
    case zik::Options::Action::help:
      std::fputs(zik::usage_text().c_str(), stdout);
      return 0;
    case zik::Options::Action::version:
      std::fputs(zik::version_text().c_str(), stdout);
      return 0;
    case zik::Options::Action::usage_error:
      std::fputs(("zikapp: " + options.error + "\n" + zik::usage_text()).c_str(), stderr);
      return zik::kUsageStatus;
    case zik::Options::Action::run:
      break;
  }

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
