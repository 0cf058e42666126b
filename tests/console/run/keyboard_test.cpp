// Tests of the keyboard: the queue, line entry, the break and the other stops, a small terminal.
#include "console/run/keyboard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/run/operations.h"
#include "console/run/program_end.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_end.h"
#include "tests/support/screen_text.h"

namespace zik {
namespace {

using namespace std::string_literals;
using testing::FakePlatform;
using testing::row_text;

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { start_console(console); }

  // Runs `read` and expects the run to end there, with status 0 and the terminal
  // handed back once.
  void expect_run_ends(const std::function<void()>& read, const char* what) {
    EXPECT_EQ(testing::status_at_end(console, [&](Console&) { read(); }), 0) << what;
    EXPECT_EQ(platform.finish_calls, 1) << what;
  }

  // The keys of a line entry; an Esc is followed by a pause so that it stands alone.
  void type_keys(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
      platform.type(k);
      if (k == "\x1b") platform.pause();
    }
  }

  FakePlatform platform;
  Console console{platform};
  TextScreen& screen = console.screen;
};

// Polls as the menu does until a key comes, within a few polls.
KeyString poll_until_key(Console& console) {
  for (int i = 0; i < 4; ++i)
    if (KeyString k = poll_key(console); !k.empty()) return k;
  return {};
}

TEST_F(KeyboardTest, PollKeyGivesKeyStrings) {
  struct Case {
    const char* label;
    std::string bytes;
    KeyString expected;
  };
  const Case cases[] = {
      {"Up", "\x1b[A", "\0\x48"s}, {"Down", "\x1bOB", "\0\x50"s}, {"Enter", "\r", "\r"},
      {"Esc", "\x1b", "\x1b"},     {"letter", "q", "q"},          {"F12", "\x1b[24~", "\0\x86"s},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    Console con(p);
    start_console(con);
    p.type_ahead(c.bytes).pause().type("tail");
    EXPECT_EQ(poll_until_key(con), c.expected) << c.label;
  }
}

TEST_F(KeyboardTest, PollKeyTakesWaitingKeysAtOnceAndOtherwiseReturnsEmpty) {
  platform.type_ahead("a").type("b");
  EXPECT_EQ(poll_key(console), "a");  // already waiting: the first poll takes it
  EXPECT_EQ(poll_key(console), "");   // "b" has not been typed yet
  EXPECT_FALSE(platform.script_done());
  const int presented = platform.presentations;
  // A poll right after an empty one waits for input instead of spinning, with the
  // screen presented first.
  EXPECT_EQ(poll_key(console), "b");
  EXPECT_GT(platform.presentations, presented);
}

TEST_F(KeyboardTest, TypedAheadKeysStayQueuedInOrder) {
  platform.type_ahead("xy\x1b[B").type("z");
  EXPECT_EQ(wait_key(console), "x");
  EXPECT_EQ(poll_key(console), "y");
  EXPECT_EQ(wait_key(console), "\0"s);
  EXPECT_EQ(wait_key(console), "z");
}

TEST_F(KeyboardTest, WaitKeyDropsTheScanCodeOfAnExtendedKey) {
  platform.type("\x1b[C").type("x");
  EXPECT_EQ(wait_key(console), "\0"s);
  EXPECT_EQ(poll_key(console), "");  // no scan code left behind
  EXPECT_EQ(poll_key(console), "x");
}

TEST_F(KeyboardTest, WaitKeyLeavesScreenAndCursorAlone) {
  locate(console, 7, 9);
  set_color(console, 14, 1);
  platform.type("k");
  const TextScreen before = screen;
  EXPECT_EQ(wait_key(console), "k");
  EXPECT_EQ(screen.cursor(), before.cursor());
  EXPECT_EQ(screen.current(), before.current());
  EXPECT_EQ(screen.at(7, 9), before.at(7, 9));
}

