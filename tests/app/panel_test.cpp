// Tests of the Panel's clearing and of the key prompt at its places.
#include "app/panel.h"

#include <gtest/gtest.h>

#include <string>

#include "console/run/operations.h"
#include "console/run/program_end.h"
#include "screens/intro_screen.h"
#include "tests/support/console_fixture.h"
#include "tests/support/fake_platform.h"
#include "tests/support/panel_area.h"
#include "tests/support/run_end.h"
#include "tests/support/screen_text.h"

namespace zik {
namespace {

using testing::colour_letters;
using testing::differences;
using testing::FakePlatform;
using testing::in_panel;
using testing::kClearedPanel;
using testing::PanelRow;
using testing::row_text;

// Fills the screen with a visible pattern that nothing here draws.
void fill(TextScreen& screen) {
  // Column c gets the letter 'A' + c % 26, so column 1 holds B and column 26 holds A, alike in
  // each row. No cell is a space or has attribute 0x00, so a cell blanked in black on black shows
  // up as a change.
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c)
      screen.at(r, c) = {static_cast<std::uint8_t>('A' + c % 26), 0x1E};
}

class PanelTest : public testing::ConsoleTest {};

TEST_F(PanelTest, ClearPanelOverwritesExactlyThePanelInBlackOnBlack) {
  fill(screen);
  const TextScreen before = screen;
  clear_panel(console);

  for (const PanelRow& p : kClearedPanel) {
    const int last = p.last();
    EXPECT_EQ(row_text(screen, p.row, p.first, last), p.text) << "row " << p.row;
    // One colour letter stands for one cell, so a row cleared from first to last needs last -
    // first + 1 of them.
    EXPECT_EQ(colour_letters(screen, p.row, p.first, last),
              std::string(static_cast<std::size_t>(last - p.first + 1), 'k'))
        << "row " << p.row;
  }
  int changed = 0;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const bool differs = !(screen.at(r, c) == before.at(r, c));
      changed += differs;
      // Fails both ways: for a Panel cell left as it was and for a changed cell outside the Panel.
      EXPECT_EQ(differs, in_panel(r, c)) << "cell " << r << "," << c;
    }
  }
  // The total is spelled out, 288 + 66 = 354 cells, and not taken from the helper table, so a
  // mistake in the table cannot confirm itself.
  EXPECT_EQ(changed, 9 * 32 + 30 + 27 + 9);
  EXPECT_EQ(screen.current(), 0x00);
}

TEST_F(PanelTest, ClearPanelBlanksTwoFrameCellsOnRow19AndNoOtherFrameCell) {
  draw_intro_art(console);
  draw_intro_message(console);
  const TextScreen before = screen;
  // Both cells must show the glyph beforehand, or finding attribute 0x00 after the clearing would
  // prove nothing.
  ASSERT_EQ(row_text(screen, 19, 47, 47), "▄");
  ASSERT_EQ(row_text(screen, 19, 73, 73), "▄");
  clear_panel(console);

  EXPECT_EQ(screen.at(19, 47).attr, 0x00);
  EXPECT_EQ(screen.at(19, 73).attr, 0x00);
  EXPECT_EQ(screen.at(18, 76), before.at(18, 76));  // the "▄" just right of the Panel
  // The predicate picks the cells left out of the comparison, so an empty string means that
  // nothing outside the Panel changed.
  EXPECT_EQ(differences(screen, before, in_panel), "");
}

struct PromptCase {
  const char* name;
  PromptPlacement placement;
  int row;
  int col;
};

// Row and col are the figure's first cell. The figure is 16 cells wide, so it covers columns 53 to
// 68, 34 to 49 and 29 to 44, and col + 15 is its last column.
constexpr PromptCase kPlacements[] = {
    {"PanelFoot", PromptPlacement::PanelFoot, 22, 53},
    {"ScreenFoot", PromptPlacement::ScreenFoot, 22, 34},
    {"ScreenMiddle", PromptPlacement::ScreenMiddle, 13, 29},
};

constexpr const char* kFigure = ".∙°lick·a·key°∙.";
// Lines up with kFigure cell by cell: "lick" is dddd and the dots on both sides of "a" are *.
// Count cells and not bytes, since some glyphs of kFigure take several bytes in UTF-8.
constexpr const char* kFigureColours = "*+-dddd*d*ddd-+*";

TEST_F(PanelTest, PromptShowsTheBlinkingFigureWhileItWaits) {
  for (const PromptCase& p : kPlacements) {
    // A platform and console of its own for each placement keep the snapshots and the key script
    // of one case out of the next.
    FakePlatform fake;
    Console con(fake);
    start_console(con);
    fill(con.screen);
    fake.type("x");
    click_prompt(con, p.placement);

    ASSERT_FALSE(fake.screens.empty()) << p.name;
    // The snapshot is examined because con.screen is too late for PanelFoot, which has erased its
    // figure by the time the call returns.
    const TextScreen& shown = fake.screens.back();  // what the wait showed
    EXPECT_EQ(row_text(shown, p.row, p.col, p.col + 15), kFigure) << p.name;
    EXPECT_EQ(colour_letters(shown, p.row, p.col, p.col + 15), kFigureColours) << p.name;
    EXPECT_FALSE(shown.cursor_visible()) << p.name;
    EXPECT_TRUE(fake.script_done()) << p.name;
  }
}

