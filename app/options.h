// The command line: what a run is asked to do, read before the terminal is touched.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zik {

struct Options {
  enum class Action {
    run,          // the program proper
    help,         // usage on standard output, status 0
    version,      // name and version on standard output, status 0
    usage_error,  // `error` and the usage on standard error, status 2
  };
  Action action = Action::run;
  bool cp437 = false;                 // --cp437: the terminal is set to CP437
  bool plain = false;                 // --plain: the questionnaire as lines of text
  std::optional<std::string> door32;  // --door32 PATH: the drop file of a door run
  // --idle SECONDS: a door run ends after this long without a key (0: never); nullopt:
  // the default. A local run has a user at the keyboard and no limit.
  std::optional<long> idle_seconds;
  // --spool DIR: where a door run keeps each caller's application and its log; nullopt:
  // the working directory.
  std::optional<std::string> spool;
  // --socket KIND: what the drop file's socket carries, "telnet" (the caller's own telnet
  // connection) or "raw" (plain bytes relayed by a BBS that does the telnet itself).
  bool raw_socket = false;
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
