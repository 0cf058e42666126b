#include "console/terminal_input.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "console/key_path.h"
#include "console/posix_io.h"
#include "console/signals.h"

namespace zik {

TerminalInput::~TerminalInput() {
  if (own_fd_ < 0) return;
  unwatch_sleeping_read(own_fd_);
  ::close(own_fd_);
}

void TerminalInput::open_own_read_file() {
  if (own_fd_ >= 0) return;
  own_fd_ = zik::open_own_file(fd_, O_RDONLY);
  if (own_fd_ >= 0) watch_sleeping_read(own_fd_);
}

void TerminalInput::ask(OutputQueue& output) {
  output.add(kTerminalQuery, codec_);
  output.send();
  query_.emplace();
  query_deadline_ = Clock::now() + kQueryWait;
}

// Picks the answers out of input read while they are awaited; the rest is keys.
void TerminalInput::take_answers(std::string_view chunk, std::string& keys) {
  query_->feed(chunk, keys);
  if (query_->done()) end_query();
}

// The answers are in, or the wait is over: the writer learns what the terminal is.
void TerminalInput::end_query() {
  query_->finish(early_keys_);
  writer_.set_traits(traits_after_query(writer_.traits(), query_->answers()));
  query_.reset();
}

ZIK_KEY_PATH void TerminalInput::await_answers(OutputQueue& output, Wakeup& wakeup) {
  for (;;) {
    wakeup.hold();
    if (!query_ || output.gone() || signal_flags().end_request.load()) break;
    const auto left = query_deadline_ - Clock::now();
    if (left <= Clock::duration::zero()) break;
    const timespec wait = timespec_of(left);
    pollfd fds[3] = {{fd_, POLLIN, 0},
                     {output.fd(), static_cast<short>(output.waits() ? POLLOUT : 0), 0},
                     wakeup.entry()};
    const int ready = ::ppoll(fds, 3, &wait, wakeup.sleep_mask());
    const int poll_error = errno;
    wakeup.release();
    if (wakeup.clear(fds[2])) continue;              // a signal: the loop's test looks at the flags
    if (ready < 0 && poll_error == EINTR) continue;  // the loop's test sees a request to end
    if (ready <= 0) break;
    if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      output.lose_to_hang_up();
      break;
    }
    if (fds[1].revents & POLLOUT) output.send();
    if (fds[0].revents == 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      take_answers(std::string_view(buffer, static_cast<std::size_t>(n)), early_keys_);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      break;  // the input ended: the next read finds that out again
    }
  }
  wakeup.release();
  if (query_) end_query();
}

ZIK_KEY_PATH bool TerminalInput::take_early_keys(std::string& bytes) {
  if (early_keys_.empty()) return false;
  bytes += early_keys_;
  early_keys_.clear();
  return true;
}

ZIK_KEY_PATH TerminalInput::Read TerminalInput::read_from(int fd, std::string& bytes) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    const std::string_view chunk(buffer, static_cast<std::size_t>(n));
    const std::size_t had = bytes.size();
    if (query_) {
      // Read while the answers are awaited (the break checks while the first screen is
      // prepared): they are not keys.
      take_answers(chunk, bytes);
      take_early_keys(bytes);
    } else if (codec_ != nullptr) {
      codec_->decode(chunk, bytes);
    } else {
      bytes.append(chunk);
    }
    return bytes.size() > had ? Read::keys : Read::no_keys;
  }
  if (n < 0 && errno == EINTR) return Read::interrupted;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Read::would_block;
  return Read::ended;
}

