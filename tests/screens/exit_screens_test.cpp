// Tests of the closing screens: the logo, the roster, the credits, the sequence.
#include "screens/exit_screens.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/driver.h"
#include "console/run/operations.h"
#include "console/run/program_end.h"
#include "console/screen/cp437.h"
#include "screens/intro_screen.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_end.h"
#include "tests/support/screen_text.h"

namespace zik {
namespace {

using namespace zik::literals;
using testing::FakePlatform;
using testing::glyph;
using testing::row_text;

// On black and without blinking, an attribute byte equals its foreground number, which is why
// these are compared both with foreground_of and with whole attributes.
constexpr int kBlue = 1, kCyan = 3, kLightGrey = 7, kDarkGrey = 8, kLightBlue = 9, kLightCyan = 11,
              kWhite = 15;

// A fixed text at a place, in a foreground colour on black.
struct Segment {
  int row;
  int col;
  int fg;
  // One byte is one cell, so byte i belongs at col + i and size() is the width on screen.
  std::string text;  // CP437
};

std::string repeat(char c, int count) {
  return std::string(static_cast<std::size_t>(count), c);
}
// The CP437 literals are string_views, and std::string takes those only through an explicit
// conversion; this makes the tables below readable.
std::string cp(std::string_view text) {
  return std::string(text);
}

// Where a value of our own choosing stands: from `first` (Anchor::first) or ending at
// `last` (Anchor::last), never outside the two.
enum class Anchor { first, last };
// Columns count from 1 and both ends belong to the slot: {1, 66, 71} covers six cells.
struct Slot {
  int row;
  int first;
  int last;
  Anchor anchor = Anchor::first;
};

// Looks at the character alone. A blank on a coloured background still counts, so callers that
// care test the background themselves.
bool is_blank(const Cell& cell) {
  return cell.code == ' ';
}

// The braces turn the attribute into an int; streamed as a byte it would come out as a character
// instead of a hex number.
std::string describe(const Cell& cell) {
  std::ostringstream out;
  out << '"' << glyph(cell.code) << "\" attr 0x" << std::hex << int{cell.attr};
  return out.str();
}

// Every cell of the screen: a segment's cells show its text in its colour on black (where
// two segments share a cell the later one wins), the cells of `slots` are left to the
// value checks, and every other cell is a blank on black.
void expect_cells(const TextScreen& screen, const std::vector<Segment>& segments,
                  const std::vector<Slot>& slots) {
  // Both arrays run row by row from 0: with 80 columns, row 2 column 3 is entry 82. An entry
  // without a value means that no segment covers the cell.
  std::array<std::optional<Cell>, kRows * kColumns> expected{};
  std::array<bool, kRows * kColumns> in_slot{};
  const auto index = [](int row, int col) {
    return static_cast<std::size_t>((row - 1) * kColumns + col - 1);
  };
  // Blanks inside a segment's text are expected too, and in the segment's colour: the one in
  // "World Hea" must be light grey although it shows nothing.
  for (const Segment& s : segments)
    for (std::size_t i = 0; i < s.text.size(); ++i)
      expected[index(s.row, s.col + static_cast<int>(i))] =
          Cell{static_cast<std::uint8_t>(s.text[i]), static_cast<Attribute>(s.fg)};
  for (const Slot& slot : slots)
    for (int col = slot.first; col <= slot.last; ++col) in_slot[index(slot.row, col)] = true;

  // Stops after ten reports, so that a screen shifted by one column does not bury the log under
  // hundreds of lines.
  int failures = 0;
  for (int row = 1; row <= kRows && failures < 10; ++row) {
    for (int col = 1; col <= kColumns && failures < 10; ++col) {
      const Cell& cell = screen.at(row, col);
      const std::size_t i = index(row, col);
      // A segment is asked first, so where one overlaps a slot the fixed text is still enforced.
      if (expected[i]) {
        if (cell == *expected[i]) continue;
        ADD_FAILURE() << "row " << row << " col " << col << ": " << describe(cell) << ", expected "
                      << describe(*expected[i]);
      } else if (in_slot[i]) {
        continue;
      } else {
        // The foreground is left out of this test because a blank does not show it; a blank left
        // in another colour passes if its background is black and it does not blink.
        if (is_blank(cell) && background_of(cell.attr) == 0 && !blinks(cell.attr)) continue;
        ADD_FAILURE() << "row " << row << " col " << col << ": " << describe(cell)
                      << ", expected a blank on black";
      }
      ++failures;
    }
  }
}

// A value in its slot: the text it shows, and how many of its last cells are dark grey
// after light grey ones. Cells of the slot outside the value must be blank on black.
struct Value {
  std::string text;  // CP437
  int first = 0;
  int last = 0;
  // Counting stops at the first dark cell; a light one after that sets other_colour instead.
  int light = 0;  // leading light-grey cells
  int dark = 0;   // trailing dark-grey cells
  // Also set by a coloured background, by blinking, and by light grey that returns after dark
  // grey.
  bool other_colour = false;
};

// Finds where a value ends by its blanks. A value anchored at its first column is trimmed from the
// right, so blanks inside it survive. At least one cell is always read: an empty slot gives the
// text " ", not an empty string.
Value read_value(const TextScreen& screen, const Slot& slot) {
  int first = slot.first, last = slot.last;
  if (slot.anchor == Anchor::first) {
    while (last > first && is_blank(screen.at(slot.row, last))) --last;
  } else {
    // Walks left from the slot's end to the nearest blank, so a value anchored at its last column
    // must not contain one; anything further left is reported by the check of the outside cells.
    first = last;
    while (first > slot.first && !is_blank(screen.at(slot.row, first - 1))) --first;
  }
  Value v;
  v.first = first;
  v.last = last;
  for (int col = first; col <= last; ++col) {
    const Cell& cell = screen.at(slot.row, col);
    v.text += static_cast<char>(cell.code);
    const int fg = foreground_of(cell.attr);
    if (background_of(cell.attr) != 0 || blinks(cell.attr)) v.other_colour = true;
    // Four light cells and two dark ones give light 4 and dark 2. Light, dark, light gives light
    // 1, dark 1 and other_colour, because the third cell fits neither branch.
    if (fg == kLightGrey && v.dark == 0) {
      ++v.light;
    } else if (fg == kDarkGrey) {
      ++v.dark;
    } else {
      v.other_colour = true;
    }
  }
  // Runs after the ends are known, so stray text beside the value fails here even when the value
  // itself is right.
  for (int col = slot.first; col <= slot.last; ++col) {
    if (col >= first && col <= last) continue;
    const Cell& cell = screen.at(slot.row, col);
    EXPECT_TRUE(is_blank(cell) && background_of(cell.attr) == 0)
        << "row " << slot.row << " col " << col << " outside the value: " << describe(cell);
  }
  return v;
}

std::string show(const Value& v) {
  std::string out;
  for (char c : v.text) out += glyph(static_cast<std::uint8_t>(c));
  return '"' + out + "\" at " + std::to_string(v.first) + "-" + std::to_string(v.last);
}

// Gives each test a console on the in-memory platform whose screen is full of leftovers, so that a
// draw function has to clear or overwrite all it does not want. The tests draw straight to the
// console and then inspect the cells.
class ExitScreensTest : public ::testing::Test {
 protected:
  // '#' in 0x4E has background 4, so a cell that a draw leaves untouched fails both halves of the
  // blank-on-black check.
  void SetUp() override {
    start_console(console);
    // Whatever an earlier screen left, and the colour a prompt leaves behind.
    for (int row = 1; row <= kRows; ++row)
      for (int col = 1; col <= kColumns; ++col) screen.at(row, col) = Cell{'#', 0x4E};
    set_color(console, 8, 0);
  }

