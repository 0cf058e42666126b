// Tests of the door call: its limits from --idle and the drop file, the checks before a
// call is served, which platform a caller gets, and the ending written to the call's log.
#include "door/door_call.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "console/run/program_end.h"

namespace zik {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(DoorCallTest, LimitsFromTheIdleOptionAndTheCallersTimeLeft) {
  struct Case {
    const char* what;
    std::optional<long> idle_seconds;
    std::optional<int> minutes_left;
    std::optional<std::chrono::seconds> idle;
    std::optional<std::chrono::minutes> time_left;
  };
  const Case cases[] = {
      {"no --idle: the default", std::nullopt, std::nullopt, kDefaultIdle, std::nullopt},
      {"--idle 90", 90, std::nullopt, 90s, std::nullopt},
      // 0 is no limit, not a limit of no time: the door would end at the first wait.
      {"--idle 0: no idle limit", 0, std::nullopt, std::nullopt, std::nullopt},
      {"the caller's 45 minutes", std::nullopt, 45, kDefaultIdle, 45min},
      {"no limit at all", 0, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const DoorLimits limits = door_limits(c.idle_seconds, c.minutes_left);
    EXPECT_EQ(limits.idle, c.idle) << c.what;
    EXPECT_EQ(limits.time_left, c.time_left) << c.what;
  }
}

// A drop file in a directory of the test's own, and a socket pair whose one end the drop
// file names as the caller's connection.
class DoorCallFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zik-door-call-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
  }
  void TearDown() override {
    for (const int fd : fds_)
      if (fd >= 0) ::close(fd);
    fs::remove_all(dir_);
  }
  // The usual eleven lines: connection type, handle, ..., minutes left, emulation, node.
  std::string drop_file(int type, int handle, int emulation = 1) const {
    const std::string path = (dir_ / "door32.sys").string();
    std::ofstream(path, std::ios::binary)
        << type << "\r\n"
        << handle << "\r\n38400\r\nTest BBS 1.0\r\n17\r\nJane Caller\r\njcaller\r\n20\r\n45\r\n"
        << emulation << "\r\n1\r\n";
    return path;
  }
  // What the caller's end of the connection has been sent by now.
  std::string sent_to_caller() const {
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = ::recv(fds_[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
      got.append(buffer, static_cast<std::size_t>(n));
    return got;
  }

  fs::path dir_;
  int fds_[2] = {-1, -1};
};

TEST_F(DoorCallFileTest, CallsThatCannotBeServedSayWhyAndSendNothing) {
  struct Case {
    const char* what;
    int type;    // -1: no drop file
    int handle;  // -1: the socket
    std::string error_has;
  };
  const Case cases[] = {
      {"no drop file", -1, -1, "missing.sys: "},
      {"a serial line", 1, -1, "connection type 1 (serial) is not supported"},
      {"a handle that is no socket", 2, 0, "is not a socket"},
  };
  for (const Case& c : cases) {
    const std::string path = c.type < 0 ? (dir_ / "missing.sys").string()
                                        : drop_file(c.type, c.handle < 0 ? fds_[0] : c.handle);
    DoorCall call;
    open_door_call(path, {}, call);
    EXPECT_EQ(call.platform, nullptr) << c.what;
    EXPECT_NE(call.error.find(c.error_has), std::string::npos) << c.what << ": " << call.error;
    EXPECT_EQ(sent_to_caller(), "") << c.what;
  }
}

TEST_F(DoorCallFileTest, EachCallerGetsThePlatformOfTheirTerminal) {
  struct Case {
    const char* what;
    int type;
    int emulation;
    DoorSettings settings;
    bool platform;  // a door platform (else a local run)
    bool plain;     // the questions as lines
  };
  DoorSettings plain;
  plain.plain = true;
  DoorSettings relay;
  relay.raw_socket = true;
  const Case cases[] = {
      {"a local run", 0, 1, {}, false, false},
      {"an ANSI caller", 2, 1, {}, true, false},
      {"an ASCII-only caller: lines of text", 2, kAsciiOnly, {}, true, true},
      {"--plain", 2, 1, plain, true, true},
      {"an ANSI caller behind a relay", 2, 1, relay, true, false},
  };
  for (const Case& c : cases) {
    DoorCall call;
    open_door_call(drop_file(c.type, fds_[0], c.emulation), c.settings, call);
    EXPECT_EQ(call.error, "") << c.what;
    EXPECT_EQ(call.platform != nullptr, c.platform) << c.what;
    EXPECT_EQ(call.plain != nullptr, c.plain) << c.what;
    EXPECT_EQ(call.drop.alias, "jcaller") << c.what;
    // Nothing goes to the caller before the run starts.
    EXPECT_EQ(sent_to_caller(), "") << c.what;
  }
}

TEST(DoorCallTest, EndingsForTheLog) {
  struct Case {
    int status;
    Stop stop;
    bool input_ended;
    const char* limit;
    const char* ending;
  };
  const Case cases[] = {
      {0, Stop::none, false, "", "completed"},
      {0, Stop::break_key, false, "", "break-key"},
      {0, Stop::requested, false, "", "hung-up"},
      {0, Stop::none, true, "", "hung-up"},
      {0, Stop::requested, false, "idle", "idle"},
      {0, Stop::requested, false, "time-up", "time-up"},
      {kOutputLostStatus, Stop::output_lost, false, "", "connection-lost"},
      {kTerminalFailedStatus, Stop::terminal_failed, false, "", "connection-failed"},
      {72, Stop::none, false, "", "error-72"},
  };
  for (const Case& c : cases) {
    const DoorOutcome outcome{c.limit};
    EXPECT_EQ(call_ending(c.status, c.stop, c.input_ended, outcome), c.ending)
        << "status " << c.status << ", limit '" << c.limit << "'";
  }
}

}  // namespace
}  // namespace zik
