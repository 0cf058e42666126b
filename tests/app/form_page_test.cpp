// Tests of the form pages: their runs, their pictures, the entry of each field.
#include "app/form_page.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/application_tables.h"
#include "console/run/operations.h"
#include "tests/support/fake_platform.h"
#include "tests/support/screen_text.h"

namespace zik {
namespace {

using testing::FakePlatform;
using testing::glyph;

// A run as the drawing tables read: "15/0" sets both colours, "7" the foreground only,
// "" keeps the colour; the text in the characters it shows.
struct RunRow {
  std::string color;
  int row;
  int col;
  std::string text;
  friend bool operator==(const RunRow&, const RunRow&) = default;
};

// GoogleTest prints a row through this when a comparison fails; without it the message would show
// the struct as raw bytes. It has to stay in the namespace of RunRow to be found.
std::ostream& operator<<(std::ostream& os, const RunRow& r) {
  return os << "{" << r.color << " " << r.row << "," << r.col << " \"" << r.text << "\"}";
}

// The cast turns a char that is negative where char is signed into its code: 0xFA is -6 as a
// signed char and 250 after it. The result is UTF-8, so one cell may take several bytes.
std::string utf8_of(std::string_view cp437) {
  std::string out;
  for (const char c : cp437) out += glyph(static_cast<std::uint8_t>(c));
  return out;
}

// Flattens two nested optionals into one string. Foreground 15 with background 0 gives "15/0",
// foreground 7 alone gives "7", and a run without a colour gives "", so a run that sets a colour
// where the table expects it kept shows as a difference.
std::vector<RunRow> rows_of(const std::vector<TextRun>& runs) {
  std::vector<RunRow> rows;
  for (const TextRun& run : runs) {
    std::string color;
    if (run.color) {
      color = std::to_string(run.color->fg);
      if (run.color->bg) color += "/" + std::to_string(*run.color->bg);
    }
    rows.push_back({color, run.row, run.col, utf8_of(run.text)});
  }
  return rows;
}

// The index counts from 0 and is not checked, so it must be below the number of pages that kind
// has. Title and pages come from the application's own tables, which these tests thus cover
// together with the drawing.
FormPage page_of(ApplicationKind kind, std::size_t index) {
  using namespace application_data;
  switch (kind) {
    case ApplicationKind::Artist:
      return {kind_title(kind), kArtist.pages[index]};
    case ApplicationKind::Courier:
      return {kind_title(kind), kCourier.pages[index]};
    case ApplicationKind::Distro:
      break;
  }
  return {kind_title(kind), kDistro.pages[index]};
}

// Twenty-four dots, the inside of a box: columns 50 to 73, between the brackets at 49 and 74. In
// UTF-8 the string has more than 24 bytes, so its size() is not a cell count.
const std::string kDots = "························";

// Both shapes of page: five passes, and in each the runs slot by slot, line by line.
TEST(FormPageRuns, EachShapeDrawsItsTwentyNineRunsInPassOrder) {
  struct Case {
    const char* label;
    ApplicationKind kind;
    std::size_t page;
    std::vector<RunRow> expected;
  };
  // A title piece is one run, a label line gives three (dash, text, dash) and a box three
  // (bracket, dots, bracket). Three slots over five label lines make 5 + 15 + 9 = 29; four slots
  // of one line make 5 + 12 + 12 = 29. Only the first run of a pass names a colour and the rest
  // inherit it, so moving a run to another pass changes its colour.
  const Case cases[] = {
      {"three slots, label lines 1 + 2 + 2 (Artist page 2)",
       ApplicationKind::Artist,
       1,
       {
           {"15/0", 9, 57, "·"},
           {"", 10, 51, "-"},
           {"", 12, 51, "-"},
           {"", 13, 51, "-"},
           {"", 15, 51, "-"},
           {"", 16, 51, "-"},
           {"7", 9, 59, "A"},
           {"", 11, 49, "["},
           {"", 14, 49, "["},
           {"", 17, 49, "["},
           {"8/0", 9, 60, "rtis"},
           {"", 11, 50, kDots},
           {"", 14, 50, kDots},
           {"", 17, 50, kDots},
           {"", 10, 52, "Other Affiliations"},
           {"", 12, 52, "How Long Have You"},
           {"", 13, 52, "Been Drawing"},
           {"", 15, 52, "Why Do You Want To"},
           {"", 16, 52, "Join ZiK"},
           {"1", 9, 64, "t"},
           {"", 11, 74, "]"},
           {"", 14, 74, "]"},
           {"", 17, 74, "]"},
           {"9", 9, 66, "·"},
           {"", 10, 70, "-"},
           {"", 12, 69, "-"},
           {"", 13, 64, "-"},
           {"", 15, 70, "-"},
           {"", 16, 60, "-"},
       }},
      {"four slots of one line (Courier page 2)",
       ApplicationKind::Courier,
       1,
       {
           {"15/0", 9, 56, "·"},
           {"", 10, 51, "-"},
           {"", 12, 51, "-"},
           {"", 14, 51, "-"},
           {"", 16, 51, "-"},
           {"7", 9, 58, "C"},
           {"", 11, 49, "["},
           {"", 13, 49, "["},
           {"", 15, 49, "["},
           {"", 17, 49, "["},
           {"8/0", 9, 59, "ourie"},
           {"", 11, 50, kDots},
           {"", 13, 50, kDots},
           {"", 15, 50, kDots},
           {"", 17, 50, kDots},
           {"", 10, 52, "Board Reference"},
           {"", 12, 52, "Number Of Board"},
           {"", 14, 52, "User Reference"},
           {"", 16, 52, "LD Area You Call"},
           {"1", 9, 64, "r"},
           {"", 11, 74, "]"},
           {"", 13, 74, "]"},
           {"", 15, 74, "]"},
           {"", 17, 74, "]"},
           {"9", 9, 66, "·"},
           {"", 10, 67, "-"},
           {"", 12, 67, "-"},
           {"", 14, 66, "-"},
           {"", 16, 68, "-"},
       }},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rows_of(form_page_runs(page_of(c.kind, c.page))), c.expected) << c.label;
}

// Every page of the system, as the questionnaires list them.
struct Label {
  int row;
  // Starts at column 52, so dash_col is 52 plus the length: "Handle" has 6 characters and its dash
  // stands at 58.
  std::string text;
  int dash_col;  // the light-blue dash after the text
};

struct PageCase {
  const char* name;
  ApplicationKind kind;
  std::size_t index;
  std::vector<Label> labels;
  std::vector<int> box_rows;
};

const std::vector<int> kFourBoxes = {11, 13, 15, 17};

std::vector<Label> personal_labels() {
  return {
      {10, "Handle", 58}, {12, "Real Name", 61}, {14, "BirthDate", 61}, {16, "Phone Number", 64}};
}

// Built on the first call and kept until the program ends, so the reference stays good. Nothing
// here is derived from the application's tables: a page added there needs a case here as well.
const std::vector<PageCase>& all_pages() {
  static const std::vector<PageCase> pages = {
      {"Artist 1", ApplicationKind::Artist, 0, personal_labels(), kFourBoxes},
      {"Artist 2",
       ApplicationKind::Artist,
       1,
       {{10, "Other Affiliations", 70},
        {12, "How Long Have You", 69},
        {13, "Been Drawing", 64},
        {15, "Why Do You Want To", 70},
        {16, "Join ZiK", 60}},
       {11, 14, 17}},
      {"Artist 3",
       ApplicationKind::Artist,
       2,
       {{10, "Board Reference", 67},
        {12, "Number Of Board", 67},
        {14, "User Reference", 66},
        {16, "Last Words....", 66}},
       kFourBoxes},
      {"Distro 1", ApplicationKind::Distro, 0, personal_labels(), kFourBoxes},
      {"Distro 2",
       ApplicationKind::Distro,
       1,
       {{10, "Board Name", 62},
        {12, "Board Number", 64},
        {14, "Number of Users", 67},
        {16, "Location", 60}},
       kFourBoxes},
      {"Distro 3",
       ApplicationKind::Distro,
       2,
       {{10, "Other Affiliations", 70},
        {12, "Can You Call LD", 67},
        {14, "List Nets <if any>", 70},
        {16, "Do You Need A Courier", 73}},
       kFourBoxes},
      {"Courier 1", ApplicationKind::Courier, 0, personal_labels(), kFourBoxes},
      {"Courier 2",
       ApplicationKind::Courier,
       1,
       {{10, "Board Reference", 67},
        {12, "Number Of Board", 67},
        {14, "User Reference", 66},
        {16, "LD Area You Call", 68}},
       kFourBoxes},
  };
  return pages;
}

struct TitlePiece {
  int col;
  std::string text;
};

// The pieces come in pass order, and expected_cells pairs piece p with kPassAttrs[p], so their
// order matters as well as their columns. "Courier" is one letter longer and starts one column
// earlier; all three titles end at column 66. The gaps beside the word, columns 58 and 65 for
// Artist, belong to no piece and must stay black.
std::vector<TitlePiece> title_pieces(ApplicationKind kind) {
  switch (kind) {
    case ApplicationKind::Artist:
      return {{57, "·"}, {59, "A"}, {60, "rtis"}, {64, "t"}, {66, "·"}};
    case ApplicationKind::Distro:
      return {{57, "·"}, {59, "D"}, {60, "istr"}, {64, "o"}, {66, "·"}};
    case ApplicationKind::Courier:
      return {{56, "·"}, {58, "C"}, {59, "ourie"}, {64, "r"}, {66, "·"}};
  }
  return {};
}

// An attribute holds the background in its high four bits and the foreground in the low four, so
// 15 on 0 in the run table is 0x0F here.
constexpr Attribute kWhite = 0x0F, kLightGrey = 0x07, kDarkGrey = 0x08, kBlue = 0x01,
                    kLightBlue = 0x09;
constexpr Attribute kPassAttrs[] = {kWhite, kLightGrey, kDarkGrey, kBlue, kLightBlue};

using CellMap = std::map<std::pair<int, int>, std::pair<std::string, Attribute>>;

// Splits a UTF-8 text into its characters, one per cell.
std::vector<std::string> characters(const std::string& utf8) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length: "·" is C2 B7, and 0xC2 lies between 0x80 and 0xE0, so two
    // bytes are taken. The text must be well-formed UTF-8, since a stray continuation byte would
    // be read as a two-byte lead.
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    out.push_back(utf8.substr(i, len));
    i += len;
  }
  return out;
}

