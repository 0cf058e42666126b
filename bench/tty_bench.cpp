// The real binary on a pseudo-terminal, against the least a program can do there:
//  - key to first reply byte: a key typed into a form field until the first byte of its
//    echo comes back, against byte_echo (one byte read, one written), keys taken in turn
//    from the two programs so that the machine's drift touches both alike, in five rounds
//    of fresh processes;
//  - start-up to the first full screen (the end of the first synchronized update), against
//    hello_cpp's line;
//  - with strace on the PATH, the system calls made before the first byte of the screen,
//    and those made for each typed key, against byte_echo's.
// Usage: tty_bench ZIKAPP BYTE_ECHO HELLO_CPP [--keys N] [--starts N]
// Prints one line per figure; exit status 1 when the key ratio misses its target.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kKeyRatioTarget = 1.1;
constexpr std::string_view kEndOfScreen = "\x1B[?2026l";  // a full screen's last bytes
constexpr std::string_view kTerminalQuestion = "\x1B[>c\x1B[c";
constexpr std::string_view kXtermAnswers = "\x1B[>41;379;0c\x1B[?64;1;2;6;9;15;18;21;22c";

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The CPU the programs measured run on, -1 for wherever the system puts them; the bench
// itself keeps to another one. Both programs on the same CPU, and the same distance from
// the bench, so that where the system happens to put each does not favour either.
int g_program_cpu = -1;

void pin_to(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(static_cast<std::size_t>(cpu), &set);
  ::sched_setaffinity(0, sizeof set, &set);
}

// The last two CPUs this process may use: one for the bench, one for the programs.
void choose_cpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(static_cast<std::size_t>(cpu), &allowed)) cpus.push_back(cpu);
  if (cpus.size() < 2) return;
  g_program_cpu = cpus.back();
  pin_to(cpus[cpus.size() - 2]);
}

// A program run on a fresh 80 x 25 pseudo-terminal, in its own directory.
class PtyProgram {
 public:
  PtyProgram(const std::vector<std::string>& argv, const fs::path& cwd) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) std::abort();
    started_ = Clock::now();
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      pin_to(g_program_cpu);
      ::close(master_);
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
      if (slave > 2) ::close(slave);
      if (::chdir(cwd.c_str()) != 0) _exit(126);
      ::setenv("TERM", "xterm-256color", 1);
      ::unsetenv("TMUX");
      ::unsetenv("STY");
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      _exit(127);
    }
    ::close(slave);
  }
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;
  ~PtyProgram() {
    // Never kill(-1): after wait_exit, or a fork that failed, there is no child to end.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(master_);
  }

  Clock::time_point started() const { return started_; }
  void type(std::string_view bytes) const {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      std::abort();
  }
  // Waits at most `wait` for output; false when none came.
  bool readable(milliseconds wait) const {
    pollfd pfd{master_, POLLIN, 0};
    return ::poll(&pfd, 1, static_cast<int>(wait.count())) > 0 && (pfd.revents & POLLIN);
  }
  // Reads what there is now; false at the end of the output.
  bool take() {
    char buffer[16384];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output.append(buffer, static_cast<std::size_t>(n));
    // A terminal answers the program's question at start-up (what xterm 379 answers);
    // without an answer the program would wait its whole query wait.
    if (!answered_ && output.find(kTerminalQuestion) != std::string::npos) {
      answered_ = true;
      type(kXtermAnswers);
    }
    return true;
  }
  // Reads until nothing has come for `quiet`.
  void settle(milliseconds quiet) {
    while (readable(quiet) && take()) {
    }
  }
  // Reads until `text` has come (after `from`); false when the output ended or 5 s passed.
  bool read_until(std::string_view text, std::size_t from = 0) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (output.find(text, from) == std::string::npos) {
      if (Clock::now() > deadline || !readable(milliseconds(100))) {
        if (Clock::now() > deadline) return false;
        continue;
      }
      if (!take()) return false;
    }
    return true;
  }
  // Waits for the program to end, reading its output meanwhile; one that has not ended
  // within 5 s is killed.
  int wait_exit() {
    int status = 0;
    if (pid_ <= 0) return status;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);  // pid_ > 0 here
        ::waitpid(pid_, &status, 0);
        break;
      }
      if (!readable(milliseconds(10)) || !take()) ::usleep(1000);  // a hang-up returns at once
    }
    pid_ = -1;
    return status;
  }
  // Never kill(-1, ...), which is every process: only a child that has not been waited for.
  void signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
  }

  std::string output;

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool answered_ = false;
  Clock::time_point started_;
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zik-tty-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

void figure(const char* name, double value, const char* unit, const char* target,
            const char* verdict) {
  std::printf("%-58s %10.3f %-6s target %-8s %s\n", name, value, unit, target, verdict);
  std::fflush(stdout);
}