TEST(CutAnswer, TakesTheFirstFieldOfTheLine) {
  struct Case {
    const char* label;
    std::string line;
    std::string expected;
  };
  const Case cases[] = {
      {"word, comma, blank, word", "Hello, world", "Hello"},
      {"leading blanks skipped, trailing kept", "  abc  ", "abc  "},
      {"quoted text with a comma", "\"a, b\" c", "a, b"},
      {"quote never closed", "\"abc", "abc"},
      {"quote after the first byte", "a\"b", "a\"b"},
      {"comma alone", ",", ""},
      {"blanks and tabs only", " \t \t", ""},
      {"empty line", "", ""},
      {"leading line feeds skipped", "\n\nx", "x"},
      {"empty quotes", "\"\",x", ""},
      {"control bytes and NUL kept", "a\0b\x01"s, "a\0b\x01"s},
      {"tab inside kept", "a\tb,c", "a\tb"},
  };
  for (const Case& c : cases) EXPECT_EQ(cut_answer(c.line), c.expected) << c.label;
}

TEST_F(KeyboardTest, ReadAnswerEditsAndCutsTheTypedLine) {
  struct Case {
    const char* label;
    std::vector<std::string> keys;
    std::string expected;
  };
  const Case cases[] = {
      {"two fields", {"Hello, world\r"}, "Hello"},
      {"quoted", {"  \"a, b\" c\r"}, "a, b"},
      {"Right adds a NUL", {"ab", "\x1b[C", "c\r"}, "ab\0c"s},
      {"Home, F1 and Delete add a NUL each", {"\x1b[H", "\x1bOP", "\x1b[3~", "\r"}, "\0\0\0"s},
      {"Backspace", {"abc", "\x7f", "\r"}, "ab"},
      {"Ctrl+H is Backspace", {"abc\b\r"}, "ab"},
      {"Left is Backspace", {"abc", "\x1b[D", "\r"}, "ab"},
      {"Backspace first does nothing", {"\x7f", "ab\r"}, "ab"},
      {"more Backspaces than bytes", {"ab\177\177\177c\r"}, "c"},
      {"Esc erases everything", {"abc", "\x1b", "x\r"}, "x"},
      {"control keys are typed bytes", {"\x01\t\x03z\r"}, "\x01\t\x03z"},
      {"UTF-8 typed as CP437", {"caf\xc3\xa9 \xc2\2435\r"}, "caf\x82 \2345"},
      {"Enter alone", {"\r"}, ""},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    Console con(p);
    start_console(con);
    for (const std::string& k : c.keys) {
      p.type(k);
      if (k == "\x1b") p.pause();
    }
    EXPECT_EQ(read_answer(con), c.expected) << c.label;
  }
}

TEST_F(KeyboardTest, ReadAnswerEchoesAtTheCursor) {
  set_color(console, 15, 0);
  locate(console, 10, 50);
  type_keys({"ab", "\x1b[C", "c\r"});
  EXPECT_EQ(read_answer(console), "ab\0c"s);
  EXPECT_EQ(row_text(screen, 10, 50, 53), "ab c");
  EXPECT_EQ(screen.at(10, 52), (Cell{0x00, 0x0F}));  // the NUL shows as a blank
  EXPECT_EQ(screen.at(10, 53), (Cell{'c', 0x0F}));
  EXPECT_EQ(screen.cursor(), (Cursor{11, 1, false}));
}

TEST_F(KeyboardTest, BackspaceBlanksTheCellAndLeavesTheCursorOnIt) {
  set_color(console, 15, 1);
  locate(console, 3, 10);
  type_keys({"abc", "\x7f", "\r"});
  EXPECT_EQ(read_answer(console), "ab");
  EXPECT_EQ(screen.at(3, 12), (Cell{' ', 0x1F}));
  // The screen presented while Enter was awaited.
  ASSERT_FALSE(platform.screens.empty());
  EXPECT_EQ(platform.screens.back().cursor(), (Cursor{3, 12, false}));
}

TEST_F(KeyboardTest, EscErasesBackToWhereTheEntryStarted) {
  locate(console, 4, 20);
  type_keys({"abc", "\x1b", "x\r"});
  EXPECT_EQ(read_answer(console), "x");
  EXPECT_EQ(row_text(screen, 4, 20, 23), "x   ");
}

