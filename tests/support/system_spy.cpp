// The spied C library calls: recorded, faulted when asked, passed on.
#include "tests/support/system_spy.h"

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace zik::testing {

std::atomic<int> last_tcsetattr_when{-1};
std::atomic<int> fsync_failure{0};
std::atomic<int> expired_waits{0};
std::atomic<long> expired_wait_us{0};

namespace {

// RTLD_NEXT searches after the object that holds this code, so it finds the library's function and
// not the spy of the same name, which would call itself for ever.
template <typename F>
F next_definition(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Looked up before main: the crash handler calls tcsetattr, where dlsym may not be called.
using TcsetattrFn = int (*)(int, int, const termios*);
using FsyncFn = int (*)(int);
using PollFn = int (*)(pollfd*, nfds_t, int);
using PpollFn = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);
const TcsetattrFn real_tcsetattr = next_definition<TcsetattrFn>("tcsetattr");
const FsyncFn real_fsync = next_definition<FsyncFn>("fsync");
const PollFn real_poll = next_definition<PollFn>("poll");
const PpollFn real_ppoll = next_definition<PpollFn>("ppoll");

// Zero from poll means the time ran out; a positive count or -1 is no expired wait.
void count_if_expired(int ready, long timeout_us) {
  if (ready != 0 || timeout_us <= 0) return;
  expired_waits.fetch_add(1);
  expired_wait_us.fetch_add(timeout_us);
}

}  // namespace
}  // namespace zik::testing

// The value is noted before the call, so it is recorded even when the real tcsetattr fails.
extern "C" int tcsetattr(int fd, int when, const termios* settings) noexcept {
  zik::testing::last_tcsetattr_when.store(when);
  return zik::testing::real_tcsetattr(fd, when, settings);
}

extern "C" int fsync(int fd) {
  // The real fsync is not reached while a fault is set.
  if (const int error = zik::testing::fsync_failure.load(); error != 0) {
    errno = error;
    return -1;
  }
  return zik::testing::real_fsync(fd);
}

extern "C" int poll(pollfd* fds, nfds_t count, int timeout_ms) {
  const int ready = zik::testing::real_poll(fds, count, timeout_ms);
  // The caller must find errno as the real call left it, whatever the counting does.
  const int saved = errno;
  // A negative timeout waits for ever and is passed as 0, so it is not counted. 250 ms becomes
  // 250000.
  zik::testing::count_if_expired(ready, timeout_ms > 0 ? 1000L * timeout_ms : 0);
  errno = saved;
  return ready;
}

extern "C" int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
  const int ready = zik::testing::real_ppoll(fds, count, timeout, mask);
  const int saved = errno;
  // A null timeout waits without limit, so it cannot expire. 1 s and 500000000 ns give 1500000;
  // less than a microsecond rounds down to 0 and is not counted.
  if (timeout != nullptr)
    zik::testing::count_if_expired(ready, timeout->tv_sec * 1000000L + timeout->tv_nsec / 1000);
  errno = saved;
  return ready;
}