// Typed into the first field of the Artist application, a letter and Backspace in turn so
// that the field never fills: every key has a reply. Appends one time per key to `ours_us`
// and `echo_us`; false when a program did not answer.
bool key_round(const std::string& zikapp, const std::string& echo, int keys,
               std::vector<double>& ours_us, std::vector<double>& echo_us) {
  TempDir dir;
  PtyProgram ours({zikapp}, dir.path);
  PtyProgram yardstick({echo}, dir.path);
  if (!ours.read_until(kEndOfScreen)) {
    std::puts("zikapp showed no screen  FAIL");
    return false;
  }
  ours.settle(milliseconds(300));
  ours.type(" ");  // the intro's prompt
  ours.settle(milliseconds(300));
  ours.type("\r");  // the menu: Artist
  ours.settle(milliseconds(300));
  yardstick.settle(milliseconds(100));

  const auto one_key = [](PtyProgram& p, char key, std::vector<double>& times) {
    const auto before = Clock::now();
    p.type(std::string_view(&key, 1));
    if (!p.readable(milliseconds(1000))) return false;
    times.push_back(micros(Clock::now() - before));
    p.settle(milliseconds(2));  // the rest of the reply
    return true;
  };
  for (int i = 0; i < keys; ++i) {
    const char key = i % 2 ? '\x7F' : 'a';
    // Which goes first changes from key to key, so that neither is always the one that
    // finds the machine just woken.
    const bool ours_first = (i / 2) % 2 == 0;
    PtyProgram& first = ours_first ? ours : yardstick;
    PtyProgram& second = ours_first ? yardstick : ours;
    if (!one_key(first, key, ours_first ? ours_us : echo_us) ||
        !one_key(second, key, ours_first ? echo_us : ours_us)) {
      std::printf("key %d got no reply  FAIL\n", i);
      return false;
    }
  }
  return true;
}

// The keys go in rounds, each with both programs started afresh: where the system puts a
// process (which CPU, next to what) holds for its whole life and can favour either one by
// more than the difference measured; over several rounds that evens out.
constexpr int kRounds = 5;

bool key_latency(const std::string& zikapp, const std::string& echo, int keys) {
  std::vector<double> ours_us;
  std::vector<double> echo_us;
  for (int round = 0; round < kRounds; ++round)
    if (!key_round(zikapp, echo, (keys + kRounds - 1) / kRounds, ours_us, echo_us)) return false;
  keys = static_cast<int>(ours_us.size());
  const double ours_median = median(ours_us);
  const double echo_median = median(echo_us);
  const double ratio = ours_median / echo_median;
  char name[96];
  std::snprintf(name, sizeof name, "key to first reply byte, zikapp (median of %d)", keys);
  figure(name, ours_median, "us", "-", "info");
  std::snprintf(name, sizeof name, "key to first reply byte, 1-byte echo (median of %d)", keys);
  figure(name, echo_median, "us", "-", "info");
  const bool passed = ratio <= kKeyRatioTarget;
  figure("key to first reply byte, zikapp / echo (ratio of medians)", ratio, "x", "<= 1.1",
         passed ? "PASS" : "FAIL");
  return passed;
}

// From fork to the end of the first full screen, and to the end of hello_cpp's line.
void start_up(const std::string& zikapp, const std::string& hello, int starts) {
  std::vector<double> ours_ms;
  std::vector<double> hello_ms;
  for (int i = 0; i < starts; ++i) {
    {
      TempDir dir;
      PtyProgram p({zikapp}, dir.path);
      if (!p.read_until(kEndOfScreen)) {
        std::puts("zikapp showed no screen");
        return;
      }
      ours_ms.push_back(micros(Clock::now() - p.started()) / 1000);
      p.signal(SIGTERM);
      p.settle(milliseconds(50));
      p.wait_exit();
    }
    {
      TempDir dir;
      PtyProgram p({hello}, dir.path);
      if (!p.read_until("Hello, world!\r\n")) {
        std::puts("hello_cpp wrote nothing");
        return;
      }
      hello_ms.push_back(micros(Clock::now() - p.started()) / 1000);
      p.wait_exit();
    }
  }
  char name[96];
  std::snprintf(name, sizeof name, "start-up to the first full screen (median of %d)", starts);
  figure(name, median(ours_ms), "ms", "-", "info");
  std::snprintf(name, sizeof name, "start-up of a C++ hello to its line (median of %d)", starts);
  figure(name, median(hello_ms), "ms", "-", "info");
  figure("start-up, zikapp / C++ hello (ratio of medians)", median(ours_ms) / median(hello_ms), "x",
         "-", "info");
}

