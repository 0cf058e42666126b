// A form page: the kind's word as a title and three or four answer fields, each a
// label between two dashes over a bracketed box of dots, answered top to bottom.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/application_kind.h"
#include "console/run/operations.h"
#include "console/run/text_run.h"

namespace zik {

// The Panel's gradient texts are drawn in five colour passes, each a colour setting
// and then every piece of that colour from the top row down.
inline constexpr int kPassCount = 5;
inline constexpr std::array<std::optional<RunColor>, kPassCount> kPassColors = {
    set(15, 0),  // white
    fg(7),       // light grey
    set(8, 0),   // dark grey
    fg(1),       // blue
    fg(9),       // light blue
};

// The application kind's word, shown at row 9 between two dots so that it ends in column 64.
struct PageTitle {
  std::string_view word;  // Artist, Distro or Courier
};

PageTitle kind_title(ApplicationKind kind);
// The title's piece for pass 0-4 (dot, first letter, middle letters, last letter, dot),
// which sets that pass's colour.
TextRun title_piece(PageTitle title, int pass);

// The dots of an answer box: the length an answer is expected to have (a longer one is
// kept, up to the line entry's limit).
inline constexpr std::size_t kBoxLength = 24;

struct LabelLine {
  int row = 0;
  std::string_view text;
};

// One answer field: a label of one or two lines with the box on the row under it.
struct FieldSlot {
  std::array<LabelLine, 2> label;  // a one-line label leaves the second line empty
  int box_row = 0;
  std::string_view answer;  // the name the application keeps the answer under

  std::span<const LabelLine> label_lines() const {
    return {label.data(), label[1].text.empty() ? 1u : 2u};
  }
};

constexpr FieldSlot one_line_slot(int row, std::string_view text, std::string_view answer) {
  return {{{{row, text}, {}}}, row + 1, answer};
}
constexpr FieldSlot two_line_slot(int row, std::string_view first, std::string_view second,
                                  std::string_view answer) {
  return {{{{row, first}, {row + 1, second}}}, row + 2, answer};
}

struct FormPage {
  PageTitle title;
  std::span<const FieldSlot> slots;  // in drawing and answer order
};

// The page's answers in slot order, each exactly as read_answer returned it.
using FormAnswers = std::vector<std::string>;

// The runs of the page in drawing order: five passes, 5 + 3 x label lines + 3 x slots runs.
std::vector<TextRun> form_page_runs(const FormPage& page);
// Pre: clear_panel has just run. Leaves light blue on black; the cursor's visibility stays.
void draw_form_page(Console& console, const FormPage& page);
// Pre: draw_form_page of the same page has just run. Leaves white on black, cursor shown.
FormAnswers read_form_answers(Console& console, const FormPage& page);

}  // namespace zik