// The column moves one cell per character, not per byte, so 24 dots written from column 50 end at
// 73. A cell put twice keeps the later value.
void put(CellMap& cells, int row, int col, const std::string& text, Attribute attr) {
  for (const std::string& ch : characters(text)) cells[{row, col++}] = {ch, attr};
}

// Builds the picture from the case tables and not from the drawing runs, so a mistake in the runs
// cannot repeat itself in the expectation. A cell missing from the map is one the page must leave
// black.
CellMap expected_cells(const PageCase& page) {
  CellMap cells;
  const std::vector<TitlePiece> title = title_pieces(page.kind);
  for (std::size_t p = 0; p < title.size(); ++p)
    put(cells, 9, title[p].col, title[p].text, kPassAttrs[p]);
  for (const Label& label : page.labels) {
    put(cells, label.row, 51, "-", kWhite);
    put(cells, label.row, 52, label.text, kDarkGrey);
    put(cells, label.row, label.dash_col, "-", kLightBlue);
  }
  for (const int row : page.box_rows) {
    put(cells, row, 49, "[", kLightGrey);
    put(cells, row, 50, kDots, kDarkGrey);
    put(cells, row, 74, "]", kBlue);
  }
  return cells;
}

// A console whose screen is all black, as a cleared Panel reads.
struct BlackConsole {
  // Must be declared before console, which is constructed from it: members are initialised in the
  // order of their declarations.
  FakePlatform platform;
  Console console{platform};
  BlackConsole() {
    start_console(console);
    // Comes before the clearing, which fills the screen in the current colour; the tests know an
    // untouched cell by the attribute 0x00 this gives.
    set_color(console, 0, 0);
    clear_screen(console);
  }
};

