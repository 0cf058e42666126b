// An in-memory terminal for running the program in-process: a script of input
// events and a record of every distinct screen that was presented.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform/platform.h"
#include "console/screen/text_screen.h"

namespace zik::testing {

class FakePlatform : public Platform {
 public:
  // Bytes that arrive at the next wait for input, as a person types them.
  FakePlatform& type(std::string bytes);
  // Bytes that are already waiting, even for a read that does not wait.
  FakePlatform& type_ahead(std::string bytes);
  // Nothing arrives for longer than any wait (lets a lone Esc stand alone).
  FakePlatform& pause();
  // The break key: its byte (Ctrl+\) typed.
  FakePlatform& press_break();
  // A request to end the program (SIGTERM and the like).
  FakePlatform& terminate();
  // The terminal takes this size (a waiting read comes back empty).
  FakePlatform& resize(int rows, int columns);
  // The screen's output goes away (closed, or its reader gone) with this errno.
  FakePlatform& lose_output(int error);

  void start() override { started = true; }
  InputOptions input_options() const override { return options; }
  void present(const TextScreen& screen) override;
  InputResult read_input(std::string& bytes,
                         std::optional<std::chrono::milliseconds> timeout) override;
  // Lets the script's next event that is not typed bytes happen, the bytes before it
  // staying unread; with none, the wait runs out.
  void wait_without_input(std::optional<std::chrono::milliseconds> timeout) override;
  bool screen_fits() const override { return fits({rows_, columns_}); }
  Stop stop() const override;
  std::string failure() const override;
  Clock::time_point now() const override { return now_; }
  void finish(const TextScreen& screen, Stop why) override;
  std::string finish_failure() const override { return restore_failure; }
  void report_failure(std::string_view line) override { failure_lines.emplace_back(line); }

  // Set: the terminal's own calls fail (Stop::terminal_failed), in these words.
  std::string terminal_failure;
  // Set: handing the terminal back fails, in these words.
  std::string restore_failure;
  // How the keys' bytes are to be read (a pipe's lines, a CP437 terminal).
  InputOptions options;
  // How long each present() takes on the fake clock (a slow terminal).
  std::chrono::milliseconds presentation_time{0};
  bool started = false;
  int finish_calls = 0;
  TextScreen final_screen;
  Stop finish_stop = Stop::none;  // what the first finish was told ended the run
  // Each presentation whose screen differs from the one before it.
  std::vector<TextScreen> screens;
  int presentations = 0;
  // Each line given to report_failure, in order.
  std::vector<std::string> failure_lines;
  // Called at every read_input and wait_without_input, before it acts.
  std::function<void()> on_wait;
  int waits_without_input = 0;
  bool script_done() const { return events_.empty(); }
  // Whether a wait without input can still meet anything but typed bytes (a resize, an end).
  bool session_events_left() const {
    for (const Event& e : events_)
      if (e.kind != Event::Kind::bytes) return true;
    return false;
  }

 private:
  struct Event {
    enum class Kind { bytes, pause, terminate, lose_output, resize } kind;
    std::string bytes;
    bool ahead = false;
    int error = 0;  // lose_output
    int rows = 0;   // resize
    int columns = 0;
  };
  std::deque<Event> events_;
  bool terminated_ = false;
  int output_error_ = 0;
  int rows_ = kRows;
  int columns_ = kColumns;
  Clock::time_point now_{};
};

}  // namespace zik::testing
