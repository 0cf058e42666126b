// Tests of the text screen model and the console's writes to it.
#include "console/screen/text_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "console/run/operations.h"
#include "console/run/program_end.h"
#include "console/screen/cp437.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_end.h"

namespace zik {
namespace {

using namespace zik::literals;

// One or two set_color calls and the attribute they must leave. An empty optional leaves that half
// of the attribute as it was, and the second call is made only when fg2 or bg2 is given.
struct ColorCase {
  const char* name;
  std::optional<int> fg1, bg1, fg2, bg2;
  Attribute expected;
};

TEST(TextScreen, SetColorCombinesForegroundBlinkAndBackground) {
  // The attribute holds blink in bit 7, the background in bits 4-6 and the foreground in the low
  // four. Foregrounds from 16 up blink: 25 is 16 + 9, giving 0x89. Only three bits of the
  // background count, so 9 acts as 1. In the last case 31 on 0 gives 0x8F, and background 4 alone
  // then changes just the middle bits: 0xCF.
  const ColorCase cases[] = {
      {"blinking white", 31, 0, {}, {}, 0x8F},
      {"blinking light blue", 25, 0, {}, {}, 0x89},
      {"blinking blue", 17, 0, {}, {}, 0x81},
      {"blinking black on blue, the first blinking colour", 16, 1, {}, {}, 0x90},
      {"white, the last steady colour", 15, 0, {}, {}, 0x0F},
      {"blink off, background kept", 17, 0, 8, {}, 0x08},
      {"black on blue", 0, 1, {}, {}, 0x10},
      {"white on light grey", 15, 7, {}, {}, 0x7F},
      {"dark grey on light grey", 8, 7, {}, {}, 0x78},
      {"black on black", 0, 0, {}, {}, 0x00},
      {"background 9 acts as 1", 7, 9, {}, {}, 0x17},
      {"background alone keeps blink", 31, 0, {}, 4, 0xCF},
  };
  for (const ColorCase& c : cases) {
    TextScreen screen;
    ASSERT_TRUE(screen.set_color(c.fg1, c.bg1)) << c.name;
    if (c.fg2 || c.bg2) {
      ASSERT_TRUE(screen.set_color(c.fg2, c.bg2)) << c.name;
    }
    EXPECT_EQ(screen.current(), c.expected) << c.name;
  }
}

TEST(TextScreen, SetColorOutOfRangeAppliesForegroundFirst) {
  TextScreen screen;
  // 31 is the highest foreground, so 32 fails and the starting 0x07 stays.
  EXPECT_FALSE(screen.set_color(32, 0));
  EXPECT_EQ(screen.current(), 0x07);
  EXPECT_FALSE(screen.set_color(15, 16));
  EXPECT_EQ(screen.current(), 0x0F);  // the foreground was applied before the background failed
  EXPECT_FALSE(screen.set_color(-1, std::nullopt));
}

// Equal marks must mean equal rows: a presentation skips the rows whose marks it has seen.
TEST(TextScreen, RowMarksChangeWithTheRowAndDifferBetweenScreens) {
  TextScreen screen;
  const RowMark row3 = screen.mark(3);
  const RowMark row4 = screen.mark(4);
  const RowMark row5 = screen.mark(5);
  // A const reference can call only const members, so this read cannot go through a writing
  // overload.
  const TextScreen& reader = screen;
  EXPECT_EQ(reader.at(3, 1).code, 0x20);  // a look changes nothing
  EXPECT_EQ(screen.mark(3), row3);

  // Two characters from the last column touch two rows, so both marks must change, while row 5
  // serves as the control.
  screen.locate(3, 80);
  screen.put_chars("ab");  // the last cell of row 3, then the first of row 4
  EXPECT_NE(screen.mark(3), row3);
  EXPECT_NE(screen.mark(4), row4);
  EXPECT_EQ(screen.mark(5), row5);  // not written

  // Nothing was written to row 20, yet clear must give it a new mark. A new mark on an equal row
  // costs a needless redraw; an old mark on a changed row would leave stale cells on display.
  const RowMark before_clear = screen.mark(20);
  screen.clear();
  EXPECT_NE(screen.mark(20), before_clear);

  // A copy is another screen: changed apart, the two must never look alike.
  TextScreen copy = screen;
  EXPECT_NE(copy.mark(1), screen.mark(1));
  // Declared first and assigned afterwards, so that the assignment operator runs and not the copy
  // constructor tested above.
  TextScreen assigned;
  assigned = screen;
  EXPECT_NE(assigned.mark(1), screen.mark(1));
  EXPECT_NE(assigned.mark(1), copy.mark(1));

  // Copying the rows into another screen is a change there.
  const RowMark target = assigned.mark(7);
  // Rows count from 1, so the array has one entry more than there are rows and index 0 stands for
  // none.
  std::array<bool, kRows + 1> rows{};
  rows[7] = true;
  assigned.copy_rows(copy, rows);
  EXPECT_NE(assigned.mark(7), target);
}

TEST(TextScreen, LocateRejectsPositionsOffTheScreen) {
  // Each pair lies one step beyond a different edge of the 25 by 80 screen. The cursor is first
  // put at 3,4 to show that a refused move leaves it there.
  const std::pair<int, int> bad[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}};
  for (const auto& [row, col] : bad) {
    TextScreen screen;
    screen.locate(3, 4);
    EXPECT_FALSE(screen.locate(row, col)) << row << "," << col;
    EXPECT_EQ(screen.cursor(), (Cursor{3, 4, false})) << row << "," << col;
  }
  TextScreen screen;
  EXPECT_TRUE(screen.locate(25, 80));
}

// put_text and print_line through the console, which adds the move to the next row.
class ConsoleWrites : public ::testing::Test {
 protected:
  // Must stay declared before console, which is constructed from it; members are initialised in
  // order of declaration.
  testing::FakePlatform platform;
  Console console{platform};
  TextScreen& screen = console.screen;
  std::string row(int r, int first, int last) {
    std::string out;
    for (int c = first; c <= last; ++c) out += static_cast<char>(screen.at(r, c).code);
    return out;
  }
};

// One step of writing: put_text, print_line, new_line or locate.
struct Write {
  // The kind decides which fields count: text for put and print, row and col for at, none for
  // line.
  enum Kind { put, print, line, at } kind;
  std::string text;
  int row = 0;
  int col = 0;
};
Write put(std::string text) {
  return {Write::put, std::move(text)};
}
Write print(std::string text) {
  return {Write::print, std::move(text)};
}
Write line() {
  return {Write::line, {}};
}
Write at(int row, int col) {
  return {Write::at, {}, row, col};
}

// Cells from `first` on that read `text`, in `attr` unless it is 0.
struct Cells {
  // The text takes one byte per cell, since its size gives the last column. As attr 0 means "not
  // checked", black on black cannot be expected here.
  int row;
  int first;
  std::string text;
  Attribute attr = 0;
};

TEST_F(ConsoleWrites, WritesWrapScrollAndMoveTheCursor) {
  struct Case {
    const char* label;
    std::vector<Write> writes;
    std::vector<Cells> cells;
    Cursor cursor;
  };
  // A text that fits in one row is never split: at 5,75 six columns are left for ten characters,
  // so all go to row 6 and the six stay blank. 81 characters fit no row and wrap where they stand.
  // Filling column 80 moves the cursor down at once, except on row 25, where the scroll waits for
  // the next write and the cursor's third field is true. Print_line ending at 24,80 thus reaches
  // row 25 first, and its own line end scrolls once, leaving the text on row 23.
  const Case cases[] = {
      {"text ending in column 80 moves the cursor to the next row",
       {at(8, 78), put("abc")},
       {{8, 78, "abc"}},
       {9, 1, false}},
      {"a new line after it moves one row more",
       {at(8, 78), put("abc"), line()},
       {{8, 78, "abc"}},
       {10, 1, false}},
      {"text that would run past column 80 starts on the next row",
       {at(5, 75), put("0123456789")},
       {{6, 1, "0123456789"}, {5, 75, "      "}},
       {6, 11, false}},
      {"80 characters from column 5 start on the next row and fill it",
       {at(7, 5), put(std::string(80, 'w'))},
       {{8, 1, std::string(80, 'w')}, {7, 5, std::string(76, ' ')}},
       {9, 1, false}},
      {"text longer than a row wraps in place",
       {at(1, 1), put(std::string(80, 'x') + "y")},
       {{1, 1, std::string(80, 'x')}, {2, 1, "y"}},
       {2, 2, false}},
      {"print_line on row 25 scrolls, the new row in CurrentAttribute",
       {at(25, 10), print("z")},
       {{24, 10, "z", 0x1F}, {25, 1, std::string(80, ' '), 0x1F}},
       {25, 1, false}},
      {"print_line ending in column 80 of row 24 scrolls once",
       {at(1, 1), put("top"), at(24, 71), print("0123456789")},
       {{1, 1, "   "}, {23, 71, "0123456789"}},
       {25, 1, false}},
      {"the last cell leaves the cursor wrap-pending",
       {at(25, 80), put("a")},
       {{25, 80, "a"}},
       {25, 1, true}},
      {"an empty write keeps it pending",
       {at(25, 80), put("a"), put("")},
       {{25, 80, "a"}},
       {25, 1, true}},
      {"the next write scrolls and goes on at column 1",
       {at(25, 80), put("a"), put("b")},
       {{24, 80, "a"}, {25, 1, "b"}},
       {25, 2, false}},
      {"locate ends wrap-pending without scrolling",
       {at(25, 80), put("a"), at(3, 3)},
       {{25, 80, "a"}},
       {3, 3, false}},
  };
  for (const Case& c : cases) {
    // A platform and console for each case, not the fixture's, so that no case sees the cells,
    // scrolling or cursor of the one before.
    testing::FakePlatform p;
    Console con(p);
    // White on blue is 0x1F, which tells cells written or scrolled in from those still in the
    // starting 0x07.
    set_color(con, 15, 1);
    for (const Write& w : c.writes) {
      switch (w.kind) {
        case Write::put:
          put_text(con, w.text);
          break;
        case Write::print:
          print_line(con, w.text);
          break;
        case Write::line:
          new_line(con);
          break;
        case Write::at:
          locate(con, w.row, w.col);
          break;
      }
    }
    for (const Cells& cells : c.cells) {
      // The last column is inclusive: ten characters from column 71 end at 80.
      const int last = cells.first + static_cast<int>(cells.text.size()) - 1;
      std::string text;
      for (int col = cells.first; col <= last; ++col) {
        text += static_cast<char>(con.screen.at(cells.row, col).code);
        if (cells.attr) {
          EXPECT_EQ(con.screen.at(cells.row, col).attr, cells.attr)
              << c.label << ": at " << cells.row << "," << col;
        }
      }
      EXPECT_EQ(text, cells.text) << c.label << ": row " << cells.row;
    }
    EXPECT_EQ(con.screen.cursor(), c.cursor) << c.label;
  }
}

TEST_F(ConsoleWrites, ClearScreenTakesCurrentAttributeAndHomesCursor) {
  // Cursor and colour are both moved off their starting values first, or a clear that ignored them
  // would pass.
  locate(console, 7, 7);
  set_color(console, 0, 0);
  clear_screen(console);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c) ASSERT_EQ(screen.at(r, c), (Cell{' ', 0x00}));
  EXPECT_EQ(screen.cursor(), (Cursor{1, 1, false}));
}

