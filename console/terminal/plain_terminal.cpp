// The plain run's terminal: lines out, lines of keys in, on a terminal, a pipe or a socket.
#include "console/terminal/plain_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "console/ansi/glyph_encoding.h"
#include "console/base/posix_io.h"
#include "console/terminal/raw_mode.h"
#include "console/terminal/signals.h"

namespace zik {

namespace {

using std::chrono::milliseconds;

// How long the last lines of a run that has to end wait for a terminal that takes nothing.
constexpr auto kLastWordsDeadline = std::chrono::seconds(1);

bool is_socket(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

class PlainTerminalImpl final : public PlainTerminal {
 public:
  explicit PlainTerminalImpl(PlainLink link)
      : in_(link.input_fd),
        out_(link.output_fd),
        charset_(link.charset),
        codec_(std::move(link.codec)),
        door_(link.door),
        line_end_(door_ ? "\r\n" : "\n") {}
  PlainTerminalImpl(const PlainTerminalImpl&) = delete;
  PlainTerminalImpl& operator=(const PlainTerminalImpl&) = delete;
  ~PlainTerminalImpl() override {
    if (started_ && !finished_) signals_.restore();
    if (own_out_ >= 0) ::close(own_out_);
  }

  // Platform
  void start() override;
  InputOptions input_options() const override {
    // A cooked line brings a person's keys all at once: an Esc and the key after it are
    // two keys, as they were typed, never one Alt combination.
    return {.charset = charset_, .line_ends = true, .network = echo_ != Echo::none};
  }
  // The plain run draws nothing on the screen model: whatever is on it was put there by
  // the console or a platform around this one (an error report, a door's last words),
  // and goes out as lines, each once.
  void present(const TextScreen& screen) override { say_new_rows(screen); }
  InputResult read_input(std::string& bytes, std::optional<milliseconds> timeout) override;
  void wait_without_input(std::optional<milliseconds> timeout) override;
  Stop stop() const override {
    if (read_failure_ != 0) return Stop::terminal_failed;
    if (signal_flags().end_request.load() || hung_up_) return Stop::requested;
    if (lost_) return Stop::output_lost;
    return Stop::none;
  }
  std::string failure() const override {
    if (read_failure_ != 0)
      return std::string("cannot read the keys: ") + failed_call_ + ": " +
             std::strerror(read_failure_);
    const std::string what = out_ == STDOUT_FILENO ? "standard output" : "the output";
    if (error_ == EBADF) return "cannot write the text: " + what + " is closed";
    return "cannot write the text to " + what + ": " + std::strerror(error_);
  }
  void finish(const TextScreen& screen, Stop why) override;
  void report_failure(std::string_view line) override;

  // PlainOutput
  void put(std::string_view text) override;
  void end_line() override {
    pending_ += line_end_;
    at_line_start_ = true;
    current_line_.clear();
    flush();
  }
  Echo echo() const override { return echo_; }
  void flush() override { send(std::nullopt); }

 private:
  // Writes what waits; past `deadline` the rest is given up.
  void send(std::optional<Clock::time_point> deadline);
  // Waits until `fd` is ready for `events`, a signal comes or `deadline` passes; the
  // poll's result for `fd`, 0 when it was not ready.
  short wait_until(int fd, short events, std::optional<Clock::time_point> deadline);
  void lose(int error);
  // A read or poll of the keys that failed other than by a hang-up: the run ends as a
  // failure of the terminal, not as an end of input.
  InputResult fail_reading(const char* call, int error) {
    read_failure_ = error;
    failed_call_ = call;
    return InputResult::interrupted;
  }
  void say_new_rows(const TextScreen& screen);
  // Ctrl+Z: stops the job as its default action would; when the job goes on, the line
  // being written (a question) is written again below what the shell wrote meanwhile, and
  // the terminal has dropped the line being typed.
  void follow_job_control();

  int in_;
  int out_;
  // A non-blocking open file of the output's terminal or pipe, ours alone (-1: none, and
  // out_ is written): a terminal that takes nothing cannot hold the run's end up.
  int own_out_ = -1;
  Charset charset_;
  std::unique_ptr<LinkCodec> codec_;
  bool door_;
  std::string_view line_end_;
  SignalHandlers signals_;
  Echo echo_ = Echo::none;
  bool socket_ = false;
  bool started_ = false;
  bool finished_ = false;
  bool ended_ = false;
  bool lost_ = false;
  bool hung_up_ = false;
  int error_ = 0;
  int read_failure_ = 0;
  const char* failed_call_ = "";
  bool at_line_start_ = true;
  std::string pending_;       // the output not written yet, as it goes on the wire
  std::string current_line_;  // what has been put since the last line end, before the codec
  std::array<std::string, kRows> said_{};  // each row of the screen model as last said
};

void PlainTerminalImpl::start() {
  if (started_) return;
  started_ = true;
  socket_ = is_socket(out_);
  if (::fcntl(out_, F_GETFL) < 0) lose(errno);  // closed (zikapp --plain >&-)
  struct stat st {};
  if (!socket_ && !lost_ && ::fstat(out_, &st) == 0 && (::isatty(out_) || S_ISFIFO(st.st_mode)))
    own_out_ = open_own_file(out_, O_WRONLY | O_NONBLOCK);
  if (door_) {
    echo_ = Echo::program;
  } else if (::isatty(in_) && same_terminal(in_, out_)) {
    echo_ = Echo::terminal;
  }
  // Nothing of the terminal's settings is touched, so there is nothing to put back on a
  // crash. At a terminal the program stops on Ctrl+Z as any other, and asks again when it
  // is brought back.
  CrashRestore crash;
  crash.input_fd = in_;
  crash.output_fd = out_;
  signals_.install(echo_ == Echo::terminal, crash);
}

void PlainTerminalImpl::put(std::string_view text) {
  if (text.empty()) return;
  std::string bytes;
  for (const char c : text) {
    const auto code = static_cast<std::uint8_t>(c);
    if (code < 0x20 || code == 0x7F) {
      bytes += '?';  // a control typed into an answer: shown, never acted on
    } else if (code < 0x80) {
      bytes += c;
    } else {
      append_glyph(bytes, charset_, code);
    }
  }
  if (codec_) {
    codec_->encode(bytes, pending_);
  } else {
    pending_ += bytes;
  }
  current_line_ += bytes;
  at_line_start_ = false;
}

void PlainTerminalImpl::follow_job_control() {
  bool again = signal_flags().continued.exchange(false);  // after a SIGSTOP from outside
  if (signal_flags().suspend.exchange(false)) {
    flush();
    stop_process_group();
    signal_flags().continued = false;
    again = true;
  }
  if (!again || current_line_.empty()) return;
  pending_ += line_end_;
  pending_ += current_line_;
  flush();
}

void PlainTerminalImpl::lose(int error) {
  error_ = error;
  pending_.clear();
  // A caller or a terminal that went away ends the run as a hang-up does.
  if ((socket_ && (error == EPIPE || error == ECONNRESET)) || error == EIO) {
    hung_up_ = true;
  } else {
    lost_ = true;
  }
}

short PlainTerminalImpl::wait_until(int fd, short events,
                                    std::optional<Clock::time_point> deadline) {
  Wakeup& wakeup = signals_.wakeup();
  for (;;) {
    wakeup.hold();
    if (signal_flags().end_request.load() && !deadline) {
      wakeup.release();
      return 0;
    }
    timespec left{};
    const timespec* limit = nullptr;
    if (deadline) {
      const auto now = Clock::now();
      left = timespec_of(*deadline > now ? *deadline - now : Clock::duration::zero());
      limit = &left;
    }
    pollfd fds[2] = {{fd, events, 0}, wakeup.entry()};
    const int ready = ::ppoll(fds, 2, limit, wakeup.sleep_mask());
    const int error = errno;
    wakeup.release();
    const bool signalled = wakeup.signal_came(fds[1]);
    if (ready < 0 && error != EINTR) return POLLERR;
    if (fds[0].revents != 0) return fds[0].revents;
    if (ready == 0) return 0;  // the deadline passed
    if (signalled && signal_flags().end_request.load() && !deadline) return 0;
    if (deadline && Clock::now() >= *deadline) return 0;
  }
}

void PlainTerminalImpl::send(std::optional<Clock::time_point> deadline) {
  std::size_t done = 0;
  while (done < pending_.size() && !lost_ && !hung_up_) {
    const char* data = pending_.data() + done;
    const std::size_t size = pending_.size() - done;
    const int fd = own_out_ >= 0 ? own_out_ : out_;
    const ssize_t n =
        socket_ ? ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd, data, size);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    const int error = n < 0 ? errno : EIO;
    if (error == EINTR) {
      if (signal_flags().end_request.load() && !deadline) break;
      continue;
    }
    if (error == EAGAIN || error == EWOULDBLOCK) {
      const short ready = wait_until(own_out_ >= 0 ? own_out_ : out_, POLLOUT, deadline);
      if (ready == 0) break;  // a signal that ends the run, or the deadline
      if (ready & (POLLERR | POLLHUP | POLLNVAL)) {
        lose(socket_ ? EPIPE : EIO);
        break;
      }
      continue;
    }
    lose(error);
  }
  pending_.erase(0, done);
}

InputResult PlainTerminalImpl::read_input(std::string& bytes, std::optional<milliseconds> timeout) {
  if (stop() != Stop::none) return InputResult::interrupted;
  if (ended_) return InputResult::ended;
  flush();
  if (stop() != Stop::none) return InputResult::interrupted;
  const bool limited = timeout.has_value();
  const Clock::time_point deadline = Clock::now() + timeout.value_or(milliseconds(0));
  for (;;) {
    Wakeup& wakeup = signals_.wakeup();
    wakeup.hold();
    if (signal_flags().end_request.load()) {
      wakeup.release();
      return InputResult::interrupted;
    }
    timespec left{};
    const timespec* limit = nullptr;
    if (limited) {
      const auto now = Clock::now();
      left = timespec_of(deadline > now ? deadline - now : Clock::duration::zero());
      limit = &left;
    }
    pollfd fds[2] = {{in_, POLLIN, 0}, wakeup.entry()};
    const int ready = ::ppoll(fds, 2, limit, wakeup.sleep_mask());
    const int poll_error = errno;
    wakeup.release();
    wakeup.signal_came(fds[1]);
    if (signal_flags().end_request.load()) return InputResult::interrupted;
    follow_job_control();
    if (ready < 0 && poll_error != EINTR) return fail_reading("poll", poll_error);
    if (ready > 0 && fds[0].revents != 0) {
      char buffer[4096];
      const ssize_t n = ::read(in_, buffer, sizeof buffer);
      if (n > 0) {
        const std::string_view got(buffer, static_cast<std::size_t>(n));
        const std::size_t had = bytes.size();
        if (codec_) {
          codec_->decode(got, bytes);
        } else {
          bytes += got;
        }
        // The terminal's echo of the line end has begun a new line.
        if (echo_ == Echo::terminal && got.back() == '\n') {
          at_line_start_ = true;
          current_line_.clear();
        }
        if (bytes.size() > had) return InputResult::data;
        continue;  // only the link's own commands
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n < 0 && !is_hang_up(errno)) return fail_reading("read", errno);
      ended_ = true;  // end of file, or a terminal or connection gone
      return InputResult::ended;
    }
    if (ready == 0) return InputResult::timeout;
    if (limited && Clock::now() >= deadline) return InputResult::timeout;
    // Woken by a signal that does not end the run (a resize): the wait goes on.
  }
}

void PlainTerminalImpl::wait_without_input(std::optional<milliseconds> timeout) {
  if (timeout && timeout->count() <= 0) return;
  const std::optional<Clock::time_point> deadline =
      timeout ? std::optional(Clock::now() + *timeout) : std::nullopt;
  Wakeup& wakeup = signals_.wakeup();
  wakeup.hold();
  if (signal_flags().end_request.load()) {
    wakeup.release();
    return;
  }
  timespec left{};
  if (deadline) left = timespec_of(*deadline - Clock::now());
  pollfd fds[1] = {wakeup.entry()};
  static_cast<void>(::ppoll(fds, 1, deadline ? &left : nullptr, wakeup.sleep_mask()));
  wakeup.release();
  wakeup.signal_came(fds[0]);
}

void PlainTerminalImpl::say_new_rows(const TextScreen& screen) {
  for (int row = 1; row <= kRows; ++row) {
    std::string text;
    for (int col = 1; col <= kColumns; ++col) text += static_cast<char>(screen.at(row, col).code);
    const std::size_t last = text.find_last_not_of(std::string_view(" \0", 2));
    text.resize(last == std::string::npos ? 0 : last + 1);
    std::string& said = said_[static_cast<std::size_t>(row - 1)];
    if (text == said) continue;
    said = text;
    if (text.empty()) continue;
    if (!at_line_start_) end_line();
    // The words stand alone on their line, as they did on the screen's row.
    const std::size_t first = text.find_first_not_of(' ');
    put(std::string_view(text).substr(first));
    end_line();
  }
}

void PlainTerminalImpl::finish(const TextScreen& screen, Stop why) {
  if (finished_) return;
  finished_ = true;
  say_new_rows(screen);
  // A run ended at a prompt leaves the shell's prompt a line of its own.
  if (!at_line_start_) {
    pending_ += line_end_;
    at_line_start_ = true;
  }
  const bool hurry = why != Stop::none || signal_flags().end_request.load();
  send(hurry ? std::optional(Clock::now() + kLastWordsDeadline) : std::nullopt);
  if (started_) signals_.restore();
}

void PlainTerminalImpl::report_failure(std::string_view line) {
  // Plain text spoils no screen: the line goes to standard error wherever that is.
  std::string text(line);
  text += '\n';
  const WriteSignalsIgnored quiet;
  write_all(STDERR_FILENO, text);
}

}  // namespace

std::unique_ptr<PlainTerminal> make_plain_terminal(PlainLink link) {
  return std::make_unique<PlainTerminalImpl>(std::move(link));
}

}  // namespace zik
