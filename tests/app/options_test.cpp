// The command line: parse_options over a table of argument lists, and the binary itself
// run with each, for its output, its exit status and that it leaves the terminal alone.
#include "app/options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace zik {
namespace {

using Action = Options::Action;

// getopt_long takes mutable strings and may reorder them.
Options parse(std::initializer_list<const char*> args) {
  std::vector<std::string> words{"zikapp"};
  words.insert(words.end(), args.begin(), args.end());
  // Filled once words is complete: a later insertion there could move the strings and leave these
  // pointers dangling. The closing null follows the argv convention and is not counted in the size
  // passed on.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return parse_options(static_cast<int>(words.size()), argv.data());
}

std::string joined(std::initializer_list<const char*> args) {
  std::string out;
  for (const char* a : args) out += std::string(out.empty() ? "" : " ") + "'" + a + "'";
  return out.empty() ? "(none)" : out;
}

struct ParseCase {
  // Owns no strings: its backing array lives as long as the case written around it, so use the
  // cases in place and do not let a copy outlive their table.
  std::initializer_list<const char*> args;
  Action action;
  bool cp437;
  const char* door32;  // nullptr: not given
  const char* error;   // the whole one-line error for usage_error
};

TEST(OptionsTest, ArgumentListsAndWhatTheyAskFor) {
  // The table also fixes which answer wins. --help beats --version, and a usage error beats
  // --help, as "--help stray" shows. After "--" even "--help" is a plain argument and thus
  // unexpected. In "-hx" the h is accepted and the x refused, so the error names -x alone. An
  // empty value, as in "--door32=", counts as missing.
  const ParseCase cases[] = {
      {{}, Action::run, false, nullptr, ""},
      {{"--help"}, Action::help, false, nullptr, ""},
      {{"-h"}, Action::help, false, nullptr, ""},
      {{"--version"}, Action::version, false, nullptr, ""},
      {{"--version", "--help"}, Action::help, false, nullptr, ""},
      {{"--cp437"}, Action::run, true, nullptr, ""},
      {{"--door32", "node1/door32.sys"}, Action::run, false, "node1/door32.sys", ""},
      {{"--door32=/bbs/node 2/door32.sys"}, Action::run, false, "/bbs/node 2/door32.sys", ""},
      {{"--cp437", "--door32", "d.sys"}, Action::run, true, "d.sys", ""},
      // A unique prefix of a long option is that option, as with every GNU program.
      {{"--cp"}, Action::run, true, nullptr, ""},
      {{"--bogus"}, Action::usage_error, false, nullptr, "unknown option '--bogus'"},
      {{"--bogus=1"}, Action::usage_error, false, nullptr, "unknown option '--bogus'"},
      {{"-x"}, Action::usage_error, false, nullptr, "unknown option '-x'"},
      {{"-hx"}, Action::usage_error, false, nullptr, "unknown option '-x'"},
      {{"--help=yes"}, Action::usage_error, false, nullptr, "option '--help' takes no value"},
      {{"--cp437=1"}, Action::usage_error, false, nullptr, "option '--cp437' takes no value"},
      {{"stray"}, Action::usage_error, false, nullptr, "unexpected argument 'stray'"},
      {{"--cp437", "stray"}, Action::usage_error, false, nullptr, "unexpected argument 'stray'"},
      {{"stray", "--cp437"}, Action::usage_error, false, nullptr, "unexpected argument 'stray'"},
      {{"--", "--help"}, Action::usage_error, false, nullptr, "unexpected argument '--help'"},
      {{"--help", "stray"}, Action::usage_error, false, nullptr, "unexpected argument 'stray'"},
      {{"--door32"}, Action::usage_error, false, nullptr, "--door32 needs the path of a drop file"},
      {{"--door32="},
       Action::usage_error,
       false,
       nullptr,
       "--door32 needs the path of a drop file"},
      {{"--door32", "a", "--door32", "b"},
       Action::usage_error,
       false,
       nullptr,
       "--door32 given more than once"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE("arguments " + joined(c.args));
    const Options o = parse(c.args);
    EXPECT_EQ(o.action, c.action);
    EXPECT_EQ(o.error, c.error);
    if (c.action == Action::usage_error) continue;
    EXPECT_EQ(o.cp437, c.cp437);
    // Fatal, because *o.door32 below may be read only when it holds a value.
    ASSERT_EQ(o.door32.has_value(), c.door32 != nullptr);
    if (c.door32) {
      EXPECT_EQ(*o.door32, c.door32);
    }
  }
}

// --idle SECONDS: whole seconds, 0 for no limit; nullopt where not given (the default).
TEST(OptionsTest, IdleLimitInSeconds) {
  // Zero and nullopt are different results: 0 turns the limit off, nullopt leaves the default. The
  // largest number accepted is 31622400, and one more is refused with the same message as text or
  // a negative number. "--idle" with nothing after it has its own message, while "--idle=" is
  // refused as an empty number.
  const struct {
    std::initializer_list<const char*> args;
    std::optional<long> seconds;
    const char* error;
  } cases[] = {
      {{"--door32", "d.sys"}, std::nullopt, ""},
      {{"--door32", "d.sys", "--idle", "60"}, 60, ""},
      {{"--idle=0", "--door32", "d.sys"}, 0, ""},
      {{"--idle", "31622400", "--door32", "d.sys"}, 31622400, ""},
      {{"--idle", "60"}, std::nullopt, "--idle applies to a door run only (with --door32)"},
      {{"--idle"}, std::nullopt, "--idle needs a number of seconds"},
      {{"--idle", "5m"},
       std::nullopt,
       "--idle needs a number of seconds (0 for no limit), not '5m'"},
      {{"--idle", "-1"},
       std::nullopt,
       "--idle needs a number of seconds (0 for no limit), not '-1'"},
      {{"--idle="}, std::nullopt, "--idle needs a number of seconds (0 for no limit), not ''"},
      {{"--idle", "31622401"},
       std::nullopt,
       "--idle needs a number of seconds (0 for no limit), not '31622401'"},
      {{"--idle", "1", "--idle", "2"}, std::nullopt, "--idle given more than once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("arguments " + joined(c.args));
    const Options o = parse(c.args);
    EXPECT_EQ(o.error, c.error);
    if (*c.error == '\0') {
      EXPECT_EQ(o.idle_seconds, c.seconds);
    }
  }
}

// --spool DIR and --socket telnet|raw, the door's options for a sysop.
TEST(OptionsTest, SpoolDirectoryAndSocketKind) {
  // Telnet is the kind when --socket is not given, so raw is false both then and for
  // "--socket=telnet". Both options need --door32, and giving one twice is an error even when the
  // values agree, as with raw and raw.
  const struct {
    std::initializer_list<const char*> args;
    const char* spool;  // nullptr: not given
    bool raw;
    const char* error;
  } cases[] = {
      {{"--door32", "d.sys"}, nullptr, false, ""},
      {{"--door32", "d.sys", "--spool", "/bbs/apps"}, "/bbs/apps", false, ""},
      {{"--spool=../apps", "--door32", "d.sys"}, "../apps", false, ""},
      {{"--door32", "d.sys", "--socket", "raw"}, nullptr, true, ""},
      {{"--door32", "d.sys", "--socket=telnet"}, nullptr, false, ""},
      {{"--spool", "x"}, nullptr, false, "--spool applies to a door run only (with --door32)"},
      {{"--socket", "raw"}, nullptr, false, "--socket applies to a door run only (with --door32)"},
      {{"--door32", "d.sys", "--spool"}, nullptr, false, "--spool needs the path of a directory"},
      {{"--door32", "d.sys", "--spool="}, nullptr, false, "--spool needs the path of a directory"},
      {{"--door32", "d.sys", "--socket"}, nullptr, false, "--socket needs telnet or raw"},
      {{"--door32", "d.sys", "--socket", "ssh"},
       nullptr,
       false,
       "--socket needs telnet or raw, not 'ssh'"},
      {{"--door32", "d.sys", "--socket", "raw", "--socket", "raw"},
       nullptr,
       false,
       "--socket given more than once"},
      {{"--door32", "d.sys", "--spool", "a", "--spool", "b"},
       nullptr,
       false,
       "--spool given more than once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("arguments " + joined(c.args));
    const Options o = parse(c.args);
    EXPECT_EQ(o.error, c.error);
    if (*c.error == '\0') {
      // A std::string must not be built from a null pointer, so the missing case is turned into
      // nullopt first.
      EXPECT_EQ(o.spool, c.spool ? std::optional<std::string>(c.spool) : std::nullopt);
      EXPECT_EQ(o.raw_socket, c.raw);
    }
  }
}

TEST(OptionsTest, UsageNamesEveryOptionAndVersionTheProjectsNumber) {
  const std::string usage = usage_text();
  for (const char* name : {"--cp437", "--door32 PATH", "--idle SECONDS", "--spool DIR",
                           "--socket KIND", "--help", "--version"})
    EXPECT_NE(usage.find(name), std::string::npos) << name;
  EXPECT_TRUE(usage.starts_with("Usage: zikapp ")) << usage;
  EXPECT_EQ(version_text(), std::string("zikapp ") + ZIKAPP_TEST_VERSION + "\n");
}

// ---- The binary ----

using namespace std::chrono_literals;

struct Ran {
  // Stays -1 when the pipes cannot be made, which matches no expected status.
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Reads `fd` to its end into `into`, giving up at `deadline`.
void drain(int fd, std::string& into, std::chrono::steady_clock::time_point deadline) {
  char buffer[4096];
  for (;;) {
    // Worked out anew on each pass, so the limit holds for the whole read and not for each piece.
    // The check for zero or less also keeps a negative number from poll, which would take it as no
    // limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd pfd{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    into.append(buffer, static_cast<std::size_t>(n));
  }
}

// Runs zikapp with `args` in `dir`, standard input a pipe that stays open, and
// `extra_fd` (if not -1) as descriptor kDoorFd of the child; standard output goes to
// `out_path` instead of the pipe when one is given.
constexpr int kDoorFd = 7;
Ran run_binary(const std::vector<std::string>& args, const std::string& dir, int extra_fd = -1,
               const char* out_path = nullptr) {
  int out[2], err[2], in[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0 || ::pipe(in) != 0) return {};
  const pid_t pid = ::fork();
  // The child leaves by execv or _exit and never returns into the test. _exit also skips the
  // output buffers copied by fork, which exit would flush a second time.
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out_path ? ::open(out_path, O_WRONLY) : out[1], 1);
    ::dup2(err[1], 2);
    // Comes after 0, 1 and 2 are in place, since 7 may be the number of one of the pipe ends,
    // which dup2 would close. The copy stays open across execv, because dup2 leaves close-on-exec
    // off on it.
    if (extra_fd >= 0) ::dup2(extra_fd, kDoorFd);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(ZIKAPP_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(ZIKAPP_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ::close(in[0]);
  // The parent has closed its copies of the child's ends by now: while it held a write end, the
  // reads below would not see the end of the stream and would run to the deadline.
  Ran ran;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  drain(out[0], ran.out, deadline);
  drain(err[0], ran.err, deadline);
  int status = 0;
  // A child still running here started a run instead of refusing: stop it, and fail.
  if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  // An exit gives its own code; a signal gives 128 plus its number, so a child stopped above by
  // SIGKILL, signal 9, ends as 137 and fails the comparison.
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::close(out[0]);
  ::close(err[0]);
  ::close(in[1]);
  return ran;
}

class BinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A local array, because mkdtemp writes the final name over the six X's and a literal must not
    // be changed.
    char name[] = "/tmp/zik-options-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write_file(const std::string& name, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // child reads it. Binary mode keeps the CR LF line ends as written.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  std::string dir_;
};

struct BinaryCase {
  std::vector<std::string> args;
  int status;
  std::string out;  // the whole standard output
  std::string err;  // the whole standard error
};

TEST_F(BinaryTest, HelpVersionAndUsageErrorsTouchNoTerminal) {
  const std::string usage = usage_text();
  // Text that was asked for goes to standard output with status 0; a refusal goes to standard
  // error with status 2, the reason first and then the usage. Of two stray arguments the first is
  // named.
  const BinaryCase cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--version"}, 0, version_text(), ""},
      {{"--bogus"}, 2, "", "zikapp: unknown option '--bogus'\n" + usage},
      {{"one", "two"}, 2, "", "zikapp: unexpected argument 'one'\n" + usage},
      {{"--door32"}, 2, "", "zikapp: --door32 needs the path of a drop file\n" + usage},
  };
  for (const BinaryCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE("zikapp" + shown);
    const Ran ran = run_binary(c.args, dir_);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.err, c.err);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_)) << "a refused run made a file";
}

TEST_F(BinaryTest, HelpOrVersionThatCannotBeWrittenIsAFailure) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    // Writes to /dev/full fail with ENOSPC, the error quoted below. Status 3 keeps this apart from
    // the 2 of a usage error.
    const Ran ran = run_binary({option}, dir_, -1, "/dev/full");
    EXPECT_EQ(ran.status, 3);
    EXPECT_EQ(ran.err, "zikapp: cannot write to standard output: No space left on device\n");
  }
}

