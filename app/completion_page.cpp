// Drawing the completion page from its table of runs.
#include "app/completion_page.h"

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "app/form_page.h"
#include "console/screen/cp437.h"

namespace zik {

using namespace zik::literals;

namespace {

struct Piece {
  int col;
  std::string_view text;
};

// One row of text in five pieces: white, light grey, dark grey, blue, light blue.
// Cells between pieces are left as clear_panel left them, which reads as a word gap.
struct CompletionLine {
  int row;
  std::array<Piece, kPassCount> pieces;
};

// clang-format off
constexpr CompletionLine kArtistLines[] = {
    {11, {{{51, "G"_cp}, {52, "oo"_cp}, {54, "d, now, zip up"_cp}, {68, " tw"_cp}, {71, "o"_cp}}}},
    {12, {{{51, "O"_cp}, {52, "f"_cp}, {54, "your works and"_cp}, {68, " zi"_cp}, {71, "p"_cp}}}},
    {13, {{{51, "U"_cp}, {52, "p"_cp}, {54, "this App with"_cp}, {68, "i"_cp}, {69, "t"_cp}}}},
    {14, {{{51, "A"_cp}, {52, "nd"_cp}, {54, " upload it to"_cp}, {68, "th"_cp}, {70, "e"_cp}}}},
    {15, {{{51, "N"_cp}, {52, "ea"_cp}, {54, "rest HQ, or give"_cp}, {71, "i"_cp}, {72, "t"_cp}}}},
    {16, {{{51, "D"_cp}, {52, "ir"_cp}, {54, "ectly to a memb"_cp}, {69, "er"_cp}, {71, "."_cp}}}},
};

// Shared by Distro and Courier, which differ only in their title.
constexpr CompletionLine kBoardLines[] = {
    {11, {{{50, "G"_cp}, {51, "oo"_cp}, {53, "d, now, zip up t"_cp}, {69, "hi"_cp}, {71, "s"_cp}}}},
    {12, {{{50, "A"_cp}, {51, "pp"_cp}, {53, " up and upload it"_cp}, {70, " t"_cp}, {72, "o"_cp}}}},
    {13, {{{50, "T"_cp}, {51, "he"_cp}, {53, " nearest HQ, or g"_cp}, {70, "iv"_cp}, {72, "e"_cp}}}},
    {14, {{{50, "I"_cp}, {51, "t"_cp}, {53, "directly to a memb"_cp}, {71, "er"_cp}, {73, "."_cp}}}},
};

// clang-format on

std::span<const CompletionLine> lines_of(ApplicationKind kind) {
  if (kind == ApplicationKind::Artist) return kArtistLines;
  return kBoardLines;
}

// The runs of the kind's page in drawing order: five colour passes, each the title's
// piece and then that colour's piece of every line from the top row down.
std::vector<TextRun> completion_page_runs(ApplicationKind kind) {
  const PageTitle title = kind_title(kind);
  const std::span<const CompletionLine> lines = lines_of(kind);
  std::vector<TextRun> runs;
  for (int pass = 0; pass < kPassCount; ++pass) {
    const auto p = static_cast<std::size_t>(pass);
    runs.push_back(title_piece(title, pass));
    for (const CompletionLine& line : lines)
      runs.push_back({same, line.row, line.pieces[p].col, line.pieces[p].text});
  }
  return runs;
}

}  // namespace

void draw_completion_page(Console& console, ApplicationKind kind) {
  draw_runs(console, completion_page_runs(kind));
}

}  // namespace zik
