// Tests of the plain run: its lines, its answers, the order of what it says, its errors.
#include "app/plain_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/driver.h"
#include "console/run/program_end.h"
#include "console/terminal/plain_terminal.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_end.h"
#include "tests/support/scratch_directory.h"

namespace zik {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;

TEST(MenuChoice, NumbersAndNamesInAnyCase) {
  struct Row {
    const char* typed;
    std::optional<ApplicationKind> kind;
  };
  const Row rows[] = {
      {"1", ApplicationKind::Artist},
      {"2", ApplicationKind::Courier},
      {"3", ApplicationKind::Distro},
      {"  3\t", ApplicationKind::Distro},
      {"artist", ApplicationKind::Artist},
      {"COURIER", ApplicationKind::Courier},
      {"Dis", ApplicationKind::Distro},
      {"c", ApplicationKind::Courier},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"0", std::nullopt},
      {"4", std::nullopt},
      {"12", std::nullopt},
      {"artists", std::nullopt},
      {"x", std::nullopt},
      {"1 artist", std::nullopt},
  };
  for (const Row& row : rows)
    EXPECT_EQ(menu_choice(row.typed), row.kind) << "'" << row.typed << "'";
}

TEST(WrapWords, LinesStayWithinTheWidthAndKeepEveryWord) {
  const std::string text = "one two three four five six seven eight nine ten";
  const std::vector<std::string> lines = wrap_words(text, 14);
  EXPECT_EQ(lines, (std::vector<std::string>{"one two three", "four five six", "seven eight",
                                             "nine ten"}));
  // A word longer than the width stands alone; blanks around words do not pile up.
  EXPECT_EQ(wrap_words("  a  abcdefghij  b ", 4),
            (std::vector<std::string>{"a", "abcdefghij", "b"}));
  EXPECT_TRUE(wrap_words("   ", 10).empty());
}

// What a plain run wrote, one string per line, and the line being written.
class Transcript final : public PlainOutput {
 public:
  explicit Transcript(Echo echo) : echo_(echo) {}
  void put(std::string_view text) override { current += text; }
  void end_line() override {
    lines.push_back(current);
    current.clear();
  }
  Echo echo() const override { return echo_; }

  std::vector<std::string> lines;
  std::string current;

 private:
  Echo echo_;
};

// Each test runs in a directory of its own, removed afterwards.
class PlainRun : public testing::InScratchDirectory {
 protected:
  static int run(Console& console, PlainOutput& out) {
    return testing::status_at_end(console, [&](Console& c) { run_plain_program(c, out); })
        .value_or(-1);
  }
  static int run_full_screen(Console& console) {
    return testing::status_at_end(console, run_program).value_or(-1);
  }
};

const std::vector<std::string> kArtistAnswers = {
    "Pixel",        "Ann Example",   "01/02/75",   "555 123 45", "none", "3 years",
    "to draw more", "Example Board", "555 123 99", "Sysop",      "bye"};

