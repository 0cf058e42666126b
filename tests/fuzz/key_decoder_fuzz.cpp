// Random bytes, cut into reads at random points with random gaps around the Esc
// timeout. Besides not crashing, the decoder must give at most one event per byte,
// an extended key without a scan code (an unknown key) only for an Esc that began it,
// never a deadline further off than the timeout, and once a deadline has passed the
// next key typed must come out as itself.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "console/keys/key_decoder.h"

namespace {

using zik::Clock;
using zik::KeyEvent;

void require(bool condition) {
  if (!condition) std::abort();
}

void require_sound(const std::vector<KeyEvent>& events, std::string_view input) {
  const auto unknown = std::count_if(events.begin(), events.end(), [](const KeyEvent& e) {
    return e.kind == KeyEvent::Kind::key && e.key.code == 0 && e.key.scan == 0;
  });
  require(unknown <= std::count(input.begin(), input.end(), '\x1b'));
}

void require_next_key_intact(zik::KeyDecoder& decoder, Clock::time_point now) {
  std::vector<KeyEvent> out;
  decoder.feed("z", now, out);
  require(out.size() == 1 && out[0] == (KeyEvent{KeyEvent::Kind::key, {'z', 0}}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Every reading of the input options in turn, picked by the input's length.
  const zik::InputOptions options{.charset = size % 2 ? zik::Charset::cp437 : zik::Charset::utf8,
                                  .line_ends = size % 4 >= 2,
                                  .network = size % 8 >= 4};
  // Gaps up to a little past the timeout, a local terminal's or a network's.
  const int gap_step = options.network ? 40 : 4;
  zik::KeyDecoder decoder(options);
  std::vector<KeyEvent> out;
  Clock::time_point now{};
  std::size_t fed = 0;
  std::string_view::size_type i = 0;
  while (i < input.size()) {
    // Each read: a header byte with its length (0-15) and the gap before it (0-15 steps);
    // a read of length 0 is one that waited that long and came back empty.
    const auto header = static_cast<std::uint8_t>(input[i++]);
    const std::size_t length = std::min<std::size_t>(header & 0x0F, input.size() - i);
    now += std::chrono::milliseconds((header >> 4) * gap_step);
    if (length == 0) decoder.expire(now, out);
    decoder.feed(input.substr(i, length), now, out);
    i += length;
    fed += length;
    require(out.size() <= fed);
    if (const auto due = decoder.deadline()) require(*due <= now + decoder.esc_timeout());
  }
  require_sound(out, input);
  now += std::chrono::seconds(1);
  decoder.expire(now, out);
  require(!decoder.deadline());
  require_sound(out, input);
  require_next_key_intact(decoder, now);

  // The same bytes in one read, then the end of input.
  zik::KeyDecoder at_once(options);
  out.clear();
  at_once.feed(input, Clock::time_point{}, out);
  at_once.flush(out);
  require(out.size() <= input.size());
  require(!at_once.deadline());
  require_sound(out, input);
  require_next_key_intact(at_once, Clock::time_point{});
  return 0;
}
