// Tests of the terminal writer against terminal models: every change shown, in the fewest bytes.
#include "console/ansi/terminal_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/ansi/terminal_environment.h"
#include "console/screen/cp437.h"
#include "door/door_platform.h"
#include "tests/support/ansi_screen.h"
#include "tests/support/bbs_screen.h"
#include "tests/support/patterns.h"

namespace zik {
namespace {

using testing::AnsiScreen;
using testing::fill_pattern;
using ::testing::IsEmpty;

constexpr std::array kModes = {ColorMode::standard, ColorMode::linux_console, ColorMode::truecolor,
                               ColorMode::standard_ending_bold};

// The kinds of terminal the writer is tried on. The tests' terminal is set to do what the
// kind does: erase to the default colours where the writer must not erase, REP only where
// the writer may send it, LF with output processing on or off.
struct Kind {
  const char* name;
  TerminalTraits traits;
  bool bare_line_feed = false;
  bool console_rules = false;  // the tests' terminal takes 90-97 as the Linux console does
};
const std::vector<Kind> kKinds = {
    {"screen", {}},
    {"xterm", {.erases_in_background = true, .repeat = RepeatKind::any}, true},
    {"tmux", {.erases_in_background = true, .repeat = RepeatKind::ascii}, true},
    {"tmux, output processing on", {.erases_in_background = true, .repeat = RepeatKind::ascii}},
    {"linux console", {.color = ColorMode::linux_console, .erases_in_background = true}, true},
    {"truecolor", {.color = ColorMode::truecolor, .erases_in_background = true}, true},
    {"truecolor with REP (VTE, kitty, st)",
     {.color = ColorMode::truecolor, .erases_in_background = true, .repeat = RepeatKind::any},
     true},
    {"truecolor without erase", {.color = ColorMode::truecolor}, true},
    {"cp437", {.charset = Charset::cp437}, true},
    // The answer st and the Linux console share, with a TERM that names neither.
    {"st or the Linux console: shown by the console",
     {.color = ColorMode::standard_ending_bold},
     true,
     true},
    {"st or the Linux console: shown by st", {.color = ColorMode::standard_ending_bold}, true},
};

TerminalWriter writer_for(const Kind& kind, TerminalSize size = {}) {
  TerminalWriter writer(kind.traits, size);
  writer.set_bare_line_feed(kind.bare_line_feed);
  return writer;
}

AnsiScreen terminal_for(const Kind& kind, TerminalSize size = {}) {
  AnsiScreen terminal(size.rows, size.columns);
  terminal.charset = kind.traits.charset;
  terminal.erases_in_background = kind.traits.erases_in_background;
  terminal.repeat = kind.traits.repeat;
  terminal.line_feed_returns = !kind.bare_line_feed;
  terminal.bright_sets_bold = kind.console_rules;
  return terminal;
}

const char* name_of(ColorMode mode) {
  switch (mode) {
    case ColorMode::standard:
      return "standard";
    case ColorMode::linux_console:
      return "linux_console";
    case ColorMode::standard_ending_bold:
      return "standard_ending_bold";
    case ColorMode::truecolor:
      return "truecolor";
    case ColorMode::pc_attribute:
      return "pc_attribute";
  }
  return "?";
}

void put_at(TextScreen& screen, int row, int col, std::string_view text, Attribute attr) {
  screen.locate(row, col);
  screen.set_current(attr);
  screen.put_chars(text);
}

struct Step {
  const char* what;
  std::function<void(TextScreen&)> change;
  std::optional<TerminalSize> resize = std::nullopt;
};

struct Case {
  const char* name;
  TerminalSize size;
  std::vector<Step> steps;
};

std::vector<Case> model_change_cases() {
  const auto pattern = [](TextScreen& s) { fill_pattern(s); };
  const auto show_cursor_at = [](int row, int col) {
    return [=](TextScreen& s) {
      s.locate(row, col);
      s.set_cursor_visible(true);
    };
  };
  return {
      {"full screen from blank", {25, 80}, {{"pattern", pattern}}},
      {"one cell, then a colour-only change",
       {25, 80},
       {{"pattern", pattern},
        {"one cell",
         [](TextScreen& s) {
           s.at(12, 40) = Cell{'Z', 0x1E};
         }},
        {"colour only", [](TextScreen& s) { s.at(12, 40).attr = 0x4F; }},
        {"blink on", [](TextScreen& s) { s.at(12, 41).attr |= 0x80; }},
        {"blink off", [](TextScreen& s) { s.at(12, 41).attr &= 0x7F; }}}},
      {"cleared to a colour, cells written not erased",
       {25, 80},
       {{"pattern", pattern},
        {"blue screen",
         [](TextScreen& s) {
           s.set_color(15, 1);
           s.clear();
         }},
        {"black on black",
         [](TextScreen& s) {
           s.set_color(0, 0);
           s.clear();
         }}}},
      {"cursor moves",
       {25, 80},
       {{"pattern", pattern},
        {"shown", show_cursor_at(10, 10)},
        {"same row", show_cursor_at(10, 70)},
        {"other row", show_cursor_at(3, 5)},
        {"home", show_cursor_at(1, 1)},
        {"typed text moves it", [](TextScreen& s) { s.put_chars("abc"); }},
        {"hidden", [](TextScreen& s) { s.set_cursor_visible(false); }},
        {"moved while hidden", [](TextScreen& s) { s.locate(20, 20); }},
        {"shown again", [](TextScreen& s) { s.set_cursor_visible(true); }}}},
      {"bottom-right cell and the wrap-pending cursor",
       {25, 80},
       {{"pattern", pattern},
        {"write (25,80)",
         [](TextScreen& s) {
           s.set_cursor_visible(true);
           put_at(s, 25, 78, "xyz", 0x1F);
         }},
        {"next write scrolls", [](TextScreen& s) { s.put_chars("!"); }},
        {"row 24 ends in column 80",
         [](TextScreen& s) { put_at(s, 24, 71, "0123456789", 0x70); }}}},
      {"control-code cells show their glyphs",
       {25, 80},
       {{"codes 0x00-0x1F and 0x7F",
         [](TextScreen& s) {
           for (int code = 0; code < 0x20; ++code)
             s.at(5, code + 1) = Cell{static_cast<std::uint8_t>(code), 0x0E};
           s.at(5, 40) = Cell{0x7F, 0x0E};
           s.at(6, 1) = Cell{0x1B, 0x07};
           s.at(6, 2) = Cell{'[', 0x07};
           s.at(6, 3) = Cell{'2', 0x07};
           s.at(6, 4) = Cell{'J', 0x07};
         }}}},
      {"screens like the program's: runs of blanks and of one glyph",
       {25, 80},
       {{"blue screen with a frame and text",
         [](TextScreen& s) {
           s.set_color(15, 1);
           s.clear();
           put_at(s, 2, 1, std::string(80, '\xCD'), 0x1B);
           put_at(s, 3, 5, "Name ......................: [                    ]", 0x1E);
           put_at(s, 24, 1, std::string(79, '-'), 0x17);
         }},
        {"shorter text leaves a blank tail",
         [](TextScreen& s) { put_at(s, 3, 5, std::string(60, ' '), 0x1E); }},
        {"a blank run inside a row",
         [](TextScreen& s) { put_at(s, 2, 10, std::string(30, ' '), 0x1B); }},
        {"a black run inside a row",
         [](TextScreen& s) { put_at(s, 2, 50, std::string(20, ' '), 0x0B); }},
        {"blinking text on black", [](TextScreen& s) { put_at(s, 24, 70, "Press a key", 0x8F); }},
        {"blanks written in the blinking pen",
         [](TextScreen& s) { put_at(s, 24, 60, std::string(21, '\0'), 0x8F); }},
        {"a new screen on black",
         [](TextScreen& s) {
           s.set_color(7, 0);
           s.clear();
           put_at(s, 10, 20, std::string(40, '\xDB'), 0x09);
           put_at(s, 11, 20, std::string(40, '='), 0x0A);
           put_at(s, 12, 1, std::string(80, '\xFF'), 0x40);
         }},
        {"the same screen on another background",
         [](TextScreen& s) {
           for (int row = 1; row <= kRows; ++row)
             for (int col = 1; col <= kColumns; ++col)
               if (is_blank(s.at(row, col).code)) s.at(row, col).attr = 0x27;
         }}}},
      {"small terminal shows the top-left part",
       {20, 60},
       {{"pattern", pattern},
        {"cursor off the terminal", show_cursor_at(22, 10)},
        {"cursor back on it", show_cursor_at(20, 60)},
        {"change off the terminal",
         [](TextScreen& s) {
           s.at(25, 80) = Cell{'#', 0x0C};
         }},
        {"change on its last cell",
         [](TextScreen& s) {
           s.at(20, 60) = Cell{'#', 0x0C};
         }}}},
      {"resizes repaint everything",
       {25, 80},
       {{"pattern", pattern},
        {"smaller",
         [](TextScreen& s) {
           s.at(1, 1) = Cell{'A', 0x1F};
         },
         TerminalSize{10, 40}},
        {"larger",
         [](TextScreen& s) {
           s.at(25, 80) = Cell{'B', 0x2F};
         },
         TerminalSize{30, 100}},
        {"same size again",
         [](TextScreen& s) {
           s.at(2, 2) = Cell{'C', 0x3F};
         },
         TerminalSize{30, 100}},
        {"80 x 25", show_cursor_at(25, 80), TerminalSize{25, 80}}}},
  };
}

// For every model change, the bytes make the terminal show the model exactly, and the
// terminal never wraps, scrolls, erases outside a full repaint or sees a control byte.
TEST(TerminalWriterTest, TerminalShowsTheModelAfterEachChange) {
  for (const Case& c : model_change_cases()) {
    for (const Kind& kind : kKinds) {
      TerminalWriter writer = writer_for(kind, c.size);
      AnsiScreen terminal = terminal_for(kind, c.size);
      TextScreen model;
      int full_paints = 0;
      for (const Step& step : c.steps) {
        SCOPED_TRACE(std::string(c.name) + " / " + kind.name + " / step: " + step.what);
        if (step.resize) {
          writer.resize(*step.resize);
          terminal.resize(step.resize->rows, step.resize->columns);
        }
        if (full_paints == 0 || step.resize) ++full_paints;
        step.change(model);
        terminal.feed(writer.present(model));
        EXPECT_EQ(differences(terminal, model), "");
        EXPECT_THAT(terminal.problems, IsEmpty());
        EXPECT_EQ(terminal.scrolls, 0);
        EXPECT_EQ(terminal.sync_depth, 0);
        EXPECT_FALSE(terminal.auto_wrap);
        if (!kind.traits.erases_in_background) {
          EXPECT_EQ(terminal.erases, full_paints);
        }
        for (int row = 1; row <= terminal.rows(); ++row) {
          for (int col = 1; col <= terminal.columns(); ++col) {
            const auto& cell = terminal.at(row, col);
            if (row > kRows || col > kColumns) {
              ASSERT_EQ(cell.glyph, U' ')
                  << "drawn outside the grid at (" << row << "," << col << ")";
            } else if (kind.traits.color != ColorMode::linux_console && !kind.console_rules) {
              ASSERT_FALSE(cell.bold) << "bold at (" << row << "," << col << ")";
            }
          }
        }
      }
    }
  }
}

// On a BBS terminal, as its manuals describe it (the current one and the 2014 one): every
// model change shows exactly, with only the sequences both manuals list, and never a scroll.
TEST(TerminalWriterTest, BbsTerminalShowsTheModelAfterEachChange) {
  using Profile = testing::BbsScreen::Profile;
  for (const Case& c : model_change_cases()) {
    if (c.size != TerminalSize{kRows, kColumns}) continue;  // a BBS terminal is 80 x 25
    for (const Profile profile : {Profile::current, Profile::of_2014}) {
      TerminalWriter writer(door_terminal_traits());
      testing::BbsScreen terminal(profile);
      TextScreen model;
      for (const Step& step : c.steps) {
        SCOPED_TRACE(std::string(c.name) + (profile == Profile::current ? " / now" : " / 2014") +
                     " / step: " + step.what);
        step.change(model);
        terminal.feed(writer.present(model));
        EXPECT_EQ(differences(terminal, model), "");
        EXPECT_THAT(terminal.problems, IsEmpty());
        EXPECT_THAT(terminal.dropped, IsEmpty());
        EXPECT_EQ(terminal.scrolls, 0);
        EXPECT_FALSE(terminal.auto_wrap);
      }
    }
  }
}

// Without a pending wrap the cursor may have moved on after the last column: the next
// move is absolute. The first clear is followed by a home of its own, for a caller whose
// terminal follows VT rules (2J leaves the cursor where it was).
TEST(TerminalWriterTest, BbsTerminalPlacesTheCursorAbsolutelyAfterTheLastColumn) {
  TerminalWriter writer(door_terminal_traits());
  TextScreen model;
  const std::string first(writer.present(model));
  EXPECT_EQ(first, "\x1B[?25l\x1B[?7l\x1B[m\x1B[2J\x1B[H");
  model.at(5, 80) = Cell{'a', 0x07};
  model.at(5, 1) = Cell{'b', 0x07};
  model.at(6, 2) = Cell{'c', 0x07};
  // With a pending wrap the row would still be known: CR LF and CHA 2 instead of the CUP.
  EXPECT_EQ(writer.present(model), "\x1B[5Hb\x1B[80Ga\x1B[6;2Hc\x1B[H");
}

// The end shows the cursor once: a run that ends in a field (the cursor shown there)
// gets no second ?25h, one that ends with it hidden gets it.
TEST(TerminalWriterTest, FinishShowsTheCursorOnlyWhereItIsHidden) {
  for (const bool visible : {true, false}) {
    SCOPED_TRACE(visible ? "shown" : "hidden");
    TerminalWriter writer(door_terminal_traits());
    TextScreen model;
    model.locate(10, 20);
    model.set_cursor_visible(visible);
    const std::string shown(writer.present(model));
    const std::string end(writer.finish());
    const auto count = [](const std::string& text) {
      std::size_t n = 0;
      for (std::size_t at = text.find("\x1B[?25h"); at != std::string::npos;
           at = text.find("\x1B[?25h", at + 1))
        ++n;
      return n;
    };
    EXPECT_EQ(count(shown) + count(end), 1u) << shown << end;
  }
}

// Each erase and REP sequence where the terminal has it, and never where it does not.
TEST(TerminalWriterTest, ErasesAndRepeatsOnlyWhereTheTerminalCan) {
  struct SequenceCase {
    const char* what;
    std::function<void(TextScreen&)> change;
    std::string sequence;  // sent by the kinds marked below, and by no other
    bool screen, xterm, tmux;
    bool full_paint = false;
  };
  const auto blue = [](TextScreen& s) {
    s.set_color(15, 1);
    s.clear();
  };
  const std::vector<SequenceCase> cases = {
      {"full paint on blue", blue, "\x1B[44m\x1B[2J", false, true, true, true},
      {"blank tail", [](TextScreen& s) { put_at(s, 5, 3, std::string(78, ' '), 0x1F); }, "\x1B[K",
       false, true, true},
      {"blanks inside a row", [](TextScreen& s) { put_at(s, 6, 3, std::string(30, ' '), 0x1F); },
       "\x1B[30X", false, true, true},
      {"repeated box glyph", [](TextScreen& s) { put_at(s, 7, 1, std::string(60, '\xCD'), 0x1E); },
       "\xE2\x95\x90\x1B[59b", false, true, false},
      {"a new screen in another background",
       [](TextScreen& s) {
         s.set_color(14, 4);
         s.clear();
         put_at(s, 12, 30, "Thank you", 0x4F);
       },
       "\x1B[2J", false, true, true},
      {"repeated ASCII glyph", [](TextScreen& s) { put_at(s, 8, 1, std::string(60, '-'), 0x1E); },
       "-\x1B[59b", false, true, true},
  };
  const std::vector<Kind> kinds = {kKinds[0], kKinds[1], kKinds[2]};  // screen, xterm, tmux
  for (const SequenceCase& c : cases) {
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      const Kind& kind = kinds[k];
      SCOPED_TRACE(std::string(c.what) + " / " + kind.name);
      TerminalWriter writer = writer_for(kind);
      AnsiScreen terminal = terminal_for(kind);
      TextScreen model;
      blue(model);
      for (int row = 5; row <= 8; ++row) put_at(model, row, 1, std::string(80, 'o'), 0x1F);
      terminal.feed(writer.present(model));
      c.change(model);
      if (c.full_paint) writer.invalidate();
      const std::string bytes(writer.present(model));
      terminal.feed(bytes);
      const bool expected = k == 0 ? c.screen : k == 1 ? c.xterm : c.tmux;
      EXPECT_EQ(bytes.find(c.sequence) != std::string::npos, expected) << bytes;
      EXPECT_EQ(differences(terminal, model), "");
      EXPECT_THAT(terminal.problems, IsEmpty());
    }
  }
}

TEST(TerminalWriterTest, NothingChangedWritesNothing) {
  TerminalWriter writer;
  TextScreen model;
  fill_pattern(model);
  model.set_cursor_visible(true);
  EXPECT_FALSE(writer.present(model).empty());
  EXPECT_EQ(writer.present(model), "");
  model.set_cursor_visible(false);
  EXPECT_FALSE(writer.present(model).empty());
  model.locate(9, 9);  // a hidden cursor is followed too
  EXPECT_EQ(writer.present(model), "\x1B[9;9H");
  EXPECT_EQ(writer.present(model), "");
}

TEST(TerminalWriterTest, EchoingATypedKeyTakesFewBytes) {
  for (const ColorMode mode : kModes) {
    SCOPED_TRACE(name_of(mode));
    TerminalWriter writer({.color = mode});
    AnsiScreen terminal;
    TextScreen model;
    fill_pattern(model);
    // The screens' background is black; the last cell drawn leaves another colour and blink.
    for (int row = 1; row <= kRows; ++row)
      for (int col = 1; col <= kColumns; ++col) model.at(row, col).attr &= 0x8F;
    model.at(kRows, kColumns).attr = 0x89;
    put_at(model, 10, 20, "", 0x0F);
    model.set_cursor_visible(true);
    terminal.feed(writer.present(model));

    model.put_chars("x");  // in a colour the terminal's pen does not have
    const std::string first(writer.present(model));
    terminal.feed(first);
    EXPECT_LT(first.size(), 24u) << first;
    model.put_chars("y");  // the pen is right now
    const std::string second(writer.present(model));
    terminal.feed(second);
    EXPECT_EQ(second, "y");
    EXPECT_EQ(differences(terminal, model), "");
  }
}

struct MoveCase {
  bool bare_line_feed;
  std::vector<std::pair<int, int>> cells;  // changed cells, in any order
  std::pair<int, int> cursor;              // where the hidden cursor goes after the cells
  std::string bytes;
};

// Nothing for the adjacent cell, unchanged cells written again where that is shorter than
// a move, CR, LF (only after CR unless LF is bare), BS, CUF, CUU, CUD, CHA, VPA or CUP,
// whichever is shortest, defaults omitted.
TEST(TerminalWriterTest, UsesTheCheapestCursorMove) {
  const std::pair end{kRows, kColumns};
  const std::vector<MoveCase> cases = {
      {false, {{5, 10}, {5, 11}}, end, "\x1B[5;10HAB\x1B[25;80H"},
      {false, {{5, 10}, {5, 20}}, end, "\x1B[5;10HA\x1B[9CB\x1B[25;80H"},
      {false, {{5, 10}, {5, 13}}, end, "\x1B[5;10HA..B\x1B[25;80H"},
      {false, {{2, 1}, {2, 6}}, end, "\x1B[2HA\x1B[6GB\x1B[25;80H"},
      {false, {{1, 1}, {1, 3}}, end, "\x1B[HA.B\x1B[25;80H"},
      {false, {{5, 10}, {7, 3}}, end, "\x1B[5;10HA\x1B[7;3HB\x1B[25;80H"},
      {false, {{5, 10}, {6, 10}}, end, "\x1B[5;10HA\x1B[B\bB\x1B[25;80H"},
      {true, {{5, 10}, {6, 10}}, end, "\x1B[5;10HA\n\bB\x1B[25;80H"},
      {false, {{5, 80}, {6, 1}}, end, "\x1B[5dA\r\nB\x1B[25;80H"},
      {true, {{5, 80}, {6, 1}}, end, "\x1B[5dA\n\rB\x1B[25;80H"},
      {false, {{3, 5}, {4, 1}}, end, "\x1B[3;5HA\r\nB\x1B[25;80H"},
      {true, {{3, 5}, {5, 7}}, end, "\x1B[3;5HA\n\n\x1B[CB\x1B[25;80H"},
      {false, {{10, 10}}, {10, 9}, "\x1B[10;10HA\b\b"},
      {false, {{10, 10}}, {1, 11}, "\x1B[10;10HA\x1B[d"},
      {false, {{10, 10}}, {1, 5}, "\x1B[10;10HA\x1B[1;5H"},  // the row written (dvtm)
      {false, {{10, 10}}, {9, 11}, "\x1B[10;10HA\x1B[A"},
      {false, {{10, 10}}, {10, 1}, "\x1B[10;10HA\r"},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    TerminalWriter writer;
    writer.set_bare_line_feed(c.bare_line_feed);
    TextScreen model;
    for (int row = 1; row <= kRows; ++row)
      for (int col = 1; col <= kColumns; ++col) model.at(row, col) = Cell{'.', 0x07};
    model.locate(kRows, kColumns);
    writer.present(model);
    // Letters in drawing order: top to bottom, left to right.
    auto cells = c.cells;
    std::sort(cells.begin(), cells.end());
    char letter = 'A';
    for (const auto& [row, col] : cells)
      model.at(row, col).code = static_cast<std::uint8_t>(letter++);
    model.locate(c.cursor.first, c.cursor.second);
    EXPECT_EQ(writer.present(model), c.bytes);
  }
}

struct SgrCase {
  ColorMode mode;
  Attribute from;
  Attribute to;
  std::string sgr;  // parameters of the one SGR sent between the move and the glyph
};

// One SGR with only what changed; PC colour numbers mapped to ANSI order.
TEST(TerminalWriterTest, SendsOneSgrWithOnlyWhatChanged) {
  using M = ColorMode;
  const std::vector<SgrCase> cases = {
      {M::standard, 0x07, 0x01, "34"},
      {M::standard, 0x07, 0x02, "32"},
      {M::standard, 0x07, 0x03, "36"},
      {M::standard, 0x07, 0x04, "31"},
      {M::standard, 0x07, 0x05, "35"},
      {M::standard, 0x07, 0x06, "33"},
      {M::standard, 0x07, 0x00, "30"},
      {M::standard, 0x07, 0x08, "90"},
      {M::standard, 0x07, 0x09, "94"},
      {M::standard, 0x07, 0x0B, "96"},
      {M::standard, 0x07, 0x0C, "91"},
      {M::standard, 0x07, 0x0E, "93"},
      {M::standard, 0x07, 0x0F, "97"},
      {M::standard, 0x07, 0x17, "44"},
      {M::standard, 0x07, 0x47, "41"},
      {M::standard, 0x07, 0x67, "43"},
      {M::standard, 0x17, 0x07, "40"},
      {M::standard, 0x07, 0x87, "5"},
      {M::standard, 0x87, 0x07, "25"},
      {M::standard, 0x07, 0x9E, "93;44;5"},
      {M::linux_console, 0x07, 0x09, "1;34"},
      {M::linux_console, 0x09, 0x01, "22"},
      {M::linux_console, 0x0F, 0x0E, "33"},
      {M::linux_console, 0x01, 0x0C, "1;31"},
      {M::linux_console, 0x08, 0x07, "22;37"},
      {M::linux_console, 0x07, 0x30, "30;46"},
      {M::truecolor, 0x07, 0x06, "38;2;170;85;0"},
      {M::truecolor, 0x07, 0x17, "48;2;0;0;170"},
      {M::truecolor, 0x07, 0x0F, "38;2;255;255;255"},
      {M::truecolor, 0x07, 0x88, "38;2;85;85;85;5"},
      // A PC attribute byte: bright as 1, dark as 22 or a reset (light grey on black),
      // whichever is shorter; never 90-97.
      {M::pc_attribute, 0x07, 0x09, "1;34"},
      {M::pc_attribute, 0x09, 0x01, "22"},
      {M::pc_attribute, 0x0F, 0x07, ""},
      {M::pc_attribute, 0x1F, 0x01, "0;34"},
      {M::pc_attribute, 0x07, 0x08, "1;30"},
      {M::pc_attribute, 0x07, 0x9E, "1;33;44;5"},
      {M::pc_attribute, 0x8C, 0x04, "0;31"},
      {M::pc_attribute, 0x07, 0x30, "30;46"},
  };
  for (const SgrCase& c : cases) {
    SCOPED_TRACE(std::string(name_of(c.mode)) + " from " + std::to_string(c.from) + " to " +
                 std::to_string(c.to));
    TerminalWriter writer({.color = c.mode});
    TextScreen model;
    for (int row = 1; row <= kRows; ++row)
      for (int col = 1; col <= kColumns; ++col) model.at(row, col) = Cell{'y', c.from};
    writer.present(model);
    model.at(3, 3) = Cell{'x', c.to};
    EXPECT_EQ(writer.present(model), "\x1B[3;3H\x1B[" + c.sgr + "mx\x1B[H");
  }
}

TEST(TerminalWriterTest, FirstPresentationClearsOnceInsideOneSynchronizedUpdate) {
  TerminalWriter writer;
  TextScreen model;
  fill_pattern(model);
  const std::string bytes(writer.present(model));
  EXPECT_EQ(bytes.rfind("\x1B[?2026h", 0), 0u);
  EXPECT_TRUE(bytes.ends_with("\x1B[?2026l"));
  EXPECT_NE(bytes.find("\x1B[?7l"), std::string::npos);
  EXPECT_NE(bytes.find("\x1B[m\x1B[2J\x1B[H"), std::string::npos);

  // A larger change is one synchronized update too, without clearing.
  for (int col = 1; col <= kColumns; ++col) model.at(7, col).attr = 0x1F;
  const std::string update(writer.present(model));
  EXPECT_EQ(update.rfind("\x1B[?2026h", 0), 0u);
  EXPECT_TRUE(update.ends_with("\x1B[?2026l"));
  EXPECT_EQ(update.find("\x1B[2J"), std::string::npos);
}

TEST(TerminalWriterTest, FinishLeavesTheScreenAndRestoresTheModes) {
  struct FinishCase {
    const char* what;
    std::function<void(TextScreen&)> cursor;
    int row, col;
  };
  const std::vector<FinishCase> cases = {
      {"hidden cursor", [](TextScreen& s) { s.locate(12, 34); }, 12, 34},
      {"shown cursor",
       [](TextScreen& s) {
         s.locate(3, 4);
         s.set_cursor_visible(true);
       },
       3, 4},
      {"wrap pending", [](TextScreen& s) { put_at(s, 25, 80, "e", 0x07); }, 25, 1},
  };
  for (const FinishCase& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalWriter writer;
    AnsiScreen terminal;
    TextScreen model;
    fill_pattern(model);
    c.cursor(model);
    terminal.feed(writer.present(model));
    const int erases = terminal.erases;
    terminal.feed(writer.finish());
    model.set_cursor_visible(true);  // the end always shows the cursor
    EXPECT_EQ(differences(terminal, model), "");
    EXPECT_EQ(terminal.cursor_row, c.row);
    EXPECT_EQ(terminal.cursor_col, c.col);
    EXPECT_TRUE(terminal.auto_wrap);
    EXPECT_EQ(terminal.erases, erases);
    EXPECT_THAT(terminal.problems, IsEmpty());
  }
}

// The keypad goes into application mode only where the traits ask for it, with every whole
// painting (whoever had the terminal meanwhile may have changed it), and back at the end.
TEST(TerminalWriterTest, KeypadModeFollowsTheTraits) {
  for (const bool application : {false, true}) {
    SCOPED_TRACE(application ? "application keypad" : "normal keypad");
    TerminalWriter writer({.application_keypad = application});
    AnsiScreen terminal;
    TextScreen model;
    fill_pattern(model);
    std::string out(writer.present(model));
    terminal.feed(out);
    EXPECT_EQ(terminal.application_keypad, application);
    terminal.feed("\x1B>");  // a program run meanwhile (during a stop)
    writer.invalidate();
    terminal.feed(writer.present(model));
    EXPECT_EQ(terminal.application_keypad, application);
    out = writer.finish();
    terminal.feed(out);
    EXPECT_FALSE(terminal.application_keypad);
    EXPECT_EQ(out.find("\x1B>") != std::string::npos, application);
    EXPECT_THAT(terminal.problems, IsEmpty());
  }
}

TEST(TerminalWriterTest, FinishOnASmallTerminalKeepsTheCursorOnIt) {
  TerminalWriter writer({}, {10, 40});
  AnsiScreen terminal(10, 40);
  TextScreen model;
  fill_pattern(model);
  model.locate(20, 70);
  terminal.feed(writer.present(model));
  terminal.feed(writer.finish());
  EXPECT_EQ(terminal.cursor_row, 10);
  EXPECT_EQ(terminal.cursor_col, 40);
  EXPECT_TRUE(terminal.cursor_visible);
}

TEST(TerminalWriterTest, RepaintAfterResizeShowsWhatWasPresented) {
  TerminalWriter writer;
  EXPECT_EQ(writer.repaint(), "");  // nothing presented yet
  AnsiScreen terminal;
  TextScreen model;
  fill_pattern(model);
  model.locate(8, 8);
  model.set_cursor_visible(true);
  terminal.feed(writer.present(model));

  writer.resize({15, 50});
  terminal.resize(15, 50);
  terminal.feed(writer.repaint());
  EXPECT_EQ(differences(terminal, model), "");
  EXPECT_EQ(terminal.erases, 2);
  EXPECT_EQ(writer.present(model), "");
}

TEST(TerminalWriterTest, TraitsFollowTheEnvironment) {
  using M = ColorMode;
  using R = RepeatKind;
  const auto env = [](std::string_view term, std::string_view colorterm = "",
                      std::string_view tmux = "", std::string_view sty = "",
                      std::string_view xterm_version = "") {
    return TerminalEnvironment{term, colorterm, tmux, sty, xterm_version};
  };
  struct TraitsCase {
    TerminalEnvironment env;
    M color;
    bool erases;
    R repeat;
    bool keypad = false;  // application keypad: the multiplexers
  };
  const std::string_view tmux = "/tmp/tmux-0/default,1,0";
  const std::string_view sty = "123.pts-0.host";
  const std::vector<TraitsCase> cases = {
      {env("xterm-256color", "", "", "", "XTerm(379)"), M::standard, true, R::any},
      {env("xterm", "truecolor", "", "", "XTerm(379)"), M::truecolor, true, R::any},
      {env("xterm-256color", "24bit"), M::truecolor, true, R::none},  // a look-alike
      {env("xterm-256color"), M::standard, true, R::none},
      {env("screen-256color", "", tmux), M::standard, true, R::ascii, true},
      {env("tmux-256color", "truecolor", tmux), M::truecolor, true, R::ascii, true},
      {env("tmux-256color"), M::standard, true, R::ascii, true},  // tmux reached over ssh
      {env("screen", "truecolor"), M::standard, false, R::none, true},
      {env("screen.xterm-256color", "truecolor", "", sty), M::standard, false, R::none, true},
      {env("xterm-256color", "truecolor", "", sty), M::standard, false, R::none, true},
      {env("screen-256color", "truecolor", tmux, sty), M::standard, false, R::none, true},
      {env("dvtm-256color", "truecolor"), M::standard, false, R::none, true},
      {env("linux"), M::linux_console, true, R::none},
      {env("vt100"), M::standard, false, R::none},
      {env("", ""), M::standard, false, R::none},
  };
  for (const TraitsCase& c : cases) {
    const TerminalTraits traits = terminal_traits_for(c.env);
    TerminalTraits want{c.color, c.erases, c.repeat, Charset::utf8};
    want.application_keypad = c.keypad;
    EXPECT_EQ(traits, want) << "TERM=" << c.env.term << " COLORTERM=" << c.env.colorterm
                            << " TMUX=" << c.env.tmux << " STY=" << c.env.sty
                            << " XTERM_VERSION=" << c.env.xterm_version;
  }
}

// A CP437 terminal gets one byte per cell: the code itself, a stand-in for the codes that
// would be controls there, and a blank for NUL; never a UTF-8 sequence.
TEST(TerminalWriterTest, Cp437TerminalGetsOneByteACell) {
  TerminalWriter writer({.charset = Charset::cp437});
  TextScreen model;
  for (int code = 0; code < 256; ++code)
    model.at(1 + code / 64, 1 + code % 64) = Cell{static_cast<std::uint8_t>(code), 0x07};
  const std::string bytes(writer.present(model));
  std::string drawn;  // the bytes that are not in an escape sequence, CR or LF
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1B' && i + 1 < bytes.size() && bytes[i + 1] != '[') {
      ++i;  // a two-byte escape: ESC = or ESC >
    } else if (bytes[i] == '\x1B') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
    } else if (bytes[i] != '\r' && bytes[i] != '\n') {
      drawn += bytes[i];
    }
  }
  std::string want(64, '\0');
  for (int code = 0; code < 64; ++code)
    want[static_cast<std::size_t>(code)] = static_cast<char>(code == 0     ? ' '
                                                             : code < 0x20 ? kCp437ControlStandIn
                                                                           : code);
  EXPECT_EQ(drawn.substr(0, 64), want);

  AnsiScreen terminal;
  terminal.charset = Charset::cp437;
  terminal.feed(bytes);
  EXPECT_EQ(differences(terminal, model), "");
  EXPECT_THAT(terminal.problems, IsEmpty());
  EXPECT_EQ(terminal.at(2, 64).glyph, kCp437ToUnicode[kCp437ControlStandIn]);  // code 0x7F
}

