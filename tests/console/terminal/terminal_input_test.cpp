// The keys' side of the terminal platform, in forked children on a pseudo-terminal: keys
// typed before the start, pipe and file input, and the terminal's answers to its query.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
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
using testing::ChildSetup;
using testing::fill_pattern;
using testing::hex_of;
using testing::Input;
using ::testing::IsEmpty;
using testing::Reporter;
using testing::same_settings;
using testing::wait_for_go;

// Keys typed before the start went through the terminal's cooked settings, which made
// Enter's CR an LF: that LF is read as the Enter it was. Ctrl+J typed afterwards stays LF.
TEST(TerminalInputTest, KeysTypedBeforeStartAreStillThere) {
  ChildSession child({}, [](const Reporter& out, int in, int term, int go) {
    wait_for_go(go);
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    out.read(*platform, 500ms);
    out.read(*platform, 0ms);
    out.say("raw");
    out.read(*platform, 5000ms);
    platform->finish(TextScreen{}, Stop::none);
    return "";
  });
  child.type("ab\rc");
  ASSERT_TRUE(child.output_shows("c"));  // echoed: the terminal has taken them in
  child.go();
  EXPECT_EQ(child.wait_for("read "), "data " + hex_of("ab\rc"));
  EXPECT_EQ(child.wait_for("read "), "timeout ");
  EXPECT_EQ(child.wait_for("raw"), "");
  child.type("\n");
  EXPECT_EQ(child.wait_for("read "), "data " + hex_of("\n"));
  child.wait_exit();
}

struct InputCase {
  const char* what;
  ChildSetup setup;
  std::vector<std::string> reads;  // the results the child reports
};

// Scripted input: keys from a pipe or a file, then the end; no terminal settings touched.
TEST(TerminalInputTest, PipeAndFileInputEndWithEnded) {
  const std::vector<InputCase> cases = {
      {"pipe", {Input::pipe, ""}, {"timeout ", "data " + hex_of("xy\r"), "ended ", "ended "}},
      {"file", {Input::file, "xy\r"}, {"data " + hex_of("xy\r"), "ended ", "ended "}},
      {"/dev/null", {Input::dev_null, ""}, {"ended ", "ended "}},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.what);
    ChildSession child(c.setup, [&](const Reporter& out, int in, int term, int go) {
      const auto platform = make_terminal_platform(in, term);
      platform->start();
      if (c.setup.input == Input::pipe) {
        out.read(*platform, 50ms);  // nothing written yet
        out.say("waiting");
        wait_for_go(go);
      }
      for (;;) {
        if (out.read(*platform, 2000ms) == InputResult::ended) break;
      }
      out.read(*platform, std::nullopt);  // stays ended, without waiting
      TextScreen model;
      fill_pattern(model);
      platform->finish(model, Stop::none);
      return "";
    });
    if (c.setup.input == Input::pipe) {
      child.wait_for("waiting");
      child.type("xy\r");
      child.close_input();
      child.go();
    }
    for (const std::string& expected : c.reads)
      EXPECT_EQ("read " + child.wait_for("read "), "read " + expected);
    child.wait_exit();
    EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
    testing::AnsiScreen terminal;
    terminal.feed(child.output);
    EXPECT_EQ(terminal.erases, 1);
    EXPECT_TRUE(terminal.auto_wrap);
  }
}

constexpr std::string_view kQuery = "\x1B[>c\x1B[c";

