// Tests of the intro screen: the art, the frame, the message, the logo's colours.
#include "screens/intro_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "app/panel.h"
#include "console/run/operations.h"
#include "tests/support/console_fixture.h"
#include "tests/support/panel_area.h"
#include "tests/support/screen_text.h"

namespace zik {
namespace {

using testing::colour_letters;
using testing::differences;
using testing::glyph;
using testing::row_text;

// Compared as a whole cell, so a blank written in another colour counts as touched.
constexpr Cell kUntouched = {0x20, 0x07};  // what clear_screen leaves after start-up

// One glyph in text and one letter in colours for each screen column. The text is UTF-8, so the
// two strings agree in columns but not in size().
struct Row {
  int row;
  std::string text;
  std::string colours;
};

// The frame as it reads, columns 40 to 80 (40-42 stay blank between logo and frame).
const Row kFrame[] = {
    {2, "                    ░ ░                  ", "ggggggggggggggggggggBgGgggggggggggggggggg"},
    {3, "                     ░ ░                 ", "gggggggggggggggggggggBgGggggggggggggggggg"},
    {4, "                     ░░                  ", "gggggggggggggggggggggBBgggggggggggggggggg"},
    {5, "                    ░ ░                  ", "ggggggggggggggggggggGgBgggggggggggggggggg"},
    {6, "      ▒▒▄ ▄▄░▒▒▒▄  ▄░░ ░▄░▒▒▒▄▄   ▄▒░░▒  ", "ggggggGGddddGGGGddddGGgBdBBBBddddddBBBBgg"},
    {7, "     ░▒▒▒▒░░▒▒▒▒▒▒░░░▀ ▀░░░▒▒▒▒▒▒▒▒▒░▒▒▒ ", "gggggGGGGGGGGGGGGGGGGdddBBBBBBBBBBBBBBBBg"},
    {8, "    ▒░░▀▀▀                           ▀░▒▒", "ggggGGGdddgggggggggggggggggggggggggggdBBB"},
    {9, "   ▒▒▒                                ▒░ ", "gggGGGggggggggggggggggggggggggggggggggBBg"},
    {10, "    ▒░                                ░░ ", "ggggGGggggggggggggggggggggggggggggggggBBg"},
    {11, "    ░▒                                ░░ ", "ggggGGggggggggggggggggggggggggggggggggBBg"},
    {12, "    ▒▒                                ▒  ", "ggggGGggggggggggggggggggggggggggggggggBgg"},
    {13, "     ▒                                ▒  ", "gggggGggggggggggggggggggggggggggggggggBgg"},
    {14, "     ▒                                ▒  ", "gggggGggggggggggggggggggggggggggggggggBgg"},
    {15, "     ▓                                ▒  ", "gggggGggggggggggggggggggggggggggggggggBgg"},
    {16, "     ▓                                ▒  ", "gggggGggggggggggggggggggggggggggggggggBgg"},
    {17, "     ▓                                ▓  ", "gggggGggggggggggggggggggggggggggggggggBgg"},
    {18, "     ▓                              ▄▓▓  ", "gggggGggggggggggggggggggggggggggggggdBBgg"},
    {19, "     ▓▓▄                         ▄▓▓▓▓   ", "gggggGGdgggggggggggggggggggggggggdBBBBggg"},
    {20, "      ▓▓▓▓▄                    ▓▓▓▓▀     ", "ggggggGGGGdggggggggggggggggggggBBBBdggggg"},
    {21, "       ▀▀▓▓█                  █▓▓        ", "gggggggddGGGggggggggggggggggggBBBgggggggg"},
    {22, "           ▓█                █▓          ", "gggggggggggGGggggggggggggggggBBgggggggggg"},
};

// A stretch of a row that starts at column first. Its width is taken from colours, where one byte
// is one column.
struct Piece {
  int row;
  int first;
  std::string text;
  std::string colours;
};

// The message as it reads: rings of light blue, blue and dark grey, and a face of light
// grey with white eye centres.
const Piece kMessage[] = {
    {9, 51, "This·is·an·Application", "LLLLLLLLLLLLLLLLLLLLLL"},
    {10, 49, "Generator.··We·had·nothing", "LbbbbbbbbbbbbbbbbbbbbbbbbL"},
    {11, 48, "to·put·here·so·we·added·this", "LbdddddgdddddddddddddgddddbL"},
    {12, 48, "little·comment·here.·∙·Don't", "LbddddgWgdddddddddddgWgdddbL"},
    {13, 48, "even·bother·reading·sumthing", "LbdddddgdddddddddddddgddddbL"},
    {14, 47, "as·stupid·as·this.··You're·not", "LbddddddddddddddddddddddddddbL"},
    {15, 48, "going·2·find·anything·useful", "LbddddgddddddddddddddgddddbL"},
    {16, 48, "here.·i·said·STOP·READING!!!", "LbdddddgggddddddddgggdddddbL"},
    {17, 48, "Are·you·insane·or·incredibly", "LbdddddddggggggggggdddddddbL"},
    {18, 49, "stupid?·Maybe·even·blind!!", "LbbbbbbbbbbbbbbbbbbbbbbbbL"},
    {19, 51, "Sumthing·wrong·wit·ya", "LLLLLLLLLLLLLLLLLLLLL"},
};

// Adds nothing to ConsoleTest; it gives the tests their suite name. The console, screen and
// platform they use come from that fixture.
class IntroScreenTest : public testing::ConsoleTest {};

TEST_F(IntroScreenTest, ArtClearsTheScreenAndDrawsTheFrame) {
  // Leftovers from before the run must go.
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c) screen.at(r, c) = {'#', 0x4E};
  draw_intro_art(console);

