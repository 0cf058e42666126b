// Whole runs of each kind through the real door platform, over a socket pair whose other
// end stands for the caller: at every key wait, what came over the wire is read as a BBS
// terminal reads it (both of its manuals' rules: the current one and the 2014 one) and
// must show the screen the program presented, cell for cell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/driver.h"
#include "console/run/operations.h"
#include "console/run/program_end.h"
#include "door/door_platform.h"
#include "tests/support/bbs_screen.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_end.h"

namespace zik {
namespace {

namespace fs = std::filesystem;
using testing::BbsScreen;

// Telnet as the caller's client takes it off the wire: IAC IAC is 255, CR NUL a bare CR.
std::string untelnet(const std::string& wire, std::string& stray_commands) {
  std::string out;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    const bool iac = wire[i] == '\xFF';
    if (iac && (i + 1 >= wire.size() || wire[i + 1] != '\xFF')) stray_commands += "IAC ";
    out += wire[i];
    if ((iac || wire[i] == '\r') && i + 1 < wire.size() && wire[i + 1] == (iac ? '\xFF' : '\0'))
      ++i;
  }
  return out;
}

// The keys come from a script (one wait each, as typed); the screen goes to the door's
// platform, and after each presentation the caller's end is read and checked.
class DoorReplay final : public Platform {
 public:
  DoorReplay(testing::FakePlatform& keys, Platform& door, int caller)
      : keys_(keys), door_(door), caller_(caller) {}

  void start() override {
    keys_.start();
    door_.start();
  }
  InputOptions input_options() const override { return door_.input_options(); }
  void present(const TextScreen& screen) override {
    door_.present(screen);
    check(screen, true);
  }
  InputResult read_input(std::string& bytes,
                         std::optional<std::chrono::milliseconds> timeout) override {
    return keys_.read_input(bytes, timeout);
  }
  void wait_without_input(std::optional<std::chrono::milliseconds> timeout) override {
    keys_.wait_without_input(timeout);
  }
  Stop stop() const override { return keys_.stop(); }
  Clock::time_point now() const override { return keys_.now(); }
  void finish(const TextScreen& screen, Stop why) override {
    door_.finish(screen, why);
    check(screen, false);  // the cursor is handed back shown
  }

  int waits = 0;
  int wrong_cells = 0;
  std::string first_fault;

 private:
  void check(const TextScreen& screen, bool with_cursor) {
    std::string wire;
    char buffer[65536];
    for (ssize_t n; (n = ::read(caller_, buffer, sizeof buffer)) > 0;)
      wire.append(buffer, static_cast<std::size_t>(n));
    std::string stray;
    const std::string bytes = untelnet(wire, stray);
    ++waits;
    for (BbsScreen* terminal : {&now_, &old_}) {
      terminal->feed(bytes);
      const int wrong = testing::wrong_cells(*terminal, screen);
      wrong_cells += wrong;
      std::string fault = stray;
      if (wrong > 0 || with_cursor) fault += testing::differences(*terminal, screen);
      for (const std::string& p : terminal->problems) fault += p + "\n";
      for (const std::string& d : terminal->dropped) fault += "dropped " + d + "\n";
      if (!fault.empty() && first_fault.empty())
        first_fault = std::string(terminal == &now_ ? "current" : "2014") + " manual, wait " +
                      std::to_string(waits) + ":\n" + fault;
    }
  }

  testing::FakePlatform& keys_;
  Platform& door_;
  int caller_;
  BbsScreen now_{BbsScreen::Profile::current};
  BbsScreen old_{BbsScreen::Profile::of_2014};
};

struct KindRun {
  const char* name;
  std::vector<std::string> menu_keys;
  std::vector<int> page_fields;
  const char* file;
};

TEST(DoorReplayTest, WholeRunsShowTheLocalScreensOnBothBbsTerminalModels) {
  const KindRun kinds[] = {
      {"Artist", {}, {4, 3, 4}, "ZIK-APP.ART"},
      {"Courier", {"\x1B[B"}, {4, 4}, "ZIK-APP.CUR"},
      {"Distro", {"\x1B[A"}, {4, 4, 4}, "ZIK-APP.DIS"},
  };
  const fs::path previous = fs::current_path();
  for (const KindRun& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::string dir = (fs::temp_directory_path() / "zikapp-door-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    fs::current_path(dir);

    testing::FakePlatform keys;
    // One key per wait, as a caller types, with a CP437 letter and a 255 among them.
    const auto type = [&](const std::string& text) {
      for (const char c : text) keys.type(std::string(1, c));
    };
    keys.type("x");
    for (const std::string& key : kind.menu_keys) keys.type(key);
    keys.type("\r");
    int field = 0;
    for (std::size_t page = 0; page < kind.page_fields.size(); ++page) {
      if (page > 0) keys.type(" ");
      for (int i = 0; i < kind.page_fields[page]; ++i)
        type("Caf\x82\xFF" + std::to_string(++field) + "\r");
    }
    type("  abc");

    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    int status = -1;
    int waits = 0;
    int wrong = 0;
    std::string fault;
    {
      const std::unique_ptr<Platform> door = make_door_platform(fds[0]);
      DoorReplay platform(keys, *door, fds[1]);
      Console console(platform);
      status = testing::status_at_end(console, run_program).value_or(-1);
      waits = platform.waits;
      wrong = platform.wrong_cells;
      fault = platform.first_fault;
    }
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(keys.script_done());
    EXPECT_TRUE(fs::exists(kind.file));
    EXPECT_GT(waits, 60);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(fault, "");
    fs::current_path(previous);
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace zik