TEST_F(KeyboardTest, LineEntryStopsAt255Bytes) {
  locate(console, 11, 50);
  platform.type(std::string(300, 'k') + "\r");
  EXPECT_EQ(read_answer(console), std::string(255, 'k'));
  EXPECT_EQ(row_text(screen, 11, 50, 80), std::string(31, 'k'));
  EXPECT_EQ(row_text(screen, 11, 1, 49), std::string(49, ' '));
  EXPECT_EQ(row_text(screen, 12), std::string(80, 'k'));
  EXPECT_EQ(row_text(screen, 13), std::string(80, 'k'));
  EXPECT_EQ(row_text(screen, 14, 1, 64), std::string(64, 'k'));
  EXPECT_EQ(row_text(screen, 14, 65, 80), std::string(16, ' '));
  EXPECT_EQ(screen.cursor(), (Cursor{15, 1, false}));
}

TEST_F(KeyboardTest, FullEntryStillTakesBackspace) {
  locate(console, 1, 1);
  platform.type(std::string(260, 'k') + "\177z\r");
  EXPECT_EQ(read_answer(console), std::string(254, 'k') + "z");
}

TEST_F(KeyboardTest, EntryWrapsAndBackspaceFollowsItBack) {
  locate(console, 5, 78);
  type_keys({"abcd", "\x7f", "\x7f", "\r"});
  EXPECT_EQ(read_answer(console), "ab");
  EXPECT_EQ(row_text(screen, 5, 78, 80), "ab ");
  EXPECT_EQ(screen.at(6, 1).code, ' ');
  const std::vector<TextScreen>& shown = platform.screens;
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[shown.size() - 3].cursor(), (Cursor{6, 2, false}));  // after "abcd"
  EXPECT_EQ(shown[shown.size() - 2].cursor(), (Cursor{6, 1, false}));
  EXPECT_EQ(shown[shown.size() - 1].cursor(), (Cursor{5, 80, false}));  // back on the row above
}

TEST_F(KeyboardTest, BackspaceFromTheWrapPendingState) {
  locate(console, 24, 1);
  put_chars(console, "above");
  locate(console, 25, 79);
  type_keys({"ab", "\x7f", "\r"});
  EXPECT_EQ(read_answer(console), "a");
  const std::vector<TextScreen>& shown = platform.screens;
  ASSERT_GE(shown.size(), 2u);
  // "b" filled the last cell and left the wrap pending, without scrolling...
  EXPECT_EQ(shown[shown.size() - 2].cursor(), (Cursor{25, 1, true}));
  EXPECT_EQ(shown[shown.size() - 2].at(25, 80).code, 'b');
  // ...and Backspace blanked it in place, still without scrolling.
  EXPECT_EQ(shown.back().cursor(), (Cursor{25, 80, false}));
  EXPECT_EQ(shown.back().at(25, 80).code, ' ');
  EXPECT_EQ(row_text(shown.back(), 24, 1, 5), "above");
  // Enter on row 25 scrolls.
  EXPECT_EQ(row_text(screen, 24, 79, 80), "a ");
  EXPECT_EQ(screen.cursor(), (Cursor{25, 1, false}));
}

TEST_F(KeyboardTest, BackspaceAfterTheEntryScrolledGoesBackUp) {
  locate(console, 25, 80);
  type_keys({"xy", "\x7f", "\x7f", "\r"});
  EXPECT_EQ(read_answer(console), "");
  const std::vector<TextScreen>& shown = platform.screens;
  ASSERT_GE(shown.size(), 3u);
  // "y" scrolled the screen, so "x" went up to (24, 80).
  EXPECT_EQ(shown[shown.size() - 3].at(24, 80).code, 'x');
  EXPECT_EQ(shown[shown.size() - 3].at(25, 1).code, 'y');
  EXPECT_EQ(shown[shown.size() - 2].cursor(), (Cursor{25, 1, false}));
  EXPECT_EQ(shown.back().cursor(), (Cursor{24, 80, false}));
  EXPECT_EQ(screen.at(24, 80).code, ' ');
  EXPECT_EQ(screen.at(25, 1).code, ' ');
}