std::string find_on_path(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// One line of `strace -f`, "PID  name(args) = result".
struct TracedCall {
  std::string line;
  std::string name;
  std::size_t args = 0;  // where "(" is in the line
};

// The calls of an `strace -f -o` log, in order.
std::vector<TracedCall> traced_calls(const fs::path& log) {
  std::vector<TracedCall> calls;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::size_t start = line.find_first_of(' ');
    if (start == std::string::npos) continue;
    start = line.find_first_not_of(' ', start);
    const std::size_t paren = line.find('(', start);
    if (paren == std::string::npos) continue;
    std::string name = line.substr(start, paren - start);
    calls.push_back({std::move(line), std::move(name), paren});
  }
  return calls;
}

// The system calls a program makes for a typed key: from the read that takes the first of
// `kTracedKeys` keys, a letter and Backspace in turn, to the read that takes the break key
// typed after them. `to_field`: what brings the program to a field first.
constexpr int kTracedKeys = 20;

double calls_per_key(const std::string& strace, const std::string& program,
                     const std::vector<std::string>& to_field) {
  TempDir dir;
  const fs::path log = dir.path / "trace";
  {
    PtyProgram p({strace, "-f", "-o", log.string(), program}, dir.path);
    p.settle(milliseconds(300));
    for (const std::string& key : to_field) {
      p.type(key);
      p.settle(milliseconds(300));
    }
    for (int i = 0; i < kTracedKeys; ++i) {
      p.type(i % 2 ? "\x7F" : "a");
      p.settle(milliseconds(20));
    }
    p.type("\x1C");
    p.settle(milliseconds(200));
    p.wait_exit();
  }
  int calls = 0;
  bool counting = false;
  for (const TracedCall& call : traced_calls(log)) {
    const bool read = call.name == "read";
    if (read && call.line.find("\"\\34\"", call.args) != std::string::npos) break;
    if (read && !counting && call.line.find("\"a\"", call.args) != std::string::npos)
      counting = true;
    if (counting) ++calls;
  }
  return static_cast<double>(calls) / kTracedKeys;
}

// The system calls of the program, from its execve to its first write to the terminal,
// and for each typed key, against the echo's.
void system_calls(const std::string& zikapp, const std::string& echo) {
  const std::string strace = find_on_path("strace");
  if (strace.empty()) {
    std::puts("strace not found: system calls not counted");
    return;
  }
  TempDir dir;
  const fs::path log = dir.path / "trace";
  {
    PtyProgram p({strace, "-f", "-o", log.string(), zikapp}, dir.path);
    if (!p.read_until(kEndOfScreen)) {
      std::puts("zikapp under strace showed no screen");
      return;
    }
    p.settle(milliseconds(200));
    p.type("\x1C");  // the break key ends the run
    p.settle(milliseconds(200));
    p.wait_exit();
  }
  std::map<std::string, int> by_call;
  int total = 0;
  bool counting = false;
  for (const TracedCall& call : traced_calls(log)) {
    if (call.name == "execve" && call.line.find(zikapp) != std::string::npos) counting = true;
    if (!counting) continue;
    // The screen's first byte, on standard output or the second open file of the same
    // terminal that the program writes it through.
    if (call.name == "write" && call.line.compare(call.args, 3, "(2,") != 0) break;
    ++by_call[call.name];
    ++total;
  }
  figure("system calls before the first byte of the screen", total, "", "-", "info");
  for (const char* name : {"rt_sigaction", "ppoll", "rt_sigprocmask", "sigaltstack"}) {
    char label[96];
    std::snprintf(label, sizeof label, "  of them %s", name);
    figure(label, by_call[name], "", "-", "info");
  }
  // The intro's prompt, then Artist at the menu: the first field of its form.
  figure("system calls per typed key, zikapp", calls_per_key(strace, zikapp, {" ", "\r"}), "", "-",
         "info");
  figure("system calls per typed key, 1-byte echo", calls_per_key(strace, echo, {}), "", "-",
         "info");
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::fputs("usage: tty_bench ZIKAPP BYTE_ECHO HELLO_CPP [--keys N] [--starts N]\n", stderr);
    return 2;
  }
  int keys = 1000;
  int starts = 60;
  for (int i = 4; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--keys") == 0) keys = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--starts") == 0) starts = std::atoi(argv[i + 1]);
  }
  const auto absolute = [](const char* p) { return fs::absolute(p).string(); };
  ::signal(SIGPIPE, SIG_IGN);
  choose_cpus();
  const bool ok = key_latency(absolute(argv[1]), absolute(argv[2]), keys);
  start_up(absolute(argv[1]), absolute(argv[3]), starts);
  system_calls(absolute(argv[1]), absolute(argv[2]));
  return ok ? 0 : 1;
}
