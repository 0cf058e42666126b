// The clock that key timing and output deadlines are measured by: monotonic, so that a
// change of the wall clock never stretches or cuts a wait.
#pragma once

#include <chrono>

namespace zik {

using Clock = std::chrono::steady_clock;

}  // namespace zik
