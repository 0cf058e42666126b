// The DOOR32.SYS reader: the text of drop files as BBS software writes them and as it
// should not, the bounded read of the file, and the check of the inherited descriptor.
#include "door/door32.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace zik {
namespace {

using namespace std::string_literals;
using Link = DropFile::Link;

// A whole drop file of the usual eleven lines, with `type` and `handle` on top.
std::string drop_file(const std::string& type, const std::string& handle,
                      const std::string& eol = "\r\n") {
  const char* rest[] = {"38400", "Some BBS 1.0", "17", "Jane Caller", "jcaller", "20", "45", "1",
                        "3"};
  std::string text = type + eol + handle + eol;
  for (const char* line : rest) text += line + eol;
  return text;
}

TEST(Door32Test, ConnectionTypeAndHandleFromTheFirstTwoLines) {
  struct Case {
    std::string what, text;
    Link link;
    int handle;
  };
  const Case cases[] = {
      {"telnet, CR LF", drop_file("2", "5"), Link::telnet, 5},
      {"telnet, LF only", drop_file("2", "5", "\n"), Link::telnet, 5},
      {"local", drop_file("0", "0"), Link::local, 0},
      {"serial", drop_file("1", "4"), Link::serial, 4},
      {"blanks around the numbers", " 2 \r\n\t12\t\r\n", Link::telnet, 12},
      {"two lines, no line end after the last", "2\r\n9", Link::telnet, 9},
      {"descriptor 0", "2\n0\n", Link::telnet, 0},
      {"largest descriptor number", "2\n2147483647\n", Link::telnet, 2147483647},
      {"caller's details of any bytes", "2\n6\n\xFF\x01\x1B[2J\n", Link::telnet, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DropFileResult r = parse_door32(c.text);
    ASSERT_TRUE(r.file.has_value()) << r.error;
    EXPECT_EQ(r.file->link, c.link);
    EXPECT_EQ(r.file->handle, c.handle);
    EXPECT_EQ(r.error, "");
  }
}

// Line 9, the caller's minutes left, and line 10, the emulation; either may be missing or
// not a number, which leaves it unknown rather than refusing the call.
TEST(Door32Test, TimeLeftAndEmulationFromLinesNineAndTen) {
  struct Case {
    std::string what, text;
    std::optional<int> minutes, emulation;
  };
  const Case cases[] = {
      {"the usual eleven lines", drop_file("2", "5"), 45, 1},
      {"LF only", drop_file("2", "5", "\n"), 45, 1},
      {"ASCII only, one minute left", "2\n5\n38400\nB\n1\nN\nH\n20\n1\n0\n1\n", 1, 0},
      {"only the first two lines", "2\r\n5\r\n", std::nullopt, std::nullopt},
      {"nine lines", "2\n5\n3\n4\n5\n6\n7\n8\n 30 \n", 30, std::nullopt},
      {"not numbers", "2\n5\n3\n4\n5\n6\n7\n8\nlots\nANSI\n", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DropFileResult r = parse_door32(c.text);
    ASSERT_TRUE(r.file.has_value()) << r.error;
    EXPECT_EQ(r.file->minutes_left, c.minutes);
    EXPECT_EQ(r.file->emulation, c.emulation);
  }
}

TEST(Door32Test, QuotableShowsOnlyPrintableAscii) {
  EXPECT_EQ(quotable("/bbs/node 1/door32.sys"), "/bbs/node 1/door32.sys");
  EXPECT_EQ(quotable("a\x1B]0;x\x07"
                     "b\tc\x7F\xC3\xA9"),
            "a?]0;x?b?c???");
}

TEST(Door32Test, MalformedFilesSayWhatIsWrong) {
  struct Case {
    std::string what, text, error;
  };
  const Case cases[] = {
      {"empty", "", "the drop file is empty"},
      {"only a type", "2\r\n", "line 2 (the connection's handle) is missing"},
      {"no line end at all", "2", "line 2 (the connection's handle) is missing"},
      {"type 3", "3\r\n5\r\n",
       "line 1 is \"3\", not a connection type (0 local, 1 serial, 2 telnet)"},
      {"a DOOR.SYS instead", "COM1:\r\n2400\r\n",
       "line 1 is \"COM1:\", not a connection type (0 local, 1 serial, 2 telnet)"},
      {"blank first line", "\r\n5\r\n",
       "line 1 is \"\", not a connection type (0 local, 1 serial, 2 telnet)"},
      {"negative handle", "2\r\n-1\r\n", "line 2 is \"-1\", not a handle number"},
      {"signed zero type", "-0\r\n5\r\n",
       "line 1 is \"-0\", not a connection type (0 local, 1 serial, 2 telnet)"},
      {"signed zero handle", "2\r\n-0\r\n", "line 2 is \"-0\", not a handle number"},
      {"handle with a tail", "2\r\n5x\r\n", "line 2 is \"5x\", not a handle number"},
      {"handle past int", "2\r\n2147483648\r\n", "line 2 is \"2147483648\", not a handle number"},
      {"plus sign", "+2\r\n5\r\n",
       "line 1 is \"+2\", not a connection type (0 local, 1 serial, 2 telnet)"},
      // What is quoted back is cut short and shows control bytes as '?', so that a file
      // of anything cannot write escape sequences to the sysop's terminal.
      {"control bytes and a long line", "2\r\n\x1B[2J\x07" + std::string(40, '9') + "\r\n",
       "line 2 is \"?[2J?999999999999999...\", not a handle number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DropFileResult r = parse_door32(c.text);
    EXPECT_FALSE(r.file.has_value());
    EXPECT_EQ(r.error, c.error);
  }
}

class Door32FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zik-door32-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string dir_;
};

TEST_F(Door32FileTest, ReadsUpToTheSizeCapAndRefusesWhatIsNotAFile) {
  std::string fits = drop_file("2", "7");
  fits.resize(kMaxDropFileSize, ' ');
  const DropFileResult ok = read_door32(write("fits.sys", fits));
  ASSERT_TRUE(ok.file.has_value()) << ok.error;
  EXPECT_EQ(ok.file->handle, 7);

  EXPECT_EQ(read_door32(write("big.sys", fits + " ")).error,
            "the drop file is larger than 4096 bytes");
  EXPECT_EQ(read_door32(dir_ + "/none.sys").error,
            "cannot open the drop file: No such file or directory");
  EXPECT_EQ(read_door32(dir_).error, "the drop file is not a regular file");

  // A FIFO neither blocks the reader nor counts as a file.
  const std::string fifo = dir_ + "/fifo.sys";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_door32(fifo).error, "the drop file is not a regular file");

  if (::geteuid() != 0) {  // the superuser reads a file of mode 0 all the same
    const std::string locked = write("locked.sys", drop_file("2", "7"));
    ::chmod(locked.c_str(), 0);
    EXPECT_EQ(read_door32(locked).error, "cannot open the drop file: Permission denied");
  }
}

TEST(Door32SocketTest, OnlyAnOpenConnectedStreamSocketWillDo) {
  int stream[2], datagram[2], pipe_fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, stream), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, datagram), 0);
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const int closed = ::dup(pipe_fds[0]);
  ::close(closed);

  EXPECT_EQ(check_door_socket(stream[0]), "");
  EXPECT_EQ(check_door_socket(closed),
            "descriptor " + std::to_string(closed) + " (line 2 of the drop file) is not open");
  EXPECT_EQ(check_door_socket(pipe_fds[0]), "descriptor " + std::to_string(pipe_fds[0]) +
                                                " (line 2 of the drop file) is not a socket");
  EXPECT_EQ(check_door_socket(datagram[0]),
            "descriptor " + std::to_string(datagram[0]) +
                " (line 2 of the drop file) is not a stream socket");
  // The BBS's listening socket, or one never connected, is no caller: writes to it would
  // fail at once and the run would end as a silent hang-up.
  const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
  const int unconnected = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  ASSERT_GE(unconnected, 0);
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // port 0: any free one
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
  ASSERT_EQ(::listen(listening, 1), 0);
  for (const int fd : {listening, unconnected})
    EXPECT_EQ(check_door_socket(fd), "descriptor " + std::to_string(fd) +
                                         " (line 2 of the drop file) is not a connected socket");
  for (const int fd : {stream[0], stream[1], datagram[0], datagram[1], pipe_fds[0], pipe_fds[1],
                       listening, unconnected})
    ::close(fd);
}

}  // namespace
}  // namespace zik
