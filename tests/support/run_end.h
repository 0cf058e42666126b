// Running a console to the end of its run: the exit status that end_program, an error
// report or a break gives, in place of catching the run's end in every test.
#pragma once

#include <functional>
#include <optional>

namespace zik {
struct Console;
}

namespace zik::testing {

// Runs `steps` on `console` until the run ends, and returns the run's exit status; nothing
// when the steps came back without ending it. `zik::run_program` is such steps.
std::optional<int> status_at_end(Console& console, const std::function<void(Console&)>& steps);

}  // namespace zik::testing
