// The keys' side of the terminal and its one wait loop.
#include "console/terminal/terminal_input.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "console/base/key_path.h"
#include "console/base/posix_io.h"
#include "console/keys/key_decoder.h"
#include "console/terminal/signals.h"

namespace zik {

namespace {

ZIK_KEY_PATH bool session_changed(const SignalFlags& flags) {
  return flags.suspend.load() || flags.continued.load() || flags.resize.load();
}

constexpr short kGone = POLLERR | POLLHUP | POLLNVAL;

}  // namespace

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
  output.queue(kTerminalQuery, codec_);
  output.send_queued();
  query_.emplace();
  asked_ = true;
  const Clock::time_point now = Clock::now();
  first_deadline_ = now + kQueryWait;
  answer_bound_ = now + kAnswerBound;
}

void TerminalInput::fail(const char* call, int error) {
  if (failure_ != 0) return;
  failure_ = error;
  failed_call_ = call;
}

// Picks the answers out of input read while they are due; the rest is keys.
ZIK_KEY_PATH void TerminalInput::take_answers(std::string_view chunk, std::string& keys) {
  query_->feed(chunk, keys);
  if (query_->done()) end_query(keys);
}

void TerminalInput::end_query(std::string& keys) {
  query_->finish(keys);
  answers_ = query_->answers();
  query_.reset();
}

std::optional<QueryAnswers> TerminalInput::await_answers(OutputQueue& output, Wakeup& wakeup) {
  if (!asked_ || first_handed_) return std::nullopt;
  if (query_ && !query_->done()) {
    WaitGoal goal;
    goal.first_answers = true;
    goal.until = first_deadline_;
    wait(goal, output, wakeup);
  }
  first_handed_ = true;
  return query_ ? query_->answers() : answers_;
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
    const auto size = static_cast<std::size_t>(n);
    if (cooked_left_ > 0) {
      const std::size_t cooked = std::min(size, static_cast<std::size_t>(cooked_left_));
      std::replace(buffer, buffer + cooked, '\n', '\r');
      cooked_left_ -= static_cast<int>(cooked);
    }
    const std::string_view chunk(buffer, size);
    const std::size_t had = bytes.size();
    if (query_) {
      // Read while answers are due: they are not keys.
      take_answers(chunk, bytes);
    } else if (codec_ != nullptr) {
      codec_->decode(chunk, bytes);
    } else {
      bytes.append(chunk);
    }
    return bytes.size() > had ? Read::keys : Read::no_keys;
  }
  if (n == 0) return Read::ended;
  if (errno == EINTR) return Read::interrupted;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return Read::would_block;
  if (is_hang_up(errno)) return Read::ended;
  fail("read", errno);
  return Read::failed;
}

// A key wait with nothing else to watch: the read itself sleeps, with no poll before it.
ZIK_KEY_PATH std::optional<WaitEnd> TerminalInput::sleeping_read(const WaitGoal& goal,
                                                                 OutputQueue& output) {
  switch (read_from(own_fd_, *goal.keys)) {
    case Read::keys:
      return WaitEnd::keys;
    case Read::ended: {
      // As after a poll: a hang-up of the keys' terminal is the screen's as well.
      pollfd keys{fd_, POLLIN, 0};
      if (::poll(&keys, 1, 0) == 1 && (keys.revents & kGone)) {
        output.lose_to_hang_up();
        return std::nullopt;
      }
      end();
      return WaitEnd::ended;
    }
    case Read::failed:
      return WaitEnd::interrupted;
    case Read::no_keys:
    case Read::interrupted:
    case Read::would_block:  // a signal came just before the read
      return std::nullopt;
  }
  return std::nullopt;
}

