/*
 * Writes a whole buffer to a descriptor through partial writes and signals, waiting for a full one
 * only until the deadline, and turns clock durations into timespecs for ppoll.
 */
#include "console/posix_io.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace zik {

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
    // A call that takes nothing ends the loop with error 0; only the short count shows it.
    const int error = n < 0 ? errno : 0;
    if (error == EINTR) continue;
    if (deadline && (error == EAGAIN || error == EWOULDBLOCK)) {
      // Rounded up: 0.4 ms left waits 1 ms instead of giving up early.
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
  // 1.5 s gives {1, 500000000}; a negative duration would give negative fields, which ppoll
  // rejects.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace zik
