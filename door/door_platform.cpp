// The door's platform: the caller's socket, its limits and their notices, the last words.
#include "door/door_platform.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "console/base/posix_io.h"
#include "console/terminal/tty_platform.h"
#include "door/telnet.h"

namespace zik {

namespace {

using std::chrono::milliseconds;

// The row of the line that says why the run ended: below everything the screens draw.
constexpr int kNoticeRow = 24;
constexpr Attribute kNoticeColour = 0x0F;  // white on black

std::string duration_in_words(std::chrono::seconds d) {
  const auto count = d.count();
  if (count % 60 == 0 && count > 0) {
    const auto minutes = count / 60;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }
  return std::to_string(count) + (count == 1 ? " second" : " seconds");
}

class DoorPlatform final : public Platform {
 public:
  DoorPlatform(std::unique_ptr<Platform> link, DoorLimits limits, std::function<void()> hold,
               DoorOutcome* outcome)
      : link_(std::move(link)), limits_(limits), hold_(std::move(hold)), outcome_(outcome) {
    if (limits_.time_left) limits_.time_left = std::min(*limits_.time_left, kMostTimeLeft);
  }

  void start() override {
    link_->start();
    if (started_) return;
    started_ = true;
    start_ = link_->now();
    last_key_ = start_;
  }
  InputOptions input_options() const override {
    InputOptions options = link_->input_options();
    options.network = true;
    return options;
  }
  void present(const TextScreen& screen) override {
    last_ = screen;
    link_->present(with_notice(screen));
  }
  bool screen_fits() const override { return link_->screen_fits(); }
  InputResult read_input(std::string& bytes, std::optional<milliseconds> timeout) override;
  // A caller whose keys fill the queue is not idle: the wait is the link's own.
  void wait_without_input(std::optional<milliseconds> timeout) override {
    link_->wait_without_input(timeout);
  }
  Stop stop() const override {
    const Stop stop = link_->stop();
    return stop == Stop::none && !notice_.empty() ? Stop::requested : stop;
  }
  std::string failure() const override { return link_->failure(); }
  std::string finish_failure() const override { return link_->finish_failure(); }
  Clock::time_point now() const override { return link_->now(); }
  // A limit's notice stays for the caller to read; the BBS clears the screen once the
  // door has ended.
  void finish(const TextScreen& screen, Stop why) override {
    link_->finish(with_notice(screen), why);
    if (!notice_.empty()) hold_last_words();
  }
  // The error report is on the caller's screen: it stays too, unless the screen is lost.
  void report_failure(std::string_view line) override {
    link_->report_failure(line);
    const Stop stop = link_->stop();
    if (stop != Stop::output_lost && stop != Stop::terminal_failed) hold_last_words();
  }

 private:
  // When the next limit runs out, if any applies.
  std::optional<Clock::time_point> deadline() const;
  // Pre: the deadline has passed. Says why on the caller's screen; the run then ends.
  void end_now();
  TextScreen with_notice(const TextScreen& screen) const;
  void hold_last_words() {
    if (hold_ && !held_) hold_();
    held_ = true;
  }