  // Columns 40 to 80 are read as one string, so stray cells between the logo and the frame, or
  // inside the empty frame, fail as well.
  for (const Row& f : kFrame) {
    EXPECT_EQ(row_text(screen, f.row, 40, 80), f.text) << "row " << f.row;
    EXPECT_EQ(colour_letters(screen, f.row, 40, 80), f.colours) << "row " << f.row;
  }
  // These are the rows above and below the art, over the full width. The '#' fill must be gone and
  // nothing may have been drawn in its place.
  for (const int r : {1, 23, 24, 25})
    for (int c = 1; c <= kColumns; ++c) EXPECT_EQ(screen.at(r, c), kUntouched) << r << "," << c;
  EXPECT_EQ(screen.current(), 0x7F);  // white on light grey, the last logo zone
}

TEST_F(IntroScreenTest, MessageReadsInRingsAndTouchesNothingElse) {
  draw_intro_art(console);
  // A copy and not a reference: it has to keep the art as it was while the message is drawn on the
  // live screen.
  const TextScreen art = screen;
  draw_intro_message(console);

  for (const Piece& m : kMessage) {
    // The size of text would be too large, since a "·" takes two bytes in UTF-8. The first piece
    // starts at 51 with 22 colour letters, so it ends at column 72.
    const int last = m.first + static_cast<int>(m.colours.size()) - 1;
    EXPECT_EQ(row_text(screen, m.row, m.first, last), m.text) << "row " << m.row;
    EXPECT_EQ(colour_letters(screen, m.row, m.first, last), m.colours) << "row " << m.row;
  }
  // True for the cells that the message may change. The comparison with the art passes over these,
  // so a difference anywhere else is reported.
  const auto in_message = [](int r, int c) {
    for (const Piece& m : kMessage)
      if (r == m.row && c >= m.first && c < m.first + static_cast<int>(m.colours.size()))
        return true;
    return false;
  };
  // The logo and the frame stay as they were and nothing else is written; the message
  // lies inside the Panel, on cells the art left blank.
  EXPECT_EQ(differences(screen, art, in_message), "");
  // Collects the faulty places as "row,column" pairs, so that a single failure names them together
  // and not one by one.
  std::string misplaced;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c)
      if (in_message(r, c) && (!testing::in_panel(r, c) || !(art.at(r, c) == kUntouched)))
        misplaced += std::to_string(r) + "," + std::to_string(c) + " ";
  EXPECT_EQ(misplaced, "");
  // White on black, the colour of the eye centres, so white must be the last colour that the
  // message sets.
  EXPECT_EQ(screen.current(), 0x0F);
}