TEST_F(KeyboardTest, CursorShownDuringEntryAndItsVisibilityRestored) {
  for (const bool visible : {false, true}) {
    set_cursor_visible(console, visible);
    platform.type("a").type("\r");
    read_answer(console);
    ASSERT_FALSE(platform.screens.empty());
    EXPECT_TRUE(platform.screens.back().cursor_visible()) << "before: " << visible;
    EXPECT_EQ(screen.cursor_visible(), visible);
  }
}

TEST_F(KeyboardTest, BreakDuringReadAnswerEndsAtOnce) {
  locate(console, 10, 1);
  platform.type("ab").press_break().type("c\r");
  expect_run_ends([&] { read_answer(console); }, "read_answer");
  EXPECT_FALSE(platform.script_done());  // nothing after the break was read
  EXPECT_EQ(row_text(platform.final_screen, 11), std::string(80, ' '));  // no error report
}

TEST_F(KeyboardTest, BreakKeyByteEndsTheRunWithQueuedKeysDiscarded) {
  platform.type_ahead("ab").type_ahead("\x1c").type("c");
  EXPECT_EQ(wait_key(console), "a");
  // "b" is still queued, but the break typed after it ends the run first.
  expect_run_ends([&] { wait_key(console); }, "wait_key");
  EXPECT_TRUE(console.keyboard.queue.empty());
}

// The platform is told what ended the run: a break, like its own stops, bounds the wait
// for a terminal that takes nothing; a normal end does not.
TEST(RunEndTest, ThePlatformIsToldTheStopThatEndedTheRun) {
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> script;
    Stop told;
  };
  const Case cases[] = {
      {"break", [](FakePlatform& p) { p.press_break().type("x"); }, Stop::break_key},
      {"terminate", [](FakePlatform& p) { p.terminate(); }, Stop::requested},
      // The platform's stops outrank the keyboard's break.
      {"a request to end, a break read behind it",
       [](FakePlatform& p) { p.terminate().type_ahead("\x1c"); }, Stop::requested},
      {"keys run out", [](FakePlatform& p) { p.type("a"); }, Stop::none},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    c.script(platform);
    Console console(platform);
    start_console(console);
    testing::status_at_end(console, [](Console& run) {
      for (int i = 0; i < 10; ++i) wait_key(run);
    });
    EXPECT_EQ(platform.finish_calls, 1) << c.name;
    EXPECT_EQ(platform.finish_stop, c.told) << c.name;
  }
}

// The fake terminal, with a log of what the keyboard asks of it: "l" a look at the waiting
// input (a read that does not wait), "w" a wait, "p" a presentation. Its clock moves on
// only when a test says so.
class LoggingPlatform : public FakePlatform {
 public:
  void present(const TextScreen& screen) override {
    log += 'p';
    FakePlatform::present(screen);
  }
  InputResult read_input(std::string& bytes,
                         std::optional<std::chrono::milliseconds> timeout) override {
    log += timeout && timeout->count() == 0 ? 'l' : 'w';
    return FakePlatform::read_input(bytes, timeout);
  }
  Clock::time_point now() const override { return clock; }
  std::string log;
  Clock::time_point clock{};
};

int cells_with(const TextScreen& screen, char code) {
  int n = 0;
  for (int row = 1; row <= kRows; ++row)
    for (int col = 1; col <= kColumns; ++col) n += screen.at(row, col).code == code;
  return n;
}

struct LoggedRun : ::testing::Test {
  void SetUp() override { start_console(console); }
  LoggingPlatform platform;
  Console console{platform};
};

