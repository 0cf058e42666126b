#include "console/tty_platform.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "console/key_path.h"
#include "console/output_queue.h"
#include "console/posix_io.h"
#include "console/raw_mode.h"
#include "console/signals.h"
#include "console/terminal_environment.h"
#include "console/terminal_input.h"
#include "console/terminal_writer.h"

namespace zik {

namespace {

// How long a stop waits, at most, for a pipe to pass the hand-back on to the terminal.
constexpr auto kPipeDrainPause = std::chrono::milliseconds(5);
constexpr int kPipeDrainTries = 40;

class TtyPlatform final : public Platform, private SessionFollower {
 public:
  TtyPlatform(TerminalLink link, const TerminalTraits& traits)
      : in_(link.input_fd),
        out_(link.output_fd),
        fixed_size_(link.fixed_size),
        codec_(std::move(link.codec)),
        writer_(traits, size_now()),
        input_(in_, codec_.get(), writer_),
        output_(out_) {}
  TtyPlatform(const TtyPlatform&) = delete;
  TtyPlatform& operator=(const TtyPlatform&) = delete;

  // An unexpected way out (an exception past main) still hands the terminal back.
  ~TtyPlatform() override {
    if (finished_) return;
    finished_ = true;
    if (started_ || presented_) hand_back();
    restore();
  }

  void start() override;
  // The keys come in the charset the screen goes out in. Keys from a pipe, a file or a
  // connection are lines typed ahead; at a terminal LF is the key Ctrl+J.
  InputOptions input_options() const override {
    return {.charset = writer_.traits().charset, .line_ends = !::isatty(in_)};
  }
  void present(const TextScreen& screen) override;
  InputResult read_input(std::string& bytes,
                         std::optional<std::chrono::milliseconds> timeout) override;
  void wait_without_input(std::optional<std::chrono::milliseconds> timeout) override;
  ZIK_KEY_PATH bool screen_fits() const override { return fits(writer_.size()); }
  Stop stop() const override;
  std::string output_failure() const override;
  void finish(const TextScreen& screen, Stop why) override;
  void report_failure(std::string_view line) override;

 private:
  void restore();
  InputResult wait_for(std::string* bytes, std::optional<std::chrono::milliseconds> timeout);
  void queue_output(std::string_view bytes) { output_.add(bytes, codec_.get()); }
  void drain_output();
  void limit_queued_output();
  bool must_end() const { return signal_flags().end_request.load() || output_.gone(); }
  bool follow_session() override;
  void repaint();
  void show_notice();
  void suspend();
  void take_back();
  void hand_back();
  TerminalSize size_now() const { return fixed_size_ ? *fixed_size_ : query_size(out_); }

