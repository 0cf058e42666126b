// Tests of the completion page against its picture.
#include "app/completion_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/run/operations.h"
#include "tests/support/fake_platform.h"
#include "tests/support/screen_text.h"

namespace zik {
namespace {

using testing::FakePlatform;

// One row of the Panel, columns 46-77, as it reads (black cells as blanks, trailing
// blanks left off) and the colour of each of its cells (W white, g light grey, d dark
// grey, b blue, L light blue, k black, all on black).
struct PanelRow {
  std::string text;
  std::string colours;
};

struct PageCase {
  const char* name;
  ApplicationKind kind;
  std::vector<PanelRow> rows;  // 9 to 17
};

// clang-format off
const PageCase kPages[] = {
    {"Artist", ApplicationKind::Artist,
        {
         {"           · Artist ·", "kkkkkkkkkkkWkgddddbkLkkkkkkkkkkk"},
         {"", "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"},
         {"     Good, now, zip up two", "kkkkkWggddddddddddddddbbbLkkkkkk"},
         {"     Of your works and zip", "kkkkkWgkddddddddddddddbbbLkkkkkk"},
         {"     Up this App with it", "kkkkkWgkdddddddddddddkbLkkkkkkkk"},
         {"     And upload it to the", "kkkkkWggdddddddddddddkbbLkkkkkkk"},
         {"     Nearest HQ, or give it", "kkkkkWggddddddddddddddddkbLkkkkk"},
         {"     Directly to a member.", "kkkkkWggdddddddddddddddbbLkkkkkk"},
         {"", "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"},
        }},
    {"Distro", ApplicationKind::Distro,
        {
         {"           · Distro ·", "kkkkkkkkkkkWkgddddbkLkkkkkkkkkkk"},
         {"", "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"},
         {"    Good, now, zip up this", "kkkkWggddddddddddddddddbbLkkkkkk"},
         {"    App up and upload it to", "kkkkWggdddddddddddddddddbbLkkkkk"},
         {"    The nearest HQ, or give", "kkkkWggdddddddddddddddddbbLkkkkk"},
         {"    It directly to a member.", "kkkkWgkddddddddddddddddddbbLkkkk"},
         {"", "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"},
         {"", "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"},
         {"", "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"},
        }},
    {"Courier", ApplicationKind::Courier,
        {
         {"          · Courier ·", "kkkkkkkkkkWkgdddddbkLkkkkkkkkkkk"},
         {"", "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"},
         {"    Good, now, zip up this", "kkkkWggddddddddddddddddbbLkkkkkk"},
         {"    App up and upload it to", "kkkkWggdddddddddddddddddbbLkkkkk"},
         {"    The nearest HQ, or give", "kkkkWggdddddddddddddddddbbLkkkkk"},
         {"    It directly to a member.", "kkkkWgkddddddddddddddddddbbLkkkk"},
         {"", "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"},
         {"", "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"},
         {"", "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"},
        }},
};
// clang-format on

bool in_panel_rows(int row, int col) {
  return row >= 9 && row <= 17 && col >= 46 && col <= 77;
}

// The pieces shade each word from white to light blue; the cells no piece writes (the
// word gaps, the rows without text) stay black, as clear_panel leaves them.
TEST(CompletionPage, ReadsAsItsPictureInItsColours) {
  for (const PageCase& page : kPages) {
    SCOPED_TRACE(page.name);
    FakePlatform platform;
    Console console(platform);
    start_console(console);
    set_color(console, 0, 0);
    clear_screen(console);  // black, as clear_panel leaves the Panel
    const TextScreen blank = console.screen;
    draw_completion_page(console, page.kind);
    const TextScreen& screen = console.screen;

    for (int row = 9; row <= 17; ++row) {
      const PanelRow& expected = page.rows[static_cast<std::size_t>(row - 9)];
      EXPECT_EQ(testing::visible_text(screen, row, 46, 77), expected.text) << "row " << row;
      EXPECT_EQ(testing::colour_letters(screen, row, 46, 77), expected.colours) << "row " << row;
    }
    EXPECT_EQ(testing::differences(screen, blank, in_panel_rows), "") << "outside the Panel";
    EXPECT_EQ(screen.current(), 0x09);  // light blue on black
    EXPECT_FALSE(screen.cursor_visible());
  }
}

}  // namespace
}  // namespace zik