// A key typed while the program waits is echoed without another look at the input: the
// wait took what had come. Keys that came together are looked behind one by one, so that
// a break typed behind them still ends the run before they act.
TEST_F(LoggedRun, TypedKeyIsEchoedStraightAfterTheWaitThatBroughtIt) {
  locate(console, 5, 1);
  platform.type("a").type("b").type("cd").type("\r");
  EXPECT_EQ(read_answer(console), "abcd");
  // The first look, then for "a" and "b" a presentation and a wait each; behind "cd" a look
  // before each of its keys and one before the next wait.
  EXPECT_EQ(platform.log, "lpwpwpwlllpw");
  EXPECT_EQ(row_text(platform.screens.back(), 5).substr(0, 4), "abcd");
}

// A break that comes while a typed key is handled is read by the next wait, and no key
// after it acts.
TEST_F(LoggedRun, BreakTypedWhileAKeyIsHandledEndsTheRunAtTheNextWait) {
  locate(console, 5, 1);
  platform.type("a").type_ahead("\x1c").type("b\r");
  EXPECT_EQ(testing::status_at_end(console, [](Console& c) { read_answer(c); }), 0);
  EXPECT_FALSE(platform.script_done());  // "b" was never read
  EXPECT_EQ(row_text(platform.final_screen, 5).substr(0, 2), "a ");
}

// Drawing a screen looks at the input once, not at every step: again only after a
// millisecond with no read in between, or after the next wait. A break typed meanwhile
// ends the run at that look.
TEST_F(LoggedRun, DrawingLooksAtTheInputOncePerMillisecond) {
  for (int i = 0; i < 200; ++i) put_text(console, "x");
  EXPECT_EQ(platform.log, "l");
  platform.type_ahead("\x1c");
  platform.clock += std::chrono::microseconds(999);
  put_text(console, "y");
  EXPECT_EQ(platform.log, "l");
  platform.clock += std::chrono::microseconds(1);
  EXPECT_EQ(testing::status_at_end(console, [](Console& c) { put_text(c, "z"); }), 0);
  EXPECT_EQ(platform.log, "ll");
  EXPECT_EQ(cells_with(platform.final_screen, 'y'), 1);
  EXPECT_EQ(cells_with(platform.final_screen, 'z'), 0);
}

// After a wait the first drawing step looks again.
TEST_F(LoggedRun, DrawingLooksAgainAfterAWait) {
  platform.type(" ");
  put_text(console, "x");
  wait_key(console);
  put_text(console, "x");
  put_text(console, "x");
  EXPECT_EQ(platform.log, "llpwl");
}

TEST_F(KeyboardTest, BreakWhileThePollingWaitsForTheNextKey) {
  platform.press_break().type("\x1c").type("\r");
  EXPECT_EQ(poll_key(console), "");
  EXPECT_EQ(poll_key(console), "");  // the signal's break
  EXPECT_EQ(poll_key(console), "");  // the byte's break
  expect_run_ends([&] { poll_key(console); }, "poll_key with Enter waiting");
}

TEST_F(KeyboardTest, TerminationEndsThePollingAtOnce) {
  platform.terminate().type("\r");
  EXPECT_EQ(poll_key(console), "");
  expect_run_ends([&] { poll_key(console); }, "poll_key");
}

struct StopCase {
  const char* what;
  std::function<void(FakePlatform&)> script;
  std::function<void(Console&)> step;
  int status;
  std::vector<std::string> failure_lines;
};

