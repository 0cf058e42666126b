// The user's real terminal as the console's platform.
#include "console/terminal/tty_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "console/ansi/terminal_environment.h"
#include "console/ansi/terminal_writer.h"
#include "console/base/key_path.h"
#include "console/base/posix_io.h"
#include "console/terminal/output_queue.h"
#include "console/terminal/raw_mode.h"
#include "console/terminal/signals.h"
#include "console/terminal/terminal_input.h"

namespace zik {

namespace {

// Whether the terminal `fd` has hung up: a look, without waiting.
bool hung_up(int fd) {
  pollfd look{fd, POLLIN, 0};
  return ::poll(&look, 1, 0) == 1 && (look.revents & POLLHUP);
}

// How long a stop waits, at most, for a pipe to pass the hand-back on to the terminal.
constexpr auto kPipeDrainPause = std::chrono::milliseconds(5);
constexpr int kPipeDrainTries = 40;

// How long the last output may wait for a terminal that takes nothing, once the run has
// to end (a break, a signal, a hang-up).
constexpr auto kLastWriteBudget = std::chrono::milliseconds(1000);

class TtyPlatform final : public Platform, private SessionFollower {
 public:
  TtyPlatform(TerminalLink link, const TerminalTraits& traits)
      : in_(link.input_fd),
        out_(link.output_fd),
        fixed_size_(link.fixed_size),
        codec_(std::move(link.codec)),
        writer_(traits, size_now()),
        input_(in_, codec_.get()),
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
  std::string failure() const override;
  void finish(const TextScreen& screen, Stop why) override;
  std::string finish_failure() const override { return restore_failure_; }
  void report_failure(std::string_view line) override;

