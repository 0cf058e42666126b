// The screen's way out to a real pseudo-terminal, in forked children: a terminal that stops
// taking output, output that is lost, and keys read while the output waits.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/terminal/tty_platform.h"
#include "tests/support/ansi_screen.h"
#include "tests/support/child_process.h"
#include "tests/support/patterns.h"
#include "tests/support/system_spy.h"

namespace zik {
namespace {

using namespace std::chrono_literals;
using testing::blue_screen;
using testing::ChildSession;
using testing::fill_pattern;
using testing::Reporter;
using testing::same_settings;
using testing::wait_for_go;
using testing::when_of;

// A terminal that stops taking output blocks the presentation; a request to end the
// program must still get through it, and the end must not wait for the terminal.
TEST(OutputQueueTest, StalledTerminalDoesNotHoldUpTheEnd) {
  ChildSession child({}, [](const Reporter& out, int in, int term, int) {
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    TextScreen a;
    TextScreen b;
    fill_pattern(b);
    out.say("ready");
    int presented = 0;
    while (platform->stop() == Stop::none && presented < 100000)
      platform->present(++presented % 2 ? b : a);
    out.say("stopped");
    platform->finish(a, Stop::none);
    out.say("finished " + when_of(testing::last_tcsetattr_when));
    return "";
  });
  child.read_output = false;
  child.wait_for("ready");
  ::usleep(300'000);  // long enough to fill every buffer between child and terminal
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait_for("stopped"), "");
  EXPECT_EQ(child.wait_for("finished "), "TCSANOW");  // not waiting for it to drain
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
}

struct LostOutputCase {
  const char* what;
  bool closed;           // closed before the start (zikapp >&-); otherwise a pipe
  const char* words;     // in what the platform says failed
  bool written = false;  // a screen is written after the pipe's reader left
};

// The screen's output gone: closed from the start, or a pipe whose reader left after the
// first screen. A wait notices at once, without a key and without writing anything. A
// screen written meanwhile fails too, and the SIGPIPE that comes with it is the
// program's own, no request from outside to end.
TEST(OutputQueueTest, LostOutputEndsTheWaitAtOnce) {
  const std::vector<LostOutputCase> cases = {
      {"closed", true, "is closed"},
      {"pipe reader gone", false, "Broken pipe"},
      {"pipe reader gone, then a screen written", false, "Broken pipe", true},
  };
  for (const LostOutputCase& c : cases) {
    SCOPED_TRACE(c.what);
    ChildSession child({}, [&](const Reporter& out, int in, int term, int) {
      int screen_fd = ::dup(term);
      int reader = -1;
      if (c.closed) {
        ::close(screen_fd);
      } else {
        int p[2];
        if (::pipe(p) != 0) return "a pipe for the screen";
        ::close(screen_fd);
        reader = p[0];
        screen_fd = p[1];
      }
      const auto platform = make_terminal_platform(in, screen_fd);
      platform->start();
      TextScreen model;
      fill_pattern(model);
      platform->present(model);
      if (reader >= 0) ::close(reader);
      if (c.written) {
        TextScreen changed = model;
        changed.put_chars("zz");
        platform->present(changed);
      }
      const auto before = std::chrono::steady_clock::now();
      out.read(*platform, std::nullopt);
      const bool at_once = std::chrono::steady_clock::now() - before < 2s;
      out.say(std::string("stop ") + (platform->stop() == Stop::output_lost ? "lost" : "other") +
              (at_once ? " at once" : " late"));
      out.say("words " + platform->failure());
      platform->finish(model, Stop::none);
      return "";
    });
    EXPECT_EQ(child.wait_for("read "), "interrupted ");
    EXPECT_EQ(child.wait_for("stop "), "lost at once");
    EXPECT_THAT(child.wait_for("words "), ::testing::HasSubstr(c.words));
    const int status = child.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;  // no SIGPIPE
    EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
  }
}

// Presentations made while the terminal takes nothing (flow control, a hung client) do not
// pile up: past a bound they give way to one whole repaint, so that what waits for the
// terminal, and what it is sent once it reads again, stays a few screens' worth however
// long it was stalled. The screen it shows at the end is still the last one.
TEST(OutputQueueTest, OutputForAStalledTerminalStaysBounded) {
  constexpr int kPresentations = 400;
  TextScreen a = blue_screen();
  TextScreen b;
  fill_pattern(b);
  ChildSession child({}, [&](const Reporter& out, int in, int term, int go) {
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    for (int i = 0; i < kPresentations; ++i) platform->present(i % 2 ? a : b);
    out.say("presented");
    wait_for_go(go);
    platform->finish(a, Stop::none);
    return "";
  });
  child.stop_output(true);
  child.read_output = false;
  EXPECT_EQ(child.wait_for("presented"), "");
  child.stop_output(false);
  child.read_output = true;
  child.go();
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // All the presentations would come to some 5 MB, one repaint to 20 KB at most. The bound
  // leaves room for what a pseudo-terminal's buffers take in before the stop holds.
  EXPECT_LT(child.output.size(), std::size_t{256} * 1024);
  testing::AnsiScreen terminal;
  terminal.feed(child.output);
  a.set_cursor_visible(true);
  EXPECT_EQ(differences(terminal, a), "");
}

// A terminal that takes no output (flow control, a hung client): presenting does not
// block, the keys are read as they come (an Esc, then a letter, stay two keys), and the
// break ends the run at once, the last output given up at its deadline.
TEST(OutputQueueTest, KeysAreReadWhileTheOutputWaits) {
  ChildSession child({}, [](const Reporter& out, int in, int term, int) {
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    TextScreen a = blue_screen();
    TextScreen b;
    fill_pattern(b);
    for (int i = 0; i < 50; ++i) platform->present(i % 2 ? a : b);
    out.say("presented");
    out.read(*platform, 5000ms);  // the Esc
    out.read(*platform, 100ms);   // nothing more within the Esc's wait
    out.read(*platform, 5000ms);  // the letter
    platform->present(a);
    std::string bytes;
    platform->read_input(bytes, 5000ms);
    const bool broke = bytes == "\x1C";  // the keyboard's break
    out.say(broke ? "break" : "no break");
    const auto before = std::chrono::steady_clock::now();
    platform->finish(a, broke ? Stop::break_key : Stop::none);
    out.say("finished " + std::to_string((std::chrono::steady_clock::now() - before) / 1ms));
    return "";
  });
  child.stop_output(true);
  child.read_output = false;
  EXPECT_EQ(child.wait_for("presented"), "");
  child.type("\x1B");
  EXPECT_EQ(child.wait_for("read "), "data 1b");
  EXPECT_EQ(child.wait_for("read "), "timeout ");
  child.type("x");
  EXPECT_EQ(child.wait_for("read "), "data 78");
  child.type("\x1C");
  EXPECT_EQ(child.wait_for("break"), "");
  const int finish_ms = std::stoi(child.wait_for("finished "));
  EXPECT_LT(finish_ms, 1500);  // the last output's one second, and no more
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  child.stop_output(false);
  EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
  EXPECT_EQ(child.file_flags() & O_NONBLOCK, 0);
}

// A normal end whose last screen a terminal does not take (flow control, a terminal that
// stopped reading) waits for it while reading the keys: the break typed then ends it at
// once, the last output given up at the break's deadline.
TEST(OutputQueueTest, BreakEndsANormalEndThatWaitsForTheTerminal) {
  ChildSession child({}, [](const Reporter& out, int in, int term, int) {
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    TextScreen a = blue_screen();
    TextScreen b;
    fill_pattern(b);
    for (int i = 0; i < 50; ++i) platform->present(i % 2 ? a : b);
    out.say("finishing");
    const auto before = std::chrono::steady_clock::now();
    platform->finish(b, Stop::none);
    out.say("finished " + std::to_string((std::chrono::steady_clock::now() - before) / 1ms));
    return "";
  });
  child.stop_output(true);
  child.read_output = false;
  EXPECT_EQ(child.wait_for("finishing"), "");
  // Still waiting for the terminal a while later: a normal end gives the last screen time.
  std::this_thread::sleep_for(300ms);
  child.type("a\x1C");
  const auto broke = std::chrono::steady_clock::now();
  const int finish_ms = std::stoi(child.wait_for("finished "));
  EXPECT_LT(std::chrono::steady_clock::now() - broke, 1500ms);
  EXPECT_GE(finish_ms, 250);  // it did wait for the terminal until the break
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  child.stop_output(false);
  EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
}

}  // namespace
}  // namespace zik