// Each way a run is told to stop ends it at the next check: the break key typed while the
// screen is drawn (nothing more is drawn), and a screen that cannot be written any more,
// which ends also the menu's polling at once and fails the run with a line that says why.
TEST(KeyboardStops, EachStopEndsTheRunAtTheNextCheck) {
  const std::vector<StopCase> cases = {
      {"break typed while drawing",
       [](FakePlatform& p) { p.type_ahead("\x1c"); },
       [](Console& c) { put_text(c, "x"); },
       0,
       {}},
      {"output lost during a key wait",
       [](FakePlatform& p) { p.lose_output(EPIPE); },
       [](Console& c) { wait_key(c); },
       kOutputLostStatus,
       {"zikapp: cannot write the screen: " + std::string(std::strerror(EPIPE))}},
      {"output lost while the menu polls",
       [](FakePlatform& p) { p.lose_output(EBADF).type("\r"); },
       [](Console& c) {
         for (;;) poll_key(c);
       },
       kOutputLostStatus,
       {"zikapp: cannot write the screen: " + std::string(std::strerror(EBADF))}},
      {"terminal failed during a key wait",
       [](FakePlatform& p) { p.terminal_failure = "cannot read the keys: poll: No memory"; },
       [](Console& c) { wait_key(c); },
       kTerminalFailedStatus,
       {"zikapp: cannot read the keys: poll: No memory"}},
      {"restore failed after a break",
       [](FakePlatform& p) {
         p.type_ahead("\x1c");
         p.restore_failure = "cannot restore the terminal's settings: EIO";
       },
       [](Console& c) { put_text(c, "x"); },
       kTerminalFailedStatus,
       {"zikapp: cannot restore the terminal's settings: EIO"}},
      {"restore failed after an error report",
       [](FakePlatform& p) { p.restore_failure = "cannot restore the terminal's settings: EIO"; },
       [](Console& c) { raise_error(c, 61, "cannot write ZIK-APP.ART: No space left on device"); },
       61,
       {"zikapp: cannot write ZIK-APP.ART: No space left on device (error 61)",
        "zikapp: cannot restore the terminal's settings: EIO"}},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform platform;
    Console console(platform);
    start_console(console);
    c.script(platform);
    EXPECT_EQ(testing::status_at_end(console, c.step).value_or(-1), c.status);
    EXPECT_EQ(platform.finish_calls, 1);
    EXPECT_EQ(platform.failure_lines, c.failure_lines);
    EXPECT_EQ(row_text(platform.final_screen, 1), std::string(80, ' '));
  }
}

// A terminal that cannot be taken over (its settings cannot be read or set) ends the run
// in start_console, before anything is drawn, with status 4 and a line that says why.
TEST(KeyboardStops, TerminalThatCannotBeTakenOverEndsTheRunBeforeDrawing) {
  FakePlatform platform;
  platform.terminal_failure = "cannot set the terminal's settings: Invalid argument";
  Console console(platform);
  EXPECT_EQ(testing::status_at_end(console, start_console), kTerminalFailedStatus);
  EXPECT_EQ(platform.presentations, 0);
  EXPECT_EQ(platform.finish_stop, Stop::terminal_failed);
  EXPECT_EQ(
      platform.failure_lines,
      std::vector<std::string>{"zikapp: cannot set the terminal's settings: Invalid argument"});
}

// While the terminal is too small for the screen, typed keys stay queued and no read
// hands one out; once it is large enough they are read in order.
TEST(KeyboardSmallTerminal, KeysWaitUntilTheTerminalIsLargeEnough) {
  const std::pair<const char*, std::function<std::string(Console&)>> reads[] = {
      {"wait_key", [](Console& c) { return wait_key(c); }},
      {"poll_key",
       [](Console& c) {
         for (;;)
           if (KeyString k = poll_key(c); !k.empty()) return k;
       }},
      {"read_answer", [](Console& c) { return read_answer(c); }},
  };
  for (const auto& [what, read] : reads) {
    SCOPED_TRACE(what);
    FakePlatform platform;
    Console console(platform);
    start_console(console);
    platform.resize(20, 60).type("x\r").resize(24, 79).type("y").resize(24, 80);
    EXPECT_EQ(read(console), "x");
    EXPECT_TRUE(platform.script_done());  // the last resize came before the key was read
  }
}

// Also at the menu, where a break otherwise waits for the next key: while the notice is
// shown there is no menu to act on.
TEST(KeyboardSmallTerminal, BreakStillEndsTheRunAtOnce) {
  const std::pair<const char*, std::function<void(Console&)>> reads[] = {
      {"wait_key", [](Console& c) { wait_key(c); }},
      {"poll_key",
       [](Console& c) {
         for (int i = 0; i < 10; ++i) poll_key(c);
       }},
  };
  for (const auto& [what, read] : reads) {
    SCOPED_TRACE(what);
    FakePlatform platform;
    Console console(platform);
    start_console(console);
    platform.resize(20, 60).press_break().resize(25, 80).type("y");
    EXPECT_EQ(testing::status_at_end(console, read), 0);
    EXPECT_FALSE(platform.script_done());  // ended before the terminal grew
  }
}

