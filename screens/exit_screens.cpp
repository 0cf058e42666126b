// The three closing screens drawn from their tables, each waiting for its key.
#include "screens/exit_screens.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen/cp437.h"
#include "screens/exit_logo.h"

namespace zik {

using namespace zik::literals;

namespace {

// A name or number drawn in light grey that fades into dark grey for its last characters.
struct Faded {
  std::string_view text;
  int tail;  // characters in dark grey
  // `tail` must lie between 0 and the text's length, or the unsigned subtraction wraps. fits()
  // checks this at compile time for the president, the seniors and the boards, and asks for at
  // least one character in each part.
  constexpr std::string_view light() const {
    return text.substr(0, text.size() - static_cast<std::size_t>(tail));
  }
  constexpr std::string_view dark() const {
    return text.substr(text.size() - static_cast<std::size_t>(tail));
  }
  constexpr int size() const { return static_cast<int>(text.size()); }
  // Where dark() goes when light() starts at `col`: "Drevik" with a tail of 2 at column 38 puts
  // "Drev" in 38-41 and "ik" at 38 + 6 - 2 = 42.
  constexpr int dark_col(int col) const { return col + size() - tail; }
};

// One line of the roster's table. The name starts at column 3, the number at 25, the sysop at 41
// and the type at 57; the assertions below bound each field so that it ends before the next one
// starts.
struct Board {
  Faded name;
  Faded number;  // "(NNN) NNN NNNN"
  Faded sysop;
  Faded type;  // its role in the group, drawn from column 57
};

// The group's members and boards, all of them fictional. Handles on the credits screen
// are shown in lower case, so they are kept that way.
struct Members {
  std::string_view signature;  // the artist who signed the logo and the roster
  Faded president;
  Faded seniors[2];
  // The index decides the row on the roster: 0, 1 and 2 are drawn on rows 16, 17 and 18.
  Board boards[3];  // world headquarters, US headquarters, member board
  std::string_view coder;
  // The first must be the signing artist in lower case; an assertion below compares it with
  // `signature`.
  std::string_view artists[2];
};

// The drawing tables and the worded screens both read these values, so a name changed here changes
// in both. Lengths are counted in bytes and used as columns, one byte to a cell.
constexpr Members kMembers = {
    .signature = "Ostrel"_cp,
    .president = {"Drevik"_cp, 2},
    .seniors = {{"Ochrewell"_cp, 3}, {"Sorrelgate"_cp, 2}},
    .boards = {{{"The Quiet Lantern"_cp, 3},
                {"(415) 555 0172"_cp, 2},
                {"Quenwick"_cp, 2},
                {"World Headquarters"_cp, 9}},
               {{"Tinmoth Cellar"_cp, 2},
                {"(312) 555 0118"_cp, 2},
                {"Lorrimax"_cp, 2},
                {"US Headquarters"_cp, 10}},
               {{"Ninth Inkwell"_cp, 2},
                {"(503) 555 0194"_cp, 2},
                {"Abbergast"_cp, 2},
                {"Member Board"_cp, 3}}},
    .coder = "nullquill"_cp,
    .artists = {"ostrel"_cp, "pale heron"_cp},
};

// The group's long name, as the roster writes it and the credits spell it out.
constexpr std::string_view kLongName = "Quillmoor"_cp;

constexpr int length(std::string_view text) {
  return static_cast<int>(text.size());
}

// The column where a text must start to end at `last`.
constexpr int ending_at(int last, std::string_view text) {
  // The + 1 counts the last column itself: "Ostrel" ending at 71 starts at 71 - 6 + 1 = 66.
  return last - length(text) + 1;
}

// The credits centre each handle under column 36; an even length leans to the left.
constexpr int centred_col(std::string_view handle) {
  // "nullquill" (9) starts at 36 - 4 = 32 and fills 32-40, with its middle on 36; "ostrel" (6)
  // starts at 33 and fills 33-38, one more column to the left of 36 than to the right.
  return 36 - length(handle) / 2;
}

// True when both the light and the dark part have a character and the value, drawn from column
// `first`, ends no later than `last`. "Sorrelgate" from 42 ends at 42 + 10 - 1 = 51, within its
// limit of 54.
constexpr bool fits(const Faded& value, int first, int last) {
  return value.tail > 0 && value.tail < value.size() && first + value.size() - 1 <= last;
}

constexpr bool is_phone_number(std::string_view text) {
  constexpr std::string_view shape = "(ddd) 555 dddd";
  // Equal sizes keep text[i] in range in the loop below.
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A 'd' in the shape takes any digit; every other character, the 555 included, must match
    // exactly.
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

// Only the first argument is folded, and only for A-Z, so `lower` must already be in lower case: a
// capital in it never matches.
constexpr bool same_letters(std::string_view upper_or_lower, std::string_view lower) {
  if (upper_or_lower.size() != lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    char c = upper_or_lower[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Both the logo and the roster place the signature by its last column, 71, so another length would
// move its start: seven letters would begin at 65 and fail here.
static_assert(ending_at(71, kMembers.signature) == 66, "the logo's signature starts at column 66");
// The limits of the president and the seniors leave a blank column before the "·" that follows
// each name on the roster: 43 before the one at 45, 38 before 40, and 54 before 56.
static_assert(fits(kMembers.president, 38, 43));
static_assert(fits(kMembers.seniors[0], 28, 38));
static_assert(fits(kMembers.seniors[1], 42, 54));
// A lambda called on the spot, since static_assert takes a single expression and the boards need a
// loop. One field that is too long, or one number of the wrong shape, stops the build.
static_assert([] {
  for (const Board& board : kMembers.boards)
    if (!fits(board.name, 3, 23) || !fits(board.number, 25, 38) ||
        !is_phone_number(board.number.text) || !fits(board.sysop, 41, 55) ||
        !fits(board.type, 57, 78))
      return false;
  return true;
}());
static_assert(same_letters(kMembers.signature, kMembers.artists[0]),
              "the signing artist is one of the two credited");

constexpr std::string_view kPercents =
    "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%";
constexpr std::string_view kDots =
    "................................................................................";

// `count` × "%" and `count` × "." as they stand in the bars and dotted lines.
constexpr std::string_view percents(std::size_t count) {
  return kPercents.substr(0, count);
}
constexpr std::string_view dots(std::size_t count) {
  return kDots.substr(0, count);
}

// ---- Logo screen --------------------------------------------------------------------

// The signature in the upper right corner, one run per pass; each pass's first run sets
// the colour for the logo's runs that follow it.
constexpr TextRun kSignatureBlue[] = {
    {set(1, 0), 1, ending_at(71, kMembers.signature), kMembers.signature},
    {same, 1, 73, "Zi"_cp},
};
constexpr TextRun kSignatureLightBlue[] = {
    {set(9, 0), 1, 72, "."_cp},
};
constexpr TextRun kSignatureDarkGrey[] = {
    {set(8, 0), 1, 75, "K"_cp},
};

// ---- Roster screen ------------------------------------------------------------------

constexpr Board kWorld = kMembers.boards[0];
// The copies give the roster's tables short names for the boards; the characters stay in the
// literals that the views point to.
constexpr Board kUs = kMembers.boards[1];
constexpr Board kMember = kMembers.boards[2];

// The roster's four tables interlock: each draws only its own colour's cells and leaves gaps for
// the others. Row 3 shows it: white fills 3-17, light grey 18-20, white 21-23, light grey 24-60,
// dark grey 61-62, light grey 63-64 and dark grey 65-78. Changing one run's length or column means
// moving its neighbours in the other tables.
constexpr TextRun kRosterLightGrey[] = {
    {set(7, 0), 2, ending_at(71, kMembers.signature), kMembers.signature},
    {same, 2, 73, "Zi"_cp},
    {same, 3, 18, percents(3)},
    {same, 3, 24, percents(37)},
    {same, 3, 63, percents(2)},
    {same, 4, 35, kLongName.substr(1)},
    {same, 4, 47, "istro"_cp},
    {same, 4, 54, "ist"_cp},
    {same, 5, 13, percents(1)},
    {same, 5, 15, percents(40)},
    {same, 5, 59, percents(2)},
    {same, 7, 32, "─"_cp},
    {same, 7, 34, "─══"_cp},
    {same, 7, 46, "══─"_cp},
    {same, 7, 50, "─"_cp},
    {same, 8, 36, "·"_cp},
    {same, 8, 38, kMembers.president.light()},
    {same, 8, 45, "·"_cp},
    {same, 10, 33, "─"_cp},
    {same, 10, 35, "─══"_cp},
    {same, 10, 45, "══─"_cp},
    {same, 10, 49, "─"_cp},
    {same, 11, 26, "·"_cp},
    {same, 11, 28, kMembers.seniors[0].light()},
    {same, 11, 40, "·"_cp},
    {same, 11, 42, kMembers.seniors[1].light()},
    {same, 11, 56, "·"_cp},
    {same, 13, 36, "e$"_cp},
    {same, 13, 45, "$a"_cp},
    {same, 14, 4, "am"_cp},
    {same, 14, 26, "umbe"_cp},
    {same, 14, 42, "yso"_cp},
    {same, 14, 58, "yp"_cp},
    {same, 16, 3, kWorld.name.light()},
    {same, 16, 25, kWorld.number.light()},
    {same, 16, 41, kWorld.sysop.light()},
    {same, 16, 57, kWorld.type.light()},
    {same, 17, 3, kUs.name.light()},
    {same, 17, 25, kUs.number.light()},
    {same, 17, 41, kUs.sysop.light()},
    {same, 17, 57, kUs.type.light()},
    {same, 18, 3, kMember.name.light()},
    {same, 18, 25, kMember.number.light()},
    {same, 18, 41, kMember.sysop.light()},
    {same, 18, 57, kMember.type.light()},
    {same, 20, 38, "e$"_cp},
    {same, 20, 43, "$a"_cp},
};

// The capitals of the title and of the column headings. "Number" is put together from three
// tables: "N" at 25 here, "umbe" at 26 in light grey and "r" at 30 in dark grey. The long name has
// columns 34-43 to itself; an eleventh letter would be overwritten by the "·" at 44.
constexpr TextRun kRosterWhite[] = {
    {set(15, 0), 3, 3, percents(15)},
    {same, 3, 21, percents(3)},
    {same, 4, 1, percents(1)},
    {same, 4, 34, kLongName.substr(0, 1)},
    {same, 4, 44, "· D"_cp},
    {same, 4, 53, "L"_cp},
    {same, 5, 1, percents(12)},
    {same, 5, 14, percents(1)},
    {same, 14, 3, "N"_cp},
    {same, 14, 25, "N"_cp},
    {same, 14, 41, "S"_cp},
    {same, 14, 57, "T"_cp},
};

// Each heading exactly fills the gap between the ornaments at its sides: "Prezident" takes 37-45,
// between the light-grey runs that end at 36 and start again at 46.
constexpr TextRun kRosterLightBlue[] = {
    {set(9, 0), 7, 37, "Prezident"_cp},
    {same, 10, 38, "Seniors"_cp},
    {same, 13, 38, "Distros"_cp},
    {same, 20, 40, "ZiK"_cp},
};

// The dark ends of the names. Each dark_col() argument must equal the column of the matching
// light() run in kRosterLightGrey, or the two halves come apart: "World Headquarters", tail 9, is
// light in 57-65 and dark from 57 + 18 - 9 = 66.
constexpr TextRun kRosterDarkGrey[] = {
    {set(8, 0), 2, 75, "K"_cp},
    {same, 3, 61, percents(2)},
    {same, 3, 65, percents(14)},
    {same, 4, 78, percents(1)},
    {same, 5, 55, percents(4)},
    {same, 5, 61, percents(16)},
    {same, 7, 30, "──"_cp},
    {same, 7, 33, "─"_cp},
    {same, 7, 49, "─"_cp},
    {same, 7, 51, "──"_cp},
    {same, 8, kMembers.president.dark_col(38), kMembers.president.dark()},
    {same, 10, 31, "──"_cp},
    {same, 10, 34, "─"_cp},
    {same, 10, 48, "─"_cp},
    {same, 10, 50, "──"_cp},
    {same, 11, kMembers.seniors[0].dark_col(28), kMembers.seniors[0].dark()},
    {same, 11, kMembers.seniors[1].dark_col(42), kMembers.seniors[1].dark()},
    {same, 13, 3, dots(33)},
    {same, 13, 47, dots(32)},
    {same, 14, 6, "e"_cp},
    {same, 14, 30, "r"_cp},
    {same, 14, 45, "p"_cp},
    {same, 14, 60, "e"_cp},
    {same, 16, kWorld.name.dark_col(3), kWorld.name.dark()},
    {same, 16, kWorld.number.dark_col(25), kWorld.number.dark()},
    {same, 16, kWorld.sysop.dark_col(41), kWorld.sysop.dark()},
    {same, 16, kWorld.type.dark_col(57), kWorld.type.dark()},
    {same, 17, kUs.name.dark_col(3), kUs.name.dark()},
    {same, 17, kUs.number.dark_col(25), kUs.number.dark()},
    {same, 17, kUs.sysop.dark_col(41), kUs.sysop.dark()},
    {same, 17, kUs.type.dark_col(57), kUs.type.dark()},
    {same, 18, kMember.name.dark_col(3), kMember.name.dark()},
    {same, 18, kMember.number.dark_col(25), kMember.number.dark()},
    {same, 18, kMember.sysop.dark_col(41), kMember.sysop.dark()},
    {same, 18, kMember.type.dark_col(57), kMember.type.dark()},
    {same, 20, 3, dots(35)},
    {same, 20, 45, dots(34)},
};

// ---- Credits screen -----------------------------------------------------------------

// Rows of the credited handles, each centred under the line above it.
struct CreditedHandle {
  int row;
  std::string_view handle;
};

// kCreditsLightGrey lists these entries by index, while draw_handle_gaps() loops over the array. A
// further entry would therefore get its gap dots but no text until a run is added for it there.
constexpr CreditedHandle kCredited[] = {
    {5, kMembers.coder},
    {8, kMembers.artists[0]},
    {9, kMembers.artists[1]},
};

// The long name in capitals, one letter every three columns.
constexpr std::string_view kSpelledName = "Q  U  I  L  L  M  O  O  R"_cp;
// Checks the length, 9 * 3 - 2 = 25 for nine letters, and that character i * 3 is the capital of
// letter i. The blanks between the letters are not compared.
static_assert([] {
  if (kSpelledName.size() != kLongName.size() * 3 - 2) return false;
  for (std::size_t i = 0; i < kLongName.size(); ++i) {
    char c = kLongName[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (kSpelledName[i * 3] != c) return false;
  }
  return true;
}());

// Drawn before the dots, which overwrite blanks in these runs. The greeting's run covers 14-58 and
// lacks its first "t" and last "a", which the white pass adds at 13 and 59.
constexpr TextRun kCreditsLightGrey[] = {
    {set(7, 0), 2, 19, kSpelledName},
    {same, kCredited[0].row, centred_col(kCredited[0].handle), kCredited[0].handle},
    {same, kCredited[1].row, centred_col(kCredited[1].handle), kCredited[1].handle},
    {same, kCredited[2].row, centred_col(kCredited[2].handle), kCredited[2].handle},
    {same, 11, 14, "o anyone that we know that knows we dont wann"_cp},
};

// Dark grey comes in two parts around the handles' gaps, keeping the pass in row order.
constexpr TextRun kCreditsDarkGreyTitle[] = {
    {set(8, 0), 2, 16, "φ"_cp},
    {same, 2, 46, "φ"_cp},
};

// The greeting's word gaps; those from column 15 to 54 cover blanks of the light-grey run.
constexpr TextRun kCreditsDarkGreyGreeting[] = {
    {same, 11, 12, "·"_cp}, {same, 11, 15, "·"_cp}, {same, 11, 22, "·"_cp}, {same, 11, 27, "·"_cp},
    {same, 11, 30, "·"_cp}, {same, 11, 35, "·"_cp}, {same, 11, 40, "·"_cp}, {same, 11, 46, "·"_cp},
    {same, 11, 49, "·"_cp}, {same, 11, 54, "·"_cp}, {same, 11, 60, "·"_cp}, {same, 11, 65, "·"_cp},
};

// With the four tables after it, this one spells "app generator coded by" on row 4 and "these
// shitty ansi's by" on row 7, both in columns 26-47, going from white through the cyans to blue.
// The pieces join without overlap; the blank at column 31 of row 7 is drawn by none of them.
constexpr TextRun kCreditsWhite[] = {
    {set(15, 0), 4, 26, "ap"_cp}, {same, 7, 26, "th"_cp}, {same, 11, 6, "greets"_cp},
    {same, 11, 13, "t"_cp},       {same, 11, 59, "a"_cp}, {same, 11, 61, "kill"_cp},
    {same, 11, 66, "them"_cp},
};

constexpr TextRun kCreditsLightCyan[] = {
    {set(11, 0), 4, 28, "p g"_cp},
    {same, 7, 28, "ese"_cp},
};

constexpr TextRun kCreditsCyan[] = {
    {set(3, 0), 4, 31, "ener"_cp},
    {same, 7, 32, "shi"_cp},
};

constexpr TextRun kCreditsLightBlue[] = {
    {set(9, 0), 4, 35, "ator cod"_cp},
    {same, 7, 35, "tty ansi"_cp},
};

// The last piece of both lines. Its start, column 43, follows from the eight characters at 35-42
// in kCreditsLightBlue.
constexpr TextRun kCreditsBlue[] = {
    {set(1, 0), 4, 43, "ed by"_cp},
    {same, 7, 43, "'s by"_cp},
};

// A blank inside a credited handle shows as a dark-grey "·", over the light-grey blank.
void draw_handle_gaps(Console& console) {
  // Of the credited handles only "pale heron" has a blank: it starts at 36 - 5 = 31 and the blank
  // is its character 4, so the dot goes to row 9, column 35.
  for (const CreditedHandle& credited : kCredited) {
    const int first = centred_col(credited.handle);
    for (std::size_t i = 0; i < credited.handle.size(); ++i) {
      if (credited.handle[i] != ' ') continue;
      // The run sets no colour, so dark grey must already be in force when this is called.
      const TextRun gap{same, credited.row, first + static_cast<int>(i), "·"_cp};
      draw_runs(console, {&gap, 1});
    }
  }
}

}  // namespace

// The calls after the clear come in pairs, signature then logo, for colours 1, 9 and 8. The logo's
// tables set no colour, so one drawn without its signature run just before it would come out in
// the previous pass's colour.
void draw_logo_screen(Console& console) {
  clear_screen(console);
  draw_runs(console, kSignatureBlue);
  draw_runs(console, kExitLogo.blue);
  draw_runs(console, kSignatureLightBlue);
  draw_runs(console, kExitLogo.light_blue);
  draw_runs(console, kSignatureDarkGrey);
  draw_runs(console, kExitLogo.dark_grey);
}

// Each table sets its own colour in its first run, so no pass depends on the one before, and with
// the present names no cell is drawn twice.
void draw_roster_screen(Console& console) {
  clear_screen(console);
  draw_runs(console, kRosterLightGrey);
  draw_runs(console, kRosterWhite);
  draw_runs(console, kRosterLightBlue);
  draw_runs(console, kRosterDarkGrey);
}

// The order matters up to the greeting: the light-grey text goes first, the title then sets dark
// grey, and the handle gaps and the greeting's dots, which set no colour, rely on it. The white
// pass must come after them.
void draw_credits_screen(Console& console) {
  clear_screen(console);
  draw_runs(console, kCreditsLightGrey);
  draw_runs(console, kCreditsDarkGreyTitle);
  draw_handle_gaps(console);
  draw_runs(console, kCreditsDarkGreyGreeting);
  draw_runs(console, kCreditsWhite);
  draw_runs(console, kCreditsLightCyan);
  draw_runs(console, kCreditsCyan);
  draw_runs(console, kCreditsLightBlue);
  draw_runs(console, kCreditsBlue);
}

// ---- The same screens in words ------------------------------------------------------

std::vector<std::string> logo_screen_words() {
  // The view is made a std::string first because a string literal cannot be joined to a
  // string_view with +.
  return {"The ZiK logo in large letters, signed " + std::string(kMembers.signature) + "."};
}

// Takes the whole `text` of each name, since the split into light and dark matters only to the
// drawing.
std::vector<std::string> roster_screen_words() {
  std::vector<std::string> lines;
  lines.push_back(std::string(kLongName) + " Distro List");
  lines.push_back("Prezident: " + std::string(kMembers.president.text));
  lines.push_back("Seniors: " + std::string(kMembers.seniors[0].text) + " and " +
                  std::string(kMembers.seniors[1].text));
  lines.emplace_back("Distros, each with its number, sysop and type:");
  // One line per board, in the order of the drawn rows: "The Quiet Lantern, (415) 555 0172,
  // Quenwick, World Headquarters" comes first.
  for (const Board& board : kMembers.boards)
    lines.push_back(std::string(board.name.text) + ", " + std::string(board.number.text) + ", " +
                    std::string(board.sysop.text) + ", " + std::string(board.type.text));
  return lines;
}

// The names come from kMembers, but the sentences are written out a second time here: on the drawn
// screen they are cut into runs by colour, so a change of wording has to be made in both places.
std::vector<std::string> credits_screen_words() {
  return {std::string(kLongName), "app generator coded by " + std::string(kMembers.coder),
          "these shitty ansi's by " + std::string(kMembers.artists[0]) + " and " +
              std::string(kMembers.artists[1]),
          "greets to anyone that we know that knows we dont wanna kill them"};
}

}  // namespace zik
