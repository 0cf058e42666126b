// The signals while the terminal is ours, in forked children: the ending signals, the ones
// ignored at the start, the wake pipe, the sleeping read, and the restore on a crash.
#include "console/terminal/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/platform/link_codec.h"
#include "console/terminal/tty_platform.h"
#include "tests/support/ansi_screen.h"
#include "tests/support/child_process.h"
#include "tests/support/patterns.h"

namespace zik {
namespace {

using namespace std::chrono_literals;
using testing::ChildSession;
using testing::describe_status;
using testing::ForkedResult;
using testing::hex_of;
using testing::Reporter;
using testing::run_forked;
using testing::same_settings;

// Every signal whose default action would end the process wakes a wait that has no
// timeout and asks the run to end; from then on every read says so at once, and the
// terminal is handed back exactly as it was found.
TEST(SignalsTest, EveryEndingSignalEndsTheRunWithTheTerminalRestored) {
  // SIGPIPE and SIGXFSZ too, sent by another process; the kernel's own, for a failed
  // write, are the lost output's tests.
  const std::vector<int> signals = {SIGTERM,  SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                                    SIGALRM,  SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,
                                    SIGRTMIN, SIGRTMAX,  SIGPIPE, SIGXFSZ};
  for (const int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    ChildSession child({}, [](const Reporter& out, int in, int term, int) {
      const auto platform = make_terminal_platform(in, term);
      platform->start();
      platform->present(TextScreen{});
      out.say("ready");
      out.read(*platform, std::nullopt);
      out.say(std::string("stop ") + (platform->stop() == Stop::requested ? "requested" : "other"));
      const auto before = std::chrono::steady_clock::now();
      out.read(*platform, 5000ms);
      out.say(std::string("again ") +
              (std::chrono::steady_clock::now() - before < 1s ? "at once" : "waited"));
      platform->finish(TextScreen{}, Stop::none);
      return "";
    });
    ASSERT_TRUE(child.answer_as_tmux());
    child.wait_for("ready");
    child.signal(sig);
    EXPECT_EQ(child.wait_for("read "), "interrupted ");
    EXPECT_EQ(child.wait_for("stop "), "requested");
    EXPECT_EQ(child.wait_for("read "), "interrupted ");
    EXPECT_EQ(child.wait_for("again "), "at once");
    const int status = child.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
    testing::AnsiScreen terminal;
    terminal.feed(child.output);
    EXPECT_TRUE(terminal.auto_wrap);
    EXPECT_TRUE(terminal.cursor_visible);
  }
}

// A signal ignored by whoever started the program (nohup's SIGHUP, a background job's
// SIGINT) stays ignored: the wait goes on and the run does not end.
TEST(SignalsTest, SignalsIgnoredAtStartStayIgnored) {
  for (const int sig : {SIGHUP, SIGINT, SIGUSR1, SIGPIPE, SIGTSTP}) {
    SCOPED_TRACE(strsignal(sig));
    ChildSession child({}, [sig](const Reporter& out, int in, int term, int) {
      ::signal(sig, SIG_IGN);
      const auto platform = make_terminal_platform(in, term);
      platform->start();
      platform->present(TextScreen{});
      out.say("ready");
      out.read(*platform, 300ms);
      out.say(std::string("stop ") + (platform->stop() == Stop::none ? "none" : "some"));
      platform->finish(TextScreen{}, Stop::none);
      return "";
    });
    ASSERT_TRUE(child.answer_as_tmux());
    child.wait_for("ready");
    child.signal(sig);
    EXPECT_EQ(child.wait_for("read "), "timeout ");
    EXPECT_EQ(child.wait_for("stop "), "none");
    const int status = child.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
  }
}

// The run is over once the terminal is handed back, but the process has yet to exit: a
// signal that would end it, sent in between, must not turn the finished run into a
// killed one (a calling script would see the signal, not the run's status).
TEST(SignalsTest, AnEndingSignalAfterTheHandBackDoesNotKillTheFinishedRun) {
  for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGRTMIN}) {
    SCOPED_TRACE(strsignal(sig));
    ChildSession child({}, [sig](const Reporter& out, int in, int term, int) {
      const auto platform = make_terminal_platform(in, term);
      platform->start();
      platform->present(TextScreen{});
      platform->finish(TextScreen{}, Stop::none);
      ::raise(sig);
      out.say("lived on");
      return "";
    });
    ASSERT_TRUE(child.answer_as_tmux());
    EXPECT_EQ(child.wait_for("lived on"), "");
    const int status = child.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testing::describe_status(status);
    EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
  }
}

// With no descriptor to spare for the signal pipe or the output's own open file, a signal
// still wakes a wait at once, and the stalled terminal still holds nothing up.
TEST(SignalsTest, SignalsWakeTheWaitWithoutASpareDescriptor) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer runtime needs descriptors of its own in the starved child.
  GTEST_SKIP() << "descriptor exhaustion is not testable under AddressSanitizer";
