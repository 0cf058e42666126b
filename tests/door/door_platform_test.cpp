// The door's platform over a real socket pair, the test holding the caller's end: the
// screen arrives as CP437 in telnet (read back by the tests' BBS terminal), keys
// come back without the client's telnet commands, and a hang-up ends the run.
#include "door/door_platform.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "console/run/operations.h"
#include "console/run/program_end.h"
#include "tests/support/bbs_screen.h"
#include "tests/support/fake_platform.h"
#include "tests/support/patterns.h"
#include "tests/support/run_end.h"
#include "tests/support/screen_text.h"

namespace zik {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

class DoorPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    platform_ = make_door_platform(fds_[0]);
    platform_->start();
  }
  void TearDown() override {
    platform_->finish(screen_, Stop::none);
    platform_.reset();
    ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }

  // Everything the door has sent so far, as it came over the wire.
  std::string caller_reads() {
    std::string wire;
    char buffer[8192];
    pollfd pfd{fds_[1], POLLIN, 0};
    while (::poll(&pfd, 1, 200) > 0) {
      const ssize_t n = ::read(fds_[1], buffer, sizeof buffer);
      if (n <= 0) break;
      wire.append(buffer, static_cast<std::size_t>(n));
    }
    return wire;
  }
  void caller_sends(const std::string& wire) {
    ASSERT_EQ(::write(fds_[1], wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
  }

  int fds_[2] = {-1, -1};
  std::unique_ptr<Platform> platform_;
  TextScreen screen_;
};

// Telnet as the caller's client reads it: IAC IAC is 255, CR NUL a bare CR. Any other
// IAC is a command the door should not have sent.
std::string untelnet(const std::string& wire, std::string& commands) {
  std::string out;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] == '\xFF') {
      if (i + 1 < wire.size() && wire[i + 1] == '\xFF') {
        out += '\xFF';
      } else {
        commands += "IAC at byte " + std::to_string(i) + " ";
      }
      ++i;
    } else if (wire[i] == '\r' && i + 1 < wire.size() && wire[i + 1] == '\0') {
      out += '\r';
      ++i;
    } else {
      out += wire[i];
    }
  }
  return out;
}

TEST_F(DoorPlatformTest, ScreenArrivesAsCp437InTelnet) {
  // Every code in every colour, the 255s (a no-break space in CP437) among them.
  testing::fill_pattern(screen_);
  screen_.locate(12, 40);
  screen_.set_cursor_visible(true);
  platform_->present(screen_);

  std::string commands;
  const std::string bytes = untelnet(caller_reads(), commands);
  // The 255s are blanks, which the writer sends as it likes; whatever 255 it does send
  // must come doubled.
  EXPECT_EQ(commands, "");
  // Both manuals of the terminal most callers use, the current one and the 2014 one.
  for (const auto profile :
       {testing::BbsScreen::Profile::current, testing::BbsScreen::Profile::of_2014}) {
    testing::BbsScreen terminal(profile);
    terminal.feed(bytes);
    EXPECT_EQ(testing::differences(terminal, screen_), "");
    EXPECT_TRUE(terminal.problems.empty()) << terminal.problems.front();
    EXPECT_TRUE(terminal.dropped.empty()) << terminal.dropped.front();
  }
  // Nothing in truecolor or 256 colours: the BBS's own COLORTERM does not count.
  EXPECT_EQ(bytes.find("\x1B[38;"), std::string::npos);
}

// A terminal of the 2014 manual has no VPA: a change straight up or down the column the
// cursor stands in, where VPA would be the shortest move, goes another way.
TEST_F(DoorPlatformTest, MovesAlongAColumnWithoutVpa) {
  testing::BbsScreen terminal(testing::BbsScreen::Profile::of_2014);
  struct Step {
    int cursor_row, cursor_col;  // where the cursor is left first
    int row, col;                // then a cell there changes
  };
  for (const Step s : {Step{20, 40, 3, 40}, Step{3, 50, 22, 50}, Step{24, 10, 1, 10}}) {
    SCOPED_TRACE("from " + std::to_string(s.cursor_row) + "," + std::to_string(s.cursor_col) +
                 " to " + std::to_string(s.row) + "," + std::to_string(s.col));
    screen_.locate(s.cursor_row, s.cursor_col);
    platform_->present(screen_);
    screen_.at(s.row, s.col) = Cell{'x', 0x1E};
    platform_->present(screen_);
    std::string commands;
    terminal.feed(untelnet(caller_reads(), commands));
    EXPECT_EQ(testing::differences(terminal, screen_), "");
    EXPECT_TRUE(terminal.dropped.empty()) << terminal.dropped.front();
  }
}

