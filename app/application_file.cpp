#include "app/application_file.h"

#include "console/cp437.h"

namespace zik {

using namespace zik::literals;

namespace {

constexpr std::size_t kLabelEndColumn = 21;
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

}  // namespace

std::string label_field(std::string_view label) {
  std::string field(kLabelEndColumn - label.size(), ' ');
  field += label;
  field += kLabelSeparator;
  return field;
}

void write_application_file(Console& console, const ApplicationFile& file,
                            std::span<const std::string> answers) {
  write_line(console, "");
  write_line(console, banner_line(kGroupBanner));
  write_line(console, banner_line(file.banner));
  write_line(console, "");
  write_line(console, "");
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    write_text(console, label_field(file.lines[i].label));
    write_text(console, answers[i]);
    end_line(console);
  }
}

}  // namespace zik
