// Writing an application file: its banner lines, then one line per answer.
#include "app/application_file.h"

#include "console/screen/cp437.h"

namespace zik {

using namespace zik::literals;

namespace {

constexpr std::string_view kLabelSeparator = " ·· "_cp;
constexpr std::size_t kBannerIndent = 23;
constexpr std::string_view kGroupBanner = ".∙°ZiK aPPLiCaTioN°∙."_cp;

void write_line(Console& console, std::string_view text) {
  write_text(console, text);
  end_line(console);
}

std::string banner_line(std::string_view banner) {
  return std::string(kBannerIndent, ' ') + std::string(banner);
}

// The 25 characters before an answer: the label ending in its column, then " ·· ".
std::string label_field(std::string_view label) {
  // The subtraction is unsigned, so a label over 21 characters would wrap round to a huge count.
  // "HaNDLe" has 6 and gets 15 spaces.
  std::string field(kLabelEndColumn - label.size(), ' ');
  field += label;
  field += kLabelSeparator;
  return field;
}

}  // namespace

void write_file_header(Console& console, std::string_view banner) {
  write_line(console, "");
  write_line(console, banner_line(kGroupBanner));
  write_line(console, banner_line(banner));
  write_line(console, "");
  write_line(console, "");
}

void write_answer_line(Console& console, const AnswerLine& line, std::string_view answer) {
  write_text(console, label_field(line.label));
  write_text(console, answer);
  end_line(console);
}

}  // namespace zik
