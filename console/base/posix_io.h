// The system calls around a descriptor, taken up again where a signal interrupts them:
// one retry rule for EINTR, one write that sends all of its bytes.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <ctime>
#include <optional>
#include <string_view>

#include "console/base/clock.h"

namespace zik {

// Makes `call` (a system call returning -1 and errno on failure) again while a signal
// interrupts it; returns what the last one returned, errno left as it set it.
template <typename Call>
auto retry_on_eintr(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// A read's errno that says the other end is gone (a terminal that hung up or went away, a
// connection whose peer did) rather than that the read itself failed.
constexpr bool is_hang_up(int error) {
  switch (error) {
    case EIO:
    case ENXIO:
    case ECONNRESET:
    case ENOTCONN:
    case ETIMEDOUT:
    case EPIPE:
      return true;
    default:
      return false;
  }
}

// One attempt at writing `size` bytes: ::write, or a send with flags of its own.
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);

// How a write_all went: the bytes that went out and, when not all did, the errno of the
// write that failed (EAGAIN at the deadline; 0: a write took nothing without an error).
struct WriteOutcome {
  std::size_t written = 0;
  int error = 0;
};

// Writes all of `bytes` to `fd`, short and interrupted writes taken up. Without a deadline
// it stops at the first failure, EAGAIN included; with one, a descriptor that takes
// nothing now (EAGAIN) is polled for until the deadline, then given up.
WriteOutcome write_all(int fd, std::string_view bytes,
                       std::optional<Clock::time_point> deadline = std::nullopt,
                       WriteCall call = nullptr);

// A second open file of the terminal or pipe that `fd` is, opened with `flags` (O_NOCTTY
// and O_CLOEXEC are added), or -1: one whose status flags are ours alone to change, where
// fd's open file is shared with the shell. Never for a pseudo-terminal's master side:
// opening that again would make a new terminal.
int open_own_file(int fd, int flags);

// For ppoll and nanosleep. Pre: `d` is not negative.
timespec timespec_of(Clock::duration d);

}  // namespace zik
