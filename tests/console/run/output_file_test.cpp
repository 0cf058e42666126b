// Tests of the application file on real file systems: writes, locks, names, every failure.
#include "console/run/output_file.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/run/error_place.h"
#include "console/run/operations.h"
#include "console/run/program_end.h"
#include "console/terminal/tty_platform.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_end.h"
#include "tests/support/screen_text.h"
#include "tests/support/syscall_faults.h"

namespace zik {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;
using testing::inject_faults;
using testing::SyscallFault;

constexpr int kCursorRow = 10;
// Yellow on blue, so that only the report's own cells are light grey on black.
constexpr Attribute kBackdrop = 0x1E;
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// How a run of file operations ended, as the user and a calling script see it.
struct Outcome {
  bool ended = false;
  int status = -1;
  std::string report;  // light-grey-on-black text of the row below the cursor
  bool left_open = false;
  std::vector<std::string> failure_lines;  // what went to the platform's failure report
};

// Runs `steps` on a console whose cursor stands at (kCursorRow, 5) on a coloured screen.
Outcome run(const std::function<void(Console&)>& steps) {
  testing::FakePlatform platform;
  Console console(platform);
  console.screen.set_current(kBackdrop);
  console.screen.clear();
  console.screen.locate(kCursorRow, 5);
  Outcome outcome;
  const std::optional<int> status = testing::status_at_end(console, steps);
  outcome.ended = status.has_value();
  outcome.status = status.value_or(-1);
  outcome.report = testing::row_text_in(console.screen, kCursorRow + 1, kLightGreyOnBlack);
  outcome.report.erase(outcome.report.find_last_not_of(' ') + 1);
  outcome.left_open = console.output.is_open();
  outcome.failure_lines = platform.failure_lines;
  close_file(console.output);
  return outcome;
}

// The screen shows the number and the place only; the failure report says in words what
// failed: `words` exactly when given, else some "cannot ..." sentence.
void expect_error(const Outcome& outcome, int number, const std::source_location& where,
                  const std::string& words = {}) {
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, number);
  EXPECT_EQ(outcome.report, "Error " + std::to_string(number) +
                                " at pgm-ctr: " + std::to_string(error_place(where)));
  EXPECT_FALSE(outcome.left_open);
  ASSERT_EQ(outcome.failure_lines.size(), 1u);
  const std::string& line = outcome.failure_lines[0];
  const std::string tail = " (error " + std::to_string(number) + ")";
  if (words.empty()) {
    EXPECT_TRUE(line.starts_with("zikapp: cannot ") && line.ends_with(tail)) << line;
  } else {
    EXPECT_EQ(line, "zikapp: " + words + tail);
  }
}

void expect_no_error(const Outcome& outcome) {
  EXPECT_EQ(outcome.status, outcome.ended ? 0 : -1);
  EXPECT_EQ(outcome.report, "");
  EXPECT_TRUE(outcome.failure_lines.empty());
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void create_file(const fs::path& path, const std::string& bytes, mode_t mode) {
  std::ofstream(path, std::ios::binary) << bytes;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << std::strerror(errno);
}

// The result of a run in a forked child: limits and identities stay out of the test process.
struct ChildResult {
  std::string skipped;  // why the child could not set itself up
  std::string crashed;  // how the child died instead of reporting
  Outcome outcome;
};

// `prepare` runs in the child first and returns a reason when it cannot set the child up.
ChildResult run_in_child(const std::function<std::string()>& prepare,
                         const std::function<void(Console&)>& steps) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {{}, "pipe: "s + std::strerror(errno), {}};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string message;
    if (std::string why = prepare(); !why.empty()) {
      message = "skip " + why;
    } else {
      const Outcome o = run(steps);
      message = "ran " + std::to_string(o.ended) + " " + std::to_string(o.status) + " " +
                std::to_string(o.left_open) + "\n" + o.report;
      for (const std::string& line : o.failure_lines) message += "\n" + line;
    }
    std::string_view rest = message;
    while (!rest.empty()) {
      const ssize_t n = ::write(pipe_fds[1], rest.data(), rest.size());
      if (n <= 0 && errno != EINTR) break;
      if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    message.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  ChildResult result;
  if (WIFSIGNALED(wait_status)) {
    result.crashed = "child killed by signal "s + std::to_string(WTERMSIG(wait_status)) + " (" +
                     strsignal(WTERMSIG(wait_status)) + ")";
    return result;
  }
  std::istringstream in(message);
  std::string word;
  in >> word;
  if (word == "skip") {
    std::getline(in, result.skipped);
    if (result.skipped.empty()) result.skipped = "child could not be prepared";
    return result;
  }
  if (word != "ran") {
    result.crashed = "child reported nothing";
    return result;
  }
  in >> result.outcome.ended >> result.outcome.status >> result.outcome.left_open;
  in.ignore(1);
  std::getline(in, result.outcome.report);
  for (std::string line; std::getline(in, line);) result.outcome.failure_lines.push_back(line);
  return result;
}

// Drops root to nobody, so that permission bits apply; an ordinary user is kept as is.
std::string become_nobody() {
  if (::geteuid() != 0) return {};
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
    return "cannot switch to uid/gid 65534 to test permissions as an unprivileged user: "s +
           std::strerror(errno);
  return {};
}

// The device that is always full, made under `name` (a link to it would be refused).
std::string make_full_device(const char* name) {
  if (::mknod(name, S_IFCHR | 0666, ::makedev(1, 7)) != 0)
    return "cannot make a device node: "s + std::strerror(errno);
  return {};
}

// Each test works in a fresh temporary directory as its current directory.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zik-output-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
    saved_cwd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(saved_cwd_, 0) << std::strerror(errno);
    ASSERT_EQ(::chdir(dir_.c_str()), 0) << std::strerror(errno);
    saved_umask_ = ::umask(022);
  }

  void TearDown() override {
    ::umask(saved_umask_);
    if (saved_cwd_ >= 0) {
      EXPECT_EQ(::fchdir(saved_cwd_), 0);
      ::close(saved_cwd_);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Lets another user look up names in the test directory.
  void open_to_others() { ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0) << std::strerror(errno); }

  fs::path dir_;
  int saved_cwd_ = -1;
  mode_t saved_umask_ = 022;
};

