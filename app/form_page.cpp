// Drawing a form page and reading its answers, field by field.
#include "app/form_page.h"

#include "console/screen/cp437.h"

namespace zik {

using namespace zik::literals;

namespace {

constexpr int kTitleRow = 9;
constexpr int kTitleEndColumn = 64;  // the word's last letter
constexpr int kDashColumn = 51;
constexpr int kLabelColumn = 52;
constexpr int kOpenColumn = 49;
// Boxes cover columns 50 to 73, directly between the two brackets.
constexpr int kBoxColumn = 50;  // the first dot, where the answer is typed
constexpr int kCloseColumn = 74;

constexpr std::string_view kDot = "·"_cp;
constexpr std::string_view kDash = "-"_cp;
constexpr std::string_view kOpen = "["_cp;
constexpr std::string_view kClose = "]"_cp;
constexpr std::string_view kBoxDots = "························"_cp;
// One byte is one screen column in CP437, so size() measures width: 74 - 50 = 24 dots reach
// exactly up to the closing bracket.
static_assert(kBoxDots.size() == kCloseColumn - kBoxColumn);
static_assert(kBoxDots.size() == kBoxLength);

}  // namespace

PageTitle kind_title(ApplicationKind kind) {
  switch (kind) {
    case ApplicationKind::Artist:
      return {"Artist"_cp};
    case ApplicationKind::Courier:
      return {"Courier"_cp};
    case ApplicationKind::Distro:
      return {"Distro"_cp};
  }
  // Reached only by a value that is no enumerator; the word is then empty, which title_piece does
  // not accept.
  return {};
}

// Pre: the word is not empty and pass is 0 to 4, as it indexes kPassColors. Positions count back
// from the fixed end column: "Artist" (n = 6) gives a dot at 57, "A" at 59, "rtis" at 60 to 63,
// "t" at 64 and a dot at 66.
TextRun title_piece(PageTitle title, int pass) {
  const std::string_view w = title.word;
  const int n = static_cast<int>(w.size());
  const std::optional<RunColor> color = kPassColors[static_cast<std::size_t>(pass)];
  switch (pass) {
    case 0:
      return {color, kTitleRow, kTitleEndColumn - 1 - n, kDot};
    case 1:
      return {color, kTitleRow, kTitleEndColumn + 1 - n, w.substr(0, 1)};
    case 2:
      return {color, kTitleRow, kTitleEndColumn + 2 - n, w.substr(1, w.size() - 2)};
    case 3:
      return {color, kTitleRow, kTitleEndColumn, w.substr(w.size() - 1)};
    default:
      return {color, kTitleRow, kTitleEndColumn + 2, kDot};
  }
}

// Only the title's piece carries a colour; the others are drawn with `same` and take it over, so
// it must come first in its pass. The runs hold views of the slots' texts, not copies.
std::vector<TextRun> form_page_runs(const FormPage& page) {
  std::vector<TextRun> runs;
  const auto add = [&](int row, int col, std::string_view text) {
    runs.push_back({same, row, col, text});
  };
  const auto each_label_line = [&](auto&& fn) {
    for (const FieldSlot& slot : page.slots)
      for (const LabelLine& line : slot.label_lines()) fn(line);
  };

  for (int pass = 0; pass < kPassCount; ++pass) {
    runs.push_back(title_piece(page.title, pass));
    switch (pass) {
      case 0:
        each_label_line([&](const LabelLine& line) { add(line.row, kDashColumn, kDash); });
        break;
      case 1:
        for (const FieldSlot& slot : page.slots) add(slot.box_row, kOpenColumn, kOpen);
        break;
      case 2:
        // Every box's dots come before the first label text.
        for (const FieldSlot& slot : page.slots) add(slot.box_row, kBoxColumn, kBoxDots);
        each_label_line([&](const LabelLine& line) { add(line.row, kLabelColumn, line.text); });
        break;
      case 3:
        for (const FieldSlot& slot : page.slots) add(slot.box_row, kCloseColumn, kClose);
        break;
      default:
        // The closing dash follows the text directly: "Handle" takes columns 52 to 57 and its dash
        // 58. Each line of a two-line label gets its own pair of dashes.
        each_label_line([&](const LabelLine& line) {
          add(line.row, kLabelColumn + static_cast<int>(line.text.size()), kDash);
        });
        break;
    }
  }
  return runs;
}

void draw_form_page(Console& console, const FormPage& page) {
  draw_runs(console, form_page_runs(page));
}

FormAnswers read_form_answers(Console& console, const FormPage& page) {
  FormAnswers answers;
  // Drawing ended in light blue; the answers are to appear in white.
  set_color(console, 15, 0);
  for (const FieldSlot& slot : page.slots) {
    // Back to the first dot, so that typing starts at the left edge of the box.
    locate(console, slot.box_row, kBoxColumn);
    set_cursor_visible(console, true);
    answers.push_back(read_answer(console));
  }
  // One entry per slot, even for an empty answer: run_application places answers by counting them,
  // so a skipped one would shift all that follow.
  return answers;
}

}  // namespace zik