TEST_F(DoorPlatformTest, KeysComeWithoutTheClientsTelnetAndAsCp437) {
  EXPECT_EQ(platform_->input_options().charset, Charset::cp437);
  caller_sends(
      "\xFF\xFB\x18"
      "a\xFF\xFF\r\0"s
      "\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0"s
      "\x82\r\n");
  std::string keys;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (keys.size() < 5 && std::chrono::steady_clock::now() < deadline)
    platform_->read_input(keys, 200ms);
  EXPECT_EQ(keys, "a\xFF\r\x82\r");
}

TEST_F(DoorPlatformTest, OnlyTelnetCommandsAreNoKeysAndAHangUpEndsTheInput) {
  caller_sends("\xFF\xFD\x01\xFF\xF1");
  std::string keys;
  EXPECT_EQ(platform_->read_input(keys, 100ms), InputResult::timeout);
  EXPECT_EQ(keys, "");
  ::close(fds_[1]);
  fds_[1] = -1;
  // The wait ends at once, and the run is to end as a lost terminal's does: a hang-up,
  // not a failure to write the screen.
  const InputResult r = platform_->read_input(keys, std::nullopt);
  EXPECT_TRUE(r == InputResult::ended || r == InputResult::interrupted) << static_cast<int>(r);
  // Drawing for a caller who has gone neither blocks nor kills the process (SIGPIPE).
  screen_.put_chars("still here");
  platform_->present(screen_);
  EXPECT_EQ(platform_->stop(), Stop::requested);
}

