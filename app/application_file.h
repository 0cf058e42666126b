// The layout shared by the three application files: an empty line, the group banner,
// the kind's banner, two empty lines, then one AnswerLine per answer in answer order.
// CP437 text; every line ends with CR LF.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "console/console.h"

namespace zik {

// One answer's line: the label field, then the answer exactly as it was typed.
struct AnswerLine {
  std::string_view answer;  // the name of the answer the line carries
  std::string_view label;   // as shown in the file, at most 21 characters
};

struct ApplicationFile {
  std::string_view name;    // as given to open_output
  std::string_view banner;  // the kind's banner line after its indent
  std::span<const AnswerLine> lines;
};

// The 25 characters before an answer: the label ending in column 21, then " ·· ".
std::string label_field(std::string_view label);

// Pre: the file is open and empty; `answers` hold one text per line, in line order.
void write_application_file(Console& console, const ApplicationFile& file,
                            std::span<const std::string> answers);

}  // namespace zik
