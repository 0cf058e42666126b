#include "tests/support/system_spy.h"

#include <dlfcn.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace zik::testing {

std::atomic<int> last_tcsetattr_when{-1};
std::atomic<int> fsync_failure{0};

namespace {

template <typename F>
F next_definition(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Looked up before main: the crash handler calls tcsetattr, where dlsym may not be called.
using TcsetattrFn = int (*)(int, int, const termios*);
using FsyncFn = int (*)(int);
const TcsetattrFn real_tcsetattr = next_definition<TcsetattrFn>("tcsetattr");
const FsyncFn real_fsync = next_definition<FsyncFn>("fsync");

}  // namespace
}  // namespace zik::testing

extern "C" int tcsetattr(int fd, int when, const termios* settings) noexcept {
  zik::testing::last_tcsetattr_when.store(when);
  return zik::testing::real_tcsetattr(fd, when, settings);
}

extern "C" int fsync(int fd) {
  if (const int error = zik::testing::fsync_failure.load(); error != 0) {
    errno = error;
    return -1;
  }
  return zik::testing::real_fsync(fd);
}
