// The plain run's terminal: how its reads of the keys end.
#include "console/terminal/plain_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/syscall_faults.h"

namespace zik {
namespace {

using namespace std::chrono_literals;

// A read or poll of the keys that fails other than by a hang-up ends the run as a failure
// of the terminal, with its words, not as an end of input (which would end it as if all
// had gone well); an input that simply ends is still an end.
TEST(PlainTerminalTest, AFailingReadIsAFailureAndAnEndedInputAnEnd) {
  struct Case {
    const char* what;
    std::vector<testing::SyscallFault> faults;
    bool input_closed;  // the writer of the keys' pipe is gone before the read
    InputResult result;
    Stop stop;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"read ENOMEM",
       {{SYS_read, -1, ENOMEM}},
       false,
       InputResult::interrupted,
       Stop::terminal_failed,
       std::string("cannot read the keys: read: ") + std::strerror(ENOMEM)},
      {"ppoll EINVAL",
       {{SYS_ppoll, -1, EINVAL}},
       false,
       InputResult::interrupted,
       Stop::terminal_failed,
       std::string("cannot read the keys: poll: ") + std::strerror(EINVAL)},
      {"the input ends", {}, true, InputResult::ended, Stop::none, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::ForkedResult child = testing::run_forked([&]() -> std::string {
      int keys[2];
      if (::pipe(keys) != 0) return "the keys' pipe made";
      if (c.input_closed) {
        ::close(keys[1]);
      } else if (::write(keys[1], "k", 1) != 1) {
        return "a key written";
      }
      const int out = ::open("/dev/null", O_WRONLY);
      if (out < 0) return "/dev/null opened";
      PlainLink link;
      link.input_fd = keys[0];
      link.output_fd = out;
      const auto terminal = make_plain_terminal(std::move(link));
      terminal->start();
      if (!c.faults.empty()) {
        if (const std::string why = testing::inject_faults(c.faults); !why.empty()) return why;
      }
      std::string bytes;
      if (terminal->read_input(bytes, 5000ms) != c.result) return "the read's result";
      if (terminal->stop() != c.stop) return "the stop after the read";
      if (c.stop != Stop::none && terminal->failure() != c.words)
        return "the words: " + terminal->failure();
      return "";
    });
    EXPECT_TRUE(child.passed()) << testing::describe_status(child.status) << ": "
                                << child.failed_step;
  }
}

}  // namespace
}  // namespace zik