// The cells with one attribute: how many there are in the logo, and the rectangles they may lie
// in. Rectangles of different zones may overlap, as those of 0x19 and 0x18 do on rows 11 to 16,
// because a cell's zone is found by its attribute and not by its place.
struct Zone {
  Attribute attr;
  int cells;
  std::vector<std::array<int, 4>> regions;  // first row, last row, first column, last column
};

// Light blue at the upper left through blue, dark grey and light grey to white.
const std::vector<Zone> kZones = {
    {0x09, 5, {{2, 3, 2, 4}}},
    {0x19, 66, {{2, 16, 3, 16}}},
    {0x18, 85, {{11, 22, 1, 16}, {2, 5, 15, 20}}},
    {0x08, 5, {{11, 13, 20, 21}}},
    {0x78, 105, {{14, 22, 15, 21}, {2, 12, 23, 37}, {14, 18, 25, 27}}},
    {0x7F, 59, {{13, 22, 25, 39}}},
};

TEST_F(IntroScreenTest, LogoCellsLieInTheirColourZones) {
  draw_intro_art(console);

  std::map<Attribute, int> counted;
  int blanks = 0;
  for (int r = 1; r <= kRows; ++r) {
    // The logo's part of the screen; the picture of the frame takes over at column 40.
    for (int c = 1; c <= 39; ++c) {
      const Cell& cell = screen.at(r, c);
      if (cell == kUntouched) continue;
      const std::string where = std::to_string(r) + "," + std::to_string(c);
      const Zone* zone = nullptr;
      for (const Zone& z : kZones)
        if (z.attr == cell.attr) zone = &z;
      // Fatal, because zone is dereferenced below. It also catches a cell in a colour that no zone
      // has.
      ASSERT_NE(zone, nullptr) << "attribute " << int{cell.attr} << " at " << where;
      // One matching rectangle is enough. A 0x78 cell at row 14, column 26 lies in the third
      // rectangle of its zone and passes; the same cell at row 19 lies in none and fails.
      bool inside = false;
      for (const auto& [r0, r1, c0, c1] : zone->regions)
        inside |= r >= r0 && r <= r1 && c >= c0 && c <= c1;
      EXPECT_TRUE(inside) << "zone " << int{cell.attr} << " outside its regions at " << where;

      const std::string g = glyph(cell.code);
      EXPECT_TRUE(g == "█" || g == "▓" || g == "▒" || g == "░" || g == " ") << where;
      // On black the shaded characters and blanks are not allowed: a logo cell there must be a
      // full block.
      if (background_of(cell.attr) == 0) {
        EXPECT_EQ(g, "█") << "on black at " << where;
      }
      // Adds 1 for a blank. Untouched cells were skipped above, so these are blanks that show as
      // solid cells of their background colour.
      blanks += g == " ";
      ++counted[cell.attr];
    }
  }
  // The regions catch cells that are in the wrong place; the counts catch cells that are missing
  // or added within them. A zone with no cells at all reads as 0 here, since the map creates the
  // entry.
  for (const Zone& z : kZones) EXPECT_EQ(counted[z.attr], z.cells) << "zone " << int{z.attr};
  EXPECT_EQ(blanks, 24);
}