// A BBS that relays plain bytes (--socket raw): a typed 255 and the key after it arrive as
// two bytes and stay so, and nothing of telnet is read into them.
TEST(DoorRelayTest, KeysArriveAsTypedWithoutTelnet) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  {
    const std::unique_ptr<Platform> door = make_door_platform(fds[0], {}, SocketKind::raw);
    door->start();
    const std::string typed =
        "A\xFF"
        "B\r\xFF\xFB\x01\r\0x"s;
    ASSERT_EQ(::write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::string keys;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (keys.size() < 9 && std::chrono::steady_clock::now() < deadline)
      door->read_input(keys, 200ms);
    EXPECT_EQ(keys,
              "A\xFF"
              "B\r\xFF\xFB\x01\rx");
    door->finish(TextScreen{}, Stop::none);
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

// The last words held for the caller to read: until a key, a hang-up or the bound.
TEST(LastWordsTest, HeldUntilAKeyAHangUpOrTheBound) {
  struct Case {
    const char* what;
    SocketKind kind;
    std::string sent;  // by the caller right away
    bool hang_up;
    bool to_the_bound;
  };
  const Case cases[] = {
      {"a key", SocketKind::telnet, "x", false, false},
      {"Enter over a relay", SocketKind::raw, "\r", false, false},
      {"a hang-up", SocketKind::telnet, "", true, false},
      {"telnet commands are no key", SocketKind::telnet, "\xFF\xFD\x01\xFF\xF1", false, true},
      {"nothing", SocketKind::raw, "", false, true},
  };
  constexpr auto kBound = 600ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    if (!c.sent.empty()) {
      ASSERT_EQ(::write(fds[1], c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
    }
    if (c.hang_up) ::close(fds[1]);
    const auto started = std::chrono::steady_clock::now();
    hold_last_words(fds[0], c.kind, kBound);
    const auto took = std::chrono::steady_clock::now() - started;
    if (c.to_the_bound) {
      EXPECT_GE(took, kBound);
    } else {
      EXPECT_LT(took, kBound / 2);
    }
    ::close(fds[0]);
    if (!c.hang_up) ::close(fds[1]);
  }
}

// The limits that free a node, over the in-memory terminal and its clock: each ends the
// run as a hang-up does (status 0), after one line on row 24 that says why.
struct LimitRun {
  testing::FakePlatform* keys = nullptr;  // owned by the door
  std::unique_ptr<Platform> door;
  int status = -1;
  int keys_read = 0;
  int holds = 0;  // the last words held
  Clock::duration lasted{};
};

LimitRun run_with_limits(DoorLimits limits,
                         const std::function<void(testing::FakePlatform&)>& script) {
  LimitRun run;
  auto fake = std::make_unique<testing::FakePlatform>();
  run.keys = fake.get();
  script(*fake);
  run.door = door_over(std::move(fake), limits, [&run] { ++run.holds; });
  Console console(*run.door);
  start_console(console);
  const Clock::time_point start = run.door->now();
  run.status = testing::status_at_end(console, [&](Console& c) {
                 for (;;) {
                   wait_key(c);
                   ++run.keys_read;
                 }
               }).value_or(-1);
  run.lasted = run.door->now() - start;
  return run;
}

TEST(DoorLimitsTest, ASilentCallerEndsTheRunAfterTheIdleLimit) {
  const LimitRun run = run_with_limits({.idle = 2s, .time_left = std::nullopt},
                                       [](testing::FakePlatform& k) { k.type("x").pause(); });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.keys_read, 1);
  EXPECT_EQ(run.door->stop(), Stop::requested);
  EXPECT_GE(run.lasted, 2s);
  EXPECT_LT(run.lasted, 2100ms);
  EXPECT_EQ(testing::visible_text(run.keys->final_screen, 24, 1, kColumns),
            std::string(15, ' ') + "No key for 2 seconds: the door ends here. Goodbye!");
  EXPECT_EQ(run.keys->final_screen.at(24, 16).attr, 0x0F);
  EXPECT_EQ(run.holds, 1);
}

// A break on the menu waits for the next key; a caller who then goes silent is freed by
// the idle limit, which outranks the break (once the door has ended, no key can come).
TEST(DoorLimitsTest, TheIdleLimitEndsAMenuWaitingBehindABreak) {
  auto fake = std::make_unique<testing::FakePlatform>();
  testing::FakePlatform& keys = *fake;
  keys.press_break().pause();
  const std::unique_ptr<Platform> door =
      door_over(std::move(fake), {.idle = 2s, .time_left = std::nullopt});
  Console console(*door);
  start_console(console);
  int polls = 0;
  const std::optional<int> status = testing::status_at_end(console, [&](Console& c) {
    for (; polls < 100; ++polls) poll_key(c);
  });
  EXPECT_EQ(status, 0);
  EXPECT_LT(polls, 100);
  EXPECT_EQ(keys.finish_stop, Stop::requested);
  EXPECT_EQ(testing::visible_text(keys.final_screen, 24, 16, 66),
            "No key for 2 seconds: the door ends here. Goodbye!");
}

TEST(DoorLimitsTest, TheCallersTimeLeftEndsTheRunThoughKeysKeepComing) {
  // A key every 1.5 s (each wait's presentation takes that long): never idle for 5 s, but
  // out of time after a minute.
  const LimitRun run =
      run_with_limits({.idle = 5s, .time_left = 1min}, [](testing::FakePlatform& k) {
        k.presentation_time = 1500ms;
        for (int i = 0; i < 100; ++i) k.type("a");
      });
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(run.keys->script_done());
  EXPECT_GE(run.lasted, 60s);
  EXPECT_LT(run.lasted, 62s);
  EXPECT_EQ(testing::visible_text(run.keys->final_screen, 24, 1, kColumns),
            std::string(12, ' ') + "Your time on the BBS is up: the door ends here. Goodbye!");
}

TEST(DoorLimitsTest, WithoutLimitsTheRunGoesOnAndKeysAreReadAsANetworkBringsThem) {
  const LimitRun run =
      run_with_limits({}, [](testing::FakePlatform& k) { k.type("x").pause().pause().type("y"); });
  EXPECT_EQ(run.keys_read, 2);  // then the script ran out
  EXPECT_EQ(testing::visible_text(run.keys->final_screen, 24, 1, kColumns), "");
  EXPECT_TRUE(run.door->input_options().network);
  EXPECT_EQ(run.holds, 0);  // the caller's own end: nothing to read
}

// The most a drop file can give (line 9 of 2,147,483,647 minutes) is no limit to reach,
// and no arithmetic on it overflows.
TEST(DoorLimitsTest, HugeTimeLeftRunsNormally) {
  const LimitRun run =
      run_with_limits({.idle = std::nullopt, .time_left = std::chrono::minutes(2147483647)},
                      [](testing::FakePlatform& k) { k.type("x").type("y"); });
  // (A pause would wait, in the double's clock, for the deadline itself: a year on.)
  EXPECT_EQ(run.keys_read, 2);
  EXPECT_EQ(testing::visible_text(run.keys->final_screen, 24, 1, kColumns), "");
  EXPECT_EQ(run.holds, 0);
}

}  // namespace
}  // namespace zik
