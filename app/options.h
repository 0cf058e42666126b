// The command line: what a run is asked to do, read before the terminal is touched.
#pragma once

#include <string>

namespace zik {

struct Options {
  enum class Action {
    run,          // the program proper
    help,         // usage on standard output, status 0
    version,      // name and version on standard output, status 0
    usage_error,  // `error` and the usage on standard error, status 2
  };
  Action action = Action::run;
  std::string error;  // one line, for usage_error
};

// Reads argv with getopt_long. Prints nothing: the caller reports.
Options parse_options(int argc, char* argv[]);

// The short usage, ending in a newline.
std::string usage_text();

// "zikapp " and the version, ending in a newline.
std::string version_text();

// Exit status for a command line that cannot be run.
inline constexpr int kUsageStatus = 2;

}  // namespace zik
