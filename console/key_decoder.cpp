// Placeholder until the decoder lands: every byte is an ordinary key.
#include "console/key_decoder.h"

namespace zik {

void KeyDecoder::feed(std::string_view bytes, Clock::time_point, std::vector<KeyEvent>& out) {
  for (const char b : bytes) out.push_back({KeyEvent::Kind::key, {static_cast<std::uint8_t>(b), 0}});
}
void KeyDecoder::tick(Clock::time_point, std::vector<KeyEvent>&) {}
std::optional<Clock::time_point> KeyDecoder::deadline() const { return std::nullopt; }
void KeyDecoder::flush(std::vector<KeyEvent>&) {}

}  // namespace zik
