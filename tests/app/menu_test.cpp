// Tests of the main menu: its pictures, its keys, a key waiting, the break.
#include "app/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/panel.h"
#include "console/run/operations.h"
#include "console/run/program_end.h"
#include "screens/intro_screen.h"
#include "tests/support/console_fixture.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_end.h"
#include "tests/support/screen_text.h"

namespace zik {
namespace {

using testing::colour_letters;
using testing::differences;
using testing::FakePlatform;
using testing::row_text;

struct Span {
  int row;
  int first;
  std::string text;
  std::string colours;
  // Counts cells by the colours, one letter per cell; the text is UTF-8, where "·" takes two
  // bytes. The title has 25 letters from column 50, so it ends at 74.
  int last() const { return first + static_cast<int>(colours.size()) - 1; }
};

const Span kTitle = {9, 50, "· Application·Generator ·", "WWWgggdddddddddddddbbbLLL"};
const Span kQuestion = {12, 52, "Are·you·applying·for:", "WgggdddddddddddddbbbL"};

struct Item {
  ApplicationKind kind;
  const char* name;
  int row;
  const char* text;
};

// Must stand in the order of the enumerators' values, since item_of uses the kind as an index. It
// is also the order in which Down walks.
constexpr Item kItems[] = {
    {ApplicationKind::Artist, "Artist", 14, "·A·rtist···"},
    {ApplicationKind::Courier, "Courier", 16, "·C·ourier··"},
    {ApplicationKind::Distro, "Distro", 18, "·D·istro···"},
};

// Both strings cover the eleven cells of an item, columns 57 to 67, so a highlight has to fill the
// cells around the word too.
constexpr const char* kNormal = "WggdddddbbL";
constexpr const char* kHighlighted = "HHHHHHHHHHH";

const Item& item_of(ApplicationKind kind) {
  return kItems[static_cast<int>(kind)];
}

// Which items a screen shows highlighted, as the items' names; "?" for a mixed rendering.
std::string highlighted_items(const TextScreen& screen) {
  // Gives "Artist" when that item alone is highlighted, "Artist,Courier" if two were, and a "?"
  // for an item in neither full rendering. Callers compare with a single name, so a second
  // highlight or a half-drawn item fails them as well.
  std::string out;
  for (const Item& item : kItems) {
    EXPECT_EQ(row_text(screen, item.row, 57, 67), item.text) << item.name;
    const std::string colours = colour_letters(screen, item.row, 57, 67);
    if (colours == kHighlighted) {
      out += out.empty() ? item.name : std::string(",") + item.name;
    } else if (colours != kNormal) {
      out += "?";
    }
  }
  return out;
}

// The menu as the run shows it: a cleared Panel, the menu, Artist highlighted.
void show_menu(Console& console) {
  // draw_menu_panel draws the three items in their normal colours, so the highlight on Artist has
  // to come after it. The tests call run_menu on a screen in this state.
  start_console(console);
  clear_panel(console);
  draw_menu_panel(console);
  draw_menu_item(console, ApplicationKind::Artist, true);
}

class MenuTest : public testing::ConsoleTest {
 protected:
  void SetUp() override { show_menu(console); }
};

TEST_F(MenuTest, MenuPanelReadsInGradientPiecesOverTheClearedPanel) {
  // The fixture's console already shows Artist highlighted; a new one gives a snapshot of the bare
  // Panel to compare with.
  FakePlatform fake;
  Console con(fake);
  start_console(con);
  clear_panel(con);
  const TextScreen cleared = con.screen;
  draw_menu_panel(con);

  std::vector<Span> spans = {kTitle, kQuestion};
  for (const Item& item : kItems) spans.push_back({item.row, 57, item.text, kNormal});
  for (const Span& s : spans) {
    EXPECT_EQ(row_text(con.screen, s.row, s.first, s.last()), s.text) << "row " << s.row;
    EXPECT_EQ(colour_letters(con.screen, s.row, s.first, s.last()), s.colours) << "row " << s.row;
  }
  // Marks the cells the spans cover, so that differences reports a change anywhere else, such as a
  // stray cell between two items.
  const auto drawn = [&](int r, int c) {
    for (const Span& s : spans)
      if (r == s.row && c >= s.first && c <= s.last()) return true;
    return false;
  };
  EXPECT_EQ(differences(con.screen, cleared, drawn), "");
  EXPECT_EQ(con.screen.current(), 0x09);
}

TEST_F(MenuTest, EachItemHasANormalAndAHighlightedRenderingOverTheSameCells) {
  for (const Item& item : kItems) {
    // For Artist this snapshot still has the highlight from SetUp, which the last comparison
    // leaves out through on_item.
    const TextScreen before = screen;
    draw_menu_item(console, item.kind, true);
    EXPECT_EQ(row_text(screen, item.row, 57, 67), item.text) << item.name;
    EXPECT_EQ(colour_letters(screen, item.row, 57, 67), kHighlighted) << item.name;
    // Black on blue: the background is in the high four bits.
    EXPECT_EQ(screen.current(), 0x10) << item.name;

    draw_menu_item(console, item.kind, false);
    EXPECT_EQ(row_text(screen, item.row, 57, 67), item.text) << item.name;
    EXPECT_EQ(colour_letters(screen, item.row, 57, 67), kNormal) << item.name;
    EXPECT_EQ(screen.current(), 0x09) << item.name;
    const auto on_item = [&](int r, int c) { return r == item.row && c >= 57 && c <= 67; };
    EXPECT_EQ(differences(screen, before, on_item), "") << item.name;
  }
}

// Keys as a terminal sends them.
const std::string kUp = "\x1b[A";
const std::string kDown = "\x1b[B";
const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kHome = "\x1b[1~";
const std::string kF1 = "\x1bOP";
const std::string kEnter = "\r";
const std::string kEsc = "\x1b";

// One step of a script: a key typed at normal speed, or one already waiting when the
// menu next polls.
struct Step {
  std::string bytes;
  // Stays false unless ahead() makes the step, so {kDown} in a table is a key at normal speed.
  bool ahead = false;
};

Step ahead(std::string bytes) {
  return {std::move(bytes), true};
}

// This just queues the script; the keys are read when run_menu runs afterwards.
void play(FakePlatform& platform, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.ahead) {
      platform.type_ahead(step.bytes);
    } else {
      platform.type(step.bytes);
    }
    // A lone Esc needs its quiet time to be told from the start of a sequence.
    if (step.bytes == kEsc) platform.pause();
  }
}

