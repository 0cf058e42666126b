#include "tests/support/fake_platform.h"

namespace zik::testing {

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
  events_.push_back({Event::Kind::break_key, {}, false});
  return *this;
}

FakePlatform& FakePlatform::terminate() {
  events_.push_back({Event::Kind::terminate, {}, false});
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
  if (screens.empty() || !same(screens.back())) screens.push_back(screen);
}

InputResult FakePlatform::read_input(std::string& bytes,
                                     std::optional<std::chrono::milliseconds> timeout) {
  now_ += std::chrono::milliseconds(1);
  if (events_.empty()) return InputResult::ended;
  Event& next = events_.front();
  const bool waits = !timeout || timeout->count() > 0;
  if (!waits && !next.ahead) return InputResult::timeout;
  const Event event = std::move(next);
  events_.pop_front();
  switch (event.kind) {
    case Event::Kind::bytes:
      bytes += event.bytes;
      return InputResult::data;
    case Event::Kind::pause:
      now_ += timeout.value_or(std::chrono::milliseconds(1000)) + std::chrono::milliseconds(1);
      return InputResult::timeout;
    case Event::Kind::break_key:
      break_pending_ = true;
      return InputResult::interrupted;
    case Event::Kind::terminate:
      terminated_ = true;
      return InputResult::interrupted;
  }
  return InputResult::timeout;
}

bool FakePlatform::take_break() {
  const bool pending = break_pending_;
  break_pending_ = false;
  return pending;
}

void FakePlatform::finish(const TextScreen& screen) {
  if (finish_calls++ == 0) final_screen = screen;
}

}  // namespace zik::testing