std::string lines_of(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// In-process: the plain run and the full-screen run, both from a pipe's lines, write the
// same file for the same answers, edge answers included (each row is one field).
TEST_F(PlainRun, StoresWhatTheFullScreenRunStores) {
  const std::vector<std::vector<std::string>> answer_sets = {
      kArtistAnswers,
      {std::string(300, 'y'), "Doe, Jane", "\"Doe, Jane\" x", "", " \t ", "\x82t\x82", "  abc  ",
       "ab\x7f"
       "c",
       "a\x1b[Cb", "\"open", "a\"b"},
  };
  for (const std::vector<std::string>& answers : answer_sets) {
    SCOPED_TRACE(answers[0]);
    std::vector<std::string> plain = {"", "1"};
    plain.insert(plain.end(), answers.begin(), answers.end());
    plain.insert(plain.end(), 4, "");
    std::vector<std::string> full = {"x", ""};
    for (std::size_t i = 0; i < answers.size(); ++i) {
      if (i == 4 || i == 7) full.emplace_back("");  // the prompts between pages
      full.push_back(answers[i]);
    }
    full.insert(full.end(), 5, "");

    empty_directory();
    FakePlatform full_platform;
    full_platform.options.line_ends = true;
    full_platform.options.charset = Charset::cp437;
    full_platform.type_ahead(lines_of(full));
    Console full_console(full_platform);
    ASSERT_EQ(run_full_screen(full_console), 0);
    const std::optional<std::string> expected = file("ZIK-APP.ART");
    ASSERT_TRUE(expected);

    empty_directory();
    FakePlatform platform;
    platform.options.line_ends = true;
    platform.options.charset = Charset::cp437;
    platform.type_ahead(lines_of(plain));
    Console console(platform);
    Transcript out(PlainOutput::Echo::none);
    ASSERT_EQ(run(console, out), 0);
    EXPECT_EQ(file("ZIK-APP.ART"), expected);
  }
}

// The order a person meets things in, and nothing drawn on the screen model.
TEST_F(PlainRun, SaysEachPartInOrder) {
  std::vector<std::string> typed = {"", "artist"};
  typed.insert(typed.end(), kArtistAnswers.begin(), kArtistAnswers.end());
  typed.insert(typed.end(), 4, "");
  FakePlatform platform;
  platform.options.line_ends = true;
  platform.type_ahead(lines_of(typed));
  Console console(platform);
  Transcript out(PlainOutput::Echo::none);
  ASSERT_EQ(run(console, out), 0);
  const std::vector<std::string> expected_in_order = {
      "This is an Application Generator. We had nothing to put here so we added",
      "Press Enter to go on.",
      "Application Generator",
      "Are you applying for:",
      "1. Artist",
      "2. Courier",
      "3. Distro",
      "Type 1, 2 or 3, or the name, then press Enter: ",
      "Artist.",
      "Artist application, page 1 of 3.",
      "Handle (up to 24 characters): ",
      "Real Name (up to 24 characters): ",
      "BirthDate (up to 24 characters): ",
      "Phone Number (up to 24 characters): ",
      "Artist application, page 2 of 3.",
      "Other Affiliations (up to 24 characters): ",
      "How Long Have You Been Drawing (up to 24 characters): ",
      "Why Do You Want To Join ZiK (up to 24 characters): ",
      "Artist application, page 3 of 3.",
      "Board Reference (up to 24 characters): ",
      "Number Of Board (up to 24 characters): ",
      "User Reference (up to 24 characters): ",
      "Last Words.... (up to 24 characters): ",
      "Your application is saved as ZIK-APP.ART.",
      "Good, now, zip up two",
      "Of your works and zip",
      "Up this App with it",
      "And upload it to the",
      "Nearest HQ, or give it",
      "Directly to a member.",
      "Press Enter to go on.",
      "The ZiK logo in large letters, signed Ostrel.",
      "Press Enter to go on.",
      "Quillmoor Distro List",
      "Prezident: Drevik",
      "Seniors: Ochrewell and Sorrelgate",
      "Distros, each with its number, sysop and type:",
      "The Quiet Lantern, (415) 555 0172, Quenwick, World Headquarters",
      "Tinmoth Cellar, (312) 555 0118, Lorrimax, US Headquarters",
      "Ninth Inkwell, (503) 555 0194, Abbergast, Member Board",
      "Press Enter to go on.",
      "Quillmoor",
      "app generator coded by nullquill",
      "these shitty ansi's by ostrel and pale heron",
      "greets to anyone that we know that knows we dont wanna kill them",
      "Press Enter to end.",
  };
  std::size_t at = 0;
  for (const std::string& line : expected_in_order) {
    while (at < out.lines.size() && out.lines[at] != line) ++at;
    ASSERT_LT(at, out.lines.size()) << "missing, or out of order: '" << line << "'";
    ++at;
  }
  for (const std::string& line : out.lines) EXPECT_LE(line.size(), 80u) << line;
  // The screen model stays blank: only the console's own words (an error report) go there.
  for (int row = 1; row <= kRows; ++row)
    for (int col = 1; col <= kColumns; ++col)
      ASSERT_EQ(platform.final_screen.at(row, col).code, ' ') << row << "," << col;
}

// A telnet caller in character mode sees only what the program sends: each typed byte,
// and after an erase the entry as it now stands on a line of its own.
TEST_F(PlainRun, EchoesTypedKeysWhereTheProgramMust) {
  FakePlatform platform;
  platform.options.line_ends = true;
  platform.type("\r").type("1\r").type("a").type("b").type("c").type("\x7f").type("d");
  platform.type("\x01").type("\r");
  Console console(platform);
  Transcript out(PlainOutput::Echo::program);
  ASSERT_EQ(run(console, out), 0);  // the input ends on the second field
  const auto handle =
      std::find(out.lines.begin(), out.lines.end(), "Handle (up to 24 characters): abc");
  ASSERT_NE(handle, out.lines.end()) << lines_of(out.lines);
  ASSERT_LT(handle + 1, out.lines.end());
  // The control key goes to the output as itself: the output shows it as '?'.
  EXPECT_EQ(*(handle + 1), "abd\x01");
  EXPECT_EQ(out.current, "Real Name (up to 24 characters): ");
  EXPECT_EQ(file("ZIK-APP.ART"), "");
}

// The real plain terminal over pipes: an error report comes out as a line of text, the
// failure in words on standard error, and nothing the run wrote holds an escape.
TEST_F(PlainRun, ErrorReportIsALineOfText) {
  // A symbolic link in the file's place is refused (error 75), for root too.
  { std::ofstream(dir_ / "target") << "old"; }
  fs::create_symlink(dir_ / "target", dir_ / "ZIK-APP.ART");
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const std::string typed = "\n1\n";
  ASSERT_EQ(::write(in[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  ::close(in[1]);
  int status = -1;
  {
    PlainLink link;
    link.input_fd = in[0];
    link.output_fd = out[1];
    const std::unique_ptr<PlainTerminal> terminal = make_plain_terminal(std::move(link));
    Console console(*terminal);
    status = run(console, *terminal);
  }
  ::close(in[0]);
  ::close(out[1]);
  std::string written;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    written.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  EXPECT_EQ(status, 75);
  EXPECT_NE(written.find("Artist.\nError 75 at pgm-ctr: "), std::string::npos) << written;
  EXPECT_EQ(written.back(), '\n');
  EXPECT_EQ(written.find('\x1b'), std::string::npos);
  EXPECT_EQ(file("target"), "old");
}

}  // namespace
}  // namespace zik