TEST(FormPageScreen, EveryPageShowsItsTitleLabelsAndBoxesAndNothingElse) {
  for (const PageCase& page : all_pages()) {
    SCOPED_TRACE(page.name);
    BlackConsole c;
    draw_form_page(c.console, page_of(page.kind, page.index));
    const CellMap cells = expected_cells(page);
    for (int row = 1; row <= kRows; ++row) {
      for (int col = 1; col <= kColumns; ++col) {
        const Cell& cell = c.console.screen.at(row, col);
        if (const auto it = cells.find({row, col}); it != cells.end()) {
          EXPECT_EQ(glyph(cell.code), it->second.first) << "at " << row << "," << col;
          EXPECT_EQ(cell.attr, it->second.second) << "at " << row << "," << col;
        } else {
          // For a cell outside the map only the attribute is compared: one still black on black
          // counts as unwritten.
          EXPECT_EQ(cell.attr, 0x00) << "written at " << row << "," << col;
        }
      }
    }
    EXPECT_EQ(c.console.screen.current(), kLightBlue);
    EXPECT_FALSE(c.console.screen.cursor_visible());
  }
}

TEST(FormPageScreen, ArtistPageTwoReadsAsItsPicture) {
  BlackConsole c;
  draw_form_page(c.console, page_of(ApplicationKind::Artist, 1));
  // Nine strings of 32 cells, columns 46 to 77, with the blanks at both ends kept. Row 9 is
  // element 0.
  const std::vector<std::string> picture = {
      "           · Artist ·           ", "     -Other Affiliations-       ",
      "   [························]   ", "     -How Long Have You-        ",
      "     -Been Drawing-             ", "   [························]   ",
      "     -Why Do You Want To-       ", "     -Join ZiK-                 ",
      "   [························]   ",
  };
  for (int row = 9; row <= 17; ++row)
    EXPECT_EQ(testing::row_text(c.console.screen, row, 46, 77),
              picture[static_cast<std::size_t>(row - 9)])
        << "row " << row;
}

