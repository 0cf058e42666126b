// The reads driven by a random script of typed bytes (waiting or typed ahead), pauses,
// break keys and stop requests. Whatever comes, every answer is at most 255 bytes and
// leaves the cursor's visibility as it was, the reads never spin on the platform, and
// the run ends with status 0 once the script is used up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "console/run/keyboard.h"
#include "console/run/operations.h"
#include "console/run/program_end.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_end.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Counts reads so that a loop that keeps asking without taking anything is caught.
class CountingPlatform : public zik::testing::FakePlatform {
 public:
  explicit CountingPlatform(std::size_t limit) : limit_(limit) {}
  zik::InputResult read_input(std::string& bytes,
                              std::optional<std::chrono::milliseconds> timeout) override {
    require(++reads_ <= limit_);
    return FakePlatform::read_input(bytes, timeout);
  }

 private:
  std::size_t reads_ = 0;
  std::size_t limit_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Every event costs at least one script byte; each one may be met by a read that
  // waits and one that does not, and every key by one more that does not.
  CountingPlatform platform(4 * size + 16);
  const int row = 1 + data[0] % zik::kRows;
  const int col = 1 + data[1] % zik::kColumns;
  const int mode = data[2] % 4;
  const bool visible = (data[2] & 0x80) != 0;
  std::size_t i = 3;
  while (i < size) {
    const auto header = static_cast<std::uint8_t>(input[i++]);
    const std::size_t length = std::min<std::size_t>(header & 0x1F, size - i);
    switch (header >> 5) {
      case 0:
        platform.pause();
        continue;
      case 1:
        // Breaks and stop requests are rare, so that most runs get far.
        if (header == 0x20) platform.press_break();
        if (header == 0x21) platform.terminate();
        continue;
      case 2:
      case 3:
        platform.type_ahead(std::string(input.substr(i, length)));
        break;
      default:
        platform.type(std::string(input.substr(i, length)));
        break;
    }
    i += length;
  }

  zik::Console console(platform);
  const std::optional<int> status = zik::testing::status_at_end(console, [&](zik::Console&) {
    zik::start_console(console);
    zik::locate(console, row, col);
    zik::set_cursor_visible(console, visible);
    for (std::size_t reads = 0;; ++reads) {
      require(reads <= 4 * size + 16);
      if (mode == 0 || mode == 1) {
        const std::string answer = zik::read_answer(console);
        require(answer.size() <= zik::kMaxEntry);
        require(console.screen.cursor_visible() == visible);
      } else if (mode == 2) {
        require(zik::wait_key(console).size() == 1);
      } else {
        const zik::KeyString key = zik::poll_key(console);
        require(key.size() <= 2 && (key.size() != 2 || key[0] == '\0'));
      }
    }
  });
  if (status) {
    require(*status == 0);
    require(platform.finish_calls == 1);
  }
  return 0;
}
