// How a run ends: the one way out, the break check and the error report.
#include "console/run/program_end.h"

#include <string>
#include <string_view>

#include "console/platform/platform.h"
#include "console/run/console.h"
#include "console/run/error_place.h"
#include "console/run/keyboard.h"
#include "console/run/output_file.h"

namespace zik {

namespace {

// The file closed at this run's last byte and the terminal handed back: what every end does.
void close_and_hand_back(Console& console) {
  close_file(console.output);
  console.platform.finish(console.screen, run_stop(console.keyboard, console.platform));
}

// The one way out: the file closed, the terminal handed back, then the words of a failure
// (after the close, so that they can never land in the file).
[[noreturn]] void finish_run(Console& console, int status, std::string_view failure_line) {
  close_and_hand_back(console);
  if (!failure_line.empty()) console.platform.report_failure(failure_line);
  // A terminal left as the run had it must not pass for a run that went well.
  if (const std::string why = console.platform.finish_failure(); !why.empty()) {
    console.platform.report_failure("zikapp: " + why);
    if (status == 0) status = kTerminalFailedStatus;
  }
  throw ProgramEnd{status};
}

}  // namespace

void end_program(Console& console, int status) {
  // A file that lost its name takes the answers with it when it is closed, and one that
  // another program cut short has lost some: a run that went well otherwise must not end
  // as if they were saved. (The report ends the run by
  // itself, without coming back here.)
  if (status == 0) {
    if (const FileError lost = check_named(console.output))
      raise_error(console, lost.number, describe(lost, console.output.name));
    if (const FileError cut = check_length(console.output))
      raise_error(console, cut.number, describe(cut, console.output.name));
  }
  finish_run(console, status, {});
}

void check_break(Console& console) {
  take_input_while_drawing(console.keyboard, console.platform);
  if (run_stop(console.keyboard, console.platform) != Stop::none) end_run(console);
}

void end_run(Console& console) {
  const Stop stop = run_stop(console.keyboard, console.platform);
  // The keys typed before a break or a request to end are not acted on.
  console.keyboard.discard_queued();
  if (stop == Stop::output_lost)
    finish_run(console, kOutputLostStatus, "zikapp: " + console.platform.failure());
  if (stop == Stop::terminal_failed)
    finish_run(console, kTerminalFailedStatus, "zikapp: " + console.platform.failure());
  end_program(console);
}

int run_to_end(Console& console, void (*run)(Console&)) {
  try {
    run(console);
  } catch (const ProgramEnd& end) {
    return end.status;
  } catch (...) {
    close_and_hand_back(console);
    throw;
  }
  return 0;
}

void raise_error(Console& console, int number, std::source_location where) {
  raise_error(console, number, {}, where);
}

void raise_error(Console& console, int number, std::string_view description,
                 std::source_location where) {
  TextScreen& screen = console.screen;
  const std::string place = " at pgm-ctr: " + std::to_string(error_place(where));
  screen.set_current(kLightGreyOnBlack);
  screen.new_line();
  screen.put_chars("Error " + std::to_string(number) + place);
  const std::string line = description.empty() ? "zikapp: error " + std::to_string(number) + place
                                               : "zikapp: " + std::string(description) +
                                                     " (error " + std::to_string(number) + ")";
  // A failed run must not look like a success to a calling script.
  finish_run(console, number, line);
}

}  // namespace zik