// Answer entry on a drawn page: scripted keys, the answers, and the cells they leave.
struct EntryConsole : BlackConsole {
  // The keys must be scripted before this call. The script needs one Enter for each box of the
  // page: four for Artist page 1, three for Artist page 2.
  FormAnswers answer(ApplicationKind kind, std::size_t index) {
    const FormPage page = page_of(kind, index);
    draw_form_page(console, page);
    return read_form_answers(console, page);
  }
  const TextScreen& screen() const { return console.screen; }

  // One character per cell: W white, g light grey, d dark grey, b blue, B light blue, ' ' black.
  std::string colours(int row, int first, int last) const {
    std::string out;
    for (int col = first; col <= last; ++col) {
      switch (screen().at(row, col).attr) {
        case kWhite:
          out += 'W';
          break;
        case kLightGrey:
          out += 'g';
          break;
        case kDarkGrey:
          out += 'd';
          break;
        case kBlue:
          out += 'b';
          break;
        case kLightBlue:
          out += 'B';
          break;
        case 0x00:
          out += ' ';
          break;
        // None of the expected strings contains '?', so an attribute outside the six shows as a
        // mismatch.
        default:
          out += '?';
          break;
      }
    }
    return out;
  }
};

TEST(FormAnswerEntry, AnswersComeInSlotOrderEchoedWhiteOverTheDots) {
  EntryConsole c;
  // "a, b" comes back as "a", cut at the comma, and "  abc  " as "abc  ": leading blanks go and
  // trailing ones stay. The bare Enter gives an empty answer, which still holds its place in the
  // list.
  c.platform.type("Pixel\r").type("\r").type("a, b\r").type("  abc  \r");
  const FormAnswers answers = c.answer(ApplicationKind::Distro, 0);
  EXPECT_EQ(answers, (FormAnswers{"Pixel", "", "a", "abc  "}));

  EXPECT_EQ(testing::row_text(c.screen(), 11, 49, 74), "[Pixel···················]");
  EXPECT_EQ(c.colours(11, 49, 74), "gWWWWWdddddddddddddddddddb");
  EXPECT_EQ(testing::row_text(c.screen(), 13, 49, 74), "[" + kDots + "]");  // untouched box
  EXPECT_EQ(c.colours(13, 49, 74), "gddddddddddddddddddddddddb");
  // The echo shows the typed line; the answer is cut from it.
  EXPECT_EQ(testing::row_text(c.screen(), 15, 49, 74), "[a, b····················]");
  EXPECT_EQ(testing::row_text(c.screen(), 17, 49, 74), "[  abc  ·················]");

  // Entry leaves white current and the cursor shown, where drawing the page left light blue and a
  // hidden cursor.
  EXPECT_EQ(c.screen().current(), kWhite);
  EXPECT_TRUE(c.screen().cursor_visible());
}

