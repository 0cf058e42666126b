// The command line: parse_options over a table of argument lists, and the binary itself
// run with each, for its output, its exit status and that it leaves the terminal alone.
#include "app/options.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace zik {
namespace {

using Action = Options::Action;

// getopt_long takes mutable strings and may reorder them.
Options parse(std::initializer_list<const char*> args) {
  std::vector<std::string> words{"zikapp"};
  words.insert(words.end(), args.begin(), args.end());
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
  std::initializer_list<const char*> args;
  Action action;
  const char* error;  // the whole one-line error for usage_error
};

TEST(OptionsTest, ArgumentListsAndWhatTheyAskFor) {
  const ParseCase cases[] = {
      {{}, Action::run, ""},
      {{"--help"}, Action::help, ""},
      {{"-h"}, Action::help, ""},
      {{"--version"}, Action::version, ""},
      {{"--version", "--help"}, Action::help, ""},
      // A unique prefix of a long option is that option, as with every GNU program.
      {{"--vers"}, Action::version, ""},
      {{"--bogus"}, Action::usage_error, "unknown option '--bogus'"},
      {{"--bogus=1"}, Action::usage_error, "unknown option '--bogus'"},
      {{"-x"}, Action::usage_error, "unknown option '-x'"},
      {{"-hx"}, Action::usage_error, "unknown option '-x'"},
      {{"--help=yes"}, Action::usage_error, "option '--help' takes no value"},
      {{"stray"}, Action::usage_error, "unexpected argument 'stray'"},
      {{"--help", "stray"}, Action::usage_error, "unexpected argument 'stray'"},
      {{"stray", "--help"}, Action::usage_error, "unexpected argument 'stray'"},
      {{"--", "--help"}, Action::usage_error, "unexpected argument '--help'"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE("arguments " + joined(c.args));
    const Options o = parse(c.args);
    EXPECT_EQ(o.action, c.action);
    EXPECT_EQ(o.error, c.error);
  }
}

TEST(OptionsTest, UsageNamesEveryOptionAndVersionTheProjectsNumber) {
  const std::string usage = usage_text();
  for (const char* name : {"--help", "--version"})
    EXPECT_NE(usage.find(name), std::string::npos) << name;
  EXPECT_TRUE(usage.starts_with("Usage: zikapp")) << usage;
  EXPECT_EQ(version_text(), std::string("zikapp ") + ZIKAPP_TEST_VERSION + "\n");
}

// ---- The binary ----

using namespace std::chrono_literals;

struct Ran {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Reads `fd` to its end into `into`, giving up at `deadline`.
void drain(int fd, std::string& into, std::chrono::steady_clock::time_point deadline) {
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd pfd{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    into.append(buffer, static_cast<std::size_t>(n));
  }
}

// Runs zikapp with `args` in `dir`, standard input a pipe that stays open.
Ran run_binary(const std::vector<std::string>& args, const std::string& dir) {
  int out[2], err[2], in[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0 || ::pipe(in) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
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
  Ran ran;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  drain(out[0], ran.out, deadline);
  drain(err[0], ran.err, deadline);
  int status = 0;
  // A child still running here started a run instead of refusing: stop it, and fail.
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::close(out[0]);
  ::close(err[0]);
  ::close(in[1]);
  return ran;
}

class BinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zik-options-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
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
  const BinaryCase cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--version"}, 0, version_text(), ""},
      {{"--bogus"}, 2, "", "zikapp: unknown option '--bogus'\n" + usage},
      {{"one", "two"}, 2, "", "zikapp: unexpected argument 'one'\n" + usage},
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

}  // namespace
}  // namespace zik
