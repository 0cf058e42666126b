// A door call from its drop file to its platform: the checks made before anything is sent
// on the caller's connection, the idle and time limits, the plain run for a caller whose
// terminal shows no ANSI, and the word the call's log line ends with.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "console/platform/platform.h"
#include "door/door32.h"
#include "door/door_platform.h"

namespace zik {

class PlainTerminal;

// What the command line says of a door run.
struct DoorSettings {
  std::optional<long> idle_seconds;  // --idle; 0: no idle limit; nullopt: kDefaultIdle
  bool raw_socket = false;           // --socket raw: the BBS relays plain bytes
  bool plain = false;                // --plain: the questions as lines of text
};

// The platform of a door run, or why there is none.
struct DoorCall {
  std::unique_ptr<Platform> platform;  // null and no error: the drop file asks for a local run
  std::string error;                   // why the door cannot run, one line for the sysop
  DropFile drop;
  DoorOutcome outcome;  // filled in by the platform as the run ends
  // For a caller whose terminal shows no ANSI (or with --plain): the plain run's terminal on
  // the connection, which `platform` wraps with the door's limits.
  std::unique_ptr<PlainTerminal> plain;

  // Where PlainTerminal is known.
  DoorCall();
  ~DoorCall();
};

// The limits of a call: --idle's seconds (0: none; nullopt: the default), and the caller's
// minutes left from the drop file.
DoorLimits door_limits(std::optional<long> idle_seconds, std::optional<int> minutes_left);

// Reads the drop file at `raw_path` and makes the call's platform; `call.error` says why not.
// Nothing is sent on the caller's connection before every check has passed.
void open_door_call(const std::string& raw_path, const DoorSettings& settings, DoorCall& call);

// How a door call ended, in one word for the log.
std::string call_ending(int status, Stop stop, bool input_ended, const DoorOutcome& outcome);

}  // namespace zik