// A keypad left in application mode by an earlier program would send ESC O sequences that
// some terminals use for / * - (PuTTY, the Linux console): the first paint puts it back in
// its normal mode, and a BBS terminal, which has no keypad modes, is sent neither.
TEST(TerminalWriterTest, FirstPaintPutsALeftOverApplicationKeypadBack) {
  struct KeypadCase {
    const char* name;
    TerminalTraits traits;
    bool keypad_after;
    bool any_keypad_mode_sent;
  };
  const KeypadCase cases[] = {
      {"a VT terminal", TerminalTraits{}, false, true},
      {"tmux, which needs application mode", TerminalTraits{.application_keypad = true}, true,
       true},
      {"a BBS terminal", door_terminal_traits(), true, false},
  };
  for (const KeypadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalWriter writer(c.traits);
    AnsiScreen terminal;
    terminal.application_keypad = true;
    const std::string bytes(writer.present(TextScreen{}));
    terminal.feed(bytes);
    EXPECT_EQ(terminal.application_keypad, c.keypad_after);
    const bool sent =
        bytes.find("\x1B>") != std::string::npos || bytes.find("\x1B=") != std::string::npos;
    EXPECT_EQ(sent, c.any_keypad_mode_sent);
  }
}

}  // namespace
}  // namespace zik
