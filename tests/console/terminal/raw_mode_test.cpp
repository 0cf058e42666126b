// Raw mode on a real pseudo-terminal, in forked children: the settings while the keys are
// ours, the control keys read as bytes, and the exact restoration at the end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "console/terminal/tty_platform.h"
#include "tests/support/ansi_screen.h"
#include "tests/support/child_process.h"
#include "tests/support/patterns.h"
#include "tests/support/system_spy.h"

namespace zik {
namespace {

using namespace std::chrono_literals;
using testing::bytes_of;
using testing::ChildSession;
using testing::fill_pattern;
using testing::hex_of;
using ::testing::IsEmpty;
using testing::Reporter;
using testing::same_settings;
using testing::when_of;

TEST(RawModeTest, RawModeWhileRunningAndExactRestoreAfterwards) {
  TextScreen model;
  fill_pattern(model);
  model.locate(7, 9);
  ChildSession child({}, [&](const Reporter& out, int in, int term, int) {
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    termios raw{};
    ::tcgetattr(in, &raw);
    out.say("termios " + hex_of({reinterpret_cast<const char*>(&raw), sizeof raw}));
    platform->present(model);
    platform->finish(model, Stop::none);
    platform->finish(model, Stop::none);  // only the first one acts
    out.say("handed back " + when_of(testing::last_tcsetattr_when));
    return "";
  });
  const std::string raw_hex = child.wait_for("termios ");
  // Once the terminal has sent the last screen: a terminal still sending it (a serial
  // line) would send the rest with the settings of the shell.
  EXPECT_EQ(child.wait_for("handed back "), "TCSADRAIN");
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  termios raw{};
  const std::string raw_bytes = bytes_of(raw_hex);
  ASSERT_EQ(raw_bytes.size(), sizeof raw);
  std::copy(raw_bytes.begin(), raw_bytes.end(), reinterpret_cast<char*>(&raw));
  // No key sends a signal: the break key is read as its byte like every other key.
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | IEXTEN | ISIG), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | INLCR | IGNCR), 0u);
  EXPECT_EQ(raw.c_cc[VMIN], 1);

  EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));

  testing::AnsiScreen terminal;
  terminal.feed(child.output);
  model.set_cursor_visible(true);  // shown at the end
  EXPECT_EQ(differences(terminal, model), "");
  EXPECT_TRUE(terminal.auto_wrap);
  EXPECT_FALSE(terminal.application_keypad);
  EXPECT_THAT(terminal.problems, IsEmpty());
  EXPECT_EQ(terminal.erases, 1);
}

// Ctrl+C, Ctrl+Z and the break key Ctrl+\ are bytes in the input, in the order typed;
// none of them raises a signal that would reach the rest of the terminal's foreground.
TEST(RawModeTest, ControlKeysAreBytesAndSendNoSignal) {
  ChildSession child({}, [](const Reporter& out, int in, int term, int) {
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    out.say("ready");
    std::string bytes;
    while (bytes.size() < 5 && platform->read_input(bytes, 2000ms) == InputResult::data) {
    }
    out.say("keys " + hex_of(bytes) + (platform->stop() != Stop::none ? " stop" : ""));
    platform->finish(TextScreen{}, Stop::none);
    return "";
  });
  child.wait_for("ready");
  child.type("a\x03\x1A\x1C\r");
  EXPECT_EQ(child.wait_for("keys "), "61031a1c0d");
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace zik