// The logo as a person sees it, rows 2-22, columns 1-39: each cell's character, and
// its colour (l light blue on blue, B dark grey on blue, G dark grey on light grey,
// w white on light grey, L light blue and d dark grey on black; g is a cell left as
// clear_screen left it). A blank in a coloured background shows as a solid cell.
TEST_F(IntroScreenTest, LogoReadsAsItsPicture) {
  struct LogoRow {
    std::string text;
    std::string colours;
  };
  // clang-format off
  const LogoRow picture[] = {
      {" ███████▓▓▓▒     ░▒   ▒▓▓██       ▓██  ", "gLLLllllllllggggBBBgggGGGGGgggggggGGGgg"},  // 2
      {" ████████▓▓▒  ▓▒ ░▒▓    ▓██      ▓██   ", "gLLlllllllllggllBBBBggggGGGggggggGGGggg"},  // 3
      {"  ▒▒▒▒▒▓█▓▓▒  ░ ░▒▓█    ▓██     ▓██    ", "ggllllllllllggBBBBBBggggGGGgggggGGGgggg"},  // 4
      {"        ▓██▒   ░▒▓█     ▓██    ▒▓█     ", "ggggggggllllgggBBBBgggggGGGggggGGGggggg"},  // 5
      {"       ▓█▓▒             ▒▓█    ▒▓█     ", "gggggggllllgggggggggggggGGGggggGGGggggg"},  // 6
      {"       ▓▓▓░             ▒▓█   ▒▓█      ", "gggggggllllgggggggggggggGGGgggGGGgggggg"},  // 7
      {"      ▓▓▒░              ▒▓█  ░▒▓       ", "ggggggllllggggggggggggggGGGggGGGggggggg"},  // 8
      {"      ▒▒░               ░▒▓ ░▒▓        ", "ggggggllllggggggggggggggGGGgGGGgggggggg"},  // 9
      {"     ▒░░                ░▒▓▒           ", "gggggllllgggggggggggggggGGGGggggggggggg"},  // 10
      {"     ▒░░            █    ░▒            ", "ggggglllBgggggggggggdgggGGGgggggggggggg"},  // 11
      {"    ▒░             ██    ░░            ", "gggglllBgggggggggggddgggGGGgggggggggggg"},  // 12
      {"    ░  ░           ██    ░ ░▒▒░        ", "ggggllBBgggggggggggddgggwwwwwwwgggggggg"},  // 13
      {"   ░ ░▒           ▓█     ░▒ ▒▓▓░       ", "gggllBBgggggggggggGGggggGGGgwwwwggggggg"},  // 14
      {"   ░ ░▒        ▓██▓      ░▒  ▓█▓▒      ", "gggllBBggggggggBGGGgggggGGGggwwwwgggggg"},  // 15
      {"   ░▒▒        ▒▓██▓      ░░   ▓██▒     ", "gglBBBggggggggBBGGGgggggGGGgggwwwwggggg"},  // 16
      {" ▒▓▒░         ▒▓█▓▒     ░░▒    ███▒    ", "gBBBBgggggggggBBGGGgggggGGGggggwwwwgggg"},  // 17
      {" ▓▓▒░         ░▓█▓▒     ░▒▒     ███▓   ", "gBBBBgggggggggBBGGGgggggGGGgggggwwwwggg"},  // 18
      {"▓█▓▒          ░▒▓▒░     ▒░░     ████▓  ", "BBBBggggggggggBBGGGgggggwwwgggggwwwwwgg"},  // 19
      {"▓█████████▒   ░▒▓▒░     ▓▒░      ████▓ ", "BBBBBBBBBBBgggBBGGGgggggwwwggggggwwwwwg"},  // 20
      {"█████████▓░    ▒▒░      █▓▒       ████▓", "BBBBBBBBBBBgggBBGGGgggggwwwgggggggwwwww"},  // 21
      {"▓▒▒▒▒▒▒░░░    ▒░░  ░▒   █▓░       ▓▓▓▓▒", "BBBBBBBBBBggggGGGGGGGgggwwwgggggggwwwww"},  // 22
  };
  // clang-format on
  draw_intro_art(console);
  // The picture starts at screen row 2, so row r is entry r - 2, and the 21 entries end with row
  // 22. The loop bounds must change together with the table.
  for (int r = 2; r <= 22; ++r) {
    EXPECT_EQ(row_text(screen, r, 1, 39), picture[r - 2].text) << "row " << r;
    EXPECT_EQ(colour_letters(screen, r, 1, 39), picture[r - 2].colours) << "row " << r;
  }
}

TEST_F(IntroScreenTest, PromptAtThePanelFootLeavesTheFrameFeetIntact) {
  draw_intro_art(console);
  draw_intro_message(console);
  // Copied after the message is drawn, so that what follows shows the effect of the prompt alone.
  const TextScreen before = screen;
  // The key is put into the script beforehand because click_prompt waits for one.
  platform.type("x");
  click_prompt(console, PromptPlacement::PanelFoot);
  // The feet of the frame on row 22 stand at columns 51 to 52 and 69 to 70. That leaves 16 columns
  // between them, 53 to 68, so a prompt that is one cell wider or shifted by one would overwrite a
  // foot.
  for (const int c : {51, 52, 69, 70}) EXPECT_EQ(screen.at(22, c), before.at(22, c)) << c;
}

}  // namespace
}  // namespace zik