TEST_F(BinaryTest, BadDropFilesAndDescriptorsAreRefusedBeforeAnythingIsSent) {
  // pair[0] is handed to the child as descriptor 7, and pair[1] stays here as the caller's end,
  // where anything sent would arrive.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // Each file is wrong in its own way, and the message must name that. serial.sys names a good
  // socket and fails on its type alone; notsock.sys has a valid type but gets a pipe end as
  // descriptor 7; huge.sys starts with two good lines and has 8008 bytes, over the limit of 4096.
  write_file("empty.sys", "");
  write_file("door.sys", "COM1:\r\n2400\r\n8\r\n");
  write_file("closed.sys", "2\r\n63\r\n");
  write_file("notsock.sys", "2\r\n" + std::to_string(kDoorFd) + "\r\n");
  write_file("serial.sys", "1\r\n" + std::to_string(kDoorFd) + "\r\n");
  write_file("huge.sys", "2\r\n7\r\n" + std::string(8000, 'x') + "\r\n");
  std::filesystem::create_directory(dir_ + "/node.sys");
  const auto err_of = [](const std::string& path, const std::string& why) {
    return "zikapp: " + path + ": " + why + "\n";
  };
  struct Case {
    std::string file;
    int fd;  // the child's descriptor kDoorFd
    std::string err;
  };
  const Case cases[] = {
      {"missing.sys", pair[0],
       err_of("missing.sys", "cannot open the drop file: No such file or directory")},
      {"node.sys", pair[0], err_of("node.sys", "the drop file is not a regular file")},
      {"empty.sys", pair[0], err_of("empty.sys", "the drop file is empty")},
      {"door.sys", pair[0],
       err_of("door.sys",
              "line 1 is \"COM1:\", not a connection type (0 local, 1 serial, 2 telnet)")},
      {"huge.sys", pair[0], err_of("huge.sys", "the drop file is larger than 4096 bytes")},
      {"closed.sys", pair[0],
       err_of("closed.sys", "descriptor 63 (line 2 of the drop file) is not open")},
      {"notsock.sys", pipe_fds[1],
       err_of("notsock.sys", "descriptor 7 (line 2 of the drop file) is not a socket")},
      {"serial.sys", pair[0],
       err_of("serial.sys",
              "connection type 1 (serial) is not supported; "
              "run the door on a telnet connection (type 2)")},
      // The path is quoted as the file's contents are: no escape sequence or bell goes
      // to the sysop's terminal or log.
      {"no\x1B[31mfile\x07.sys", pair[0],
       err_of("no?[31mfile?.sys", "cannot open the drop file: No such file or directory")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Ran ran = run_binary({"--door32", c.file}, dir_, c.fd);
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, c.err);
  }
  // Nothing reached the caller's end of the connection.
  ::close(pair[0]);
  char byte;
  // With the child gone and pair[0] closed, 0 means the stream ended with nothing in it. A byte
  // sent would give 1, and an end still open would give -1, as MSG_DONTWAIT keeps the call from
  // waiting.
  EXPECT_EQ(::recv(pair[1], &byte, 1, MSG_DONTWAIT), 0);
  ::close(pair[1]);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// Line 10 emulation 0: the caller's terminal shows no ANSI. The caller gets the plain
// mode: lines of text and CR LF, nothing else; a caller who hangs up at the intro ends the
// run as any hang-up does.
TEST_F(BinaryTest, AnAsciiOnlyCallerGetsThePlainMode) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  write_file("ascii.sys",
             "2\r\n" + std::to_string(kDoorFd) +
                 "\r\n38400\r\nBBS\r\n1\r\nA Caller\r\ncaller\r\n20\r\n45\r\n0\r\n1\r\n");
  // Closes one direction: the child reads an end of stream, as from a caller who hung up, while
  // its own text still arrives at pair[1].
  ASSERT_EQ(::shutdown(pair[1], SHUT_WR), 0);  // the caller types nothing and goes
  const Ran ran = run_binary({"--door32", "ascii.sys"}, dir_, pair[0]);
  ::close(pair[0]);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.err, "");
  std::string caller;
  // The run is over by now and its text has waited in the socket. With pair[0] closed the stream
  // has an end, so the read need not last the two seconds.
  drain(pair[1], caller, std::chrono::steady_clock::now() + 2s);
  ::close(pair[1]);
  EXPECT_TRUE(caller.starts_with("The ZiK application generator, in plain text.\r\n")) << caller;
  EXPECT_TRUE(caller.ends_with("Press Enter to go on.\r\n")) << caller;
  for (std::size_t i = 0; i < caller.size(); ++i) {
    const char c = caller[i];
    // CR and LF pass only as a pair in that order. At the last byte caller[i + 1] is the string's
    // terminating null, so a final CR alone fails; for LF the test of i comes first, as i - 1
    // would wrap at 0.
    const bool line_end =
        (c == '\r' && caller[i + 1] == '\n') || (c == '\n' && i > 0 && caller[i - 1] == '\r');
    // Printable ASCII is 0x20 to 0x7E. An escape byte or a byte from 0x80 up fails, whether char
    // is signed or not, so neither ANSI sequences nor telnet commands get through.
    EXPECT_TRUE((c >= 0x20 && c < 0x7F) || line_end) << "byte " << int{c} << " at " << i;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/ZIK-APP.ART"));
}

}  // namespace
}  // namespace zik
