// The layout shared by the three application files: an empty line, the group banner,
// the kind's banner, two empty lines, then one AnswerLine per answer in answer order.
// CP437 text; every line ends with CR LF.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "console/run/operations.h"

namespace zik {

// The label of an answer line ends in this column; the answer starts four further on.
inline constexpr std::size_t kLabelEndColumn = 21;

// One answer's line: the label field, then the answer exactly as it was typed.
struct AnswerLine {
  std::string_view answer;  // the name of the answer the line carries
  std::string_view label;   // as shown in the file, at most kLabelEndColumn characters
};

template <std::size_t Lines>
struct ApplicationFile {
  std::string_view name;    // as given to open_output
  std::string_view banner;  // the kind's banner line after its indent
  std::array<AnswerLine, Lines> lines;
};

// One text per line of a file, in line order.
template <std::size_t Lines>
using FileAnswers = std::array<std::string, Lines>;

template <std::size_t Lines>
constexpr bool labels_fit(const ApplicationFile<Lines>& file) {
  for (const AnswerLine& line : file.lines)
    if (line.label.size() > kLabelEndColumn) return false;
  return true;
}

// The parts of the writing that do not depend on the number of lines.
void write_file_header(Console& console, std::string_view banner);
// Pre: line.label is at most kLabelEndColumn characters.
void write_answer_line(Console& console, const AnswerLine& line, std::string_view answer);

// Pre: the file is open and empty, and its labels fit (labels_fit).
template <std::size_t Lines>
void write_application_file(Console& console, const ApplicationFile<Lines>& file,
                            const FileAnswers<Lines>& answers) {
  write_file_header(console, file.banner);
  for (std::size_t i = 0; i < Lines; ++i) write_answer_line(console, file.lines[i], answers[i]);
}

}  // namespace zik
