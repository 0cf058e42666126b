#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "app/driver.h"
#include "app/options.h"
#include "app/plain_run.h"
#include "app/plain_terminal.h"
#include "console/operations.h"
#include "console/program_end.h"
#include "console/terminal_environment.h"
#include "console/tty_platform.h"
#include "door/door32.h"
#include "door/door_platform.h"

namespace {

int refuse(const std::string& message, int status = zik::kUsageStatus) {
  static_cast<void>(std::fputs(("zikapp: " + message + "\n").c_str(), stderr));
  return status;
}

// The platform of a door run, or why there is none. Nothing is sent on the caller's
// connection before every check has passed.
struct DoorChoice {
  std::unique_ptr<zik::Platform> platform;  // null and status 0: the drop file asks for a local run
  int status = 0;
};

// The caller's side of a door that cannot run for an ASCII-only terminal: plain text.
constexpr std::string_view kNeedsAnsi =
    "\r\nSorry: this door draws its screens in ANSI colour, and your terminal is set to\r\n"
    "ASCII only. Switch your terminal to ANSI (ANSI-BBS) and call again.\r\n\r\n";

DoorChoice door_platform(const std::string& raw_path, const zik::Options& options) {
  // The path goes into error lines as the drop file's contents do: no control reaches a log
  // or a terminal from it.
  const std::string path = zik::quotable(raw_path);
  const zik::DropFileResult drop = zik::read_door32(raw_path);
  if (!drop.file) return {nullptr, refuse(path + ": " + drop.error)};
  switch (drop.file->link) {
    case zik::DropFile::Link::local:
      return {};
    case zik::DropFile::Link::serial:
      // A serial line needs its speed, framing and carrier handled, which a door on a
      // Unix BBS never gets to do: its callers come over telnet.
      return {nullptr, refuse(path + ": connection type 1 (serial) is not supported; "
                                     "run the door on a telnet connection (type 2)")};
    case zik::DropFile::Link::telnet:
      if (const std::string why = zik::check_door_socket(drop.file->handle); !why.empty())
        return {nullptr, refuse(path + ": " + why)};
      if (drop.file->emulation == zik::kAsciiOnly) {
        zik::tell_caller(drop.file->handle, kNeedsAnsi);
        return {nullptr, refuse(path + ": the caller's terminal is ASCII only (line 10 of the "
                                       "drop file is 0); the door needs ANSI")};
      }
      zik::DoorLimits limits;
      const long idle = options.idle_seconds.value_or(zik::kDefaultIdle.count());
      if (idle > 0) limits.idle = std::chrono::seconds(idle);
      if (drop.file->minutes_left)
        limits.time_left = std::chrono::minutes(*drop.file->minutes_left);
      return {zik::make_door_platform(drop.file->handle, limits), 0};
  }
  return {nullptr, refuse(path + ": unknown connection type")};
}

// Where the plain run writes its lines: run_to_end takes a plain function.
zik::PlainOutput* g_plain_output = nullptr;

void run_plain(zik::Console& console) { zik::run_plain_program(console, *g_plain_output); }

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
  if (options.door32) {
    DoorChoice door = door_platform(*options.door32, options);
    if (door.status != 0) return door.status;
    platform = std::move(door.platform);
  }
  if (!platform) {
    const bool cp437 = options.cp437 || zik::locale_is_cp437();
    // A dumb terminal (an editor's shell buffer) has no cursor addressing and no colours:
    // it gets the questions as lines. A door's caller is not on the BBS's terminal, so its
    // TERM does not count there.
    const char* term = std::getenv("TERM");
    if (options.plain || (term != nullptr && std::string_view(term) == "dumb")) {
      zik::PlainLink link;
      link.charset = cp437 ? zik::Charset::cp437 : zik::Charset::utf8;
      const std::unique_ptr<zik::PlainTerminal> terminal = zik::make_plain_terminal(std::move(link));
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
  return zik::run_to_end(console, zik::run_program);
}