ZIK_KEY_PATH InputResult TerminalInput::wait(std::string* bytes,
                                             std::optional<std::chrono::milliseconds> timeout,
                                             OutputQueue& output, Wakeup& wakeup,
                                             SessionFollower& session) {
  // A read that does not wait cannot sleep through a signal: no need to hold any.
  const bool sleeps = !timeout || timeout->count() > 0;
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
  const SignalFlags& flags = signal_flags();
  const auto session_changed = [&] {
    return flags.suspend.load() || flags.continued.load() || flags.resize.load();
  };

  for (;;) {
    // The keys may act now, or not.
    if (session_changed() && session.follow_session()) return InputResult::timeout;
    // The output is watched too: a pipe whose reader has gone reports it only there, and
    // output that waits goes out as the terminal takes it.
    const bool had_output = output.waits();
    const bool keys_watched = bytes != nullptr && !ended_;
    // With nothing to send, the output is watched only for its going away, which the keys'
    // terminal reports as well when it is the screen's: one terminal fewer to poll on every
    // key's way to its echo.
    const bool output_by_keys =
        output.watched() && keys_watched && screen_on_same_terminal_ && !had_output;
    // Then, with no limit to the wait and no answer awaited, the keys are all there is to
    // wait for, and the read itself sleeps.
    const bool sleeping_read = output_by_keys && !timeout && own_fd_ >= 0 && !query_;
    // From the checks on, a signal must wake the sleep, or it would sleep through it.
    if (sleeping_read) {
      wakeup.prepare_read();
    } else if (sleeps) {
      wakeup.hold();
    }
    if (flags.end_request.load() || output.gone()) {
      wakeup.release();
      return InputResult::interrupted;
    }
    if (session_changed()) {
      wakeup.release();
      continue;
    }
    if (sleeping_read) {
      switch (read_from(own_fd_, *bytes)) {
        case Read::keys:
          return InputResult::data;
        case Read::ended: {
          // As after a poll: a hang-up of the keys' terminal is the screen's as well.
          pollfd keys{fd_, POLLIN, 0};
          if (::poll(&keys, 1, 0) == 1 && (keys.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            output.lose_to_hang_up();
            continue;
          }
          end();
          return InputResult::ended;
        }
        case Read::no_keys:
        case Read::interrupted:
        case Read::would_block:  // a signal came just before the read
          continue;
      }
    }
    timespec wait{};
    if (timeout) wait = timespec_of(std::max(Clock::duration::zero(), deadline - Clock::now()));
    const bool output_watched = output.watched() && !output_by_keys;
    pollfd fds[3] = {
        {keys_watched ? fd_ : -1, POLLIN, 0},
        {output_watched ? output.fd() : -1, static_cast<short>(had_output ? POLLOUT : 0), 0},
        wakeup.entry()};
    const int ready = ::ppoll(fds, 3, timeout ? &wait : nullptr, wakeup.sleep_mask());
    const int poll_error = errno;
    wakeup.release();
    const bool signalled = wakeup.clear(fds[2]);

    if (ready < 0) {
      if (poll_error == EINTR) continue;  // the loop top sorts out which signal it was
      if (bytes == nullptr) return InputResult::timeout;
      end();
      return InputResult::ended;
    }
    if (signalled) continue;  // as for EINTR
    const int gone = output_by_keys ? fds[0].revents & POLLHUP : fds[1].revents;
    if (gone & (POLLERR | POLLHUP | POLLNVAL)) {
      output.lose_to_hang_up();
      continue;
    }
    if (fds[1].revents & POLLOUT) {
      output.send();
      if (bytes == nullptr && !output.waits()) return InputResult::timeout;  // all taken
      if (fds[0].revents == 0) {
        if (timeout && Clock::now() >= deadline) return InputResult::timeout;
        continue;
      }
    }
    if (ready == 0 || fds[0].revents == 0)
      return bytes != nullptr && ended_ ? InputResult::ended : InputResult::timeout;
    if (fds[0].revents & POLLNVAL) {
      end();
      return InputResult::ended;
    }
    switch (read_from(fd_, *bytes)) {
      case Read::keys:
        return InputResult::data;
      case Read::no_keys:  // as if nothing had arrived
        if (timeout && Clock::now() >= deadline) return InputResult::timeout;
        continue;
      case Read::interrupted:
        continue;
      case Read::would_block:
        // Someone made the descriptor non-blocking and the byte went elsewhere.
        if (fds[0].revents & POLLHUP) break;
        if (!timeout || Clock::now() < deadline) continue;
        return InputResult::timeout;
      case Read::ended:
        break;
    }
    end();  // end of file, hang-up, EIO from a terminal that is gone
    return InputResult::ended;
  }
}

}  // namespace zik
