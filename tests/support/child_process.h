// Test bodies run in forked children: a plain child that says which step failed, and a
// child whose controlling terminal is a fresh pseudo-terminal, reporting line by line.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform/platform.h"

namespace zik::testing {

// How long the parent waits for a child's step.
constexpr std::chrono::seconds kPatience{10};

// How a forked child ended: its wait status, and the step it says failed ("" for none).
struct ForkedResult {
  int status = -1;  // -1 when fork failed
  std::string failed_step;

  // Exited with 0 and named no failed step.
  bool passed() const;
};
// The wait status in words: "exited with 3", "killed by Segmentation fault".
std::string describe_status(int status);

// Runs `body` in a forked child. The body returns "" when every step passed, or the step
// that failed in words; the child then exits with 0 or 1.
ForkedResult run_forked(const std::function<std::string()>& body);
// For a signal handler in such a child, where the body cannot return: names the failed
// step to the parent (async-signal-safe), before the handler's _exit.
void say_failed_step(const char* step);

// The termios fields a program can set, and both speeds, compared.
bool same_settings(const termios& a, const termios& b);
// TCSANOW, TCSADRAIN or TCSAFLUSH by name.
std::string when_of(int when);
// Lower-case hex back to its bytes (the reverse of hex_of).
std::string bytes_of(std::string_view hex);
const char* name_of(InputResult r);

// What the child can say to the parent: one line per report.
class Reporter {
 public:
  explicit Reporter(int fd) : fd_(fd) {}
  void say(const std::string& line) const;
  // Reads one platform input and reports its result and bytes as "read RESULT HEX".
  InputResult read(Platform& platform, std::optional<std::chrono::milliseconds> timeout) const;

 private:
  int fd_;
};

enum class Input { pty, pipe, file, dev_null };

struct ChildSetup {
  Input input = Input::pty;
  std::string file_contents;  // for Input::file
};

// A child process whose controlling terminal is a fresh pseudo-terminal (80 x 25, in the
// usual cooked mode); the test body runs there with the platform over the given fds. The
// body returns "" when its own steps passed, or the step that failed; a failed step is a
// test failure in the parent, named.
class ChildSession {
 public:
  using Body = std::function<std::string(const Reporter&, int input_fd, int output_fd, int go_fd)>;

  ChildSession(ChildSetup setup, const Body& body);
  ~ChildSession();
  ChildSession(const ChildSession&) = delete;
  ChildSession& operator=(const ChildSession&) = delete;

  // Keys typed on the terminal, or written into the input pipe.
  void type(std::string_view bytes);
  void close_input();
  // Lets a child waiting in wait_for_go go on.
  void go();
  void signal(int sig);
  void hang_up();
  void set_size(int rows, int columns);

  // The next report that starts with `prefix`, minus the prefix; "" after a timeout.
  std::string wait_for(const std::string& prefix);
  // Waits for the child to end, reading its output meanwhile; returns the wait status.
  int wait_exit();
  // Waits until the child has been stopped by a signal.
  bool wait_stopped();

  // What another program on the terminal does while this one is stopped.
  void write_to_terminal(std::string_view bytes);
  void set_settings(const termios& t);
  // Flow control: a terminal stopped with XOFF (or Ctrl+S at a pane) takes no output.
  void stop_output(bool stopped);
  int file_flags() const;

  // Waits until the terminal has received `text` (e.g. the echo of typed keys).
  bool output_shows(std::string_view text);
  // Waits for the platform's question to the terminal and answers it as tmux does: a
  // terminal that answers gets the keypad's application mode, and its end waits for no
  // answer still due. False when no question came.
  bool answer_as_tmux();

  const termios& settings_before() const { return before_; }
  termios settings_now() const;

  std::string output;       // everything written to the terminal
  bool read_output = true;  // false: the terminal takes nothing, as a stalled one would

 private:
  // Reads what is there within `wait`; false once nothing more can come.
  bool pump(std::chrono::milliseconds wait);

  int master_ = -1;
  int slave_ = -1;
  int report_ = -1;
  int go_ = -1;
  int input_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  bool report_closed_ = false;  // the child has ended or closed its side
  termios before_{};
  std::string report_text_;
  std::vector<std::string> pending_reports_;
};

// In the child: waits for the parent's go(). The platform's handlers interrupt the read
// (a hang-up, for one): only the byte counts.
void wait_for_go(int go_fd);

}  // namespace zik::testing
