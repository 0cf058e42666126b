// The EINTR retry, the write of every byte, the descriptor's own open file.
#include "console/base/posix_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace zik {

// Reopens a descriptor through /proc, writes a byte string through short and interrupted writes,
// and splits a duration for the system calls. The functions share no state and report failure
// through what they return.
int open_own_file(int fd, int flags) {
  int pty_number = 0;
  // Only a pseudo-terminal's master side answers this request, so success means refusal.
  if (::ioctl(fd, TIOCGPTN, &pty_number) == 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int own =
      retry_on_eintr([&] { return ::open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC); });
  if (own < 0) return -1;
  struct stat own_st {};
  // The path was resolved anew, so the new descriptor is kept only if it proves to be the same
  // file.
  if (::fstat(own, &own_st) != 0 || own_st.st_dev != st.st_dev || own_st.st_ino != st.st_ino ||
      own_st.st_rdev != st.st_rdev) {
    ::close(own);
    return -1;
  }
  return own;
}

WriteOutcome write_all(int fd, std::string_view bytes, std::optional<Clock::time_point> deadline,
                       WriteCall call) {
  WriteOutcome outcome;
  while (outcome.written < bytes.size()) {
    const char* rest = bytes.data() + outcome.written;
    const std::size_t left = bytes.size() - outcome.written;
    const ssize_t n = call != nullptr ? call(fd, rest, left) : ::write(fd, rest, left);
    if (n > 0) {
      outcome.written += static_cast<std::size_t>(n);
      continue;
    }
    // A write returning 0 leaves errno stale; recording 0 ends the loop instead of retrying on an
    // old EINTR.
    const int error = n < 0 ? errno : 0;
    if (error == EINTR) continue;
    if (deadline && (error == EAGAIN || error == EWOULDBLOCK)) {
      // Rounding up turns 0.4 ms left into a 1 ms poll; truncating would give up early.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (wait.count() > 0) {
        pollfd pfd{fd, POLLOUT, 0};
        ::poll(&pfd, 1, static_cast<int>(wait.count()));
        continue;
      }
    }
    outcome.error = error;
    return outcome;
  }
  return outcome;
}

timespec timespec_of(Clock::duration d) {
  // 1.5 s becomes 1 s and 500,000,000 ns.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace zik
