// The terminal platform as a whole, in forked children on a pseudo-terminal: a vanished
// terminal, resizes and the too-small notice, stop and continue, a link over a socket.
#include "console/terminal/tty_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ansi_screen.h"
#include "tests/support/child_process.h"
#include "tests/support/patterns.h"
#include "tests/support/syscall_faults.h"

namespace zik {
namespace {

using namespace std::chrono_literals;
using testing::ChildSession;
using testing::fill_pattern;
using testing::hex_of;
using ::testing::IsEmpty;
using testing::Reporter;
using testing::same_settings;
using testing::wait_for_go;

TEST(TtyPlatformTest, VanishedTerminalEndsOutputAndInputWithoutHanging) {
  ChildSession child({}, [](const Reporter& out, int in, int term, int go) {
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    TextScreen model;
    platform->present(model);
    out.say("ready");
    wait_for_go(go);
    fill_pattern(model);
    platform->present(model);
    InputResult r = InputResult::interrupted;
    for (int i = 0; i < 3 && r != InputResult::ended; ++i) r = out.read(*platform, 5000ms);
    out.say(std::string("gone ") + (platform->stop() == Stop::requested ? "yes" : "no"));
    platform->present(model);
    platform->finish(model, Stop::none);
    out.say("finished");
    return "";
  });
  child.wait_for("ready");
  child.hang_up();
  child.go();
  EXPECT_EQ(child.wait_for("gone "), "yes");
  EXPECT_EQ(child.wait_for("finished"), "");
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(TtyPlatformTest, ResizeRepaintsForTheNewSize) {
  struct Case {
    int rows, columns;
    int erases;  // the first painting, then one for each repaint
  };
  // Larger: painted again at once. Too small: the notice, and at the end the last screen's
  // top left all the same, which beats a notice that no longer applies.
  for (const Case c : {Case{30, 100, 2}, Case{12, 40, 3}}) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns));
    TextScreen model;
    fill_pattern(model);
    ChildSession child({}, [&](const Reporter& out, int in, int term, int) {
      const auto platform = make_terminal_platform(in, term);
      platform->start();
      platform->present(model);
      out.say("ready");
      out.read(*platform, 1000ms);  // the resize arrives meanwhile
      platform->present(model);     // already shown at the new size
      out.say("presented");
      platform->finish(model, Stop::none);
      return "";
    });
    child.wait_for("ready");
    child.set_size(c.rows, c.columns);
    EXPECT_EQ(child.wait_for("read "), "timeout ");
    child.wait_for("presented");
    child.wait_exit();

    // Whatever the first painting did to the resized terminal, the repaint puts it right.
    testing::AnsiScreen terminal(c.rows, c.columns);
    terminal.feed(child.output);
    model.set_cursor_visible(true);
    EXPECT_EQ(terminal.erases, c.erases);
    EXPECT_EQ(differences(terminal, model), "");
    EXPECT_THAT(terminal.problems, IsEmpty());
  }
}

// A SIGSTOP cannot be caught: whoever has the terminal meanwhile (a job-control shell) may
// reset its settings and write over the screen. After SIGCONT the terminal is raw again,
// the whole screen is painted again, and the keys typed while stopped are read.
TEST(TtyPlatformTest, ContinueAfterStopTakesTheTerminalBackAndRepaints) {
  TextScreen model;
  fill_pattern(model);
  model.locate(3, 4);
  ChildSession child({}, [&](const Reporter& out, int in, int term, int) {
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    platform->present(model);
    std::string bytes;
    // What the terminal has not taken yet goes out during a wait: all of it before the stop.
    platform->read_input(bytes, 300ms);
    out.say("ready");
    while (bytes.size() < 2 && platform->read_input(bytes, 5000ms) == InputResult::data) {
    }
    termios now{};
    ::tcgetattr(in, &now);
    out.say("keys " + hex_of(bytes) + ((now.c_lflag & (ICANON | ECHO)) ? " cooked" : " raw"));
    platform->finish(model, Stop::none);
    return "";
  });
  // tmux: its keypad Enter is told apart only in the keypad's application mode.
  ASSERT_TRUE(child.answer_as_tmux());
  child.wait_for("ready");
  child.signal(SIGSTOP);
  ASSERT_TRUE(child.wait_stopped());
  child.set_settings(child.settings_before());
  // The shell's line editor puts the keypad in its normal mode while it has the terminal.
  child.write_to_terminal("\r\n[1]+  Stopped\r\n\x1B>$ fg\r\n");
  child.type("xy");
  child.signal(SIGCONT);
  EXPECT_EQ(child.wait_for("keys "), hex_of("xy") + " raw");
  child.wait_exit();
  EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
  testing::AnsiScreen terminal;
  terminal.feed(child.output);
  model.set_cursor_visible(true);
  EXPECT_EQ(differences(terminal, model), "");
  EXPECT_THAT(terminal.problems, IsEmpty());
  // Application keypad mode again once continued, up to the hand-back, which ends it: in
  // tmux, keypad Enter would be LF otherwise.
  testing::AnsiScreen before_hand_back;
  before_hand_back.feed(std::string_view(child.output).substr(0, child.output.rfind("\x1B>")));
  EXPECT_TRUE(before_hand_back.application_keypad);
}