TEST_F(PanelTest, PanelFootPromptHidesTheCursorAtTheTopLeftAndErasesTheFigure) {
  fill(screen);
  // Starts with the cursor shown, so that finding it hidden later is the prompt's doing.
  set_cursor_visible(console, true);
  const TextScreen before = screen;
  platform.type("x");
  click_prompt(console, PromptPlacement::PanelFoot);

  const TextScreen& waiting = platform.screens.back();
  EXPECT_EQ(waiting.cursor(), (Cursor{1, 1, false}));
  EXPECT_FALSE(waiting.cursor_visible());
  EXPECT_EQ(waiting.current(), 0x00);

  EXPECT_EQ(row_text(screen, 22, 53, 68), std::string(16, ' '));
  EXPECT_EQ(colour_letters(screen, 22, 53, 68), std::string(16, 'k'));
  EXPECT_EQ(screen.cursor(), (Cursor{23, 1, false}));
  EXPECT_FALSE(screen.cursor_visible());
  EXPECT_EQ(screen.current(), 0x00);
  // Leaves out just the figure's 16 cells; the fill must survive everywhere else.
  EXPECT_EQ(differences(screen, before, [](int r, int c) { return r == 22 && c >= 53 && c <= 68; }),
            "");
}

TEST_F(PanelTest, ExitScreenPromptsLeaveTheFigureInDarkGreyAndHideTheCursor) {
  for (const PromptCase& p : kPlacements) {
    // PanelFoot erases its figure on return, the opposite of what is expected here.
    if (p.placement == PromptPlacement::PanelFoot) continue;
    FakePlatform fake;
    Console con(fake);
    start_console(con);
    fill(con.screen);
    set_cursor_visible(con, true);
    const TextScreen before = con.screen;
    fake.type("x");
    click_prompt(con, p.placement);

    EXPECT_EQ(row_text(con.screen, p.row, p.col, p.col + 15), kFigure) << p.name;
    EXPECT_EQ(colour_letters(con.screen, p.row, p.col, p.col + 15), kFigureColours) << p.name;
    EXPECT_FALSE(con.screen.cursor_visible()) << p.name;
    EXPECT_EQ(con.screen.current(), 0x08) << p.name;
    EXPECT_EQ(con.screen.cursor(), (Cursor{p.row + 1, 1, false})) << p.name;
    const auto figure = [&](int r, int c) { return r == p.row && c >= p.col && c <= p.col + 15; };
    EXPECT_EQ(differences(con.screen, before, figure), "") << p.name;
  }
}

// Polls until a key comes, as the menu would.
KeyString next_polled_key(Console& console) {
  // A poll may come back empty before the key is ready. Four tries bound the loop, so a lost key
  // gives an empty string and a failed comparison instead of a hang.
  for (int i = 0; i < 4; ++i)
    if (KeyString k = poll_key(console); !k.empty()) return k;
  return {};
}

TEST_F(PanelTest, AnySingleKeyEndsThePromptAndLeavesNothingBehind) {
  struct KeyCase {
    const char* name;
    std::string bytes;
  };
  // Some keys are several bytes long, F12 being five. A prompt that took only the first byte would
  // leave the rest to turn up ahead of "z".
  const KeyCase keys[] = {
      {"letter", "q"},     {"Enter", "\r"},  {"Esc", "\x1b"},
      {"Right", "\x1b[C"}, {"F1", "\x1bOP"}, {"F12", "\x1b[24~"},
  };
  for (const KeyCase& k : keys) {
    FakePlatform fake;
    Console con(fake);
    start_console(con);
    // The pause sets "z" apart from the key: a lone Esc is also the first byte of Right, F1 and
    // F12, so a byte close behind it could pass for its continuation.
    fake.type(k.bytes).pause().type("z");
    click_prompt(con, PromptPlacement::PanelFoot);
    EXPECT_EQ(next_polled_key(con), "z") << k.name;
  }
}

TEST_F(PanelTest, KeyAlreadyWaitingEndsThePromptAtOnce) {
  platform.type_ahead("a").type("b");
  click_prompt(console, PromptPlacement::PanelFoot);
  EXPECT_EQ(row_text(screen, 22, 53, 68), std::string(16, ' '));
  EXPECT_FALSE(platform.script_done());  // "b" was not needed
}

TEST_F(PanelTest, BreakWhileThePromptWaitsEndsTheRunWithoutReturning) {
  // The "x" comes after the break, so a prompt that ignored the break would take it and return,
  // and the test would fail instead of waiting.
  platform.press_break().type("x");
  EXPECT_EQ(testing::status_at_end(console,
                                   [](Console& c) { click_prompt(c, PromptPlacement::PanelFoot); }),
            0);
  // Ended inside the wait: the figure was never erased.
  EXPECT_EQ(row_text(screen, 22, 53, 68), kFigure);
}

}  // namespace
}  // namespace zik
