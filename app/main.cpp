// The program's entry: the command line, a door call or the terminal, the run, its status.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "app/driver.h"
#include "app/options.h"
#include "app/plain_run.h"
#include "console/ansi/terminal_environment.h"
#include "console/run/operations.h"
#include "console/run/program_end.h"
#include "console/terminal/plain_terminal.h"
#include "console/terminal/tty_platform.h"
#include "door/door_call.h"
#include "door/spool.h"

namespace {

int refuse(const std::string& message, int status = zik::kUsageStatus) {
  static_cast<void>(std::fputs(("zikapp: " + message + "\n").c_str(), stderr));
  return status;
}

// The local time the call reached the door, for its file's name and its log line.
std::tm call_time() {
  const std::time_t now = std::time(nullptr);
  std::tm when{};
  if (::localtime_r(&now, &when) == nullptr) when = std::tm{};
  return when;
}

std::string spool_directory(const zik::Options& options) {
  return options.spool.value_or(".");
}

// One line in the spool's log; a log that cannot be written costs the call nothing but
// the line, which goes to standard error (the BBS's log) instead.
void log_call(const zik::Options& options, const zik::DropFile& drop, const std::tm& when,
              std::string_view kind, std::string_view ended, std::string_view file) {
  const std::string line = zik::call_log_line(when, drop.node, drop.alias, kind, ended, file);
  if (const std::string why = zik::append_call_log(spool_directory(options), line); !why.empty())
    static_cast<void>(refuse(why + "; the call: " + line.substr(0, line.size() - 1), 0));
}

// The kind of application from its file's name ("ART"), or "" when none was begun.
std::string kind_of(const zik::OutputFile& file) {
  const std::size_t dot = file.name.rfind('.');
  return dot == std::string::npos ? std::string() : file.name.substr(dot + 1);
}

// Where the plain run writes its lines: run_to_end takes a plain function.
zik::PlainOutput* g_plain_output = nullptr;

void run_plain(zik::Console& console) {
  zik::run_plain_program(console, *g_plain_output);
}

// --help and --version: a text that did not reach standard output (a full disk, a closed
// descriptor) is a failure, not a success that printed nothing.
int print(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0)
    return refuse(std::string("cannot write to standard output: ") + std::strerror(errno),
                  zik::kOutputLostStatus);
  return 0;
}

// A standard descriptor that the caller closed takes the first file the program opens
// (the terminal opened again, a pipe), where the keys would be waited for in vain or the
// screen written to the wrong place: each is taken first. Standard input reads /dev/null
// (the end of input, as with </dev/null); the outputs stay unwritable (O_PATH), so that
// writing to them fails as writing to a closed one does.
void hold_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_PATH) | O_NOCTTY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  hold_closed_standard_descriptors();
  const zik::Options options = zik::parse_options(argc, argv);
  switch (options.action) {
    case zik::Options::Action::help:
      return print(zik::usage_text());
    case zik::Options::Action::version:
      return print(zik::version_text());
    case zik::Options::Action::usage_error:
      static_cast<void>(
          std::fputs(("zikapp: " + options.error + "\n" + zik::usage_text()).c_str(), stderr));
      return zik::kUsageStatus;
    case zik::Options::Action::run:
      break;
  }

  std::unique_ptr<zik::Platform> platform;
  zik::DoorCall door;
  const std::tm started = call_time();
  if (options.door32) {
    zik::DoorSettings settings;
    settings.idle_seconds = options.idle_seconds;
    settings.raw_socket = options.raw_socket;
    settings.plain = options.plain;
    zik::open_door_call(*options.door32, settings, door);
    if (!door.error.empty()) return refuse(door.error);
    platform = std::move(door.platform);
  }
  const bool door_run = platform != nullptr;
  if (!platform) {
    const bool cp437 = options.cp437 || zik::locale_is_cp437();
    // A dumb terminal (an editor's shell buffer) has no cursor addressing and no colours:
    // it gets the questions as lines. A door's caller is not on the BBS's terminal, so its
    // TERM does not count there.
    const char* term = std::getenv("TERM");
    if (options.plain || (term != nullptr && std::string_view(term) == "dumb")) {
      zik::PlainLink link;
      link.charset = cp437 ? zik::Charset::cp437 : zik::Charset::utf8;
      const std::unique_ptr<zik::PlainTerminal> terminal =
          zik::make_plain_terminal(std::move(link));
      g_plain_output = terminal.get();
      zik::Console console(*terminal);
      return zik::run_to_end(console, run_plain);
    }
    zik::TerminalLink link;
    if (cp437) {
      link.traits = zik::environment_traits();
      link.traits->charset = zik::Charset::cp437;  // the keys too
    }
    platform = zik::make_terminal_platform(std::move(link));
  }

  zik::Console console(*platform);
  // Every caller's application under a name of its own: callers on other nodes, and later
  // ones, never empty or overwrite it, and none is refused because another is in the door.
  if (door_run)
    console.output.spool = zik::Spool{spool_directory(options),
                                      zik::call_stem(started, door.drop.node, door.drop.alias)};
  int status = 0;
  if (door.plain) {
    g_plain_output = door.plain.get();
    status = zik::run_to_end(console, run_plain);
  } else {
    status = zik::run_to_end(console, zik::run_program);
  }
  if (door_run) {
    const std::string kind = kind_of(console.output);
    log_call(options, door.drop, started, kind,
             zik::call_ending(status, zik::run_stop(console.keyboard, *platform),
                              console.keyboard.input_ended, door.outcome),
             console.output.kept ? console.output.name : std::string());
  }
  return status;
}