ZIK_KEY_PATH WaitEnd TerminalInput::wait(const WaitGoal& goal, OutputQueue& output,
                                         Wakeup& wakeup) {
  const SignalFlags& flags = signal_flags();
  // A wait that only looks cannot sleep through a signal: no need to hold any.
  const bool sleeps = !goal.until || *goal.until > Clock::now();
  // Where the input read goes when it is not the caller's keys.
  std::string dropped;
  std::string& into = goal.keys != nullptr ? *goal.keys : goal.drop_keys ? dropped : early_keys_;

  for (;;) {
    if (goal.session != nullptr && session_changed(flags) && goal.session->follow_session())
      return WaitEnd::timeout;
    if (failure_ != 0) return WaitEnd::interrupted;
    if (goal.output_taken && (output.gone() || !output.waits())) return WaitEnd::reached;
    if (goal.first_answers && first_answers_in()) return WaitEnd::reached;
    if (goal.last_answer && !query_) return WaitEnd::reached;
    // Answers not in by their bound are not coming: what they held goes on as keys.
    if (query_ && Clock::now() >= answer_bound_) {
      const std::size_t had = into.size();
      end_query(into);
      if (goal.keys != nullptr && into.size() > had) return WaitEnd::keys;
      continue;
    }
    // The input is read for keys, to drop it at the end, and while answers are due, which
    // must not be left for the shell or taken for keys later.
    const bool keys_watched =
        !ended_ && (goal.keys != nullptr || goal.drop_keys || (query_ && !goal.output_taken));
    const bool had_output = output.waits();
    // With nothing to send, the output is watched only for its going away, which the keys'
    // terminal reports as well when it is the screen's: one terminal fewer to poll on every
    // key's way to its echo.
    const bool output_by_keys =
        output.watched() && keys_watched && screen_on_same_terminal_ && !had_output;
    // Then, with no limit to the wait and no answer due, the keys are all there is to wait
    // for, and the read itself sleeps.
    const bool sleeping =
        goal.keys != nullptr && output_by_keys && !goal.until && own_fd_ >= 0 && !query_;
    // From the checks on, a signal must wake the sleep, or it would sleep through it.
    if (sleeping) {
      wakeup.prepare_read();
    } else if (sleeps) {
      wakeup.hold();
    }
    if (!goal.past_end_request && (flags.end_request.load() || output.gone())) {
      wakeup.release();
      return WaitEnd::interrupted;
    }
    if (goal.session != nullptr && session_changed(flags)) {
      wakeup.release();
      continue;
    }
    if (sleeping) {
      if (const auto end = sleeping_read(goal, output)) return *end;
      continue;
    }

    std::optional<Clock::time_point> until = goal.until;
    if (query_ && keys_watched) until = until ? std::min(*until, answer_bound_) : answer_bound_;
    timespec left{};
    if (until) left = timespec_of(std::max(Clock::duration::zero(), *until - Clock::now()));
    const bool output_watched = output.watched() && !output_by_keys && !output.gone();
    pollfd fds[3] = {
        {keys_watched ? fd_ : -1, POLLIN, 0},
        {output_watched ? output.fd() : -1, static_cast<short>(had_output ? POLLOUT : 0), 0},
        wakeup.entry()};
    const int ready = ::ppoll(fds, 3, until ? &left : nullptr, wakeup.sleep_mask());
    const int poll_error = errno;
    wakeup.release();
    const bool signalled = wakeup.signal_came(fds[2]);

    if (ready < 0) {
      if (poll_error == EINTR) continue;  // the loop's top sorts out which signal it was
      fail("poll", poll_error);
      return WaitEnd::interrupted;
    }
    if (signalled) continue;  // as for EINTR
    const int gone = output_by_keys ? fds[0].revents & POLLHUP : fds[1].revents;
    if (gone & kGone) {
      output.lose_to_hang_up();
      if (goal.past_end_request) return WaitEnd::interrupted;
      continue;
    }
    if (fds[1].revents & POLLOUT) output.send_queued();
    if (fds[0].revents != 0) {
      if (fds[0].revents & POLLNVAL) {
        end();
        if (goal.keys != nullptr) return WaitEnd::ended;
        continue;
      }
      const std::size_t had = into.size();
      switch (read_from(fd_, into)) {
        case Read::keys:
          if (goal.keys != nullptr) return WaitEnd::keys;
          if (goal.drop_keys) {
            const bool broke = into.find(kBreakByte, had) != std::string::npos;
            dropped.clear();
            if (broke && goal.output_taken) return WaitEnd::break_key;
          }
          break;
        case Read::no_keys:
        case Read::interrupted:
          break;
        case Read::would_block:
          // Someone made the descriptor non-blocking and the byte went elsewhere.
          if (!(fds[0].revents & POLLHUP)) break;
          [[fallthrough]];
        case Read::ended:
          end();  // end of file, hang-up, EIO from a terminal that is gone
          if (goal.keys != nullptr) return WaitEnd::ended;
          break;
        case Read::failed:
          return WaitEnd::interrupted;
      }
    }
    if (goal.until && Clock::now() >= *goal.until) return WaitEnd::timeout;
    // A look that found the input ended says so, as the read that found it would.
    if (goal.keys != nullptr && ended_) return WaitEnd::ended;
    if (!sleeps) return WaitEnd::timeout;
  }
}

}  // namespace zik