// The terminal is asked what it is when the keys come from it, and its answers decide how
// blanks are drawn whatever TERM says; keys typed meanwhile reach the first read in order.
TEST(TerminalInputTest, TheTerminalsAnswerDecidesWhatTheWriterReliesOn) {
  struct Case {
    const char* label;
    std::string answers;  // typed back between "ab" and "c"; "" for none
    bool erases;          // the terminal the answers name erases in the background
    RepeatKind repeat;
    bool keypad;  // the keypad in application mode while the program runs
  };
  const std::vector<Case> cases = {
      {"GNU screen", "\x1B[>83;40900;0c\x1B[?1;2c", false, RepeatKind::none, true},
      {"no answer (dvtm)", "", false, RepeatKind::none, false},
      {"tmux", "\x1B[>84;0;0c\x1B[?1;2c", true, RepeatKind::ascii, true},
      {"xterm", "\x1B[>41;379;0c\x1B[?64;1;2;6;9;15;16;17;18;21;22;28c", true, RepeatKind::any,
       false},
  };
  const TextScreen model = blue_screen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChildSession child({}, [&](const Reporter& out, int in, int term, int) {
      // What a shell start-up file and the xterm outside leave in the environment.
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("XTERM_VERSION", "XTerm(379)", 1);
      ::unsetenv("STY");
      ::unsetenv("TMUX");
      ::unsetenv("COLORTERM");
      const auto platform = make_terminal_platform(in, term);
      // The first screen goes out once the answers are in, or the wait for them is over.
      const auto before = std::chrono::steady_clock::now();
      testing::expired_wait_us = 0;
      platform->start();
      platform->present(model);
      const auto waited = std::chrono::steady_clock::now() - before;
      out.say("waited " + std::to_string(waited / 1ms));
      out.say("ran out " + std::to_string(testing::expired_wait_us / 1000));
      std::string keys;
      while (keys.size() < 3 && platform->read_input(keys, 2000ms) == InputResult::data) {
      }
      out.say("keys " + hex_of(keys));
      platform->finish(model, Stop::none);
      return "";
    });
    ASSERT_TRUE(child.output_shows(kQuery));
    child.type("ab" + c.answers);
    // A key typed after the answers, or after the wait for them.
    if (c.answers.empty()) ::usleep(200'000);
    child.type("c");
    const int waited = std::stoi(child.wait_for("waited "));
    const int ran_out_ms = std::stoi(child.wait_for("ran out "));
    EXPECT_EQ(child.wait_for("keys "), hex_of("abc"));
    const int status = child.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (c.answers.empty()) {
      EXPECT_GE(waited, 40);  // the whole wait, and not much more
      EXPECT_LT(waited, 1000);
      // What the waits that ran out were given, which a busy machine does not change: the
      // query's 50 ms once, and no more.
      EXPECT_LE(ran_out_ms, 60);
    }
    // The query first: the keypad's mode waits for the answer.
    EXPECT_EQ(child.output.substr(0, kQuery.size()), kQuery);
    EXPECT_EQ(child.output.find("\x1B=") != std::string::npos, c.keypad);
    testing::AnsiScreen terminal;
    terminal.erases_in_background = c.erases;
    terminal.repeat = c.repeat;
    terminal.feed(child.output);
    TextScreen shown = model;
    shown.set_cursor_visible(true);
    EXPECT_EQ(differences(terminal, shown), "");
    EXPECT_THAT(terminal.problems, IsEmpty());
    EXPECT_FALSE(terminal.application_keypad);  // normal again after the hand-back
    EXPECT_EQ(terminal.device_queries, 2);
  }
}

// A terminal that has answered is not waited for: with the answers already in when the
// question goes out, no wait of the start runs out. Keys typed with them stay keys.
TEST(TerminalInputTest, AnAnsweringTerminalIsNotWaitedFor) {
  const TextScreen model = blue_screen();
  ChildSession child({}, [&](const Reporter& out, int in, int term, int go) {
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("STY");
    ::unsetenv("TMUX");
    wait_for_go(go);
    const auto platform = make_terminal_platform(in, term);
    testing::expired_waits = 0;
    platform->start();
    platform->present(model);
    out.say("ran out " + std::to_string(testing::expired_waits));
    std::string keys;
    platform->read_input(keys, 2000ms);
    out.say("keys " + hex_of(keys));
    platform->finish(model, Stop::none);
    return "";
  });
  // tmux's answers and a key, taken in by the terminal (its echo seen) before the start.
  child.type("\x1B[>84;0;0c\x1B[?1;2ck");
  ASSERT_TRUE(child.output_shows("1;2ck"));
  child.go();
  EXPECT_EQ(child.wait_for("ran out "), "0");
  EXPECT_EQ(child.wait_for("keys "), hex_of("k"));
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  testing::AnsiScreen terminal;  // tmux: erases in the background, repeats ASCII
  terminal.erases_in_background = true;
  terminal.repeat = RepeatKind::ascii;
  terminal.feed(child.output.substr(child.output.find("\x1B=")));
  TextScreen shown = model;
  shown.set_cursor_visible(true);
  EXPECT_EQ(differences(terminal, shown), "");
}

