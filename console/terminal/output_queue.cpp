// The output the terminal has not taken yet, written without blocking.
#include "console/terminal/output_queue.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/base/key_path.h"
#include "console/base/posix_io.h"

namespace zik {

namespace {

// Presentations that have not begun to go out, while the terminal takes nothing, give way
// to one whole repaint past this size: the output waiting for the terminal stays bounded.
constexpr std::size_t kQueuedOutputLimit = std::size_t{16} * 1024;

}  // namespace

OutputQueue::~OutputQueue() {
  if (own_fd_ >= 0) ::close(own_fd_);
}

int OutputQueue::open() {
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) lose(errno);  // closed (zikapp >&-)
  // A closed standard output that the start took, so that nothing else would, stays closed.
  if (flags >= 0 && (flags & O_PATH)) {
    lose(EBADF);
    flags = -1;
  }
  is_tty_ = ::isatty(fd_);
  struct stat st {};
  const bool known = ::fstat(fd_, &st) == 0;
  is_socket_ = known && S_ISSOCK(st.st_mode);
  is_pipe_ = known && S_ISFIFO(st.st_mode);
  watched_ = known && (is_pipe_ || is_socket_ || is_tty_);
  if (flags >= 0 && own_fd_ < 0 && (is_tty_ || is_pipe_))
    own_fd_ = open_own_file(fd_, O_WRONLY | O_NONBLOCK);
  return flags;
}

void OutputQueue::queue(std::string_view bytes, LinkCodec* codec) {
  if (gone_ || bytes.empty()) return;
  if (codec != nullptr) {
    codec->encode(bytes, queued_);
  } else {
    queued_.append(bytes);
  }
}

ZIK_KEY_PATH void OutputQueue::write(std::string_view bytes, LinkCodec* codec) {
  // Most presentations find nothing waiting: they go out from where they are, and only
  // what the terminal does not take now is kept.
  if (codec != nullptr || waits() || !writes_without_blocking()) {
    queue(bytes, codec);
    send_queued();
    return;
  }
  if (gone_ || bytes.empty()) return;
  const std::size_t taken = write_now(bytes.data(), bytes.size());
  if (!gone_ && taken < bytes.size()) queued_.append(bytes.substr(taken));
}

void OutputQueue::send_queued() {
  if (gone_ || !waits()) return;
  // O_NONBLOCK belongs to the open file, which the shell shares: set only while writing,
  // unless the output has an open file of its own or is a socket. A file or /dev/null
  // never makes a write wait.
  const int flags = writes_without_blocking() ? -1 : ::fcntl(fd_, F_GETFL);
  const bool set_here =
      flags >= 0 && !(flags & O_NONBLOCK) && ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0;
  while (!gone_) {
    if (sent_ == in_flight_.size()) {
      if (queued_.empty()) break;
      in_flight_.swap(queued_);
      queued_.clear();
      sent_ = 0;
    }
    const std::size_t left = in_flight_.size() - sent_;
    const std::size_t taken = write_now(in_flight_.data() + sent_, left);
    sent_ += taken;
    if (taken < left) break;
  }
  if (set_here) ::fcntl(fd_, F_SETFL, flags);
  if (sent_ == in_flight_.size()) {
    in_flight_.clear();
    sent_ = 0;
  }
}

ZIK_KEY_PATH std::size_t OutputQueue::write_now(const char* data, std::size_t size) {
  std::size_t done = 0;
  while (!gone_ && done < size) {
    const ssize_t n = write_some(data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    lose(n < 0 ? errno : EIO);  // EIO, EPIPE, EBADF, or a write that takes nothing
  }
  return done;
}

void OutputQueue::give_up() {
  in_flight_.clear();
  sent_ = 0;
  queued_.clear();
  gave_up_ = true;
}

ZIK_KEY_PATH ssize_t OutputQueue::write_some(const char* data, std::size_t size) {
  if (own_fd_ >= 0) return ::write(own_fd_, data, size);
  if (is_socket_) return ::send(fd_, data, size, MSG_DONTWAIT);
  return ::write(fd_, data, size);
}

ZIK_KEY_PATH bool OutputQueue::drop_piled_up() {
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
             (is_socket_ &&
              (error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == ETIMEDOUT));
}

}  // namespace zik
