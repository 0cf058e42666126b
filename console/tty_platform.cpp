// Placeholder until the terminal layer lands.
#include "console/tty_platform.h"

namespace zik {
namespace {
class NullPlatform : public Platform {
 public:
  void start() override {}
  void present(const TextScreen&) override {}
  InputResult read_input(std::string&, std::optional<std::chrono::milliseconds>) override {
    return InputResult::ended;
  }
  bool take_break() override { return false; }
  bool termination_requested() override { return false; }
  void finish(const TextScreen&) override {}
};
}  // namespace
std::unique_ptr<Platform> make_terminal_platform() { return std::make_unique<NullPlatform>(); }
}  // namespace zik
