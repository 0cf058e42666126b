// The door call's checks, limits and platform, and the ending of its log line.
#include "door/door_call.h"

#include <chrono>
#include <utility>

#include "console/run/program_end.h"
#include "console/terminal/plain_terminal.h"
#include "door/telnet.h"

namespace zik {

namespace {

// The door's limits over the plain terminal, which the call keeps: the platform the run
// is given refers to it.
class PlainLinkRef final : public Platform {
 public:
  explicit PlainLinkRef(PlainTerminal& terminal) : terminal_(terminal) {}
  void start() override { terminal_.start(); }
  InputOptions input_options() const override { return terminal_.input_options(); }
  void present(const TextScreen& screen) override { terminal_.present(screen); }
  bool screen_fits() const override { return terminal_.screen_fits(); }
  InputResult read_input(std::string& bytes,
                         std::optional<std::chrono::milliseconds> timeout) override {
    return terminal_.read_input(bytes, timeout);
  }
  void wait_without_input(std::optional<std::chrono::milliseconds> timeout) override {
    terminal_.wait_without_input(timeout);
  }
  Stop stop() const override { return terminal_.stop(); }
  std::string failure() const override { return terminal_.failure(); }
  Clock::time_point now() const override { return terminal_.now(); }
  void finish(const TextScreen& screen, Stop why) override { terminal_.finish(screen, why); }
  std::string finish_failure() const override { return terminal_.finish_failure(); }
  void report_failure(std::string_view line) override { terminal_.report_failure(line); }

 private:
  PlainTerminal& terminal_;
};

}  // namespace

DoorCall::DoorCall() = default;
DoorCall::~DoorCall() = default;

DoorLimits door_limits(std::optional<long> idle_seconds, std::optional<int> minutes_left) {
  DoorLimits limits;
  const long idle = idle_seconds.value_or(kDefaultIdle.count());
  if (idle > 0) limits.idle = std::chrono::seconds(idle);
  if (minutes_left) limits.time_left = std::chrono::minutes(*minutes_left);
  return limits;
}

void open_door_call(const std::string& raw_path, const DoorSettings& settings, DoorCall& call) {
  // The path goes into error lines as the drop file's contents do: no control reaches a log
  // or a terminal from it.
  const std::string path = quotable(raw_path);
  const DropFileResult drop = read_door32(raw_path);
  if (!drop.file) {
    call.error = path + ": " + drop.error;
    return;
  }
  call.drop = *drop.file;
  switch (drop.file->link) {
    case DropFile::Link::local:
      return;
    case DropFile::Link::serial:
      // A serial line needs its speed, framing and carrier handled, which a door on a
      // Unix BBS never gets to do: its callers come over telnet.
      call.error = path +
                   ": connection type 1 (serial) is not supported; "
                   "run the door on a telnet connection (type 2)";
      return;
    case DropFile::Link::telnet: {
      if (const std::string why = check_door_socket(drop.file->handle); !why.empty()) {
        call.error = path + ": " + why;
        return;
      }
      const SocketKind kind = settings.raw_socket ? SocketKind::raw : SocketKind::telnet;
      const DoorLimits limits = door_limits(settings.idle_seconds, drop.file->minutes_left);
      // A caller whose terminal shows no ANSI (a screen reader's user picks ASCII for that)
      // gets the questionnaire as lines of text, with the same socket rules and limits.
      if (drop.file->emulation == kAsciiOnly || settings.plain) {
        const int fd = drop.file->handle;
        PlainLink link;
        link.input_fd = fd;
        link.output_fd = fd;
        link.charset = Charset::cp437;
        link.door = true;
        if (kind == SocketKind::raw) {
          link.codec = std::make_unique<RelayCodec>();
        } else {
          link.codec = std::make_unique<TelnetCodec>();
        }
        call.plain = make_plain_terminal(std::move(link));
        call.platform = door_over(
            std::make_unique<PlainLinkRef>(*call.plain), limits,
            [fd, kind] { hold_last_words(fd, kind); }, &call.outcome);
        return;
      }
      call.platform = make_door_platform(drop.file->handle, limits, kind, &call.outcome);
      return;
    }
  }
  call.error = path + ": unknown connection type";
}

std::string call_ending(int status, Stop stop, bool input_ended, const DoorOutcome& outcome) {
  if (status == kOutputLostStatus) return "connection-lost";
  if (status == kTerminalFailedStatus) return "connection-failed";
  if (status != 0) return "error-" + std::to_string(status);
  if (!outcome.limit.empty()) return outcome.limit;
  if (stop == Stop::none && input_ended) return "hung-up";
  switch (stop) {
    case Stop::none:
      return "completed";
    case Stop::break_key:
      return "break-key";
    case Stop::requested:
      return "hung-up";
    case Stop::output_lost:
      return "connection-lost";
    case Stop::terminal_failed:
      return "connection-failed";
  }
  return "ended";
}

}  // namespace zik
