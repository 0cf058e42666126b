// A console run to its end, its status returned.
#include "tests/support/run_end.h"

#include "console/run/program_end.h"

namespace zik::testing {

std::optional<int> status_at_end(Console& console, const std::function<void(Console&)>& steps) {
  try {
    steps(console);
  } catch (const ProgramEnd& end) {
    return end.status;
  }
  return std::nullopt;
}

}  // namespace zik::testing
