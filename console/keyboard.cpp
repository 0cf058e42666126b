// Placeholder until line entry lands: reads nothing.
#include "console/keyboard.h"

#include "console/console.h"
#include "console/program_end.h"

namespace zik {

KeyString poll_key(Console& console) {
  check_break(console);
  return {};
}
std::string wait_key(Console& console) {
  console.platform.present(console.screen);
  return std::string(1, '\r');
}
std::string read_answer(Console& console) {
  console.platform.present(console.screen);
  return {};
}
std::string cut_answer(std::string_view line) { return std::string(line); }

}  // namespace zik