struct MenuCase {
  const char* name;
  std::vector<Step> steps;
  ApplicationKind chosen;
};

// Plays the case's keys on a fresh menu and checks the kind chosen and the highlight shown.
void expect_chosen(const MenuCase& c) {
  FakePlatform fake;
  Console con(fake);
  show_menu(con);
  play(fake, c.steps);
  EXPECT_EQ(run_menu(con), c.chosen) << c.name;
  // A menu that returned at an earlier Enter would leave keys unread, even where the kind happens
  // to be right.
  EXPECT_TRUE(fake.script_done()) << c.name;
  EXPECT_EQ(highlighted_items(con.screen), item_of(c.chosen).name) << c.name;
}

TEST_F(MenuTest, UpDownAndEnterChooseTheHighlightedKind) {
  // Artist, Courier and Distro form a ring: Up from Artist gives Distro, a second Up gives
  // Courier, and three Downs return to Artist. Ignored keys must neither move the highlight nor
  // undo a move: Down, x, Right, Down still ends on Distro.
  const MenuCase cases[] = {
      {"Enter first", {{kEnter}}, ApplicationKind::Artist},
      {"Down, Enter", {{kDown}, {kEnter}}, ApplicationKind::Courier},
      {"Up wraps to the bottom", {{kUp}, {kEnter}}, ApplicationKind::Distro},
      {"Down, Down", {{kDown}, {kDown}, {kEnter}}, ApplicationKind::Distro},
      {"three Downs come back", {{kDown}, {kDown}, {kDown}, {kEnter}}, ApplicationKind::Artist},
      {"Up, Up", {{kUp}, {kUp}, {kEnter}}, ApplicationKind::Courier},
      {"Down, Up", {{kDown}, {kUp}, {kEnter}}, ApplicationKind::Artist},
      {"ignored keys between moves",
       {{kDown}, {"x"}, {kRight}, {kDown}, {kEnter}},
       ApplicationKind::Distro},
      {"Esc between moves", {{kUp}, {kEsc}, {kUp}, {kEnter}}, ApplicationKind::Courier},
  };
  for (const MenuCase& c : cases) expect_chosen(c);
}

