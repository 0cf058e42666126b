#include "console/output_queue.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "console/posix_io.h"
#include "console/signals.h"

namespace zik {

namespace {

// How long the last output may wait for a terminal that takes nothing, once the program
// has been asked to end.
constexpr auto kLastWriteBudget = std::chrono::milliseconds(1000);

// Presentations that have not begun to go out, while the terminal takes nothing, give way
// to one whole repaint past this size: the output waiting for the terminal stays bounded.
constexpr std::size_t kQueuedOutputLimit = std::size_t{16} * 1024;

}  // namespace

int OutputQueue::open() {
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) lose(errno);  // closed (zikapp >&-)
  is_tty_ = ::isatty(fd_);
  struct stat st {};
  const bool known = ::fstat(fd_, &st) == 0;
  is_socket_ = known && S_ISSOCK(st.st_mode);
  is_pipe_ = known && S_ISFIFO(st.st_mode);
  watched_ = known && (is_pipe_ || is_socket_ || is_tty_);
  return flags;
}

void OutputQueue::add(std::string_view bytes, LinkCodec* codec) {
  if (gone_ || bytes.empty()) return;
  if (codec != nullptr) {
    codec->encode(bytes, queued_);
  } else {
    queued_.append(bytes);
  }
}

void OutputQueue::send() {
  if (gone_ || !waits()) return;
  // O_NONBLOCK belongs to the open file, which the shell shares: set only while writing.
  // A file or /dev/null never makes a write wait.
  const int flags = watched_ ? ::fcntl(fd_, F_GETFL) : -1;
  const bool set_here =
      flags >= 0 && !(flags & O_NONBLOCK) && ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0;
  while (!gone_) {
    if (sent_ == in_flight_.size()) {
      if (queued_.empty()) break;
      in_flight_.swap(queued_);
      queued_.clear();
      sent_ = 0;
    }
    const ssize_t n = ::write(fd_, in_flight_.data() + sent_, in_flight_.size() - sent_);
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    lose(n < 0 ? errno : EIO);  // EIO, EPIPE, EBADF, or a write that takes nothing
  }
  if (set_here) ::fcntl(fd_, F_SETFL, flags);
  if (sent_ == in_flight_.size()) {
    in_flight_.clear();
    sent_ = 0;
  }
}

bool OutputQueue::drain(bool hurry, const sigset_t& wake_set) {
  const std::atomic<bool>& end_request = signal_flags().end_request;
  for (;;) {
    send();
    if (gone_ || !waits()) return false;
    std::optional<Clock::time_point> until;
    if (hurry || end_request.load() || hung_up_) {
      if (!last_write_deadline_) last_write_deadline_ = Clock::now() + kLastWriteBudget;
      until = last_write_deadline_;
      if (Clock::now() >= *until) {
        in_flight_.clear();
        sent_ = 0;
        queued_.clear();
        gave_up_ = true;
        return true;
      }
    }
    // Blocked from the check until ppoll, so that a request to end cannot slip in between.
    sigset_t outside;
    ::pthread_sigmask(SIG_BLOCK, &wake_set, &outside);
    if (!until && end_request.load()) {
      ::pthread_sigmask(SIG_SETMASK, &outside, nullptr);
      continue;  // bounded from now on
    }
    timespec wait{};
    if (until) wait = timespec_of(std::max(Clock::duration::zero(), *until - Clock::now()));
    pollfd pfd{fd_, POLLOUT, 0};
    const int ready = ::ppoll(&pfd, 1, until ? &wait : nullptr, &outside);
    const int poll_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &outside, nullptr);
    if (ready < 0 && poll_error != EINTR) {
      lose(poll_error);
    } else if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      lose_to_hang_up();
    }
  }
}

bool OutputQueue::limit() {
  if (queued_.size() <= kQueuedOutputLimit) return false;
  queued_.clear();
  return true;
}

void OutputQueue::lose(int error) {
  if (gone_) return;
  gone_ = true;
  error_ = error;
  // A terminal that hung up (EIO, ENXIO: the SIGHUP that comes with it says so) or a
  // connection whose peer went away ends the run as a hang-up, not as a failure.
  hung_up_ = (is_tty_ && (error == EIO || error == ENXIO)) ||
             (is_socket_ && (error == EPIPE || error == ECONNRESET || error == ENOTCONN ||
                             error == ETIMEDOUT));
}

}  // namespace zik