// alacritty sends LF for keypad Enter in every keypad mode: there LF is Enter (CR), and
// elsewhere it stays the key it is at a terminal (Ctrl+J).
TEST(TerminalInputTest, LineFeedIsEnterWhereKeypadEnterSendsIt) {
  struct Case {
    const char* label;
    std::string answers;
    std::string keys;  // what the first reads bring for "a" LF "b" CR
  };
  const std::vector<Case> cases = {
      {"alacritty", "\x1B[>0;1700;1c\x1B[?6c", "a\rb\r"},
      {"xterm", "\x1B[>41;379;0c\x1B[?1;2c", "a\nb\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChildSession child({}, [&](const Reporter& out, int in, int term, int) {
      ::setenv("TERM", "xterm-256color", 1);
      const auto platform = make_terminal_platform(in, term);
      platform->start();
      platform->present(blue_screen());
      std::string keys;
      while (keys.size() < 4 && platform->read_input(keys, 2000ms) == InputResult::data) {
      }
      out.say("keys " + hex_of(keys));
      platform->finish(blue_screen(), Stop::none);
      return "";
    });
    ASSERT_TRUE(child.output_shows(kQuery));
    child.type(c.answers + "a\nb\r");
    EXPECT_EQ(child.wait_for("keys "), hex_of(c.keys));
    const int status = child.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// Keys from a pipe or a file are a script, and a screen that is not the terminal the keys
// come from cannot answer: nothing is asked, and nothing waited for.
TEST(TerminalInputTest, NothingIsAskedWithoutTheKeysTerminal) {
  for (const Input input : {Input::pipe, Input::file}) {
    ChildSession child({input, "x"}, [](const Reporter& out, int in, int term, int) {
      const auto platform = make_terminal_platform(in, term);
      platform->start();
      platform->present(blue_screen());
      out.say("presented");
      platform->finish(blue_screen(), Stop::none);
      return "";
    });
    child.wait_for("presented");
    child.wait_exit();
    EXPECT_EQ(child.output.find("\x1B[>c"), std::string::npos);
    EXPECT_EQ(child.output.find("\x1B[c"), std::string::npos);
  }
}

// The answers may come while the first screen is still being prepared, to the reads that
// do not wait (the break checks): there too they are taken out, and they still decide.
TEST(TerminalInputTest, AnswersReadBeforeTheFirstScreenAreNotKeys) {
  const TextScreen model = blue_screen();
  ChildSession child({}, [&](const Reporter& out, int in, int term, int) {
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("STY");
    ::unsetenv("TMUX");
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    out.say("asked");
    std::string keys;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (keys.find('b') == std::string::npos && std::chrono::steady_clock::now() < until)
      platform->read_input(keys, 0ms);
    out.say("keys " + hex_of(keys));
    platform->present(model);
    platform->finish(model, Stop::none);
    return "";
  });
  child.wait_for("asked");
  child.type("a\x1B[>83;40900;0c\x1B[?1;2cb");
  EXPECT_EQ(child.wait_for("keys "), hex_of("ab"));
  child.wait_exit();
  testing::AnsiScreen terminal;  // GNU screen: erases to the default colours, no REP
  terminal.erases_in_background = false;
  terminal.repeat = RepeatKind::none;
  terminal.feed(child.output);
  TextScreen shown = model;
  shown.set_cursor_visible(true);
  EXPECT_EQ(differences(terminal, shown), "");
}

}  // namespace
}  // namespace zik
