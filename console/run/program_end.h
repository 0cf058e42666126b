// How a run ends: normally, by the break key, or after an error report.
#pragma once

#include <source_location>
#include <string_view>

namespace zik {

struct Console;

// Thrown by end_program and caught only by the program entry, which returns its status.
struct ProgramEnd {
  int status = 0;
};

// The exit status of a run whose screen could not be written (output closed, reader gone).
inline constexpr int kOutputLostStatus = 3;
// The exit status of a run whose terminal failed: its settings could not be read, set or
// restored, or a read or poll of it failed other than by a hang-up.
inline constexpr int kTerminalFailedStatus = 4;

// Closes the output file, hands the terminal back and ends the run.
[[noreturn]] void end_program(Console& console, int status = 0);
// Ends the run at once when the break key was pressed, the program was told to stop or
// its screen cannot be written; looks at the keys already waiting first.
void check_break(Console& console);
// Ends the run now, as the platform's stop asks (a break, a request to end, lost output),
// or as a normal end when there is none (the keys have run out).
[[noreturn]] void end_run(Console& console);
// Runs `run` (the whole program, which ends by end_program) and returns the exit status.
// An exception that nothing expected (none should come) leaves the file cut at this run's
// last byte and closed, and the terminal handed back, as every end does; then it goes on.
int run_to_end(Console& console, void (*run)(Console&));
// Writes "Error N at pgm-ctr: P" below the cursor and ends the run with status N.
[[noreturn]] void raise_error(Console& console, int number,
                              std::source_location where = std::source_location::current());
// The same, and `description` (what failed, in words, without the number) goes to the
// platform's failure report, e.g. to a log that standard error was redirected to.
[[noreturn]] void raise_error(Console& console, int number, std::string_view description,
                              std::source_location where = std::source_location::current());

}  // namespace zik