TEST_F(OutputFileTest, WritesEveryByteUnchangedAndAtOnce) {
  ::umask(027);
  const std::string answer = "Handle: \x00\x01\x1A\x7F\xDB\xFF end"s;
  const Outcome outcome = run([&](Console& console) {
    open_output(console, "zik-app.art");
    EXPECT_EQ(console.output.name, "ZIK-APP.ART");
    EXPECT_NE(::fcntl(console.output.fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(contents("ZIK-APP.ART"), "");
    write_text(console, answer);
    EXPECT_EQ(contents("ZIK-APP.ART"), answer);  // in the file before any close
    write_text(console, "");
    EXPECT_EQ(contents("ZIK-APP.ART"), answer);
    end_line(console);
    EXPECT_EQ(contents("ZIK-APP.ART"), answer + "\r\n");
    sync_output(console);
    end_program(console);
  });
  expect_no_error(outcome);
  EXPECT_TRUE(outcome.ended);
  EXPECT_FALSE(outcome.left_open);
  EXPECT_EQ(contents("ZIK-APP.ART"), answer + "\r\n");  // nothing appended at the close
  struct stat st {};
  ASSERT_EQ(::stat("ZIK-APP.ART", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // 0666 less the umask
}

TEST_F(OutputFileTest, ExistingFileIsEmptiedInPlaceEvenWhenNothingIsWritten) {
  create_file("ZIK-APP.DIS", "old contents\r\n", 0604);
  struct stat before {};
  ASSERT_EQ(::stat("ZIK-APP.DIS", &before), 0);
  const Outcome outcome = run([](Console& console) {
    open_output(console, "Zik-App.Dis");
    end_program(console);  // as a break on the first form page does
  });
  expect_no_error(outcome);
  struct stat after {};
  ASSERT_EQ(::stat("ZIK-APP.DIS", &after), 0);
  EXPECT_EQ(after.st_size, 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0604u);
}

TEST_F(OutputFileTest, SymbolicLinkInItsPlaceRaises75AndTouchesNothing) {
  struct LinkCase {
    const char* what;
    const char* target;
    bool target_exists;
  };
  const LinkCase cases[] = {
      {"link to a file", "PRECIOUS.TXT", true},
      {"dangling link", "MISSING.TXT", false},
      {"link to a device", "/dev/null", true},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    create_file("PRECIOUS.TXT", "keep me\r\n", 0644);
    ASSERT_EQ(::symlink(c.target, "ZIK-APP.ART"), 0) << std::strerror(errno);
    const auto here = std::source_location::current();
    expect_error(run([&](Console& console) {
                   open_output(console, "zik-app.art", here);
                   write_text(console, "overwritten");
                 }),
                 75, here, "cannot open ZIK-APP.ART: Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink("ZIK-APP.ART"));
    EXPECT_EQ(fs::exists(c.target), c.target_exists);
    EXPECT_EQ(contents("PRECIOUS.TXT"), "keep me\r\n");
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
  }
}

// Whatever else wrote to the file meanwhile, it ends with this run's last byte; one cut
// short from outside is left as it is, not padded back with zero bytes.
TEST_F(OutputFileTest, LengthIsFixedAtTheWritePositionWhenClosed) {
  struct ChangeCase {
    const char* what;
    std::function<void(int fd)> change;
    std::string expected;
  };
  const ChangeCase cases[] = {
      {"appended from outside",
       [](int fd) { ASSERT_EQ(::write(fd, "extra bytes", 11), 11) << std::strerror(errno); },
       "Handle: Ansi Rat\r\n"},
      {"written far past the end",
       [](int fd) { ASSERT_EQ(::pwrite(fd, "X", 1, 1 << 20), 1) << std::strerror(errno); },
       "Handle: Ansi Rat\r\n"},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = run([&](Console& console) {
      open_output(console, "zik-app.art");
      write_text(console, "Handle: Ansi Rat");
      end_line(console);
      const int outside = ::open("ZIK-APP.ART", O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(outside, 0) << std::strerror(errno);
      c.change(outside);
      ::close(outside);
      EXPECT_NE(fs::file_size("ZIK-APP.ART"), 18u);
      end_program(console);
    });
    expect_no_error(outcome);
    EXPECT_EQ(contents("ZIK-APP.ART"), c.expected);
  }
}

// Cut short by another program after the last answer: the end says so as a file shared
// with another process (70) instead of a success, and leaves the file as it found it.
// Another failure first keeps its own number.
TEST_F(OutputFileTest, FileCutShortFromOutsideRaises70) {
  const std::string line =
      "zikapp: cannot save ZIK-APP.ART: another program cut it short while it was open "
      "(error 70)";
  for (const off_t length : {off_t{6}, off_t{0}}) {
    SCOPED_TRACE("cut to " + std::to_string(length));
    const Outcome outcome = run([&](Console& console) {
      open_output(console, "zik-app.art");
      write_text(console, "Handle: Ansi Rat");
      end_line(console);
      ASSERT_EQ(::truncate("ZIK-APP.ART", length), 0) << std::strerror(errno);
      end_program(console);
    });
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.status, 70);
    EXPECT_TRUE(outcome.report.starts_with("Error 70 at pgm-ctr: ")) << outcome.report;
    EXPECT_FALSE(outcome.left_open);
    EXPECT_THAT(outcome.failure_lines, ::testing::ElementsAre(line));
    EXPECT_EQ(contents("ZIK-APP.ART"),
              std::string("Handle: Ansi Rat").substr(0, static_cast<std::size_t>(length)));
  }
  const Outcome other = run([&](Console& console) {
    open_output(console, "zik-app.art");
    write_text(console, "Handle");
    ASSERT_EQ(::truncate("ZIK-APP.ART", 0), 0) << std::strerror(errno);
    set_color(console, 99);
  });
  EXPECT_EQ(other.status, 5);
}

// Cut short between two of the run's writes: the next write finds it out (70) and writes
// nothing, so that no hole of zero bytes takes the place of the lost answers. Grown
// between them instead, the next write goes where this run's writing ended.
TEST_F(OutputFileTest, FileChangedBetweenWritesIsNeverWrittenWithAHole) {
  const std::string line =
      "zikapp: cannot save ZIK-APP.ART: another program cut it short while it was open "
      "(error 70)";
  const Outcome cut = run([&](Console& console) {
    open_output(console, "zik-app.art");
    write_text(console, "Handle: Ansi Rat");
    end_line(console);
    ASSERT_EQ(::truncate("ZIK-APP.ART", 0), 0) << std::strerror(errno);
    write_text(console, "Group: none");
    end_line(console);
    end_program(console);
  });
  EXPECT_EQ(cut.status, 70);
  EXPECT_THAT(cut.failure_lines, ::testing::ElementsAre(line));
  EXPECT_EQ(contents("ZIK-APP.ART"), "");

  const Outcome grown = run([&](Console& console) {
    open_output(console, "zik-app.art");
    write_text(console, "Handle: Ansi Rat");
    const int outside = ::open("ZIK-APP.ART", O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(outside, 0) << std::strerror(errno);
    ASSERT_EQ(::write(outside, "junk", 4), 4);
    ::close(outside);
    end_line(console);
    end_program(console);
  });
  expect_no_error(grown);
  EXPECT_EQ(contents("ZIK-APP.ART"), "Handle: Ansi Rat\r\n");
}

// An exception that nothing expected still ends the file as every end does: cut at this
// run's last byte, closed (and so unlocked), the terminal handed back.
TEST_F(OutputFileTest, UnexpectedExceptionStillCutsAndClosesTheFile) {
  testing::FakePlatform platform;
  Console console(platform);
  const auto throwing_run = [](Console& c) {
    open_output(c, "zik-app.art");
    write_text(c, "Handle: Ansi Rat");
    const int outside = ::open("ZIK-APP.ART", O_WRONLY | O_APPEND | O_CLOEXEC);
    if (outside < 0 || ::write(outside, "extra bytes", 11) != 11) std::abort();
    ::close(outside);
    throw std::runtime_error("unexpected");
  };
  EXPECT_THROW(run_to_end(console, throwing_run), std::runtime_error);
  EXPECT_FALSE(console.output.is_open());
  EXPECT_EQ(contents("ZIK-APP.ART"), "Handle: Ansi Rat");
  EXPECT_EQ(platform.finish_calls, 1);
  // A normal end gives its status.
  EXPECT_EQ(run_to_end(console, [](Console& c) { end_program(c, 7); }), 7);
}

// The first copy keeps its file: a second one is refused before it empties anything, and
// may have the file once the first has closed it.
TEST_F(OutputFileTest, SecondCopyRaises70WhileTheFirstHoldsTheFile) {
  testing::FakePlatform platform;
  Console first(platform);
  if (const std::optional<int> status = testing::status_at_end(first, [](Console& c) {
        open_output(c, "zik-app.art");
        write_text(c, "first copy's answers");
      }))
    FAIL() << "the first copy ended with " << *status;
  const auto here = std::source_location::current();
  const auto second_copy = [&](Console& console) {
    open_output(console, "zik-app.art", here);
    write_text(console, "second copy's answers");
    end_program(console);
  };
  const ChildResult refused = run_in_child([] { return ""s; }, second_copy);
  ASSERT_EQ(refused.crashed, "");
  expect_error(refused.outcome, 70, here,
               "cannot open ZIK-APP.ART: another program holds a lock on it");
  EXPECT_EQ(contents("ZIK-APP.ART"), "first copy's answers");

  testing::status_at_end(first, [](Console& c) { end_program(c); });
  EXPECT_EQ(contents("ZIK-APP.ART"), "first copy's answers");
  const ChildResult after = run_in_child([] { return ""s; }, second_copy);
  ASSERT_EQ(after.crashed, "");
  expect_no_error(after.outcome);
  EXPECT_EQ(contents("ZIK-APP.ART"), "second copy's answers");
}

// A copy that dies holding the file leaves no lock behind.
TEST_F(OutputFileTest, LockDiesWithTheProcessThatHeldIt) {
  int opened[2];
  ASSERT_EQ(::pipe(opened), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(opened[0]);
    testing::FakePlatform platform;
    Console console(platform);
    if (testing::status_at_end(console, [](Console& c) { open_output(c, "zik-app.art"); }))
      ::_exit(1);
    [[maybe_unused]] const ssize_t ignored = ::write(opened[1], "o", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(opened[1]);
  char byte = 0;
  while (::read(opened[0], &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(opened[0]);
  ASSERT_EQ(byte, 'o') << "the holder could not open the file";
  // Held: a copy started now is refused.
  const Outcome while_held = run([](Console& console) { open_output(console, "zik-app.art"); });
  EXPECT_EQ(while_held.status, 70);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  const Outcome after = run([](Console& console) {
    open_output(console, "zik-app.art");
    write_text(console, "mine");
    end_program(console);
  });
  expect_no_error(after);
  EXPECT_EQ(contents("ZIK-APP.ART"), "mine");
}

// A file that lost its name would vanish with the close: the end says so instead of
// passing for a saved application. Another error that ends the run first is reported alone.
TEST_F(OutputFileTest, FileWithoutANameAtTheEndRaises76) {
  struct LostCase {
    const char* what;
    std::function<void(Console&)> ending;
    int number;
    std::string line;  // the failure line, or how it begins
  };
  const std::string lost =
      "zikapp: cannot save ZIK-APP.ART: it was removed, or its directory was, while it was "
      "open (error 76)";
  const LostCase cases[] = {
      {"normal end", [](Console& c) { end_program(c); }, 76, lost},
      {"another error first", [](Console& c) { set_color(c, 99); }, 5,
       "zikapp: error 5 at pgm-ctr: "},
  };
  const std::function<void()> removals[] = {
      [] { ASSERT_EQ(::unlink("ZIK-APP.ART"), 0) << std::strerror(errno); },
      [] {
        ASSERT_EQ(::unlink("ZIK-APP.ART"), 0) << std::strerror(errno);
        ASSERT_EQ(::rmdir("../SUB"), 0) << std::strerror(errno);
      },
  };
  for (const LostCase& c : cases) {
    for (std::size_t r = 0; r < std::size(removals); ++r) {
      SCOPED_TRACE(std::string(c.what) + (r == 0 ? ", file unlinked" : ", directory removed"));
      ASSERT_EQ(::mkdir("SUB", 0755), 0);
      ASSERT_EQ(::chdir("SUB"), 0);
      const Outcome outcome = run([&](Console& console) {
        open_output(console, "zik-app.art");
        write_text(console, "Handle: Ansi Rat");
        removals[r]();
        c.ending(console);
      });
      ASSERT_EQ(::chdir(dir_.c_str()), 0);
      std::error_code ignored;
      fs::remove_all("SUB", ignored);
      EXPECT_TRUE(outcome.ended);
      EXPECT_EQ(outcome.status, c.number);
      EXPECT_TRUE(outcome.report.starts_with("Error " + std::to_string(c.number) + " at pgm-ctr: "))
          << outcome.report;
      EXPECT_FALSE(outcome.left_open);
      ASSERT_EQ(outcome.failure_lines.size(), 1u);
      EXPECT_TRUE(outcome.failure_lines[0].starts_with(c.line)) << outcome.failure_lines[0];
    }
  }
}

TEST_F(OutputFileTest, NameIsCutTo255BytesAndLettersAreUpperCased) {
  struct NameCase {
    const char* what;
    std::string given;
    std::string used;
  };
  const NameCase cases[] = {
      {"application name", "zik-app.cur", "ZIK-APP.CUR"},
      {"digits and marks kept", "MiXeD-09_~.x", "MIXED-09_~.X"},
      {"bytes above 0x7F kept", "\x84x\x94.\x81", "\x84X\x94.\x81"},
      {"cut to 255", std::string(300, 'a'), std::string(255, 'A')},
      {"wildcard past the cut", std::string(255, 'b') + "*?", std::string(255, 'B')},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name_used;
    const Outcome outcome = run([&](Console& console) {
      open_output(console, c.given);
      name_used = console.output.name;
    });
    expect_no_error(outcome);
    EXPECT_EQ(name_used, c.used);
    EXPECT_TRUE(fs::exists(c.used));
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
    fs::remove(c.used);
  }
}

TEST_F(OutputFileTest, BadNameRaises64AndCreatesNothing) {
  const std::string names[] = {
      "", "*", "zik?.art", "ZIK-APP.*", std::string(254, 'c') + "?", "zik\0app.art"s};
  for (const std::string& name : names) {
    SCOPED_TRACE("name \"" + name + "\"");
    const auto here = std::source_location::current();
    expect_error(run([&](Console& console) { open_output(console, name, here); }), 64, here);
    EXPECT_TRUE(fs::is_empty("."));
  }
}

TEST_F(OutputFileTest, SecondOpenRaises55) {
  const auto here = std::source_location::current();
  const Outcome outcome = run([&](Console& console) {
    open_output(console, "zik-app.art");
    write_text(console, "first");
    open_output(console, "zik-app.dis", here);
  });
  expect_error(outcome, 55, here);
  EXPECT_EQ(contents("ZIK-APP.ART"), "first");
  EXPECT_FALSE(fs::exists("ZIK-APP.DIS"));
}

TEST_F(OutputFileTest, WritingWithNoFileOpenRaises52) {
  struct Step {
    const char* what;
    std::function<void(Console&, std::source_location)> call;
  };
  const Step steps[] = {
      {"write_text", [](Console& c, std::source_location at) { write_text(c, "x", at); }},
      {"empty write_text", [](Console& c, std::source_location at) { write_text(c, "", at); }},
      {"end_line", [](Console& c, std::source_location at) { end_line(c, at); }},
      {"sync_output", [](Console& c, std::source_location at) { sync_output(c, at); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const auto here = std::source_location::current();
    expect_error(run([&](Console& console) { step.call(console, here); }), 52, here);
  }
}

TEST_F(OutputFileTest, FullDiskRaises61) {
  if (const std::string why = make_full_device("ZIK-APP.ART"); !why.empty()) GTEST_SKIP() << why;
  const auto here = std::source_location::current();
  const Outcome outcome = run([&](Console& console) {
    open_output(console, "zik-app.art");
    sync_output(console);  // a device that cannot be synced is not a failure
    write_text(console, "Handle", here);
  });
  expect_error(outcome, 61, here, "cannot write ZIK-APP.ART: No space left on device");
}

TEST_F(OutputFileTest, FileSizeLimitRaises61AndKeepsWhatFitted) {
  struct LimitCase {
    const char* what;
    rlim_t limit;
    std::function<void(Console&, std::source_location)> writes;
    std::string kept;
  };
  const LimitCase cases[] = {
      {"limit inside one text", 10,
       [](Console& c, std::source_location at) { write_text(c, "0123456789ABCDEF", at); },
       "0123456789"},
      {"limit between CR and LF", 11,
       [](Console& c, std::source_location at) {
         write_text(c, "0123456789", at);
         end_line(c, at);
       },
       "0123456789\r"},
      {"limit reached exactly, next text fails", 12,
       [](Console& c, std::source_location at) {
         write_text(c, "0123456789", at);
         end_line(c, at);
         write_text(c, "X", at);
       },
       "0123456789\r\n"},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto here = std::source_location::current();
    const ChildResult result = run_in_child(
        [&]() -> std::string {
          // The limit's signal would end the process; the terminal platform of a real run
          // is what turns it into a failed write. Started here over null devices, and left
          // started: the child ends without undoing it.
          struct sigaction deflt {};
          deflt.sa_handler = SIG_DFL;
          ::sigaction(SIGXFSZ, &deflt, nullptr);
          const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
          const int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
          make_terminal_platform(null_in, null_out).release()->start();
          const rlimit limit{c.limit, c.limit};
          if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit: "s + std::strerror(errno);
          return {};
        },
        [&](Console& console) {
          open_output(console, "zik-app.art", here);
          c.writes(console, here);
        });
    if (!result.skipped.empty()) GTEST_SKIP() << result.skipped;
    ASSERT_EQ(result.crashed, "");
    expect_error(result.outcome, 61, here, "cannot write ZIK-APP.ART: File too large");
    EXPECT_EQ(contents("ZIK-APP.ART"), c.kept);
  }
}

TEST_F(OutputFileTest, ReadOnlyFileRaises75AndIsLeftUnchanged) {
  open_to_others();
  create_file("ZIK-APP.ART", "old\r\n", 0444);
  // Owned by the user who opens it: only the read-only bits stand in the way.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown("ZIK-APP.ART", kNobody, kNogroup), 0);
  }
  const auto here = std::source_location::current();
  const ChildResult result = run_in_child(
      become_nobody, [&](Console& console) { open_output(console, "zik-app.art", here); });
  if (!result.skipped.empty()) GTEST_SKIP() << result.skipped;
  ASSERT_EQ(result.crashed, "");
  expect_error(result.outcome, 75, here, "cannot open ZIK-APP.ART: Permission denied");
  EXPECT_EQ(contents("ZIK-APP.ART"), "old\r\n");
  struct stat st {};
  ASSERT_EQ(::stat("ZIK-APP.ART", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// The superuser may write any file; a read-only one is refused all the same.
TEST_F(OutputFileTest, ReadOnlyFileRaises75ForTheOpeningUserWhoeverItIs) {
  create_file("ZIK-APP.ART", "old\r\n", 0444);
  const auto here = std::source_location::current();
  expect_error(run([&](Console& console) { open_output(console, "zik-app.art", here); }), 75, here);
  EXPECT_EQ(contents("ZIK-APP.ART"), "old\r\n");
}

// A FIFO without a reader would block the open for good, out of reach of the break key.
TEST_F(OutputFileTest, FifoWithoutReaderRaises68AtOnce) {
  ASSERT_EQ(::mkfifo("ZIK-APP.ART", 0600), 0) << std::strerror(errno);
  const auto here = std::source_location::current();
  expect_error(run([&](Console& console) { open_output(console, "zik-app.art", here); }), 68, here);
}

TEST_F(OutputFileTest, DirectoryWithoutWritePermissionRaises75) {
  open_to_others();
  ASSERT_EQ(::mkdir("LOCKED", 0555), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown("LOCKED", kNobody, kNogroup), 0);
  }
  const auto here = std::source_location::current();
  const ChildResult result = run_in_child(
      [] {
        std::string why = become_nobody();
        if (why.empty() && ::chdir("LOCKED") != 0) why = "chdir: "s + std::strerror(errno);
        return why;
      },
      [&](Console& console) { open_output(console, "zik-app.art", here); });
  if (!result.skipped.empty()) GTEST_SKIP() << result.skipped;
  ASSERT_EQ(result.crashed, "");
  expect_error(result.outcome, 75, here);
  EXPECT_TRUE(fs::is_empty("LOCKED"));
}

TEST_F(OutputFileTest, RemovedCurrentDirectoryRaises76) {
  ASSERT_EQ(::mkdir("GONE", 0755), 0);
  ASSERT_EQ(::chdir("GONE"), 0);
  ASSERT_EQ(::rmdir("../GONE"), 0) << std::strerror(errno);
  const auto here = std::source_location::current();
  expect_error(run([&](Console& console) { open_output(console, "zik-app.art", here); }), 76, here,
               "cannot open ZIK-APP.ART: No such file or directory");
}

TEST_F(OutputFileTest, OtherOpenFailuresRaiseTheirNumbers) {
  const auto make_socket = [](const char* path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    ::close(fd);
  };
  struct OpenCase {
    const char* what;
    std::function<void()> setup;
    const char* name;
    int number;
  };
  const OpenCase cases[] = {
      {"a directory of that name", [] { ASSERT_EQ(::mkdir("ZIK-APP.ART", 0755), 0); },
       "zik-app.art", 75},
      {"a path through a file", [] { create_file("FILE", "", 0644); }, "file/x", 76},
      {"a path through a missing directory", [] {}, "nope/x", 76},
      {"a socket of that name", [&] { make_socket("ZIK-APP.ART"); }, "zik-app.art", 68},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    const auto here = std::source_location::current();
    expect_error(run([&](Console& console) { open_output(console, c.name, here); }), c.number,
                 here);
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
  }
}

TEST_F(OutputFileTest, TooManyOpenFilesRaises67) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer runtime needs descriptors of its own in the starved child.
  GTEST_SKIP() << "descriptor exhaustion is not testable under AddressSanitizer";
#endif
  const auto here = std::source_location::current();
  const ChildResult result = run_in_child(
      []() -> std::string {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 32;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return "setrlimit: "s + std::strerror(errno);
        while (::dup(2) >= 0) {
        }
        return errno == EMFILE ? ""s : "dup: "s + std::strerror(errno);
      },
      [&](Console& console) { open_output(console, "zik-app.art", here); });
  if (!result.skipped.empty()) GTEST_SKIP() << result.skipped;
  ASSERT_EQ(result.crashed, "");
  expect_error(result.outcome, 67, here, "cannot open ZIK-APP.ART: Too many open files");
  EXPECT_FALSE(fs::exists("ZIK-APP.ART"));
}

// A program that is running from the file holds it: the system refuses to write it.
TEST_F(OutputFileTest, FileOfARunningProgramRaises70AndIsLeftUnchanged) {
  fs::copy_file("/bin/sleep", "ZIK-APP.ART");
  const std::string before = contents("ZIK-APP.ART");
  int started[2];
  ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    ::execl("./ZIK-APP.ART", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(started[1]);
  char byte;
  while (::read(started[0], &byte, 1) < 0 && errno == EINTR) {
  }  // end of file: the exec has happened (or failed)
  ::close(started[0]);
  const auto here = std::source_location::current();
  const Outcome outcome = run([&](Console& console) { open_output(console, "zik-app.art", here); });
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  expect_error(outcome, 70, here, "cannot open ZIK-APP.ART: Text file busy");
  EXPECT_EQ(contents("ZIK-APP.ART"), before);
}

// A medium mounted read-only is write-protected, for the superuser too. Needs the right to
// mount in a private mount namespace; skipped where that is not given.
TEST_F(OutputFileTest, ReadOnlyMediumRaises70) {
  ASSERT_EQ(::mkdir("MEDIUM", 0755), 0);
  const auto here = std::source_location::current();
  const ChildResult result = run_in_child(
      []() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) return "unshare: "s + std::strerror(errno);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
          return "private mounts: "s + std::strerror(errno);
        if (::mount("zik-test", "MEDIUM", "tmpfs", MS_RDONLY, nullptr) != 0)
          return "mount: "s + std::strerror(errno);
        if (::chdir("MEDIUM") != 0) return "chdir: "s + std::strerror(errno);
        return {};
      },
      [&](Console& console) { open_output(console, "zik-app.art", here); });
  if (!result.skipped.empty()) GTEST_SKIP() << result.skipped;
  ASSERT_EQ(result.crashed, "");
  expect_error(result.outcome, 70, here, "cannot open ZIK-APP.ART: Read-only file system");
}

// A signal may interrupt fstat and the lock on a network file system: each is made again,
// at the open, at the end's check that the file still has a name, and at the close.
TEST_F(OutputFileTest, InterruptedFileCallsAreMadeAgain) {
  const std::vector<SyscallFault> interrupted = {{SYS_newfstatat}, {SYS_fcntl, F_OFD_SETLK}};
  const ChildResult saved = run_in_child([&] { return inject_faults(interrupted); },
                                         [&](Console& console) {
                                           open_output(console, "zik-app.art");
                                           write_text(console, "Pixel");
                                           // Grown from outside: the close cuts it back.
                                           const int other =
                                               ::open("ZIK-APP.ART", O_WRONLY | O_APPEND);
                                           ASSERT_EQ(::write(other, "junk", 4), 4);
                                           ::close(other);
                                           end_program(console);
                                         });
  if (!saved.skipped.empty()) GTEST_SKIP() << saved.skipped;
  ASSERT_EQ(saved.crashed, "");
  expect_no_error(saved.outcome);
  EXPECT_TRUE(saved.outcome.ended);
  EXPECT_EQ(contents("ZIK-APP.ART"), "Pixel");

  const ChildResult lost = run_in_child([&] { return inject_faults(interrupted); },
                                        [&](Console& console) {
                                          open_output(console, "zik-app.art");
                                          ASSERT_EQ(::unlink("ZIK-APP.ART"), 0);
                                          end_program(console);
                                        });
  ASSERT_EQ(lost.crashed, "");
  EXPECT_EQ(lost.outcome.status, 76);
  EXPECT_EQ(lost.outcome.failure_lines,
            std::vector<std::string>{"zikapp: cannot save ZIK-APP.ART: it was removed, or its "
                                     "directory was, while it was open (error 76)"});
}

// Another program may create the file and remove it again between the open that finds no
// file and the create that follows, more than once: the open is made again each time, and
// the run writes its file after all.
TEST_F(OutputFileTest, NameThatComesAndGoesIsOpenedAfterAll) {
  const ChildResult saved =
      run_in_child([] { return testing::make_name_come_and_go("ZIK-APP.ART", 3); },
                   [](Console& console) {
                     open_output(console, "zik-app.art");
                     write_text(console, "Pixel");
                     end_program(console);
                   });
  if (!saved.skipped.empty()) GTEST_SKIP() << saved.skipped;
  ASSERT_EQ(saved.crashed, "");
  expect_no_error(saved.outcome);
  EXPECT_TRUE(saved.outcome.ended);
  EXPECT_EQ(contents("ZIK-APP.ART"), "Pixel");
}

// A file that cannot be locked for a reason other than another holder is not written
// unlocked: the error table gives the number, and the file is left as it was.
TEST_F(OutputFileTest, LockThatCannotBeTakenRaisesItsNumberAndTouchesNothing) {
  struct LockCase {
    int error;
    int number;
    const char* words;
  };
  const LockCase cases[] = {
      {ENOLCK, 75, "cannot lock ZIK-APP.ART: No locks available"},
      {EIO, 72, "cannot lock ZIK-APP.ART: Input/output error"},
      {EINVAL, 75, "cannot lock ZIK-APP.ART: Invalid argument"},
      {EAGAIN, 70, "cannot open ZIK-APP.ART: another program holds a lock on it"},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.words);
    create_file("ZIK-APP.ART", "old", 0644);
    const auto here = std::source_location::current();
    const ChildResult result = run_in_child(
        [&] {
          return inject_faults({{SYS_fcntl, F_OFD_SETLK, c.error}});
        },
        [&](Console& console) { open_output(console, "zik-app.art", here); });
    if (!result.skipped.empty()) GTEST_SKIP() << result.skipped;
    ASSERT_EQ(result.crashed, "");
    expect_error(result.outcome, c.number, here, c.words);
    EXPECT_EQ(contents("ZIK-APP.ART"), "old");
  }
}

// A file that cannot be synced (fsync: EROFS or EINVAL, as for some special files) is no
// failure: the run ends with 0 and the whole file. A sync that fails to store is one.
TEST_F(OutputFileTest, SyncThatCannotBeDoneIsNoFailureButALostOneIs) {
  for (const int error : {EROFS, EINVAL}) {
    SCOPED_TRACE(std::strerror(error));
    const ChildResult result = run_in_child(
        [&] {
          return inject_faults({{SYS_fsync, -1, error}});
        },
        [&](Console& console) {
          open_output(console, "zik-app.art");
          write_text(console, "Pixel");
          sync_output(console);
          end_line(console);
          end_program(console);
        });
    if (!result.skipped.empty()) GTEST_SKIP() << result.skipped;
    ASSERT_EQ(result.crashed, "");
    expect_no_error(result.outcome);
    EXPECT_TRUE(result.outcome.ended);
    EXPECT_EQ(contents("ZIK-APP.ART"), "Pixel\r\n");
  }
  const auto here = std::source_location::current();
  const ChildResult failed = run_in_child(
      [&] {
        return inject_faults({{SYS_fsync, -1, EIO}});
      },
      [&](Console& console) {
        open_output(console, "zik-app.art");
        write_text(console, "Pixel");
        sync_output(console, here);
      });
  ASSERT_EQ(failed.crashed, "");
  expect_error(failed.outcome, 72, here, "cannot save ZIK-APP.ART: Input/output error");
}

std::atomic<int> alarms{0};
extern "C" void count_alarm(int) {
  alarms.fetch_add(1, std::memory_order_relaxed);
}

// A slow reader on a FIFO makes writes block; a timer without SA_RESTART then breaks
// them off, part-way (a short write) or before any byte (EINTR). Nothing may be lost.
TEST_F(OutputFileTest, InterruptedAndShortWritesAreCompleted) {
  ASSERT_EQ(::mkfifo("ZIK-APP.ART", 0600), 0) << std::strerror(errno);
  std::string text(1 << 20, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i % 251);
  const std::string expected = text + "\r\n";
  // The FIFO must have a reader when the file is opened, which does not wait for one; held
  // open read-write here (Linux allows it) until the reader has its own end.
  const int held = ::open("ZIK-APP.ART", O_RDWR);
  ASSERT_GE(held, 0) << std::strerror(errno);

  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    const int fd = ::open("ZIK-APP.ART", O_RDONLY);
    ::close(held);
    std::size_t received = 0;
    int reads = 0;
    bool same = fd >= 0;
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        same = false;
        break;
      }
      const std::string_view got(buffer, static_cast<std::size_t>(n));
      same = same && expected.compare(received, got.size(), got) == 0;
      received += got.size();
      // Long stalls now and then leave the writer blocked on a full pipe with nothing
      // written by its current call, which is where an alarm gives EINTR.
      ::usleep(++reads % 16 == 0 ? 3000 : 20);
    }
    ::_exit(same && received == expected.size() ? 0 : 1);
  }

  struct sigaction on_alarm {};
  on_alarm.sa_handler = count_alarm;
  sigemptyset(&on_alarm.sa_mask);
  on_alarm.sa_flags = 0;  // no SA_RESTART: blocked writes return early
  struct sigaction old_alarm {};
  struct sigaction ignore_pipe {};
  ignore_pipe.sa_handler = SIG_IGN;
  struct sigaction old_pipe {};
  ::sigaction(SIGALRM, &on_alarm, &old_alarm);
  ::sigaction(SIGPIPE, &ignore_pipe, &old_pipe);  // a dead reader fails the write, not the test
  const itimerval every_200us{{0, 200}, {0, 200}};
  ::setitimer(ITIMER_REAL, &every_200us, nullptr);

  const Outcome outcome = run([&](Console& console) {
    open_output(console, "zik-app.art");
    ::close(held);  // from here on the reader sees the end when the file is closed
    write_text(console, text);
    end_line(console);
    close_file(console.output);
  });

  const itimerval stop{};
  ::setitimer(ITIMER_REAL, &stop, nullptr);
  ::sigaction(SIGALRM, &old_alarm, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  int wait_status = 0;
  while (::waitpid(reader, &wait_status, 0) < 0 && errno == EINTR) {
  }

  expect_no_error(outcome);
  EXPECT_FALSE(outcome.ended);
  EXPECT_GT(alarms.load(), 0);
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 0) << "the reader did not get every byte in order";
}

}  // namespace
}  // namespace zik
