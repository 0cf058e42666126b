/*
 * Checks the 25 x 80 text screen, first by itself and then through the console functions that
 * write to it. Rows and columns count from 1, and an attribute byte holds the foreground in its
 * low four bits, the background in the next three and blink in the top one. The screen refuses a
 * bad colour or position by returning false; the console turns a bad position into a printed error
 * and a ProgramEnd. The third value of a cursor is a pending wrap, set when the last cell has been
 * written and the scroll is put off until the next write.
 */
#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "console/program_end.h"
#include "tests/support/fake_platform.h"

namespace zik {
namespace {

using namespace zik::literals;

struct ColorCase {
  const char* name;
  // An empty value leaves that half of the attribute as it was; when both fg2 and bg2 are empty
  // there is no second call.
  std::optional<int> fg1, bg1, fg2, bg2;
  Attribute expected;
};

TEST(TextScreen, SetColorCombinesForegroundBlinkAndBackground) {
  // Foregrounds from 16 up mean blink plus the colour less 16: 31 on 0 is 0x80 + 0x0F = 0x8F. Only
  // the low three bits of a background count, so 7 on 9 gives 0x17. Blink belongs to the
  // foreground: a new foreground of 8 clears it, while a new background of 4 turns 0x8F into 0xCF.
  const ColorCase cases[] = {
      {"blinking white", 31, 0, {}, {}, 0x8F},
      {"blinking light blue", 25, 0, {}, {}, 0x89},
      {"blinking blue", 17, 0, {}, {}, 0x81},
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
  // One past the highest foreground, 31; the attribute of a new screen, 0x07, must survive the
  // refusal.
  EXPECT_FALSE(screen.set_color(32, 0));
  EXPECT_EQ(screen.current(), 0x07);
  EXPECT_FALSE(screen.set_color(15, 16));
  EXPECT_EQ(screen.current(), 0x0F);  // the foreground was applied before the background failed
  EXPECT_FALSE(screen.set_color(-1, std::nullopt));
}

TEST(TextScreen, LocateRejectsPositionsOffTheScreen) {
  // One step beyond each edge: above, below, left and right.
  const std::pair<int, int> bad[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}};
  for (const auto& [row, col] : bad) {
    TextScreen screen;
    // Away from the starting position, so that a refused move that reset the cursor would show.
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
  // Declared before the console, which is built on it: members are initialised in this order and
  // destroyed in reverse.
  testing::FakePlatform platform;
  Console console{platform};
  TextScreen& screen = console.screen;
  // Characters of columns first to last, both included; attributes are not looked at.
  std::string row(int r, int first, int last) {
    std::string out;
    for (int c = first; c <= last; ++c) out += static_cast<char>(screen.at(r, c).code);
    return out;
  }
};

TEST_F(ConsoleWrites, TextEndingInColumn80MovesCursorToNextRow) {
  locate(console, 8, 78);
  put_text(console, "abc");
  EXPECT_EQ(row(8, 78, 80), "abc");
  EXPECT_EQ(screen.cursor(), (Cursor{9, 1, false}));
  // The cursor had already moved on to row 9, so this ends an empty row 9 and leads to row 10.
  new_line(console);
  EXPECT_EQ(screen.cursor(), (Cursor{10, 1, false}));
}

TEST_F(ConsoleWrites, TextThatWouldRunPastColumn80StartsOnNextRow) {
  locate(console, 5, 75);
  // Ten characters from column 75 would need column 84, so the whole text moves down and the rest
  // of row 5 stays blank.
  put_text(console, "0123456789");
  EXPECT_EQ(row(6, 1, 10), "0123456789");
  EXPECT_EQ(row(5, 75, 80), "      ");
  EXPECT_EQ(screen.cursor(), (Cursor{6, 11, false}));
}

TEST_F(ConsoleWrites, TextLongerThanARowWrapsInPlace) {
  locate(console, 1, 1);
  // 81 characters fit on no row, so moving to the next one would not help: the text fills row 1
  // and its last character goes to row 2.
  put_text(console, std::string(80, 'x') + "y");
  EXPECT_EQ(row(1, 1, 80), std::string(80, 'x'));
  EXPECT_EQ(screen.at(2, 1).code, 'y');
  EXPECT_EQ(screen.cursor(), (Cursor{2, 2, false}));
}

TEST_F(ConsoleWrites, PrintLineOnRow25ScrollsInCurrentAttribute) {
  set_color(console, 15, 1);
  locate(console, 25, 10);
  print_line(console, "z");
  EXPECT_EQ(screen.at(24, 10), (Cell{'z', 0x1F}));
  EXPECT_EQ(screen.at(25, 10), (Cell{' ', 0x1F}));
  EXPECT_EQ(screen.at(25, 1), (Cell{' ', 0x1F}));
  EXPECT_EQ(screen.cursor(), (Cursor{25, 1, false}));
}

TEST_F(ConsoleWrites, PrintLineEndingInColumn80OfRow24ScrollsOnce) {
  locate(console, 1, 1);
  put_text(console, "top");
  locate(console, 24, 71);
  // Filling column 80 moves the cursor to row 25, and the end of the line then scrolls once. A
  // second scroll would leave the digits on row 22 instead of 23.
  print_line(console, "0123456789");
  EXPECT_EQ(row(1, 1, 3), "   ");  // "top" scrolled away
  EXPECT_EQ(row(23, 71, 80), "0123456789");
  EXPECT_EQ(screen.cursor(), (Cursor{25, 1, false}));
}

TEST_F(ConsoleWrites, LastCellLeavesWrapPendingUntilNextWrite) {
  locate(console, 25, 80);
  put_text(console, "a");
  EXPECT_EQ(screen.cursor(), (Cursor{25, 1, true}));
  EXPECT_EQ(screen.at(25, 80).code, 'a');
  // Empty text writes no cell, so it must not set off the scroll that is waiting.
  put_text(console, "");
  EXPECT_EQ(screen.cursor(), (Cursor{25, 1, true}));
  // The scroll comes first, taking "a" up to row 24, and only then is "b" written at the start of
  // row 25.
  put_text(console, "b");
  EXPECT_EQ(screen.at(24, 80).code, 'a');
  EXPECT_EQ(screen.at(25, 1).code, 'b');
  EXPECT_EQ(screen.cursor(), (Cursor{25, 2, false}));
}

TEST_F(ConsoleWrites, LocateClearsWrapPendingWithoutScrolling) {
  locate(console, 25, 80);
  put_text(console, "a");
  locate(console, 3, 3);
  EXPECT_EQ(screen.at(25, 80).code, 'a');
  EXPECT_EQ(screen.cursor(), (Cursor{3, 3, false}));
}

TEST_F(ConsoleWrites, ClearScreenTakesCurrentAttributeAndHomesCursor) {
  locate(console, 7, 7);
  // Black on black differs from the starting 0x07, so clearing with a fixed attribute would be
  // noticed.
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
  // Only the attribute for later writes goes back to 0x07; the "q" already on the screen keeps its
  // 0x1F.
  EXPECT_EQ(screen.current(), 0x07);
  EXPECT_EQ(screen.at(4, 4), (Cell{'q', 0x1F}));
  EXPECT_EQ(screen.cursor(), (Cursor{4, 5, false}));
}

TEST_F(ConsoleWrites, BadArgumentReportsError5) {
  locate(console, 10, 1);
  try {
    locate(console, 26, 1);
    FAIL() << "locate(26, 1) returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 5);
  }
  std::string report;
  for (int c = 1; c <= 20; ++c) report += static_cast<char>(screen.at(11, c).code);
  // The report stands on the row below the cursor, which the refused move left on row 10.
  EXPECT_EQ(report.substr(0, 19), "Error 5 at pgm-ctr:");
  EXPECT_EQ(screen.at(11, 1).attr, 0x07);
  // The platform has been finished, once, by the time the exception gets here.
  EXPECT_EQ(platform.finish_calls, 1);
}

TEST(Cp437, LiteralsConvertToCp437Bytes) {
  // The literal is broken after "\xFA" because a hex escape takes in every hex digit that follows,
  // and "A" is one.
  EXPECT_EQ("·A·rtist"_cp, "\xFA" "A\xFA" "rtist");
  EXPECT_EQ("░▒▓█▄▀"_cp, "\xB0\xB1\xB2\xDB\xDC\xDF");
  // The two middle dots are different characters: this one becomes 0xF9, the one in "·A·rtist"
  // 0xFA.
  EXPECT_EQ(".∙°£ƒφ─═"_cp, ".\xF9\xF8\x9C\x9F\xED\xC4\xCD");
}

}  // namespace
}  // namespace zik