TEST_F(KeyboardTest, EndOfInputEndsTheRunOnceTheQueueIsEmpty) {
  platform.type("a\x1b[Ab");
  EXPECT_EQ(wait_key(console), "a");
  EXPECT_EQ(poll_key(console), "\0H"s);
  EXPECT_EQ(poll_key(console), "b");
  // The double reports the end only to a read that waits: the menu's next poll but one.
  expect_run_ends([&] { poll_until_key(console); }, "poll_key");
}

TEST_F(KeyboardTest, EndOfInputEndsEachRead) {
  const std::pair<const char*, std::function<void(Console&)>> reads[] = {
      {"poll_key",
       [](Console& c) {
         for (;;) poll_key(c);
       }},
      {"wait_key",
       [](Console& c) {
         wait_key(c);
         wait_key(c);
         wait_key(c);
       }},
      {"read_answer", [](Console& c) { read_answer(c); }},
  };
  for (const auto& [name, read] : reads) {
    FakePlatform p;
    Console con(p);
    start_console(con);
    p.type("ab");
    EXPECT_EQ(testing::status_at_end(con, read), 0) << name;
    EXPECT_EQ(p.finish_calls, 1) << name;
  }
}

// The platform's input options reach the decoder: lines from a pipe, CP437 from a BBS
// terminal.
TEST(KeyboardInputOptions, AnswersReadAsThePlatformAsks) {
  struct Case {
    const char* label;
    InputOptions options;
    std::string typed;
    std::vector<std::string> answers;
  };
  const Case cases[] = {
      {"LF lines", {Charset::utf8, true}, "Pixel\nAnn\n\nbye\n", {"Pixel", "Ann", "", "bye"}},
      {"CR LF lines",
       {Charset::utf8, true},
       "Pixel\r\nAnn\r\n\r\nbye\r\n",
       {"Pixel", "Ann", "", "bye"}},
      {"CR lines", {Charset::utf8, true}, "Pixel\rAnn\r\rbye\r", {"Pixel", "Ann", "", "bye"}},
      {"CP437 bytes", {Charset::cp437, false}, "caf\x82\r\xb0\xb1\r", {"caf\x82", "\xb0\xb1"}},
      {"a terminal's LF is a typed byte", {}, "a\nb\rc\r", {"a\nb", "c"}},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    p.options = c.options;
    Console con(p);
    start_console(con);
    p.type(c.typed);
    for (const std::string& expected : c.answers) EXPECT_EQ(read_answer(con), expected) << c.label;
  }
}

// A presentation slower than the Esc timeout between the read that took an ESC and the
// one that takes the rest of its sequence must not split the key into Esc (which erases
// the entry) and typed text.
TEST(KeyboardSlowPresentation, SequencesStayWholeAndALoneEscStillStandsAlone) {
  using namespace std::chrono_literals;
  struct Case {
    const char* label;
    std::vector<std::string> reads;  // "" stands for a pause longer than any wait
    std::string expected;
  };
  const Case cases[] = {
      {"Left split after Esc", {"abc", "\x1b", "[D", "\r"}, "ab"},
      {"Right split after the bracket", {"ab", "\x1b[", "C", "c\r"}, "ab\0c"s},
      {"Alt+Backspace split", {"abc", "\x1b", "\x7f", "\r"}, "abc\0"s},
      {"modified key split in its parameters", {"ab", "\x1b[1;", "2D", "\r"}, "a"},
      {"lone Esc, then a pause", {"abc", "\x1b", "", "x\r"}, "x"},
      {"lone Esc at the end of a read, then a pause", {"abc\x1b", "", "x\r"}, "x"},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    p.presentation_time = 4 * kEscTimeout;
    Console con(p);
    start_console(con);
    for (const std::string& r : c.reads) r.empty() ? p.pause() : p.type(r);
    EXPECT_EQ(read_answer(con), c.expected) << c.label;
    EXPECT_TRUE(p.script_done()) << c.label;
  }
}