TEST(FormAnswerEntry, EachEntryWaitsWithTheCursorShownOnItsBox) {
  EntryConsole c;
  c.platform.type("a\r").type("b\r").type("c\r");
  c.answer(ApplicationKind::Artist, 1);
  for (const int box_row : {11, 14, 17}) {
    bool seen = false;
    for (const TextScreen& s : c.platform.screens)
      seen = seen || (s.cursor_visible() && s.cursor() == Cursor{box_row, 50, false});
    EXPECT_TRUE(seen) << "no wait with the cursor at " << box_row << ",50";
  }
}

TEST(FormAnswerEntry, OverlongEntryRunsPastTheBoxAndThePanel) {
  EntryConsole c;
  // Of the 300 characters 255 are kept, and the echo stops there too: 31 + 80 + 80 + 64 = 255
  // cells from column 50 of row 11 on. The last two Enters leave their boxes empty.
  c.platform.type(std::string(300, 'x') + "\r").type("b\r").type("\r").type("\r");
  const FormAnswers answers = c.answer(ApplicationKind::Artist, 0);
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0], std::string(255, 'x'));
  EXPECT_EQ(answers[1], "b");

  // 31 cells on row 11, all of rows 12 and 13, 64 on row 14.
  EXPECT_EQ(testing::row_text(c.screen(), 11, 49, 80), "[" + std::string(31, 'x'));
  EXPECT_EQ(c.colours(11, 49, 80), "g" + std::string(31, 'W'));
  EXPECT_EQ(testing::row_text(c.screen(), 12), std::string(80, 'x'));
  // The next entry still starts at column 50 of its own box row.
  EXPECT_EQ(testing::row_text(c.screen(), 13), std::string(49, 'x') + "b" + std::string(30, 'x'));
  EXPECT_EQ(testing::row_text(c.screen(), 14, 1, 64), std::string(64, 'x'));
  EXPECT_EQ(c.colours(14, 1, 80), std::string(64, 'W') + std::string(16, ' '));
  EXPECT_EQ(testing::row_text(c.screen(), 15, 49, 74), "[" + kDots + "]");
}

struct EditCase {
  const char* name;
  std::vector<std::string> events;  // "" stands for a pause
  std::string answer;
  std::string cells;    // row 11, columns 49-56
  std::string colours;  // the same cells' colours
};

TEST(FormAnswerEntry, EditingKeysLeaveWhiteBlanks) {
  // A deleted character leaves a white blank, not the dot that was there: three letters typed and
  // one removed give "ab " in three white cells. Esc empties the whole entry and goes back to
  // column 50, so the x lands before two blanks. The answer with the byte 0 is given its length 4,
  // as a plain literal would end at the 0.
  const EditCase cases[] = {
      {"backspace", {"abc\x7f\r"}, "ab", "[ab ····", "gWWWdddd"},
      {"left arrow", {"abc\x1b[D\r"}, "ab", "[ab ····", "gWWWdddd"},
      {"esc", {"abc\x1b", "", "x\r"}, "x", "[x  ····", "gWWWdddd"},
      {"backspace on an empty entry", {"\x7f\r"}, "", "[·······", "gddddddd"},
      {"right arrow adds a byte 0",
       {"ab\x1b[Cc\r"},
       std::string("ab\0c", 4),
       "[ab c···",
       "gWWWWddd"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    EntryConsole fresh;
    for (const std::string& e : c.events) {
      if (e.empty()) {
        // The quiet time lets Esc count as a key of its own instead of the start of a sequence
        // such as that of the left arrow.
        fresh.platform.pause();
      } else {
        fresh.platform.type(e);
      }
    }
    // The case ends the first entry itself; these Enters are for the other three boxes of Artist
    // page 1.
    fresh.platform.type("\r\r\r");
    const FormAnswers answers = fresh.answer(ApplicationKind::Artist, 0);
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers[0], c.answer);
    EXPECT_EQ(testing::row_text(fresh.screen(), 11, 49, 56), c.cells);
    EXPECT_EQ(fresh.colours(11, 49, 56), c.colours);
  }
}

}  // namespace
}  // namespace zik
