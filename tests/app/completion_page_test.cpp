#include "app/completion_page.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "console/console.h"
#include "tests/support/fake_platform.h"
#include "tests/support/screen_text.h"

namespace zik {
namespace {

using testing::FakePlatform;
using testing::glyph;

struct Piece {
  int col;
  std::string text;  // ASCII, one byte per cell
};

struct Line {
  int row;
  std::array<Piece, 5> pieces;  // white, light grey, dark grey, blue, light blue
};

struct PageCase {
  const char* name;
  ApplicationKind kind;
  std::array<Piece, 5> title;  // the dots are checked as pieces of their own below
  std::vector<Line> lines;
  std::vector<std::string> picture;  // rows 9-17, columns 46-77, black cells as blanks
};

const std::vector<Line> kArtistLines = {
    {11, {{{51, "G"}, {52, "oo"}, {54, "d, now, zip up"}, {68, " tw"}, {71, "o"}}}},
    {12, {{{51, "O"}, {52, "f"}, {54, "your works and"}, {68, " zi"}, {71, "p"}}}},
    {13, {{{51, "U"}, {52, "p"}, {54, "this App with"}, {68, "i"}, {69, "t"}}}},
    {14, {{{51, "A"}, {52, "nd"}, {54, " upload it to"}, {68, "th"}, {70, "e"}}}},
    {15, {{{51, "N"}, {52, "ea"}, {54, "rest HQ, or give"}, {71, "i"}, {72, "t"}}}},
    {16, {{{51, "D"}, {52, "ir"}, {54, "ectly to a memb"}, {69, "er"}, {71, "."}}}},
};

const std::vector<Line> kBoardLines = {
    {11, {{{50, "G"}, {51, "oo"}, {53, "d, now, zip up t"}, {69, "hi"}, {71, "s"}}}},
    {12, {{{50, "A"}, {51, "pp"}, {53, " up and upload it"}, {70, " t"}, {72, "o"}}}},
    {13, {{{50, "T"}, {51, "he"}, {53, " nearest HQ, or g"}, {70, "iv"}, {72, "e"}}}},
    {14, {{{50, "I"}, {51, "t"}, {53, "directly to a memb"}, {71, "er"}, {73, "."}}}},
};

const std::vector<std::string> kBoardPicture = {
    "",
    "",
    "    Good, now, zip up this",
    "    App up and upload it to",
    "    The nearest HQ, or give",
    "    It directly to a member.",
    "",
    "",
    "",
};

std::vector<std::string> with_title(std::vector<std::string> picture, std::string title_row) {
  picture[0] = std::move(title_row);
  return picture;
}

const std::vector<PageCase>& all_pages() {
  static const std::vector<PageCase> pages = {
      {"Artist",
       ApplicationKind::Artist,
       {{{57, "."}, {59, "A"}, {60, "rtis"}, {64, "t"}, {66, "."}}},
       kArtistLines,
       {"           · Artist ·", "", "     Good, now, zip up two", "     Of your works and zip",
        "     Up this App with it", "     And upload it to the", "     Nearest HQ, or give it",
        "     Directly to a member.", ""}},
      {"Distro",
       ApplicationKind::Distro,
       {{{57, "."}, {59, "D"}, {60, "istr"}, {64, "o"}, {66, "."}}},
       kBoardLines,
       with_title(kBoardPicture, "           · Distro ·")},
      {"Courier",
       ApplicationKind::Courier,
       {{{56, "."}, {58, "C"}, {59, "ourie"}, {64, "r"}, {66, "."}}},
       kBoardLines,
       with_title(kBoardPicture, "          · Courier ·")},
  };
  return pages;
}

constexpr Attribute kPassAttrs[] = {0x0F, 0x07, 0x08, 0x01, 0x09};
const char* const kPassColors[] = {"15/0", "7", "8/0", "1", "9"};

std::string color_of(const TextRun& run) {
  if (!run.color) return "";
  std::string s = std::to_string(run.color->fg);
  if (run.color->bg) s += "/" + std::to_string(*run.color->bg);
  return s;
}

std::string text_of(const TextRun& run) {
  std::string s;
  for (const char ch : run.text) s += glyph(static_cast<std::uint8_t>(ch));
  return s;
}

// Title dots are given as "." in the tables above; on the page they are "·".
std::string shown(const std::string& piece) {
  return piece == "." ? "·" : piece;
}

TEST(CompletionPageRuns, FivePassesOfTitlePieceThenEachLineTopDown) {
  for (const PageCase& page : all_pages()) {
    SCOPED_TRACE(page.name);
    const std::vector<TextRun> runs = completion_page_runs(page.kind);
    const std::size_t per_pass = 1 + page.lines.size();
    ASSERT_EQ(runs.size(), 5 * per_pass);  // 35 for Artist, 25 for the others
    for (std::size_t pass = 0; pass < 5; ++pass) {
      for (std::size_t i = 0; i < per_pass; ++i) {
        const TextRun& run = runs[pass * per_pass + i];
        const Piece& piece = i == 0 ? page.title[pass] : page.lines[i - 1].pieces[pass];
        const int row = i == 0 ? 9 : page.lines[i - 1].row;
        SCOPED_TRACE("pass " + std::to_string(pass + 1) + " run " + std::to_string(i + 1));
        EXPECT_EQ(color_of(run), i == 0 ? kPassColors[pass] : "");
        EXPECT_EQ(run.row, row);
        EXPECT_EQ(run.col, piece.col);
        EXPECT_EQ(text_of(run), i == 0 ? shown(piece.text) : piece.text);
      }
    }
  }
}

// A row of the Panel as it reads.
std::string visible(const TextScreen& screen, int row) {
  return testing::visible_text(screen, row, 46, 77);
}

TEST(CompletionPageScreen, ReadsAsItsPictureWithEachPieceInItsColour) {
  for (const PageCase& page : all_pages()) {
    SCOPED_TRACE(page.name);
    FakePlatform platform;
    Console console(platform);
    start_console(console);
    set_color(console, 0, 0);
    clear_screen(console);  // black, as clear_panel leaves the Panel
    draw_completion_page(console, page.kind);
    const TextScreen& screen = console.screen;

    for (int row = 9; row <= 17; ++row)
      EXPECT_EQ(visible(screen, row), page.picture[row - 9]) << "row " << row;

    // Each piece's cells in its pass colour; every other cell, word gaps included, black.
    std::array<std::array<Attribute, kColumns + 1>, kRows + 1> expected{};
    const auto mark = [&](int row, const Piece& piece, std::size_t pass) {
      for (std::size_t k = 0; k < piece.text.size(); ++k)
        expected[row][piece.col + static_cast<int>(k)] = kPassAttrs[pass];
    };
    for (std::size_t pass = 0; pass < 5; ++pass) {
      mark(9, page.title[pass], pass);
      for (const Line& line : page.lines) mark(line.row, line.pieces[pass], pass);
    }
    for (int row = 1; row <= kRows; ++row)
      for (int col = 1; col <= kColumns; ++col)
        EXPECT_EQ(screen.at(row, col).attr, expected[row][col]) << "at " << row << "," << col;

    EXPECT_EQ(screen.current(), 0x09);  // light blue on black
    EXPECT_FALSE(screen.cursor_visible());
  }
}

}  // namespace
}  // namespace zik