#endif
  ChildSession child({}, [](const Reporter& out, int in, int term, int) {
    rlimit few{64, 64};
    ::setrlimit(RLIMIT_NOFILE, &few);
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    platform->present(TextScreen{});
    out.say("ready");
    const auto before = std::chrono::steady_clock::now();
    out.read(*platform, 5000ms);
    out.say(std::string("woken ") +
            (std::chrono::steady_clock::now() - before < 1s ? "at once" : "late"));
    platform->finish(TextScreen{}, Stop::none);
    const int flags = ::fcntl(term, F_GETFL);
    out.say(std::string("flags ") + (flags >= 0 && !(flags & O_NONBLOCK) ? "blocking" : "changed"));
    return "";
  });
  child.wait_for("ready");
  ::usleep(100'000);  // the child sleeps in its wait by now
  child.signal(SIGUSR1);
  EXPECT_EQ(child.wait_for("read "), "interrupted ");
  EXPECT_EQ(child.wait_for("woken "), "at once");
  EXPECT_EQ(child.wait_for("flags "), "blocking");
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
}

// A crash hands the terminal back before the process dies of it.
TEST(SignalsTest, CrashRestoresTheTerminal) {
  for (const int sig : {SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(strsignal(sig));
    ChildSession child({}, [sig](const Reporter& out, int in, int term, int) {
      struct sigaction plain {};  // as in a plain build: no sanitizer's handler to pass it on to
      plain.sa_handler = SIG_DFL;
      ::sigaction(sig, &plain, nullptr);
      const auto platform = make_terminal_platform(in, term);
      platform->start();
      platform->present(TextScreen{});
      // As the last output does for a moment when the run has to end; the shell shares
      // the open file and must not get it non-blocking.
      ::fcntl(term, F_SETFL, ::fcntl(term, F_GETFL) | O_NONBLOCK);
      // The crash comes in the middle of a screen, its synchronized output begun.
      constexpr std::string_view begun = "\x1B[?2026h";
      if (::write(term, begun.data(), begun.size()) != static_cast<ssize_t>(begun.size()))
        return "the start of a synchronized screen written";
      out.say("ready");
      ::raise(sig);
      return "";
    });
    child.wait_for("ready");
    const int status = child.wait_exit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
    EXPECT_EQ(child.file_flags() & O_NONBLOCK, 0);
    // Synchronized output ended too, and the keypad is back in its normal mode.
    EXPECT_TRUE(child.output.ends_with("\x1B[?2026h\x1B[?2026l\x1B[0m\x1B[?7h\x1B[?25h\x1B>"))
        << hex_of(child.output.substr(child.output.size() > 40 ? child.output.size() - 40 : 0));
  }
}

// A BBS caller's link (one with a codec) gets only classic ANSI-BBS sequences from the
// crash handler: no end of synchronized output, no keypad mode, which it never had.
TEST(SignalsTest, CrashRestoresABbsCallersTerminalWithClassicSequencesOnly) {
  struct PassThrough final : LinkCodec {
    void decode(std::string_view wire, std::string& keys) override { keys.append(wire); }
    void encode(std::string_view bytes, std::string& wire) override { wire.append(bytes); }
  };
  ChildSession child({}, [](const Reporter& out, int in, int term, int) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigaction(SIGSEGV, &plain, nullptr);
    TerminalLink link;
    link.input_fd = in;
    link.output_fd = term;
    link.fixed_size = TerminalSize{kRows, kColumns};
    link.traits = TerminalTraits{};  // as a BBS terminal's: no synchronized output
    link.traits->synchronized_output = false;
    link.traits->keypad_modes = false;
    link.codec = std::make_unique<PassThrough>();
    const auto platform = make_terminal_platform(std::move(link));
    platform->start();
    platform->present(TextScreen{});
    out.say("ready");
    ::raise(SIGSEGV);
    return "";
  });
  child.wait_for("ready");
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
  EXPECT_TRUE(child.output.ends_with("\x1B[0m\x1B[?7h\x1B[?25h"))
      << hex_of(child.output.substr(child.output.size() > 40 ? child.output.size() - 40 : 0));
  EXPECT_EQ(child.output.find("\x1B[?2026l"), std::string::npos);
  EXPECT_EQ(child.output.find("\x1B>"), std::string::npos);
}

// Deeper than any stack: every frame keeps a buffer alive across the call below it.
[[gnu::noinline]] int dive(int depth) {
  char frame[1024];
  frame[0] = static_cast<char>(depth);
  asm volatile("" : : "r"(frame) : "memory");
  const int below = depth == 0 ? 0 : dive(depth - 1);
  asm volatile("" : : "r"(frame) : "memory");
  return below + frame[0];
}

// A stack overflow leaves the crash handler no stack but the one kept for it.
TEST(SignalsTest, StackOverflowRestoresTheTerminal) {
  ChildSession child({}, [](const Reporter& out, int in, int term, int) {
    struct sigaction plain {};  // as in a plain build: no sanitizer's handler to pass it on to
    plain.sa_handler = SIG_DFL;
    ::sigaction(SIGSEGV, &plain, nullptr);
    const rlimit small_stack{1 << 20, 1 << 20};  // reached sooner
    ::setrlimit(RLIMIT_STACK, &small_stack);
    const auto platform = make_terminal_platform(in, term);
    platform->start();
    platform->present(TextScreen{});
    out.say("ready");
    return "no overflow, down to " + std::to_string(dive(1 << 30));
  });
  child.wait_for("ready");
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
  EXPECT_TRUE(same_settings(child.settings_now(), child.settings_before()));
  testing::AnsiScreen terminal;
  terminal.feed(child.output);
  EXPECT_TRUE(terminal.auto_wrap);
  EXPECT_TRUE(terminal.cursor_visible);
}