 private:
  void restore();
  InputResult wait_for(std::string* bytes, std::optional<std::chrono::milliseconds> timeout);
  void queue_output(std::string_view bytes) { output_.queue(bytes, codec_.get()); }
  void drain_output();
  void drop_piled_up_output();
  // The terminal's answers to its query, once they are in: the writer learns what it is.
  void take_answers();
  void fail_start(const char* what, int error);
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
  // A break read while the last output waited: the rest of it waits no longer than a
  // break's.
  bool hurry_ = false;
  std::optional<Clock::time_point> last_write_deadline_;
  // The terminal's settings could not be read or set at the start: nothing of it is
  // touched, and the run ends before it draws anything.
  std::string start_failure_;
  std::string restore_failure_;
  bool notice_shown_ = false;  // the too-small notice is on the terminal as it is now
};

void TtyPlatform::start() {
  if (started_) return;
  started_ = true;

  // isatty asks for the settings: a terminal whose settings cannot be read says so with
  // another error than "not a terminal".
  input_is_tty_ = ::isatty(in_) != 0;
  if (!input_is_tty_ && errno != ENOTTY && errno != EBADF && errno != EINVAL) {
    fail_start("cannot read the terminal's settings", errno);
    return;
  }
  if (input_is_tty_ && retry_on_eintr([&] { return ::tcgetattr(in_, &saved_); }) != 0) {
    fail_start("cannot read the terminal's settings", errno);
    return;
  }
  raw_ = raw_settings(saved_);
  bool one_terminal = false;  // the keys and the screen are the same terminal device
  bool raw = false;
  // TCSANOW, never TCSAFLUSH: keys typed before the program started stay queued.
  if (input_is_tty_) {
    if (!set_settings(in_, TCSANOW, raw_)) {
      const int error = errno;
      set_settings(in_, TCSANOW, saved_);  // in case a part of them took
      fail_start("cannot set the terminal's settings", error);
      return;
    }
    one_terminal = same_terminal(in_, out_);
    input_.set_screen_on_same_terminal(one_terminal);
    writer_.set_bare_line_feed(one_terminal);
    raw = true;
    // What was typed before raw mode went through the cooked settings, which turned
    // Enter's CR into LF.
    int pending = 0;
    if ((saved_.c_iflag & ICRNL) && !(saved_.c_iflag & IGNCR) &&
        ::ioctl(in_, FIONREAD, &pending) == 0 && pending > 0)
      input_.typed_in_cooked_mode(pending);
  }

  const int output_flags = output_.open();
  CrashRestore crash;
  crash.input_fd = in_;
  crash.output_fd = out_;
  if (output_.write_fd() != out_) crash.write_fd = output_.write_fd();
  crash.has_termios = input_is_tty_;
  crash.classic_only = codec_ != nullptr;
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
    output_.send_queued();
  }
}

void TtyPlatform::fail_start(const char* what, int error) {
  start_failure_ = std::string(what) + ": " + std::strerror(error);
  input_is_tty_ = false;
}

void TtyPlatform::restore() {
  if (!started_ || !start_failure_.empty()) return;
  // Draining waits for the terminal to take our output, which it may no longer do.
  const bool drain = !must_end() && finishing_ == Stop::none && !hurry_ && !output_.gave_up();
  if (input_is_tty_ && !set_settings(in_, drain ? TCSADRAIN : TCSANOW, saved_)) {
    const int error = errno;
    // Once more without waiting for the output, which may be what failed. A terminal that
    // hung up has no settings left to restore.
    if ((!drain || !set_settings(in_, TCSANOW, saved_)) && !hung_up(in_))
      restore_failure_ = std::string(
                             "cannot restore the terminal's settings (it may need "
                             "`stty sane`): ") +
                         std::strerror(error);
  }
  signals_.restore();
}

ZIK_KEY_PATH Stop TtyPlatform::stop() const {
  if (!start_failure_.empty() || input_.failure() != 0) return Stop::terminal_failed;
  if (signal_flags().end_request.load() || output_.hung_up()) return Stop::requested;
  if (output_.gone()) return Stop::output_lost;
  return Stop::none;
}

std::string TtyPlatform::failure() const {
  if (!start_failure_.empty()) return start_failure_;
  if (input_.failure() != 0)
    return std::string("cannot read the keys: ") + input_.failed_call() + ": " +
           std::strerror(input_.failure());
  const std::string what = out_ == STDOUT_FILENO ? "standard output" : "the screen's output";
  if (output_.error() == EBADF) return "cannot write the screen: " + what + " is closed";
  return "cannot write the screen to " + what + ": " + std::strerror(output_.error());
}

void TtyPlatform::take_answers() {
  if (const auto answers = input_.await_answers(output_, signals_.wakeup()))
    writer_.set_traits(traits_after_query(writer_.traits(), *answers));
}

ZIK_KEY_PATH void TtyPlatform::present(const TextScreen& screen) {
  take_answers();
  if (output_.gone() || !start_failure_.empty()) return;
  drop_piled_up_output();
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
  output_.write(writer_.present(screen), codec_.get());
}

// Paints everything again for the terminal's size now: what was last presented, or the
// notice that the terminal is too small.
void TtyPlatform::repaint() {
  take_answers();
  writer_.resize(size_now());
  notice_shown_ = false;
  if (output_.gone()) return;
  drop_piled_up_output();
  if (screen_fits()) {
    queue_output(writer_.repaint());
    output_.send_queued();
  } else if (presented_) {
    show_notice();
  }
}

// In place of the screen while the terminal is too small for it.
void TtyPlatform::show_notice() {
  if (notice_shown_) return;
  notice_shown_ = true;
  queue_output(writer_.small_terminal_notice(kSmallestSize));
  output_.send_queued();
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
  finished_ = true;
  // Nothing of the terminal was touched.
  if (!start_failure_.empty()) return;
  take_answers();
  // The last screen stays: make sure it is drawn for the terminal's size now, even when
  // the notice of a resize has not arrived yet.
  const TerminalSize size = size_now();
  if (signal_flags().resize.exchange(false) || (!output_.gone() && size != writer_.size()))
    writer_.resize(size);
  // Even on a terminal too small for the run: its top left beats a notice that no
  // longer applies.
  if (!output_.gone()) {
    drop_piled_up_output();
    queue_output(writer_.present(screen));
  }
  if (!output_.gone()) hand_back();
  // Answers still on their way would land on the shell's command line: they are read and
  // dropped while the terminal is still raw, until the last one or their bound.
  if (input_.answers_due() && input_.failure() == 0) {
    WaitGoal goal;
    goal.last_answer = true;
    goal.drop_keys = true;
    goal.past_end_request = true;
    input_.wait(goal, output_, signals_.wakeup());
  }
  // Input that can no longer be read may hold them, or get them still: once they are due
  // no more, it is dropped, keys and all.
  if (input_.failure() != 0 && input_is_tty_) {
    if (input_.answers_due()) {
      const timespec rest = timespec_of(input_.answer_bound() - Clock::now());
      ::nanosleep(&rest, nullptr);
    }
    ::tcflush(in_, TCIFLUSH);
  }
  restore();
}

// Standard error gets the line unless it is the display the screen is on (the terminal, or
// a socket to a remote one), where the line would spoil the last screen: a log file, a pipe
// or another terminal take it. A failure of the terminal's own is said there too.
void TtyPlatform::report_failure(std::string_view line) {
  struct stat err {};
  if (::fstat(STDERR_FILENO, &err) != 0) return;
  struct stat screen {};
  const bool on_screen = ::fstat(out_, &screen) == 0 && err.st_dev == screen.st_dev &&
                         err.st_ino == screen.st_ino &&
                         (::isatty(STDERR_FILENO) || S_ISSOCK(err.st_mode));
  // A failure of the terminal itself has no report on the screen, and a terminal left raw
  // must not go without a word: their line goes to the screen's terminal as well, on a line
  // of its own below the cursor.
  const bool terminal_failed =
      !start_failure_.empty() || !restore_failure_.empty() || input_.failure() != 0;
  if (on_screen && !terminal_failed) return;
  std::string text;
  if (on_screen && presented_) text += "\r\n";
  text += line;
  // A terminal left raw does not turn a line feed into a new line.
  if (!restore_failure_.empty() && ::isatty(STDERR_FILENO)) text += '\r';
  text += '\n';
  // A reader that went away, or a log file at the size limit, must not kill the process
  // on its way out.
  const WriteSignalsIgnored quiet;
  write_all(STDERR_FILENO, text);
}

// Writes all that waits, waiting for the terminal to take it. At the end the keys are read
// meanwhile, and a break among them, like a request to end or a hang-up, gives the rest one
// deadline, past which it is given up, and the terminal holds part of it.
void TtyPlatform::drain_output() {
  const bool at_end = finished_;
  if (at_end && finishing_ != Stop::none) hurry_ = true;
  for (;;) {
    output_.send_queued();
    if (output_.gone() || !output_.waits()) return;
    const bool bounded = hurry_ || must_end() || output_.hung_up();
    if (bounded && !last_write_deadline_) last_write_deadline_ = Clock::now() + kLastWriteBudget;
    if (bounded && Clock::now() >= *last_write_deadline_) {
      output_.give_up();
      writer_.invalidate();
      return;
    }
    WaitGoal goal;
    goal.output_taken = true;
    goal.drop_keys = at_end;
    if (bounded) {
      goal.until = last_write_deadline_;
      goal.past_end_request = true;
    }
    switch (input_.wait(goal, output_, signals_.wakeup())) {
      case WaitEnd::break_key:
        hurry_ = true;
        break;
      case WaitEnd::interrupted:
        if (input_.failure() == 0) break;  // a request to end: bounded from now on
        // A terminal that cannot be polled cannot be waited for.
        output_.give_up();
        writer_.invalidate();
        return;
      case WaitEnd::ended:
      case WaitEnd::keys:
      case WaitEnd::reached:
      case WaitEnd::timeout:
        break;
    }
  }
}

ZIK_KEY_PATH void TtyPlatform::drop_piled_up_output() {
  if (!output_.drop_piled_up()) return;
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
  if (!timeout || timeout->count() > 0) take_answers();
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
  if (!start_failure_.empty()) return InputResult::interrupted;
  // After the end of input there is nothing to wait for, unless the terminal is too small
  // for the keys still queued to act: then a wait sleeps until the session changes (a
  // resize, a stop, the end of the run) instead of coming back at once to be called again.
  const bool sleeps = !timeout || timeout->count() > 0;
  if (bytes && input_.ended() && (!sleeps || screen_fits())) return InputResult::ended;
  WaitGoal goal;
  goal.keys = bytes;
  goal.session = this;
  // Without keys, the output taking what waited for it ends the wait too.
  goal.output_taken = bytes == nullptr && output_.waits();
  if (timeout) goal.until = Clock::now() + *timeout;
  switch (input_.wait(goal, output_, signals_.wakeup())) {
    case WaitEnd::keys:
      return InputResult::data;
    case WaitEnd::interrupted:
      return InputResult::interrupted;
    case WaitEnd::ended:
      return InputResult::ended;
    case WaitEnd::reached:
    case WaitEnd::timeout:
    case WaitEnd::break_key:
      break;
  }
  return bytes != nullptr && input_.ended() ? InputResult::ended : InputResult::timeout;
}

}  // namespace

std::unique_ptr<Platform> make_terminal_platform() {
  return make_terminal_platform(0, 1);
}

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