  std::unique_ptr<Platform> link_;
  DoorLimits limits_;
  std::function<void()> hold_;
  DoorOutcome* outcome_;
  bool held_ = false;
  bool started_ = false;
  Clock::time_point start_{};
  Clock::time_point last_key_{};
  TextScreen last_;     // the screen last presented
  std::string notice_;  // why the run ended; empty while it goes on
};

std::optional<Clock::time_point> DoorPlatform::deadline() const {
  std::optional<Clock::time_point> due;
  if (limits_.idle) due = last_key_ + *limits_.idle;
  if (limits_.time_left && (!due || start_ + *limits_.time_left < *due))
    due = start_ + *limits_.time_left;
  return due;
}

InputResult DoorPlatform::read_input(std::string& bytes, std::optional<milliseconds> timeout) {
  if (!notice_.empty()) return InputResult::interrupted;
  const auto due = deadline();
  if (due && link_->now() >= *due) {
    end_now();
    return InputResult::interrupted;
  }
  std::optional<milliseconds> wait = timeout;
  if (due) {
    const auto left = std::chrono::ceil<milliseconds>(*due - link_->now());
    if (!wait || left < *wait) wait = left;
  }
  const std::size_t had = bytes.size();
  const InputResult result = link_->read_input(bytes, wait);
  if (result == InputResult::data && bytes.size() > had) {
    last_key_ = link_->now();
  } else if (result == InputResult::timeout && due && link_->now() >= *due) {
    end_now();
    return InputResult::interrupted;
  }
  return result;
}

void DoorPlatform::end_now() {
  const bool out_of_time = limits_.time_left && start_ + *limits_.time_left <= link_->now();
  if (outcome_ != nullptr) outcome_->limit = out_of_time ? "time-up" : "idle";
  notice_ = out_of_time ? "Your time on the BBS is up: the door ends here. Goodbye!"
                        : "No key for " + duration_in_words(*limits_.idle) +
                              ": the door ends here. Goodbye!";
  link_->present(with_notice(last_));
}

TextScreen DoorPlatform::with_notice(const TextScreen& screen) const {
  TextScreen shown = screen;
  if (notice_.empty()) return shown;
  const int length = std::min(static_cast<int>(notice_.size()), kColumns);
  const int first = (kColumns - length) / 2 + 1;
  for (int col = 1; col <= kColumns; ++col) {
    const int i = col - first;
    const char c = i >= 0 && i < length ? notice_[static_cast<std::size_t>(i)] : ' ';
    shown.at(kNoticeRow, col) = Cell{static_cast<std::uint8_t>(c), kNoticeColour};
  }
  return shown;
}

}  // namespace

TerminalTraits door_terminal_traits() {
  // The BBS's own TERM and COLORTERM say nothing of the caller's terminal. Every BBS
  // terminal keeps the PC's attribute byte and erases with it, as ANSI.SYS did.
  return TerminalTraits{.color = ColorMode::pc_attribute,
                        .erases_in_background = true,
                        .repeat = RepeatKind::none,
                        .charset = Charset::cp437,
                        .pending_wrap = false,
                        .synchronized_output = false,
                        .clear_homes = false,
                        .line_position = false,
                        .erase_characters = false,
                        .keypad_modes = false};
}

std::unique_ptr<Platform> door_over(std::unique_ptr<Platform> link, DoorLimits limits,
                                    std::function<void()> hold, DoorOutcome* outcome) {
  return std::make_unique<DoorPlatform>(std::move(link), limits, std::move(hold), outcome);
}

namespace {

std::unique_ptr<LinkCodec> codec_for(SocketKind kind) {
  if (kind == SocketKind::raw) return std::make_unique<RelayCodec>();
  return std::make_unique<TelnetCodec>();
}

}  // namespace

std::unique_ptr<Platform> make_door_platform(int socket_fd, DoorLimits limits, SocketKind kind,
                                             DoorOutcome* outcome) {
  TerminalLink link;
  link.input_fd = socket_fd;
  link.output_fd = socket_fd;
  link.traits = door_terminal_traits();
  // A socket has no window size; a BBS terminal has the PC's screen.
  link.fixed_size = TerminalSize{kRows, kColumns};
  // A socket is no terminal, so its keys are read as lines: clients differ in what Enter
  // sends, CR, CR LF, CR NUL (the codec makes those one CR), even LF alone.
  link.codec = codec_for(kind);
  return door_over(
      make_terminal_platform(std::move(link)), limits,
      [socket_fd, kind] { zik::hold_last_words(socket_fd, kind); }, outcome);
}

void tell_caller(int socket_fd, std::string_view text, SocketKind kind) {
  std::string wire;
  codec_for(kind)->encode(text, wire);
  // No SIGPIPE from a caller who has gone, and no wait inside the send: the deadline holds.
  const WriteCall send_now = [](int fd, const void* data, std::size_t size) {
    return ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  };
  write_all(socket_fd, wire, Clock::now() + std::chrono::seconds(1), send_now);
}

void hold_last_words(int socket_fd, SocketKind kind, std::chrono::milliseconds bound) {
  const auto codec = codec_for(kind);
  const Clock::time_point until = Clock::now() + bound;
  for (;;) {
    const auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
    if (left.count() <= 0) return;
    pollfd watched{socket_fd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;  // the bound, or a socket poll cannot watch
    char chunk[256];
    const ssize_t n = ::recv(socket_fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return;  // hung up: nobody is there to read
    std::string keys;
    codec->decode(std::string_view(chunk, static_cast<std::size_t>(n)), keys);
    if (!keys.empty()) return;
  }
}

}  // namespace zik