TEST(KeyboardSlowPresentation, PromptAndMenuReadAnArrowAsOneKey) {
  FakePlatform p;
  p.presentation_time = 4 * kEscTimeout;
  Console con(p);
  start_console(con);
  p.type("\x1b").type("[B").type("\x1b").type("[A").type("q");
  EXPECT_EQ(wait_key(con), "\0"s);
  KeyString polled;
  for (int i = 0; i < 4 && polled.empty(); ++i) polled = poll_key(con);
  EXPECT_EQ(polled, "\0\x48"s);
  EXPECT_EQ(wait_key(con), "q");
}

TEST_F(KeyboardTest, EscHeldAtEndOfInputIsALoneEsc) {
  platform.type("\x1b");
  EXPECT_EQ(wait_key(console), "\x1b");
}

// Endless input (`yes | zikapp`) while the terminal is too small for any key to act: the
// keyboard stops reading once its queue is full and waits for the session to change; the
// queue never holds more than its limit and one read.
TEST(KeyboardSmallTerminal, EndlessInputNeverPassesTheQueueLimit) {
  // The keyboard's limit (256 keys) and what one read of the script below brings.
  constexpr std::size_t kLimit = 256;
  constexpr std::size_t kRead = 64;
  for (const bool lines : {false, true}) {
    SCOPED_TRACE(lines ? "from a pipe" : "at a terminal");
    FakePlatform platform;
    platform.options.line_ends = lines;
    Console console(platform);
    start_console(console);
    platform.resize(20, 60);
    std::size_t most = 0;
    int waits = 0;
    platform.on_wait = [&] {
      most = std::max(most, console.keyboard.queue.size());
      // Always more: each wait finds another read's worth typed.
      platform.type(std::string(kRead / 2, 'y') + std::string(kRead / 2, '\n'));
      if (++waits == 3000) platform.terminate();
    };
    const std::optional<int> status =
        testing::status_at_end(console, [](Console& c) { wait_key(c); });
    EXPECT_TRUE(status.has_value());  // ended by the request to end, not by a key
    EXPECT_EQ(platform.stop(), Stop::requested);
    EXPECT_GE(most, kLimit);
    EXPECT_LE(most, kLimit + kRead);
    EXPECT_GT(platform.waits_without_input, 0);
  }
}

// From a pipe or a file the break key acts in its place in the script: the keys before it
// first, however the script was cut into reads.
TEST(KeyboardScript, BreakActsInItsPlaceWhateverTheReads) {
  const std::string script =
      "a\rbc\r\x1c"
      "d\r";
  std::vector<std::pair<const char*, std::vector<std::string>>> ways = {
      {"one read", {script}},
      {"cut at the break",
       {"a\rbc\r",
        "\x1c"
        "d\r"}},
      {"cut after the break", {"a\rbc\r\x1c", "d\r"}},
  };
  std::vector<std::string> bytes;
  for (const char c : script) bytes.emplace_back(1, c);
  ways.emplace_back("byte by byte", bytes);
  for (const auto& [what, reads] : ways) {
    SCOPED_TRACE(what);
    FakePlatform platform;
    platform.options.line_ends = true;
    Console console(platform);
    start_console(console);
    for (const std::string& r : reads) platform.type_ahead(r);
    EXPECT_EQ(read_answer(console), "a");
    EXPECT_EQ(read_answer(console), "bc");
    EXPECT_EQ(testing::status_at_end(console, [](Console& c) { read_answer(c); }), 0);
    EXPECT_EQ(platform.finish_calls, 1);
  }
  // Typed at a terminal the break still acts at once, ahead of keys typed before it.
  FakePlatform platform;
  Console console(platform);
  start_console(console);
  platform.type_ahead(script);
  EXPECT_THROW(read_answer(console), ProgramEnd);
}

}  // namespace
}  // namespace zik