// A signal pipe that poll finds broken (closed behind the program's back) is given up for
// the held signals: it must not wake every sleep at once from then on.
TEST(SignalsTest, BrokenSignalPipeIsGivenUp) {
  const ForkedResult child = run_forked([]() -> std::string {
    SignalHandlers handlers;
    handlers.install(false, CrashRestore{});
    Wakeup& wakeup = handlers.wakeup();
    const int pipe_fd = wakeup.entry().fd;
    if (pipe_fd < 0) return "the signal pipe has a descriptor";
    ::close(pipe_fd);
    pollfd entry = wakeup.entry();
    if (::poll(&entry, 1, 0) != 1 || !(entry.revents & POLLNVAL))
      return "poll finds the closed pipe invalid";
    if (!wakeup.signal_came(entry))
      return "the broken pipe counts as a signal once, for the flags to be looked at again";
    if (wakeup.entry().fd != -1) return "the broken pipe is given up";
    // Held from here, a signal waits for the sleep's mask and ends it.
    wakeup.hold();
    ::raise(SIGUSR1);
    const timespec second{1, 0};
    const int ready = ::ppoll(nullptr, 0, &second, wakeup.sleep_mask());
    const int error = errno;
    wakeup.release();
    handlers.restore();
    if (ready >= 0 || error != EINTR) return "the held signal ends the sleep";
    if (!signal_flags().end_request.load()) return "the held signal asks the run to end";
    return "";
  });
  EXPECT_TRUE(child.passed()) << describe_status(child.status) << ": " << child.failed_step;
}

// A key's wait can be a read with no poll before it. A signal that comes after the flags
// were looked at, but before that read began, must still end it at once.
TEST(SignalsTest, SignalBeforeASleepingReadEndsItAtOnce) {
  const ForkedResult child = run_forked([]() -> std::string {
    ::alarm(5);  // a read that sleeps after all ends with the alarm's EINTR, not a hang
    SignalHandlers handlers;
    handlers.install(false, CrashRestore{});
    Wakeup& wakeup = handlers.wakeup();
    int keys[2];
    if (::pipe(keys) != 0) return "a pipe for the keys";
    const auto blocking = [&] { return !(::fcntl(keys[0], F_GETFL) & O_NONBLOCK); };
    watch_sleeping_read(keys[0]);
    wakeup.prepare_read();
    if (!blocking()) return "the watched read blocks before a signal";
    ::raise(SIGWINCH);  // the flags have been looked at: the read is next
    char byte;
    if (::read(keys[0], &byte, 1) != -1 || errno != EAGAIN)
      return "the read after the signal ends at once with EAGAIN";
    if (!signal_flags().resize.load()) return "the signal is recorded";
    // Before the next look at the flags the read blocks again, and takes a key.
    wakeup.prepare_read();
    if (!blocking()) return "the read blocks again once prepared";
    if (::write(keys[1], "k", 1) != 1 || ::read(keys[0], &byte, 1) != 1 || byte != 'k')
      return "the prepared read takes a key";
    // Once unwatched (the descriptor may be closed and reused), a signal leaves it alone.
    unwatch_sleeping_read(keys[0]);
    ::raise(SIGWINCH);
    if (!blocking()) return "a signal leaves an unwatched descriptor blocking";
    handlers.restore();
    return "";
  });
  EXPECT_TRUE(child.passed()) << describe_status(child.status) << ": " << child.failed_step;
}

// The crash handler keeps errno as it found it: a fault that it passes on reaches the
// handler before it with the errno of the code that faulted, though its own write failed.
TEST(SignalsTest, CrashHandlerKeepsErrno) {
  const ForkedResult child = run_forked([]() -> std::string {
    int input[2];
    int output[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0) return "pipes for the platform";
    ::close(output[0]);  // the crash restore's write fails with EPIPE
    struct sigaction before {};
    before.sa_handler = [](int) {
      const bool kept = errno == EDOM;
      if (!kept) testing::say_failed_step("the handler before sees the fault's errno");
      ::_exit(kept ? 0 : 1);
    };
    sigemptyset(&before.sa_mask);
    ::sigaction(SIGSEGV, &before, nullptr);
    const auto platform = make_terminal_platform(input[0], output[1]);
    platform->start();
    void* const page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return "an unwritable page";
    volatile int* const unwritable = static_cast<int*>(page);
    errno = EDOM;
    *unwritable = 1;
    return "the write to an unwritable page faults";
  });
  EXPECT_TRUE(child.passed()) << describe_status(child.status) << ": " << child.failed_step;
}

}  // namespace
}  // namespace zik