TEST_F(MenuTest, KeysOtherThanUpDownAndEnterChangeNothing) {
  const std::pair<const char*, std::string> keys[] = {
      {"Esc", kEsc},
      {"letter", "q"},
      {"digit", "7"},
      {"one-character H", "H"},
      {"one-character P", "P"},
      {"Left", kLeft},
      {"Right", kRight},
      {"Home", kHome},
      {"F1", kF1},
      {"Tab", "\t"},
      {"Ctrl+C", "\x03"},
  };
  for (const auto& [name, bytes] : keys) {
    FakePlatform fake;
    Console con(fake);
    show_menu(con);
    const TextScreen menu = con.screen;
    play(fake, {{bytes}, {kEnter}});

    EXPECT_EQ(run_menu(con), ApplicationKind::Artist) << name;
    EXPECT_TRUE(fake.script_done()) << name;
    // The lambda excludes no cell, so each screen the platform recorded must equal the menu as
    // first drawn.
    for (const TextScreen& shown : fake.screens)
      EXPECT_EQ(differences(shown, menu, [](int, int) { return false; }), "") << name;
    EXPECT_EQ(highlighted_items(con.screen), "Artist") << name;
  }
}

TEST_F(MenuTest, AKeyWaitingRightAfterAMoveOrAnEscIsDropped) {
  // After a move or an Esc one waiting key is thrown away: Down goes to Courier, the waiting Down
  // is lost, and Enter picks Courier, not Distro. An ignored key such as x or Left drops nothing,
  // so the key behind it still moves. At the start one waiting key is lost too: of two Downs the
  // second counts.
  const MenuCase cases[] = {
      {"Down, Down typed ahead moves once",
       {{kDown}, ahead(kDown), {kEnter}},
       ApplicationKind::Courier},
      {"Up, Down typed ahead moves once", {{kUp}, ahead(kDown), {kEnter}}, ApplicationKind::Distro},
      {"Down, Enter typed ahead moves without choosing",
       {{kDown}, ahead(kEnter), {kEnter}},
       ApplicationKind::Courier},
      {"Esc, Down typed ahead", {{kEsc}, ahead(kDown), {kEnter}}, ApplicationKind::Artist},
      {"an ignored key, then Down typed ahead is handled",
       {{"x"}, ahead(kDown), {kEnter}},
       ApplicationKind::Courier},
      {"Left, then Up typed ahead is handled",
       {{kLeft}, ahead(kUp), {kEnter}},
       ApplicationKind::Distro},
      {"keys waiting before the menu starts: the first is dropped",
       {ahead(kDown), ahead(kDown), {kEnter}},
       ApplicationKind::Courier},
  };
  for (const MenuCase& c : cases) expect_chosen(c);
}

TEST_F(MenuTest, BreakWhileTheMenuPollsEndsTheRunAtTheNextKey) {
  // The break takes effect when the next key comes: the Down ends the run with status 0 before it
  // can move the highlight.
  platform.press_break().type(kDown).type(kEnter);
  EXPECT_EQ(testing::status_at_end(console, run_menu), 0);
  EXPECT_EQ(platform.finish_calls, 1);
  EXPECT_EQ(highlighted_items(screen), "Artist");  // the Down was not acted on
  EXPECT_FALSE(platform.script_done());            // and the Enter never read
}

TEST(MenuAfterIntro, EnterAtTheIntroPromptDoesNotChooseArtist) {
  FakePlatform platform;
  Console console(platform);
  start_console(console);
  draw_intro_art(console);
  draw_intro_message(console);
  // The first Enter answers the intro prompt; Down and the second Enter are for the menu. Were the
  // first one left for run_menu, it would choose Artist at once, so Courier shows that it was used
  // up.
  platform.type(kEnter).type(kDown).type(kEnter);
  click_prompt(console, PromptPlacement::PanelFoot);
  clear_panel(console);
  draw_menu_panel(console);
  draw_menu_item(console, ApplicationKind::Artist, true);
  EXPECT_EQ(run_menu(console), ApplicationKind::Courier);
}

}  // namespace
}  // namespace zik
