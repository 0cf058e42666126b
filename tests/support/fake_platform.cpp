// The in-memory terminal: the scripted input, the screens presented.
#include "tests/support/fake_platform.h"

#include <cstring>

namespace zik::testing {

// Each call queues one event, and a read takes one whole event: type("ab") arrives in a single
// read, type("a").type("b") in two.
FakePlatform& FakePlatform::type(std::string bytes) {
  events_.push_back({Event::Kind::bytes, std::move(bytes), false});
  return *this;
}

FakePlatform& FakePlatform::type_ahead(std::string bytes) {
  events_.push_back({Event::Kind::bytes, std::move(bytes), true});
  return *this;
}

FakePlatform& FakePlatform::pause() {
  events_.push_back({Event::Kind::pause, {}, false});
  return *this;
}

FakePlatform& FakePlatform::press_break() {
  return type("\x1c");
}

FakePlatform& FakePlatform::terminate() {
  events_.push_back({Event::Kind::terminate, {}, false});
  return *this;
}

FakePlatform& FakePlatform::resize(int rows, int columns) {
  events_.push_back({Event::Kind::resize, {}, false, 0, rows, columns});
  return *this;
}

FakePlatform& FakePlatform::lose_output(int error) {
  events_.push_back({Event::Kind::lose_output, {}, false, error});
  return *this;
}

void FakePlatform::present(const TextScreen& screen) {
  ++presentations;
  now_ += presentation_time;
  const auto same = [&](const TextScreen& a) {
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kColumns; ++c)
        if (!(a.at(r, c) == screen.at(r, c))) return false;
    return a.cursor() == screen.cursor() && a.cursor_visible() == screen.cursor_visible();
  };
  // Compared only with the last screen kept, so showing A, B, A stores three screens while A, A
  // stores one. A moved or hidden cursor counts as a difference.
  if (screens.empty() || !same(screens.back())) screens.push_back(screen);
}

void FakePlatform::wait_without_input(std::optional<std::chrono::milliseconds> timeout) {
  if (on_wait) on_wait();
  ++waits_without_input;
  // An unlimited wait counts as one second, so the fake clock still advances.
  now_ += timeout.value_or(std::chrono::milliseconds(1000));
  // Takes the first event that is not bytes, even from behind queued bytes, which keep their
  // order. A pause is used up here with no further effect.
  for (auto it = events_.begin(); it != events_.end(); ++it) {
    if (it->kind == Event::Kind::bytes) continue;
    const Event event = std::move(*it);
    events_.erase(it);
    if (event.kind == Event::Kind::terminate) terminated_ = true;
    if (event.kind == Event::Kind::lose_output) output_error_ = event.error;
    if (event.kind == Event::Kind::resize) {
      rows_ = event.rows;
      columns_ = event.columns;
    }
    return;
  }
}

InputResult FakePlatform::read_input(std::string& bytes,
                                     std::optional<std::chrono::milliseconds> timeout) {
  if (on_wait) on_wait();
  // Every read costs a millisecond, so a loop polling with zero timeouts still reaches its
  // deadline.
  now_ += std::chrono::milliseconds(1);
  const bool waits = !timeout || timeout->count() > 0;
  // Only a read that waits finds the end of the script: a test may add to it between reads.
  if (events_.empty()) return waits ? InputResult::ended : InputResult::timeout;
  Event& next = events_.front();
  // Only type_ahead sets the flag, so a read that does not wait leaves resizes, ends and pauses
  // queued too.
  if (!waits && !next.ahead) return InputResult::timeout;
  const Event event = std::move(next);
  events_.pop_front();
  switch (event.kind) {
    case Event::Kind::bytes:
      bytes += event.bytes;
      return InputResult::data;
    case Event::Kind::pause:
      // Goes past the end of the wait, not just up to it: a 50 ms timeout moves the clock 52 ms in
      // all, counting the millisecond added at the start.
      now_ += timeout.value_or(std::chrono::milliseconds(1000)) + std::chrono::milliseconds(1);
      return InputResult::timeout;
    case Event::Kind::terminate:
      terminated_ = true;
      return InputResult::interrupted;
    case Event::Kind::resize:
      rows_ = event.rows;
      columns_ = event.columns;
      return InputResult::timeout;
    case Event::Kind::lose_output:
      output_error_ = event.error;
      return InputResult::interrupted;
  }
  return InputResult::timeout;
}

Stop FakePlatform::stop() const {
  // The order decides which cause is told when several hold: a terminal failure hides a requested
  // end, which hides lost output. failure() also puts the terminal's own words first.
  if (!terminal_failure.empty()) return Stop::terminal_failed;
  if (terminated_) return Stop::requested;
  if (output_error_ != 0) return Stop::output_lost;
  return Stop::none;
}

std::string FakePlatform::failure() const {
  if (!terminal_failure.empty()) return terminal_failure;
  return "cannot write the screen: " + std::string(std::strerror(output_error_));
}

void FakePlatform::finish(const TextScreen& screen, Stop why) {
  // Only the first call records its screen and reason; later ones just raise the count, so a test
  // can detect them.
  if (finish_calls++ != 0) return;
  final_screen = screen;
  finish_stop = why;
}

}  // namespace zik::testing
