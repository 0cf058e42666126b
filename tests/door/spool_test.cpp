// The door's spool: the names a call's application is kept under, the temporary file it
// is written in until it is complete, and the log's one line per call.
#include "door/spool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "console/run/output_file.h"

namespace zik {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Takes the calendar numbers as people write them and shifts them to the tm convention: years
// count from 1900 and months from 0, so 2027, 1, 3 is stored as 127, 0, 3. The value is not
// normalised, and the weekday and day of the year stay zero.
std::tm when(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// Opened in binary so that line ends compare byte for byte. A file that cannot be opened reads as
// an empty string, the same as an empty file.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The iterator leaves out "." and ".." but does return other dot names, so a hidden temporary file
// shows up here. A set makes the comparison independent of directory order.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

TEST(SpoolNameTest, HandleIsMadeSafeForAFileName) {
  struct Case {
    const char* what;
    std::string handle, safe;
  };
  // Each unsafe byte becomes one underscore, with no merging: the six bytes of "../../" give six.
  // A handle with no safe byte at all gives "caller" instead of a row of underscores.
  const Case cases[] = {
      {"plain", "Pixel", "Pixel"},
      {"digits, dash, underscore", "dj-4_x", "dj-4_x"},
      {"blank", "Jane Caller", "Jane_Caller"},
      {"a slash cannot make a path", "../../etc/passwd", "______etc_passwd"},
      {"no leading dot", ".hidden", "_hidden"},
      {"controls and escapes",
       "a\x1B[2J\x07"
       "b",
       "a__2J_b"},
      {"CP437 letters", "Zo\x89", "Zo_"},
      {"empty", "", "caller"},
      {"nothing but unsafe bytes", "///", "caller"},
      {"bounded", std::string(100, 'x'), std::string(kMaxHandleInName, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(safe_handle(c.handle), c.safe);
  }
}

// A call without a node number is written as n0. Date and time come first, zero-padded, which is
// what makes plain name order the order in time.
TEST(SpoolNameTest, StemAndLogLineSortByTimeAndNameTheNode) {
  const std::tm t = when(2027, 1, 3, 12, 4, 5);
  EXPECT_EQ(call_stem(t, 2, "Pixel"), "20270103-120405-n2-Pixel");
  EXPECT_EQ(call_stem(t, std::nullopt, "a b"), "20270103-120405-n0-a_b");
  EXPECT_EQ(call_log_line(t, 2, "Pixel", "ART", "completed", "20270103-120405-n2-Pixel.ART"),
            "2027-01-03 12:04:05 node 2 Pixel ART completed 20270103-120405-n2-Pixel.ART\n");
  // An empty kind or file name is written as "-", so a line has the same eight blank-separated
  // fields however the call ended. The handle goes through the same cleaning as in the stem, or "x
  // y" would add a field.
  EXPECT_EQ(call_log_line(t, 11, "x y", "", "hung-up", ""),
            "2027-01-03 12:04:05 node 11 x_y - hung-up -\n");
}

class SpoolFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests running at the same time out of each other's
    // directory.
    dir_ = fs::temp_directory_path() /
           ("zik-spool-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier process with the same id may have left files behind, and the tests count on
    // starting empty.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    ::chmod(dir_.c_str(), 0755);
    fs::remove_all(dir_);
  }
  // Sets only where the file is to go; nothing is created until open_file. The stem then replaces
  // the base name passed there, and just the extension carries over.
  OutputFile spooled(const std::string& stem, const fs::path& dir) const {
    OutputFile file;
    file.spool = Spool{dir.string(), stem};
    return file;
  }
  OutputFile spooled(const std::string& stem) const { return spooled(stem, dir_); }
  fs::path dir_;
};

TEST_F(SpoolFileTest, CompleteFileGetsItsNameOnlyWhenKept) {
  OutputFile file = spooled("20270103-120405-n2-Pixel");
  // The lower-case name is deliberate input: the kept file must still end in ".ART".
  ASSERT_FALSE(open_file(file, "zik-app.art"));
  ASSERT_FALSE(write_file(file, "answers\r\n"));
  // Written, but not complete: only a hidden temporary name holds it.
  const std::set<std::string> before = names_in(dir_);
  // An ASSERT, since the next lines dereference begin().
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before.begin()->front(), '.') << *before.begin();
  EXPECT_EQ(before.count("20270103-120405-n2-Pixel.ART"), 0u);
  ASSERT_FALSE(sync_file(file));
  ASSERT_FALSE(keep_file(file));
  EXPECT_EQ(file.name, "20270103-120405-n2-Pixel.ART");
  EXPECT_EQ(names_in(dir_), std::set<std::string>{"20270103-120405-n2-Pixel.ART"});
  close_file(file);
  EXPECT_EQ(contents(dir_ / "20270103-120405-n2-Pixel.ART"), "answers\r\n");
}

// Closing without keep_file is what discards the temporary file.
TEST_F(SpoolFileTest, CallBrokenOffLeavesNothing) {
  OutputFile file = spooled("20270103-120405-n2-Pixel");
  ASSERT_FALSE(open_file(file, "ZIK-APP.CUR"));
  ASSERT_FALSE(write_file(file, "half"));
  close_file(file);
  EXPECT_TRUE(names_in(dir_).empty());
}

TEST_F(SpoolFileTest, ExistingFilesAreNeverOverwritten) {
  // Two calls in one second on one node, and a file of that name put there beforehand:
  // every one of them is kept, each under its own name.
  { std::ofstream(dir_ / "20270103-120405-n2-Pixel.ART") << "older"; }
  // All three are open before the first is kept, so their temporary names must differ although the
  // stem is the same.
  std::vector<OutputFile> calls;
  for (int i = 0; i < 3; ++i) {
    calls.push_back(spooled("20270103-120405-n2-Pixel"));
    ASSERT_FALSE(open_file(calls.back(), "ZIK-APP.ART"));
  }
  // "older" holds the plain name, so numbering starts at -2: call 0 gets -2, call 1 gets -3, call
  // 2 gets -4.
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(write_file(calls[static_cast<std::size_t>(i)], "call " + std::to_string(i)));
    ASSERT_FALSE(keep_file(calls[static_cast<std::size_t>(i)]));
    close_file(calls[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(contents(dir_ / "20270103-120405-n2-Pixel.ART"), "older");
  EXPECT_EQ(contents(dir_ / "20270103-120405-n2-Pixel-2.ART"), "call 0");
  EXPECT_EQ(contents(dir_ / "20270103-120405-n2-Pixel-3.ART"), "call 1");
  EXPECT_EQ(contents(dir_ / "20270103-120405-n2-Pixel-4.ART"), "call 2");
  // The older file and three calls: no temporary name is left over.
  EXPECT_EQ(names_in(dir_).size(), 4u);
}

TEST_F(SpoolFileTest, NoLinkIsFollowed) {
  // A link where the file would be kept is a name taken like any other: the target is
  // neither written nor emptied, and the application gets a name of its own.
  std::ofstream(dir_ / "target") << "keep me";
  fs::create_symlink(dir_ / "target", dir_ / "S.ART");
  OutputFile file = spooled("S");
  ASSERT_FALSE(open_file(file, "ZIK-APP.ART"));
  ASSERT_FALSE(write_file(file, "new"));
  ASSERT_FALSE(keep_file(file));
  close_file(file);
  EXPECT_EQ(contents(dir_ / "target"), "keep me");
  // The link itself must survive too, not be replaced by the new file.
  EXPECT_TRUE(fs::is_symlink(dir_ / "S.ART"));
  EXPECT_EQ(contents(dir_ / "S-2.ART"), "new");
}

TEST_F(SpoolFileTest, SpoolFailuresHaveTheLocalFilesNumbers) {
  std::ofstream(dir_ / "plain") << "x";
  fs::create_directories(dir_ / "locked");
  // Readable and enterable, but no file can be created in it. It stays empty, so TearDown can
  // still remove it.
  ASSERT_EQ(::chmod((dir_ / "locked").c_str(), 0555), 0);
  struct Case {
    const char* what;
    fs::path dir;
    int number;
  };
  const bool root = ::geteuid() == 0;
  const Case cases[] = {
      {"missing", dir_ / "missing", 76},
      {"not a directory", dir_ / "plain", 76},
      {"no write permission", dir_ / "locked", root ? 0 : 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.number == 0) continue;  // the superuser writes anywhere
    OutputFile file = spooled("S", c.dir);
    const FileError error = open_file(file, "ZIK-APP.ART");
    EXPECT_EQ(error.number, c.number) << describe(error, file.name);
    EXPECT_FALSE(file.is_open());
    // A failed open must not leave the directory's descriptor behind either.
    EXPECT_EQ(file.directory_fd, -1);
  }
}

TEST_F(SpoolFileTest, LogLinesOfNodesEndingTogetherNeverMix) {
  // Eight nodes write 200 lines each at once: every line arrives whole.
  constexpr int kNodes = 8;
  constexpr int kLines = 200;
  std::vector<pid_t> children;
  for (int node = 1; node <= kNodes; ++node) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit on both paths; returning would run TearDown there and delete
    // the directory under the other nodes. Its exit status is how a failed append reaches the
    // parent.
    if (pid == 0) {
      const std::tm t = when(2027, 1, 3, 12, 0, 0);
      for (int i = 0; i < kLines; ++i)
        if (!append_call_log(dir_.string(),
                             call_log_line(t, node, std::string(kMaxHandleInName, 'h'), "ART",
                                           "completed", "x.ART"))
                 .empty())
          ::_exit(1);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  // Every child must have ended before the log is read, or the count could fall short.
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  std::ifstream log(dir_ / std::string(kCallLogName));
  std::string line;
  int count = 0;
  while (std::getline(log, line)) {
    ++count;
    EXPECT_TRUE(line.starts_with("2027-01-03 12:00:00 node ") &&
                line.ends_with(" " + std::string(kMaxHandleInName, 'h') + " ART completed x.ART"))
        << "line " << count << ": " << line;
  }
  // The check on each line finds torn or mixed ones; the total, 8 * 200 = 1600, finds lines that
  // were lost or overwritten.
  EXPECT_EQ(count, kNodes * kLines);
}

// append_call_log reports failure as text and success as an empty string. It does not create the
// missing directory.
TEST_F(SpoolFileTest, LogThatCannotBeWrittenSaysWhy) {
  EXPECT_NE(append_call_log((dir_ / "missing").string(), "x\n").find("cannot open"),
            std::string::npos);
}

}  // namespace
}  // namespace zik