  int in_;
  int out_;
  std::optional<TerminalSize> fixed_size_;
  std::unique_ptr<LinkCodec> codec_;
  TerminalWriter writer_;
  TerminalInput input_;
  OutputQueue output_;
  SignalHandlers signals_;
  bool started_ = false;
  bool finished_ = false;
  bool presented_ = false;
  bool input_is_tty_ = false;
  termios saved_{};
  termios raw_{};
  Stop finishing_ = Stop::none;  // why the run ends, once finish says so
  bool notice_shown_ = false;  // the too-small notice is on the terminal as it is now
};

void TtyPlatform::start() {
  if (started_) return;
  started_ = true;

  input_is_tty_ = ::isatty(in_) && ::tcgetattr(in_, &saved_) == 0;
  raw_ = raw_settings(saved_);
  bool one_terminal = false;  // the keys and the screen are the same terminal device
  bool raw = false;
  // TCSANOW, never TCSAFLUSH: keys typed before the program started stay queued.
  if (input_is_tty_ && set_settings(in_, TCSANOW, raw_)) {
    one_terminal = same_terminal(in_, out_);
    input_.set_screen_on_same_terminal(one_terminal);
    writer_.set_bare_line_feed(one_terminal);
    raw = true;
  }

  const int output_flags = output_.open();
  CrashRestore crash;
  crash.input_fd = in_;
  crash.output_fd = out_;
  if (output_.write_fd() != out_) crash.write_fd = output_.write_fd();
  crash.has_termios = input_is_tty_;
  crash.settings = saved_;
  crash.output_was_nonblocking = output_flags >= 0 && (output_flags & O_NONBLOCK);
  const int input_flags = ::fcntl(in_, F_GETFL);
  crash.input_was_nonblocking = input_flags >= 0 && (input_flags & O_NONBLOCK);
  signals_.install(input_is_tty_ || output_.is_tty(), crash);
  if (one_terminal) input_.open_own_read_file();

  writer_.resize(size_now());
  // Only the terminal the keys come from can answer; a script is asked nothing.
  if (raw && !codec_ && one_terminal) {
    input_.ask(output_);
  } else {
    output_.send();
  }
}

void TtyPlatform::restore() {
  if (!started_) return;
  // Draining waits for the terminal to take our output, which it may no longer do.
  const bool drain = !must_end() && finishing_ == Stop::none && !output_.gave_up();
  if (input_is_tty_) set_settings(in_, drain ? TCSADRAIN : TCSANOW, saved_);
  signals_.restore();
}

ZIK_KEY_PATH Stop TtyPlatform::stop() const {
  if (signal_flags().end_request.load() || output_.hung_up()) return Stop::requested;
  if (output_.gone()) return Stop::output_lost;
  return Stop::none;
}

std::string TtyPlatform::output_failure() const {
  const std::string what = out_ == STDOUT_FILENO ? "standard output" : "the screen's output";
  if (output_.error() == EBADF) return "cannot write the screen: " + what + " is closed";
  return "cannot write the screen to " + what + ": " + std::strerror(output_.error());
}

ZIK_KEY_PATH void TtyPlatform::present(const TextScreen& screen) {
  input_.await_answers(output_, signals_.wakeup());
  if (output_.gone()) return;
  limit_queued_output();
  if (signal_flags().resize.exchange(false)) {
    writer_.resize(size_now());
    notice_shown_ = false;
  }
  presented_ = true;
  if (!screen_fits()) {
    show_notice();
    return;
  }
  notice_shown_ = false;
  output_.put(writer_.present(screen), codec_.get());
}

// Paints everything again for the terminal's size now: what was last presented, or the
// notice that the terminal is too small.
void TtyPlatform::repaint() {
  input_.await_answers(output_, signals_.wakeup());
  writer_.resize(size_now());
  notice_shown_ = false;
  if (output_.gone()) return;
  limit_queued_output();
  if (screen_fits()) {
    queue_output(writer_.repaint());
    output_.send();
  } else if (presented_) {
    show_notice();
  }
}

// In place of the screen while the terminal is too small for it.
void TtyPlatform::show_notice() {
  if (notice_shown_) return;
  notice_shown_ = true;
  queue_output(writer_.small_terminal_notice(kSmallestSize));
  output_.send();
  writer_.invalidate();  // the screen comes back whole
}

// Pre: outside any wait; the signals have only set their flags. True when the terminal
// has become large enough for the screen, or too small for it.
bool TtyPlatform::follow_session() {
  const bool fitted = screen_fits();
  if (signal_flags().suspend.exchange(false)) suspend();
  // After a SIGSTOP, which cannot be caught.
  if (signal_flags().continued.exchange(false)) take_back();
  if (signal_flags().resize.exchange(false)) repaint();
  return screen_fits() != fitted;
}

// SIGTSTP: the terminal is handed back as a shell expects it, then the process stops as
// it would have without the handler; it goes on here after SIGCONT. The whole process
// group stops, not just this process: a shell takes the terminal back only once every
// process of the job has stopped, and in `zikapp | cat` a stopped program beside a running
// cat would leave the shell waiting on a job that never stops.
void TtyPlatform::suspend() {
  if (!output_.gone()) hand_back();
  if (input_is_tty_) set_settings(in_, must_end() ? TCSANOW : TCSADRAIN, saved_);
  // Through a pipe (`zikapp | cat`) the hand-back reaches the terminal only once the
  // program behind it has passed it on, and it stops with us: give it a moment to.
  for (int waited = 0; output_.is_pipe() && waited < kPipeDrainTries; ++waited) {
    int queued = 0;
    if (::ioctl(out_, FIONREAD, &queued) != 0 || queued == 0) break;
    const timespec pause = timespec_of(kPipeDrainPause);
    ::nanosleep(&pause, nullptr);
  }
  stop_process_group();
  signal_flags().continued = false;
  take_back();
}

// The terminal is ours again, but whoever had it meanwhile (a job-control shell, another
// program) may have changed its settings and written over the screen.
void TtyPlatform::take_back() {
  // TCSANOW: keys typed while the program was stopped stay queued.
  if (input_is_tty_) set_settings(in_, TCSANOW, raw_);
  repaint();
}

// The bytes that give the terminal back as it was found: cursor, colours, auto-wrap, the
// keypad's normal mode.
void TtyPlatform::hand_back() {
  queue_output(writer_.finish());
  drain_output();
}

void TtyPlatform::finish(const TextScreen& screen, Stop why) {
  if (finished_) return;
  finishing_ = why;
  input_.await_answers(output_, signals_.wakeup());
  // The last screen stays: make sure it is drawn for the terminal's size now, even when
  // the notice of a resize has not arrived yet.
  const TerminalSize size = size_now();
  if (signal_flags().resize.exchange(false) || (!output_.gone() && size != writer_.size()))
    writer_.resize(size);
  // Even on a terminal too small for the run: its top left beats a notice that no
  // longer applies.
  if (!output_.gone()) {
    limit_queued_output();
    queue_output(writer_.present(screen));
  }
  finished_ = true;
  if (!output_.gone()) hand_back();
  restore();
}

// Standard error gets the line unless it is the display the screen is on (the terminal, or
// a socket to a remote one), where the line would spoil the last screen: a log file, a pipe
// or another terminal take it.
void TtyPlatform::report_failure(std::string_view line) {
  struct stat err {};
  if (::fstat(STDERR_FILENO, &err) != 0) return;
  struct stat screen {};
  if (::fstat(out_, &screen) == 0 && err.st_dev == screen.st_dev &&
      err.st_ino == screen.st_ino && (::isatty(STDERR_FILENO) || S_ISSOCK(err.st_mode)))
    return;
  std::string text(line);
  text += '\n';
  // A reader that went away, or a log file at the size limit, must not kill the process
  // on its way out.
  const WriteSignalsIgnored quiet;
  write_all(STDERR_FILENO, text);
}

// Writes all that waits, waiting for the terminal to take it; past the deadline of an
// end the rest is given up, and the terminal holds part of it.
void TtyPlatform::drain_output() {
  if (output_.drain(finishing_ != Stop::none, signals_.wakeup())) writer_.invalidate();
}

ZIK_KEY_PATH void TtyPlatform::limit_queued_output() {
  if (!output_.limit()) return;
  writer_.invalidate();  // the whole screen again, the keypad's mode with it
  notice_shown_ = false;
}

void TtyPlatform::wait_without_input(std::optional<std::chrono::milliseconds> timeout) {
  if (timeout && timeout->count() <= 0) return;
  wait_for(nullptr, timeout);
}

ZIK_KEY_PATH InputResult TtyPlatform::read_input(std::string& bytes,
                                                 std::optional<std::chrono::milliseconds> timeout) {
  // A read that waits comes after the first screen, which took the answers.
  if (!timeout || timeout->count() > 0) input_.await_answers(output_, signals_.wakeup());
  const std::size_t from = bytes.size();
  InputResult result = InputResult::data;
  if (!input_.take_early_keys(bytes)) result = wait_for(&bytes, timeout);
  // The terminal sends LF for keypad Enter, in every keypad mode (alacritty).
  if (writer_.traits().line_feed_is_enter && input_is_tty_)
    std::replace(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), '\n', '\r');
  return result;
}

// Waits for input (appended to `bytes`; null: none is taken) and for the session to
// change, sending the output that waits as the terminal takes it.
ZIK_KEY_PATH InputResult TtyPlatform::wait_for(std::string* bytes,
                                               std::optional<std::chrono::milliseconds> timeout) {
  // After the end of input there is nothing to wait for, unless the terminal is too small
  // for the keys still queued to act: then a wait sleeps until the session changes (a
  // resize, a stop, the end of the run) instead of coming back at once to be called again.
  const bool sleeps = !timeout || timeout->count() > 0;
  if (bytes && input_.ended() && (!sleeps || screen_fits())) return InputResult::ended;
  return input_.wait(bytes, timeout, output_, signals_.wakeup(), *this);
}

}  // namespace

std::unique_ptr<Platform> make_terminal_platform() { return make_terminal_platform(0, 1); }

std::unique_ptr<Platform> make_terminal_platform(int input_fd, int output_fd) {
  TerminalLink link;
  link.input_fd = input_fd;
  link.output_fd = output_fd;
  return make_terminal_platform(std::move(link));
}

std::unique_ptr<Platform> make_terminal_platform(TerminalLink link) {
  const TerminalTraits traits = link.traits ? *link.traits : environment_traits();
  return std::make_unique<TtyPlatform>(std::move(link), traits);
}

}  // namespace zik
