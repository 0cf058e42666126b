// The run: intro, menu, the chosen application, the exit screens, the end.
#pragma once

#include "console/run/operations.h"

namespace zik {

// Runs the whole sequence; ends by end_program (which throws ProgramEnd).
[[noreturn]] void run_program(Console& console);
[[noreturn]] void run_exit_sequence(Console& console);

}  // namespace zik