// A toy line code: every byte sent is flipped (so that unencoded output cannot pass for
// encoded), and 0xFF with the byte after it is the link's own command, not a key.
class FlipCodec : public LinkCodec {
 public:
  void decode(std::string_view wire, std::string& keys) override {
    for (const char c : wire) {
      if (skip_next_) {
        skip_next_ = false;
      } else if (static_cast<unsigned char>(c) == 0xFF) {
        skip_next_ = true;
      } else {
        keys += c;
      }
    }
  }
  void encode(std::string_view bytes, std::string& wire) override {
    for (const char c : bytes) wire += static_cast<char>(c ^ 0x5A);
  }

 private:
  bool skip_next_ = false;
};

// A connection that is not a terminal (a socket handed over by a BBS): output through the
// link's code at the link's fixed size, input decoded, a chunk of only commands is no
// input, the terminal's settings are never touched, and the peer going away is a hang-up.
TEST(TtyPlatformTest, LinkOverASocketCodesBothWaysAndEndsAsAHangUp) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  TextScreen model;
  fill_pattern(model);
  model.locate(5, 6);
  ChildSession child({}, [&](const Reporter& out, int, int, int go) {
    ::close(pair[0]);
    TerminalLink link;
    link.input_fd = pair[1];
    link.output_fd = pair[1];
    link.traits = TerminalTraits{};
    link.fixed_size = TerminalSize{24, 80};
    link.codec = std::make_unique<FlipCodec>();
    const auto platform = make_terminal_platform(std::move(link));
    platform->start();
    platform->present(model);
    out.say("ready");
    out.read(*platform, 500ms);  // only a command arrives within this
    out.read(*platform, std::nullopt);
    wait_for_go(go);
    TextScreen changed = model;
    changed.put_chars("zz");
    platform->present(changed);  // the peer has gone meanwhile
    out.say(std::string("stop ") + (platform->stop() == Stop::requested ? "hang-up" : "other"));
    platform->finish(changed, Stop::none);
    return "";
  });
  ::close(pair[1]);
  child.wait_for("ready");
  const auto send = [&](std::string_view bytes) {
    ASSERT_EQ(::write(pair[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  send("\xFF\x01");
  EXPECT_EQ(child.wait_for("read "), "timeout ");
  send(
      "a\xFF\x02"
      "b");
  EXPECT_EQ(child.wait_for("read "), "data " + hex_of("ab"));

  std::string wire;
  char buffer[8192];
  for (ssize_t n; (n = ::recv(pair[0], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
    wire.append(buffer, static_cast<std::size_t>(n));
  ::close(pair[0]);
  child.go();
  EXPECT_EQ(child.wait_for("stop "), "hang-up");
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;  // no SIGPIPE
  EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));

  for (char& c : wire) c = static_cast<char>(c ^ 0x5A);
  testing::AnsiScreen terminal(24, 80);
  terminal.feed(wire);
  EXPECT_EQ(differences(terminal, model), "");
  EXPECT_THAT(terminal.problems, IsEmpty());
}

// The text of a row as the terminal shows it (ASCII cells only; others as '?').
std::string row_of(const testing::AnsiScreen& terminal, int row) {
  std::string text;
  for (int col = 1; col <= terminal.columns(); ++col) {
    const char32_t g = terminal.at(row, col).glyph;
    text += g < 0x80 ? static_cast<char>(g) : '?';
  }
  return text;
}

// Below 80 x 24 the screen cannot be shown: a centred notice gives the size needed and the
// size now, and a waiting read comes back when the terminal becomes too small and again
// when it is large enough; then the whole screen is painted again. 80 x 24 is enough.
TEST(TtyPlatformTest, TooSmallTerminalShowsANoticeUntilItGrows) {
  TextScreen model;
  fill_pattern(model);
  model.locate(23, 80);
  ChildSession child({}, [&](const Reporter& out, int in, int term, int) {
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    platform->present(model);
    out.say("ready");
    for (int step = 0; step < 2; ++step) {
      out.read(*platform, std::nullopt);
      platform->present(model);
      out.say(std::string("fits ") + (platform->screen_fits() ? "yes" : "no"));
    }
    platform->finish(model, Stop::none);
    return "";
  });
  child.wait_for("ready");
  child.set_size(20, 60);
  EXPECT_EQ(child.wait_for("read "), "timeout ");
  EXPECT_EQ(child.wait_for("fits "), "no");
  ASSERT_TRUE(child.output_shows("this terminal is 60 x 20\x1B[?2026l"));
  const std::size_t small_from = child.output.rfind("\x1B[?2026h", child.output.rfind("\x1B[2J"));
  testing::AnsiScreen notice(20, 60);
  notice.feed(std::string_view(child.output).substr(small_from));
  EXPECT_EQ(row_of(notice, 10),
            std::string(20, ' ') + "zikapp needs 80 x 24" + std::string(20, ' '));
  EXPECT_EQ(row_of(notice, 11),
            std::string(18, ' ') + "this terminal is 60 x 20" + std::string(18, ' '));
  EXPECT_FALSE(notice.cursor_visible);

  child.set_size(24, 80);
  EXPECT_EQ(child.wait_for("read "), "timeout ");
  EXPECT_EQ(child.wait_for("fits "), "yes");
  child.wait_exit();
  testing::AnsiScreen terminal(24, 80);
  terminal.feed(std::string_view(child.output).substr(small_from));
  model.set_cursor_visible(true);
  EXPECT_EQ(differences(terminal, model), "");
  EXPECT_THAT(terminal.problems, IsEmpty());
}

struct TerminalCallFault {
  const char* what;
  testing::SyscallFault fault;
  bool before_start;  // injected before the start; otherwise once the first screen is out
  Stop stop;          // what the platform says after a key wait (none: a normal end)
  std::string words;  // what it says failed, or, after a normal end, the restore's failure
};

// Every failing call of the terminal's own has words and a status: a read or poll that
// fails other than by a hang-up ends the run as a failure; settings that cannot be read or
// set at the start end it before anything is drawn, the terminal untouched; a restore
// that fails says so.
TEST(TtyPlatformTest, FailingTerminalCallsEndTheRunWithWords) {
  const auto words = [](const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
  };
  const std::vector<TerminalCallFault> cases = {
      {"read ENOMEM",
       {SYS_read, -1, ENOMEM},
       false,
       Stop::terminal_failed,
       words("cannot read the keys: read", ENOMEM)},
      {"ppoll ENOMEM",
       {SYS_ppoll, -1, ENOMEM},
       false,
       Stop::terminal_failed,
       words("cannot read the keys: poll", ENOMEM)},
      {"ppoll EINVAL",
       {SYS_ppoll, -1, EINVAL},
       false,
       Stop::terminal_failed,
       words("cannot read the keys: poll", EINVAL)},
      {"tcgetattr EIO at the start",
       {SYS_ioctl, TCGETS, EIO},
       true,
       Stop::terminal_failed,
       words("cannot read the terminal's settings", EIO)},
      {"tcsetattr EINVAL at the start",
       {SYS_ioctl, TCSETS, EINVAL},
       true,
       Stop::terminal_failed,
       words("cannot set the terminal's settings", EINVAL)},
      {"restore EIO",
       {SYS_ioctl, TCSETSW, EIO},
       false,
       Stop::none,
       words("cannot restore the terminal's settings (it may need `stty sane`)", EIO)},
      {"restore EINVAL",
       {SYS_ioctl, TCSETSW, EINVAL},
       false,
       Stop::none,
       words("cannot restore the terminal's settings (it may need `stty sane`)", EINVAL)},
  };
  for (const TerminalCallFault& c : cases) {
    SCOPED_TRACE(c.what);
    ChildSession child({}, [&](const Reporter& out, int in, int term, int) -> std::string {
      std::vector<testing::SyscallFault> faults = {c.fault};
      // A failed restore is tried once more without waiting for the output.
      if (c.fault.cmd == TCSETSW) faults.push_back({SYS_ioctl, TCSETS, c.fault.error});
      if (c.before_start) {
        if (const std::string why = testing::inject_faults(faults); !why.empty()) return why;
      }
      const auto platform = make_terminal_platform(in, term);
      platform->start();
      TextScreen model;
      fill_pattern(model);
      if (c.before_start) {
        out.say(std::string("stopped ") + (platform->stop() == c.stop ? "yes" : "no"));
      } else {
        platform->present(model);
        out.say("presented");
        if (const std::string why = testing::inject_faults(faults); !why.empty()) return why;
        if (c.stop != Stop::none) {
          std::string bytes;
          const InputResult r = platform->read_input(bytes, 5000ms);
          out.say(std::string("stopped ") +
                  (r == InputResult::interrupted && platform->stop() == c.stop ? "yes" : "no"));
        }
      }
      if (c.stop != Stop::none) out.say("words " + platform->failure());
      platform->present(model);
      platform->finish(model, c.stop);
      out.say("restore " + platform->finish_failure());
      return "";
    });
    if (c.before_start) {
      EXPECT_EQ(child.wait_for("stopped "), "yes");
    } else {
      EXPECT_EQ(child.wait_for("presented"), "");
      if (c.stop != Stop::none) {
        child.type("k");
        EXPECT_EQ(child.wait_for("stopped "), "yes");
      }
    }
    if (c.stop != Stop::none) {
      EXPECT_EQ(child.wait_for("words "), c.words);
    }
    EXPECT_EQ(child.wait_for("restore "), c.stop == Stop::none ? c.words : "");
    const int status = child.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Only a failed restore leaves the terminal as the run had it, and says so.
    if (c.stop != Stop::none) {
      EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
    }
    if (c.before_start) {
      EXPECT_EQ(child.output, "") << "nothing is drawn";
    }
  }
}

}  // namespace
}  // namespace zik