  // The order of these members matters: the console is built on the platform and the reference is
  // bound into the console, and members are initialised in the order they are declared.
  FakePlatform platform;
  Console console{platform};
  TextScreen& screen = console.screen;
};

// ---- Logo screen --------------------------------------------------------------------

struct LetterBounds {
  const char* letter;
  // Rows and columns count from 1, and the four bounds belong to the letter.
  int top, bottom, left, right;
};
constexpr LetterBounds kZ{"Z", 1, 19, 10, 32};
constexpr LetterBounds kI{"i", 9, 17, 33, 48};
constexpr LetterBounds kK{"K", 9, 17, 53, 66};

// The handle ends at column 71, so dot, "Zi" and "K" follow it without a gap at columns 72 to 75.
const std::vector<Segment> kLogoSignature = {
    {1, 72, kLightBlue, "."}, {1, 73, kBlue, "Zi"}, {1, 75, kDarkGrey, "K"}};
const Slot kLogoHandle{1, 66, 71};

// The rightmost drawn cell of a row within a letter, or 0.
int rightmost(const TextScreen& screen, int row, const LetterBounds& b) {
  // Columns start at 1, so 0 can stand for an empty row without clashing with a real column.
  for (int col = b.right; col >= b.left; --col)
    if (!is_blank(screen.at(row, col))) return col;
  return 0;
}

// The cells of `colour` on a row of a letter must form one run of one to three cells
// that ends at `edge`, the letter's last cell on that row.
void expect_band(const TextScreen& screen, int row, const LetterBounds& b, int edge, int colour) {
  // ASSERT leaves this helper only; the calling test goes on with its next row.
  ASSERT_FALSE(is_blank(screen.at(row, edge))) << b.letter << " row " << row;
  int first = 0, count = 0;
  for (int col = b.left; col <= b.right; ++col) {
    if (is_blank(screen.at(row, col)) || foreground_of(screen.at(row, col).attr) != colour)
      continue;
    if (count == 0) first = col;
    ++count;
  }
  EXPECT_GE(count, 1) << b.letter << " row " << row;
  EXPECT_LE(count, 3) << b.letter << " row " << row;
  // Compares the count with the distance, which exposes holes: cells 20, 21 and 22 give 20 + 3 - 1
  // = 22, but 20 and 22 alone give 21 and miss the edge.
  EXPECT_EQ(first + count - 1, edge) << b.letter << " row " << row << ": band not at the edge";
}

TEST_F(ExitScreensTest, LogoScreenHoldsOnlyTheLettersAndTheSignature) {
  draw_logo_screen(console);
  // The slots are as wide as the Z on rows 1 to 8 and 18 to 19, and reach to the end of the K on
  // rows 9 to 17. This proves that nothing lies outside them; the letters and the gap between them
  // are checked below.
  expect_cells(screen, kLogoSignature,
               {kLogoHandle,  {1, 10, 32},  {2, 10, 32},  {3, 10, 32},  {4, 10, 32},
                {5, 10, 32},  {6, 10, 32},  {7, 10, 32},  {8, 10, 32},  {9, 10, 66},
                {10, 10, 66}, {11, 10, 66}, {12, 10, 66}, {13, 10, 66}, {14, 10, 66},
                {15, 10, 66}, {16, 10, 66}, {17, 10, 66}, {18, 10, 32}, {19, 10, 32}});

  // The handle must fill its slot, all six cells. It is blue, which read_value reports as another
  // colour, so its attributes are compared directly.
  const Value handle = read_value(screen, kLogoHandle);
  EXPECT_EQ(handle.first, 66) << show(handle);
  EXPECT_EQ(handle.last, 71) << show(handle);
  for (int col = 66; col <= 71; ++col)
    EXPECT_EQ(screen.at(1, col).attr, kBlue) << "signature handle, col " << col;

  // Each letter fills its bounds; the columns between the i and the K stay open.
  const auto drawn = [&](int row, int col) { return !is_blank(screen.at(row, col)); };
  // The two scans ask for one drawn cell along an edge. A letter that touches its bounds passes,
  // however ragged its outline is.
  const auto any_in_row = [&](int row, int left, int right) {
    for (int col = left; col <= right; ++col)
      if (drawn(row, col)) return true;
    return false;
  };
  const auto any_in_col = [&](int col, int top, int bottom) {
    for (int row = top; row <= bottom; ++row)
      if (drawn(row, col)) return true;
    return false;
  };
  for (const LetterBounds& b : {kZ, kI, kK}) {
    EXPECT_TRUE(any_in_row(b.top, b.left, b.right)) << b.letter << " top row";
    EXPECT_TRUE(any_in_row(b.bottom, b.left, b.right)) << b.letter << " bottom row";
    EXPECT_TRUE(any_in_col(b.right, b.top, b.bottom)) << b.letter << " right column";
  }
  EXPECT_TRUE(any_in_col(kZ.left, kZ.top, kZ.bottom));
  EXPECT_TRUE(any_in_col(kK.left, kK.top, kK.bottom));
  for (int row = 9; row <= 17; ++row) EXPECT_FALSE(any_in_row(row, 49, 52)) << "row " << row;
  // Column 66 belongs to the K only below the signature.
  EXPECT_FALSE(any_in_col(66, 2, 8));
}

TEST_F(ExitScreensTest, LogoUsesTheStrokeCharactersMostlyDollars) {
  draw_logo_screen(console);
  const std::string_view allowed = "$.,'`=+%adehiouJOY6";
  int cells = 0, dollars = 0;
  for (int row = 1; row <= 19; ++row) {
    for (int col = 10; col <= 66; ++col) {
      const Cell& cell = screen.at(row, col);
      // Column 66 of row 1 is the one signature cell within the scanned columns; counted, it would
      // bring a letter of the handle into the logo's character set and share.
      if (is_blank(cell) || (row == 1 && col >= 66)) continue;
      ++cells;
      if (cell.code == '$') ++dollars;
      EXPECT_NE(allowed.find(static_cast<char>(cell.code)), std::string_view::npos)
          << "row " << row << " col " << col << ": " << describe(cell);
    }
  }
  // With nothing drawn this is 0.0 / 0, a NaN, and both comparisons below fail, so an empty logo
  // cannot pass.
  const double share = static_cast<double>(dollars) / cells;
  RecordProperty("dollar_share", std::to_string(share));
  // Both limits are exclusive: 70 dollars in 100 cells pass, 65 or 75 do not.
  EXPECT_GT(share, 0.65) << dollars << " of " << cells;
  EXPECT_LT(share, 0.75) << dollars << " of " << cells;
}

// For each letter, fixed places are checked first and then a sweep over its bounds, so that the
// shading is both present where it belongs and absent elsewhere.
TEST_F(ExitScreensTest, LogoLettersDarkenToTheRightInTheirZones) {
  draw_logo_screen(console);
  const auto colour = [&](int row, int col) { return foreground_of(screen.at(row, col).attr); };

  // The Z: light blue, with blue stroke ends that are drawn in full.
  for (int row = 5; row <= 6; ++row)
    for (int col = 31; col <= 32; ++col) {
      EXPECT_FALSE(is_blank(screen.at(row, col))) << "upper stroke end " << row << "," << col;
      EXPECT_EQ(colour(row, col), kBlue) << row << "," << col;
    }
  for (int row = 9; row <= 10; ++row)
    for (int col = 26; col <= 29; ++col) {
      EXPECT_FALSE(is_blank(screen.at(row, col))) << "middle stroke end " << row << "," << col;
      EXPECT_EQ(colour(row, col), kBlue) << row << "," << col;
    }
  // The stem's lower right runs from row 14, column 22 to row 19, column 17.
  for (int row = 14; row <= 19; ++row) {
    // The edge moves left one column a row: 22 on row 14, 20 on row 16, 17 on row 19.
    const int edge = 22 - (row - 14);
    // Makes sure that the computed edge is really the last cell of the stem; expect_band then
    // looks for blue over the whole width of the Z, so blue further right fails as well.
    EXPECT_TRUE(is_blank(screen.at(row, edge + 1))) << "the stem ends at " << row << "," << edge;
    expect_band(screen, row, kZ, edge, kBlue);
  }
  for (int row = kZ.top; row <= kZ.bottom; ++row)
    for (int col = kZ.left; col <= kZ.right; ++col) {
      if (is_blank(screen.at(row, col))) continue;
      const bool stroke_end =
          (row >= 5 && row <= 6 && col >= 31) || (row >= 9 && row <= 10 && col >= 26 && col <= 29);
      // Three columns ending at the edge, 18 to 20 on row 16. The band may be narrower than that,
      // so light blue is accepted here too.
      const bool band = row >= 14 && col <= 22 - (row - 14) && col >= 20 - (row - 14);
      // The stroke ends were already required to be blue above; without this skip they would fail
      // the light-blue check.
      if (stroke_end || (band && colour(row, col) == kBlue)) continue;
      EXPECT_EQ(colour(row, col), kLightBlue) << "Z at " << row << "," << col;
    }

  // The i: blue, fading into dark grey along the lower right of its stem, from row 11,
  // column 48 to row 17, columns 42-44.
  int previous_edge = 48;
  for (int row = 11; row <= 17; ++row) {
    const int edge = rightmost(screen, row, kI);
    // With the next check this lets the edge stay or step left by one from row to row. From 48 to
    // 44 takes four steps over six row changes, so some rows keep their edge.
    EXPECT_LE(edge, previous_edge) << "i row " << row;
    EXPECT_GE(edge, previous_edge - 1) << "i row " << row;
    expect_band(screen, row, kI, edge, kDarkGrey);
    previous_edge = edge;
  }
  EXPECT_EQ(rightmost(screen, 11, kI), 48);
  for (int col = 42; col <= 44; ++col) {
    EXPECT_FALSE(is_blank(screen.at(17, col))) << "i row 17 col " << col;
    EXPECT_EQ(colour(17, col), kDarkGrey) << "i row 17 col " << col;
  }
  EXPECT_EQ(rightmost(screen, 17, kI), 44);
  for (int row = kI.top; row <= kI.bottom; ++row)
    for (int col = kI.left; col <= kI.right; ++col) {
      // Dark grey can be skipped here because expect_band has tied it to the edge on rows 11 to
      // 17, and the loop over rows 9 and 10 below allows blue alone.
      if (is_blank(screen.at(row, col)) || colour(row, col) == kDarkGrey) continue;
      EXPECT_EQ(colour(row, col), kBlue) << "i at " << row << "," << col;
    }
  for (int col = kI.left; col <= kI.right; ++col)
    for (int row = 9; row <= 10; ++row)
      if (!is_blank(screen.at(row, col))) {
        EXPECT_EQ(colour(row, col), kBlue) << "i dot at " << row << "," << col;
      }

  // The K: dark grey throughout.
  for (int row = kK.top; row <= kK.bottom; ++row)
    for (int col = kK.left; col <= kK.right; ++col)
      if (!is_blank(screen.at(row, col))) {
        EXPECT_EQ(colour(row, col), kDarkGrey) << "K at " << row << "," << col;
      }
}

// ---- Roster screen ------------------------------------------------------------------

// The roster as tabled, row by row.
std::vector<Segment> roster_segments() {
  // A segment has one colour, so a word that fades is cut in two: "World Hea" fills columns 57 to
  // 65 and "dquarters" goes on at 66. When a text is changed, the column of the part after it
  // moves too.
  return {
      {2, 73, kLightGrey, "Zi"},
      {2, 75, kDarkGrey, "K"},
      {3, 3, kWhite, repeat('%', 15)},
      {3, 18, kLightGrey, repeat('%', 3)},
      {3, 21, kWhite, repeat('%', 3)},
      {3, 24, kLightGrey, repeat('%', 37)},
      {3, 61, kDarkGrey, repeat('%', 2)},
      {3, 63, kLightGrey, repeat('%', 2)},
      {3, 65, kDarkGrey, repeat('%', 14)},
      {4, 1, kWhite, "%"},
      {4, 34, kWhite, "Q"},
      {4, 35, kLightGrey, "uillmoor"},
      {4, 44, kWhite, cp("· D"_cp)},
      {4, 47, kLightGrey, "istro"},
      {4, 53, kWhite, "L"},
      {4, 54, kLightGrey, "ist"},
      {4, 78, kDarkGrey, "%"},
      {5, 1, kWhite, repeat('%', 12)},
      {5, 13, kLightGrey, "%"},
      {5, 14, kWhite, "%"},
      {5, 15, kLightGrey, repeat('%', 40)},
      {5, 55, kDarkGrey, repeat('%', 4)},
      {5, 59, kLightGrey, repeat('%', 2)},
      {5, 61, kDarkGrey, repeat('%', 16)},
      {7, 30, kDarkGrey, cp("──"_cp)},
      {7, 32, kLightGrey, cp("─"_cp)},
      {7, 33, kDarkGrey, cp("─"_cp)},
      {7, 34, kLightGrey, cp("─══"_cp)},
      {7, 37, kLightBlue, "Prezident"},
      {7, 46, kLightGrey, cp("══─"_cp)},
      {7, 49, kDarkGrey, cp("─"_cp)},
      {7, 50, kLightGrey, cp("─"_cp)},
      {7, 51, kDarkGrey, cp("──"_cp)},
      {8, 36, kLightGrey, cp("·"_cp)},
      {8, 45, kLightGrey, cp("·"_cp)},
      {10, 31, kDarkGrey, cp("──"_cp)},
      {10, 33, kLightGrey, cp("─"_cp)},
      {10, 34, kDarkGrey, cp("─"_cp)},
      {10, 35, kLightGrey, cp("─══"_cp)},
      {10, 38, kLightBlue, "Seniors"},
      {10, 45, kLightGrey, cp("══─"_cp)},
      {10, 48, kDarkGrey, cp("─"_cp)},
      {10, 49, kLightGrey, cp("─"_cp)},
      {10, 50, kDarkGrey, cp("──"_cp)},
      {11, 26, kLightGrey, cp("·"_cp)},
      {11, 40, kLightGrey, cp("·"_cp)},
      {11, 56, kLightGrey, cp("·"_cp)},
      {13, 3, kDarkGrey, repeat('.', 33)},
      {13, 36, kLightGrey, "e$"},
      {13, 38, kLightBlue, "Distros"},
      {13, 45, kLightGrey, "$a"},
      {13, 47, kDarkGrey, repeat('.', 32)},
      {14, 3, kWhite, "N"},
      {14, 4, kLightGrey, "am"},
      {14, 6, kDarkGrey, "e"},
      {14, 25, kWhite, "N"},
      {14, 26, kLightGrey, "umbe"},
      {14, 30, kDarkGrey, "r"},
      {14, 41, kWhite, "S"},
      {14, 42, kLightGrey, "yso"},
      {14, 45, kDarkGrey, "p"},
      {14, 57, kWhite, "T"},
      {14, 58, kLightGrey, "yp"},
      {14, 60, kDarkGrey, "e"},
      {16, 57, kLightGrey, "World Hea"},
      {16, 66, kDarkGrey, "dquarters"},
      {17, 57, kLightGrey, "US He"},
      {17, 62, kDarkGrey, "adquarters"},
      {18, 57, kLightGrey, "Member Bo"},
      {18, 66, kDarkGrey, "ard"},
      {20, 3, kDarkGrey, repeat('.', 35)},
      {20, 38, kLightGrey, "e$"},
      {20, 40, kLightBlue, "ZiK"},
      {20, 43, kLightGrey, "$a"},
      {20, 45, kDarkGrey, repeat('.', 34)},
  };
}

// Read from the right because the handle is pinned at column 71, before "Zi" at 73; column 72 is
// in neither and so must be blank.
const Slot kRosterSignature{2, 1, 71, Anchor::last};
const Slot kPresident{8, 38, 43};
// The slots lie between the dots at columns 26, 40 and 56 and leave a blank column beside each
// dot, so a name that is too long fails in expect_cells.
const Slot kSeniors[] = {{11, 28, 38}, {11, 42, 54}};
const Slot kBoardNames[] = {{16, 3, 23}, {17, 3, 23}, {18, 3, 23}};
// Fourteen columns, exactly the width of a number such as "(ddd) 555 dddd".
const Slot kBoardNumbers[] = {{16, 25, 38}, {17, 25, 38}, {18, 25, 38}};
const Slot kSysops[] = {{16, 41, 55}, {17, 41, 55}, {18, 41, 55}};

std::vector<Slot> roster_slots() {
  std::vector<Slot> slots = {kRosterSignature, kPresident, kSeniors[0], kSeniors[1]};
  for (int i = 0; i < 3; ++i) {
    slots.push_back(kBoardNames[i]);
    slots.push_back(kBoardNumbers[i]);
    slots.push_back(kSysops[i]);
  }
  return slots;
}

TEST_F(ExitScreensTest, RosterShowsEverySegmentAndNothingElse) {
  draw_roster_screen(console);
  expect_cells(screen, roster_segments(), roster_slots());
  // The rows the finished screen is read by.
  EXPECT_EQ(row_text(screen, 3, 3, 78), std::string(76, '%'));
  // Reads the row back as plain text, independent of the colour table, so a gap between two
  // neighbouring segments of the table would show here.
  EXPECT_EQ(row_text(screen, 5, 1, 76), std::string(76, '%'));
  EXPECT_EQ(row_text(screen, 4, 44, 56), "· Distro List");
  EXPECT_EQ(row_text(screen, 7, 30, 52), "─────══Prezident══─────");
  EXPECT_EQ(row_text(screen, 10, 31, 51), "─────══Seniors══─────");
}

TEST_F(ExitScreensTest, RosterValuesFitTheirPlacesAndFadeIntoDarkGrey) {
  draw_roster_screen(console);
  // The signature is left out: it has no dark tail, and the next test requires that.
  std::vector<Slot> faded = {kPresident, kSeniors[0], kSeniors[1]};
  for (int i = 0; i < 3; ++i) {
    faded.push_back(kBoardNames[i]);
    faded.push_back(kBoardNumbers[i]);
    faded.push_back(kSysops[i]);
  }
  for (const Slot& slot : faded) {
    const Value v = read_value(screen, slot);
    SCOPED_TRACE("row " + std::to_string(slot.row) + " from " + std::to_string(slot.first) + ": " +
                 show(v));
    EXPECT_EQ(v.first, slot.first);
    EXPECT_LE(v.last, slot.last);
    // read_value gives the slot's first column as the start even if that cell is blank, so this is
    // the check that catches a missing value or one that begins late.
    EXPECT_FALSE(is_blank(screen.at(slot.row, v.first)));
    EXPECT_FALSE(v.other_colour);
    EXPECT_GE(v.dark, 1) << "no dark-grey tail";
    // Equal parts fail as well: a value of six cells may have at most two dark ones.
    EXPECT_LT(v.dark, v.light) << "the tail is longer than the light part";
  }
  for (const Slot& slot : kBoardNumbers) {
    const Value v = read_value(screen, slot);
    // Must stop the test on a mismatch, since the loop uses the value's length to index the shape.
    ASSERT_EQ(v.text.size(), 14u) << show(v);
    for (std::size_t i = 0; i < v.text.size(); ++i) {
      const char c = v.text[i];
      // 'd' stands for a digit and other characters for themselves: position 1 takes any digit,
      // position 6 must be '5', and position 5 must be a blank.
      const char shape = "(ddd) 555 dddd"[i];
      if (shape == 'd') {
        EXPECT_TRUE(c >= '0' && c <= '9') << show(v);
      } else {
        EXPECT_EQ(c, shape) << show(v);
      }
    }
  }
}

TEST_F(ExitScreensTest, RosterIsSignedAsTheLogoIs) {
  draw_logo_screen(console);
  // Has to be read before the roster is drawn, because both use the same screen.
  const Value on_logo = read_value(screen, kLogoHandle);
  draw_roster_screen(console);
  const Value on_roster = read_value(screen, kRosterSignature);
  // Only the text is compared between the two: the logo's handle is blue, while the roster's must
  // be light grey throughout.
  EXPECT_EQ(on_roster.text, on_logo.text);
  EXPECT_EQ(on_roster.last, 71);
  EXPECT_EQ(on_roster.dark, 0) << show(on_roster);
  EXPECT_FALSE(on_roster.other_colour) << show(on_roster);
}

// ---- Credits screen -----------------------------------------------------------------

std::vector<Segment> credits_segments() {
  std::vector<Segment> s;
  // The long name spelled out, one capital every three columns between two "φ".
  const std::string_view capitals = "QUILLMOOR";
  // The letters stand at columns 19, 22 and so on to 43. The two columns between neighbours belong
  // to no segment and must be blank on black.
  for (std::size_t i = 0; i < capitals.size(); ++i)
    s.push_back({2, 19 + 3 * static_cast<int>(i), kLightGrey, std::string(1, capitals[i])});
  s.push_back({2, 16, kDarkGrey, cp("φ"_cp)});
  s.push_back({2, 46, kDarkGrey, cp("φ"_cp)});
  const std::vector<Segment> rest = {
      {4, 26, kWhite, "ap"},
      {4, 28, kLightCyan, "p g"},
      {4, 31, kCyan, "ener"},
      {4, 35, kLightBlue, "ator cod"},
      {4, 43, kBlue, "ed by"},
      {7, 26, kWhite, "th"},
      {7, 28, kLightCyan, "ese"},
      {7, 32, kCyan, "shi"},
      {7, 35, kLightBlue, "tty ansi"},
      {7, 43, kBlue, "'s by"},
      {11, 14, kLightGrey, "o anyone that we know that knows we dont wann"},
  };
  s.insert(s.end(), rest.begin(), rest.end());
  // These must come after the light-grey sentence, whose blanks at columns 15 to 54 they replace,
  // since the later segment wins. The dots at 12, 60 and 65 lie outside it, between the white
  // words.
  for (int col : {12, 15, 22, 27, 30, 35, 40, 46, 49, 54, 60, 65})
    s.push_back({11, col, kDarkGrey, cp("·"_cp)});
  const std::vector<Segment> white = {
      {11, 6, kWhite, "greets"}, {11, 13, kWhite, "t"},    {11, 59, kWhite, "a"},
      {11, 61, kWhite, "kill"},  {11, 66, kWhite, "them"},
  };
  s.insert(s.end(), white.begin(), white.end());
  return s;
}

// The credited handles stand on these rows. Their text is not written out here, so the cell check
// treats the rows as slots and the next test looks at their form.
const int kHandleRows[] = {5, 8, 9};

TEST_F(ExitScreensTest, CreditsShowEverySegmentAndNothingElse) {
  draw_credits_screen(console);
  std::vector<Slot> slots;
  for (int row : kHandleRows) slots.push_back({row, 1, 78});
  expect_cells(screen, credits_segments(), slots);
  EXPECT_EQ(row_text(screen, 2, 16, 46), "φ  Q  U  I  L  L  M  O  O  R  φ");
  EXPECT_EQ(row_text(screen, 4, 26, 47), "app generator coded by");
  EXPECT_EQ(row_text(screen, 7, 26, 47), "these shitty ansi's by");
  EXPECT_EQ(row_text(screen, 11, 6, 69),
            "greets·to·anyone·that·we·know·that·knows·we·dont·wanna·kill·them");
  // A word gap in the greeting has to be a drawn dot, so a real blank anywhere in the line is a
  // fault.
  for (int col = 6; col <= 69; ++col)
    EXPECT_FALSE(is_blank(screen.at(11, col))) << "a blank in the greeting at column " << col;
}

TEST_F(ExitScreensTest, CreditedHandlesAreCentredInLowerCase) {
  draw_credits_screen(console);
  for (int row : kHandleRows) {
    int first = 0, last = 0;
    // Takes the first and last drawn cell of the whole row, so a stray character far from the
    // handle widens the span and breaks the centring or the check for inner blanks.
    for (int col = 1; col <= kColumns; ++col) {
      if (is_blank(screen.at(row, col))) continue;
      if (first == 0) first = col;
      last = col;
    }
    ASSERT_NE(first, 0) << "no handle on row " << row;
    const int length = last - first + 1;
    SCOPED_TRACE("row " + std::to_string(row) + ": \"" + row_text(screen, row, first, last) + "\"");
    // The division drops the half: a handle of 5 cells starts at 34 and one of 6 at 33, and both
    // end at 38.
    EXPECT_EQ(first, 36 - length / 2);
    const std::uint8_t gap = static_cast<std::uint8_t>("·"_cp[0]);
    for (int col = first; col <= last; ++col) {
      const Cell& cell = screen.at(row, col);
      ASSERT_FALSE(is_blank(cell)) << "a blank inside the handle at column " << col;
      if (cell.code == gap) {
        // The dot joins two words, so it may not begin or end a handle.
        EXPECT_NE(col, first);
        EXPECT_NE(col, last);
        EXPECT_EQ(cell.attr, kDarkGrey) << "column " << col;
      } else {
        // Rejects capitals rather than requiring small letters, which leaves room for digits and
        // other signs.
        EXPECT_FALSE(cell.code >= 'A' && cell.code <= 'Z') << "column " << col;
        EXPECT_EQ(cell.attr, kLightGrey) << "column " << col;
      }
    }
  }
}

// ---- All three ----------------------------------------------------------------------

struct ScreenCase {
  const char* name;
  std::function<void(Console&)> draw;
  // The colour that is still current after the draw, which later output would take up if it set
  // none.
  Attribute last_pass;
};

const ScreenCase kScreens[] = {
    {"logo", draw_logo_screen, kDarkGrey},
    {"roster", draw_roster_screen, kDarkGrey},
    {"credits", draw_credits_screen, kBlue},
};

TEST_F(ExitScreensTest, EachScreenEndsInItsLastPassColourAndLeavesTheCursorAlone) {
  for (const ScreenCase& c : kScreens) {
    // Both states are tried because a draw that hid or showed the cursor itself would still pass
    // with one of them.
    for (bool visible : {false, true}) {
      set_color(console, 8, 0);
      set_cursor_visible(console, visible);
      c.draw(console);
      EXPECT_EQ(screen.current(), c.last_pass) << c.name;
      EXPECT_EQ(screen.cursor_visible(), visible) << c.name;
    }
  }
}

TEST_F(ExitScreensTest, NothingIsDrawnBelowRowTwentyOrPastColumnSeventyEight) {
  for (const ScreenCase& c : kScreens) {
    c.draw(console);
    for (int row = 1; row <= kRows; ++row)
      for (int col = 1; col <= kColumns; ++col)
        if (row > 20 || col > 78) {
          // Stops at the first bad cell, since one misplaced line would otherwise fail many times
          // over.
          ASSERT_TRUE(is_blank(screen.at(row, col)) && background_of(screen.at(row, col).attr) == 0)
              << c.name << " row " << row << " col " << col;
        }
    // The last line break leaves the cursor on the row below the lowest segment.
    EXPECT_LE(screen.cursor().row, 21) << c.name;
  }
}

// The exit sequence after the intro: each screen is shown with its prompt, replacing
// everything before it, and the run ends after the third key.
// ---- The screens in words ------------------------------------------------------------

// A row as words: the decoration (bars, rules, dots, the "e$" and "$a" around headings, the
// credits' "φ") left out, word gaps' middle dots as blanks, and a wider gap (a column of the
// board list, the gap between two handles) as a comma.
std::string row_words(const TextScreen& screen, int row) {
  std::string text;
  for (int col = 1; col <= kColumns; ++col) {
    const std::uint8_t code = screen.at(row, col).code;
    // In CP437 0xC4 is the single line, 0xCD the double line and 0xED the "φ". 0xFA, the middle
    // dot, becomes a blank below so that it can separate words.
    const bool decoration =
        code == '%' || code == 0xC4 || code == 0xCD || code == 0xED || code == '.' || code == '$';
    text += decoration || code == 0xFA ? ' ' : static_cast<char>(code);
  }
  // "e$" and "$a" lose their '$' above; their letters go with it.
  for (const std::string_view edge : {" e ", " a "}) {
    // Replaces by the same number of blanks, so gap widths stay as they are, and repeats until no
    // match is left. A word "e" or "a" standing alone in the text would be lost the same way.
    for (std::size_t at; (at = text.find(edge)) != std::string::npos;) text.replace(at, 3, "   ");
  }
  std::string words;
  std::size_t blanks = 0;
  for (const char c : text) {
    if (c == ' ') {
      ++blanks;
      continue;
    }
    // One blank stays a blank and two or more become a comma, so "Name" at column 3 and "Number"
    // at 25 read as "Name, Number". Blanks before the first word add nothing, and those after the
    // last are never written.
    if (!words.empty()) words += blanks >= 2 ? ", " : blanks == 1 ? " " : "";
    blanks = 0;
    words += c;
  }
  return words;
}

// What the plain run says for the roster and the credits is what the screens show.
TEST_F(ExitScreensTest, WordsSayWhatTheScreensShow) {
  draw_roster_screen(console);
  const std::vector<std::string> roster = roster_screen_words();
  ASSERT_EQ(roster.size(), 7u);
  // The title's gap between the long name and "· Distro List" is a blank in words, and
  // the seniors' gap an "and".
  const auto with = [](std::string text, std::string_view gap) {
    // Changes the first comma only. A text without one is returned as it is, so a missing gap
    // shows up as a difference in the comparison.
    const std::size_t at = text.find(", ");
    return at == std::string::npos ? text : text.replace(at, 2, gap);
  };
  EXPECT_EQ(roster[0], with(row_words(screen, 4), " "));
  // A heading and the line under it are one sentence in words, with a colon between them.
  EXPECT_EQ(roster[1], row_words(screen, 7) + ": " + row_words(screen, 8));
  EXPECT_EQ(roster[2], row_words(screen, 10) + ": " + with(row_words(screen, 11), " and "));
  EXPECT_EQ(row_words(screen, 13), "Distros");
  EXPECT_EQ(row_words(screen, 14), "Name, Number, Sysop, Type");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(roster[4 + static_cast<std::size_t>(i)], row_words(screen, 16 + i));

  draw_credits_screen(console);
  const std::vector<std::string> credits = credits_screen_words();
  ASSERT_EQ(credits.size(), 4u);
  std::string spelled;  // row 2: one letter every three columns
  // Steps over the two blanks between letters; row_words would turn them into commas.
  for (int col = 19; col <= 43; col += 3) spelled += static_cast<char>(screen.at(2, col).code);
  std::string name = credits[0];
  // The screen spells the name in capitals, so the words are raised to match. The inner cast is
  // needed because toupper is undefined for negative values.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(name, spelled);
  EXPECT_EQ(credits[1], row_words(screen, 4) + " " + row_words(screen, 5));
  // The two handles stand on rows of their own, so the "and" exists in the words and not on the
  // screen.
  EXPECT_EQ(credits[2],
            row_words(screen, 7) + " " + row_words(screen, 8) + " and " + row_words(screen, 9));
  EXPECT_EQ(credits[3], row_words(screen, 11));

  const std::vector<std::string> logo = logo_screen_words();
  ASSERT_EQ(logo.size(), 1u);
  // The logo is a picture without text to compare, so it is enough that its one line names it.
  EXPECT_NE(logo[0].find("logo"), std::string::npos);
  for (const std::string& line : roster) EXPECT_LE(line.size(), 72u) << line;
}

// Runs the closing sequence from the intro to its end, then compares the screens recorded at the
// waits with the same screens drawn alone.
TEST(ExitSequence, ScreensReplaceTheIntroAndEachWaitsForItsPrompt) {
  FakePlatform platform;
  Console console(platform);
  start_console(console);
  draw_intro_art(console);
  draw_intro_message(console);
  // Three different kinds of key, one for each prompt. The arrow arrives as three bytes but must
  // count as a single key; otherwise the script would not come out even.
  platform.type("x").type("\r").type("\x1b[A");
  ASSERT_EQ(testing::status_at_end(console, run_exit_sequence), 0);
  // Nothing may be left over: together with the end status this shows that the sequence took
  // exactly what was typed.
  EXPECT_TRUE(platform.script_done());

  // The screen shown at each prompt's wait: that screen drawn alone, plus its prompt.
  struct Shown {
    const char* name;
    void (*draw)(Console&);
    int prompt_row, prompt_col;
  };
  const Shown shown[] = {{"logo", draw_logo_screen, 22, 34},
                         {"roster", draw_roster_screen, 22, 34},
                         {"credits", draw_credits_screen, 13, 29}};
  // Guards the subtraction below, which would wrap around for fewer than three screens.
  ASSERT_GE(platform.screens.size(), 3u);
  // Counts from the end, so screens recorded before the last three waits do not shift the
  // comparison.
  const std::size_t first = platform.screens.size() - 3;
  for (std::size_t i = 0; i < 3; ++i) {
    const TextScreen& seen = platform.screens[first + i];
    // The end column is included, so + 15 covers the prompt's 16 cells; the comparison further
    // down uses < + 16 for the same span.
    EXPECT_EQ(row_text(seen, shown[i].prompt_row, shown[i].prompt_col, shown[i].prompt_col + 15),
              ".∙°lick·a·key°∙.")
        << shown[i].name;
    // A new platform and console for each screen, so the reference cannot carry anything over from
    // the sequence or from the screen before.
    FakePlatform alone_platform;
    Console alone(alone_platform);
    start_console(alone);
    shown[i].draw(alone);
    for (int row = 1; row <= kRows; ++row)
      for (int col = 1; col <= kColumns; ++col) {
        const bool prompt = row == shown[i].prompt_row && col >= shown[i].prompt_col &&
                            col < shown[i].prompt_col + 16;
        if (prompt) {
          // The prompt's cells differ by design, so they are not compared; instead the screen
          // drawn alone must leave that place free.
          EXPECT_TRUE(is_blank(alone.screen.at(row, col)))
              << shown[i].name << ": the prompt stands on a drawn cell at " << row << "," << col;
          continue;
        }
        const Cell& want = alone.screen.at(row, col);
        const Cell& got = seen.at(row, col);
        // Where the screen draws nothing, the foreground may differ, but a character or background
        // from the intro or the previous screen is an error. Drawn cells must match in character
        // and attribute.
        if (is_blank(want)) {
          EXPECT_TRUE(is_blank(got) && background_of(got.attr) == 0)
              << shown[i].name << ": left over at " << row << "," << col << ": " << describe(got);
        } else {
          EXPECT_EQ(got, want) << shown[i].name << " at " << row << "," << col;
        }
      }
  }
}

}  // namespace
}  // namespace zik