TEST_F(ConsoleWrites, InitTextModeKeepsCellsAndCursor) {
  set_color(console, 15, 1);
  locate(console, 4, 4);
  put_text(console, "q");
  init_text_mode(console);
  // Only the current attribute goes back to 0x07; the cell already written keeps its 0x1F.
  EXPECT_EQ(screen.current(), 0x07);
  EXPECT_EQ(screen.at(4, 4), (Cell{'q', 0x1F}));
  EXPECT_EQ(screen.cursor(), (Cursor{4, 5, false}));
}

TEST_F(ConsoleWrites, BadArgumentReportsError5) {
  locate(console, 10, 1);
  ASSERT_EQ(testing::status_at_end(console, [](Console& c) { locate(c, 26, 1); }), 5);
  std::string report;
  // The report starts on the row below the cursor's row 10. Twenty cells are read, but only the 19
  // characters of the fixed beginning are compared.
  for (int c = 1; c <= 20; ++c) report += static_cast<char>(screen.at(11, c).code);
  EXPECT_EQ(report.substr(0, 19), "Error 5 at pgm-ctr:");
  EXPECT_EQ(screen.at(11, 1).attr, 0x07);
  EXPECT_EQ(platform.finish_calls, 1);
}

TEST(Cp437, LiteralsConvertToCp437Bytes) {
  // The expected string is split because a hex escape takes every hex digit that follows: joined
  // up, the A would become part of the escape.
  EXPECT_EQ("·A·rtist"_cp,
            "\xFA"
            "A\xFA"
            "rtist");
  EXPECT_EQ("░▒▓█▄▀"_cp, "\xB0\xB1\xB2\xDB\xDC\xDF");
  // Three look-alike dots are kept apart: the full stop stays ASCII, the bullet operator is 0xF9,
  // and the middle dot above is 0xFA.
  EXPECT_EQ(".∙°£ƒφ─═"_cp, ".\xF9\xF8\x9C\x9F\xED\xC4\xCD");
}

}  // namespace
}  // namespace zik
