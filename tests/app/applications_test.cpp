// Tests of the three questionnaires as whole runs: their files byte for byte, their screens.
#include "app/applications.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/application_kind.h"
#include "app/driver.h"
#include "console/run/operations.h"
#include "console/run/program_end.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_end.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/screen_text.h"
#include "tests/support/system_spy.h"

namespace zik {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::glyph;

// The file texts as written down, in UTF-8, turned into their CP437 bytes. Only the
// three special characters of the application files occur.
std::string cp437(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += utf8[i++];
    } else if (utf8.compare(i, 2, "·") == 0) {
      out += '\xFA';
      i += 2;
    } else if (utf8.compare(i, 3, "∙") == 0) {
      out += '\xF9';
      i += 3;
    } else if (utf8.compare(i, 2, "°") == 0) {
      out += '\xF8';
      i += 2;
    } else {
      ADD_FAILURE() << "unexpected character in " << utf8;
      return out;
    }
  }
  return out;
}

struct Kind {
  const char* name;
  ApplicationKind kind;
  std::vector<std::string> menu_keys;      // before the Enter that chooses
  std::string file_name;                   // as it appears in the directory
  std::vector<std::vector<int>> box_rows;  // per page
  std::string kind_banner;                 // line 3, whole
  std::vector<std::string> label_fields;   // 25 characters each
  std::vector<std::string> example_answers;
  std::size_t example_size;
  std::size_t empty_size;
  std::string title_row;             // row 9 of the Panel as it reads
  std::string completion_first_row;  // row 11 of the completion page
};

const std::string kDown = "\x1b[B";
const std::vector<int> kFourBoxes = {11, 13, 15, 17};

const Kind kArtist = {
    "Artist",
    ApplicationKind::Artist,
    {},
    "ZIK-APP.ART",
    {kFourBoxes, {11, 14, 17}, kFourBoxes},
    "                       °∙.    ·aRTiST·   .∙°",
    {"               HaNDLe ·· ", "            ReaL∙NaMe ·· ", "           BiRTH∙dAtE ·· ",
     "            HoMe∙FoNe ·· ", "      PeRSoNaL∙aFFiLS ·· ", "           eXPeRieNCe ·· ",
     "      WHy∙You∙WaNT∙iN ·· ", "     BoaRD∙ReFeReNCeS ·· ", "     ReFeReNCe∙NuMBeR ·· ",
     "       uSeR∙ReFeReNCe ·· ", "           LaST∙WoRDS ·· "},
    {"Pixel", "Ann Example", "01/02/75", "555 123 45", "none", "3 years", "to draw more",
     "Example Board", "555 123 99", "Sysop", "bye"},
    483,
    395,
    "           · Artist ·",
    "     Good, now, zip up two",
};

const Kind kDistro = {
    "Distro",
    ApplicationKind::Distro,
    {kDown, kDown},
    "ZIK-APP.DIS",
    {kFourBoxes, kFourBoxes, kFourBoxes},
    "                       °∙.    ·diSTRo·   .∙°",
    {"               HaNDLe ·· ", "            ReaL∙NaMe ·· ", "           BiRTH∙dAtE ·· ",
     "            HoMe∙FoNe ·· ", "           BoaRD∙NaMe ·· ", "         BoaRD∙NuMBer ·· ",
     "      NuMBeR∙oF∙uSErS ·· ", "        WHeRe∙iT'S∙aT ·· ", "         boaRD∙aFFiLS ·· ",
     "       CaN∙Ya∙CaLL∙LD ·· ", "             AnY∙NeTS ·· ", "       NeeD∙a∙CouRiER ·· "},
    {"Sample", "Jane Doe", "01/02/75", "555 123 45", "Example Board", "555 123 99", "120",
     "Springfield", "none", "yes", "none", "no"},
    504,
    422,
    "           · Distro ·",
    "    Good, now, zip up this",
};

const Kind kCourier = {
    "Courier",
    ApplicationKind::Courier,
    {kDown},
    "ZIK-APP.CUR",
    {kFourBoxes, kFourBoxes},
    "                       °∙.   ·CouRieR·   .∙°",
    {"               HaNDLe ·· ", "            ReaL∙NaMe ·· ", "           BiRTH∙dAtE ·· ",
     "            HoMe∙FoNe ·· ", "     BoaRD∙ReFeReNCeS ·· ", "     ReFeReNCe∙NuMBeR ·· ",
     "       uSeR∙ReFeReNCe ·· ", "      LD CaLLiNG aRea ·· "},
    {"Sample", "Jane Doe", "01/02/75", "555 123 45", "Example Board", "555 123 99", "Pat Example",
     "212"},
    383,
    314,
    "          · Courier ·",
    "    Good, now, zip up this",
};

const Kind* const kKinds[] = {&kArtist, &kDistro, &kCourier};

std::string expected_file(const Kind& k, const std::vector<std::string>& answers) {
  std::string file = "\r\n";
  file += cp437("                       .∙°ZiK aPPLiCaTioN°∙.") + "\r\n";
  file += cp437(k.kind_banner) + "\r\n";
  file += "\r\n\r\n";
  for (std::size_t i = 0; i < k.label_fields.size(); ++i) {
    const std::string field = cp437(k.label_fields[i]);
    EXPECT_EQ(field.size(), 25u) << k.label_fields[i];
    file += field + answers[i] + "\r\n";
  }
  return file;
}

// Dots as the box shows them, in UTF-8.
std::string dots(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "·";
  return out;
}

// A row of the Panel as it reads.
std::string visible(const TextScreen& screen, int row) {
  return testing::visible_text(screen, row, 46, 77);
}

// One run of the whole program from scripted keys.
struct Session {
  FakePlatform platform;
  Console console{platform};

  // The intro key, the menu choice and Enter.
  Session& choose(const Kind& k) {
    platform.type("x");
    // Typed one at a time as a person would: the menu drops a key already waiting
    // when it enters a state.
    for (const std::string& key : k.menu_keys) platform.type(key);
    platform.type("\r");
    return *this;
  }

  // Each page's answers, each typed and ended by Enter, and a key at the prompt between
  // two pages. The run then waits at the prompt after the last page.
  Session& answer_pages(const Kind& k, const std::vector<std::string>& typed) {
    std::size_t next = 0;
    for (std::size_t page = 0; page < k.box_rows.size(); ++page) {
      if (page > 0) platform.type(" ");
      for (std::size_t slot = 0; slot < k.box_rows[page].size(); ++slot)
        platform.type(typed.at(next++) + "\r");
    }
    return *this;
  }

  // The prompts after the last page and after the completion page, then the exit screens.
  Session& finish() {
    platform.type(" ").type(" ").type("a").type("b").type("c");
    return *this;
  }

  std::optional<int> run() { return testing::status_at_end(console, run_program); }

  // Screens at the prompt under the Panel, told by the figure's first cells.
  std::vector<TextScreen> panel_prompt_screens() const {
    std::vector<TextScreen> found;
    for (const TextScreen& s : platform.screens) {
      const Cell& dot = s.at(22, 53);
      if (dot.code == '.' && dot.attr == 0x8F && s.at(22, 56).code == 'l') found.push_back(s);
    }
    return found;
  }
};

// Each test runs in a directory of its own, removed afterwards.
class WholeRun : public testing::InScratchDirectory {
 protected:
  void write_file(const std::string& name, const std::string& contents) const {
    std::ofstream(dir_ / name, std::ios::binary) << contents;
  }

  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_))
      names.insert(e.path().filename().string());
    return names;
  }
};

TEST_F(WholeRun, WorkedExamplesGiveTheirFilesByteForByte) {
  for (const Kind* k : kKinds) {
    SCOPED_TRACE(k->name);
    empty_directory();
    Session session;
    EXPECT_EQ(session.choose(*k).answer_pages(*k, k->example_answers).finish().run(), 0);
    // One file, its name in capitals whatever the case of the name asked for.
    EXPECT_EQ(entries(), std::set<std::string>{k->file_name});
    const std::optional<std::string> written = file(k->file_name);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), k->example_size);
    EXPECT_EQ(*written, expected_file(*k, k->example_answers));
  }
}

TEST_F(WholeRun, ArtistFileStartsWithItsFixedHeader) {
  // clang-format off
  const unsigned char header[] = {
      // 0: CR LF, 23 blanks
      0x0D, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
      0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
      // 25
      0x2E, 0xF9, 0xF8, 0x5A, 0x69, 0x4B, 0x20, 0x61, 0x50, 0x50, 0x4C, 0x69, 0x43,
      0x61, 0x54, 0x69, 0x6F, 0x4E, 0xF8, 0xF9, 0x2E, 0x0D, 0x0A,
      // 48: 23 blanks, then the kind's banner
      0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
      0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
      0xF8, 0xF9, 0x2E, 0x20, 0x20, 0x20, 0x20, 0xFA, 0x61, 0x52, 0x54, 0x69, 0x53,
      0x54, 0xFA, 0x20, 0x20, 0x20, 0x2E, 0xF9, 0xF8, 0x0D, 0x0A,
      // 94
      0x0D, 0x0A, 0x0D, 0x0A,
  };
  // clang-format on
  static_assert(sizeof header == 98);
  Session session;
  session.choose(kArtist).answer_pages(kArtist, kArtist.example_answers).finish().run();
  const std::optional<std::string> written = file("ZIK-APP.ART");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->substr(0, 98), std::string(std::begin(header), std::end(header)));
}

TEST_F(WholeRun, EmptyAnswersLeaveTheLabelFieldsAlone) {
  for (const Kind* k : kKinds) {
    SCOPED_TRACE(k->name);
    empty_directory();
    const std::vector<std::string> empty(k->label_fields.size());
    Session session;
    EXPECT_EQ(session.choose(*k).answer_pages(*k, empty).finish().run(), 0);
    const std::optional<std::string> written = file(k->file_name);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), k->empty_size);
    EXPECT_EQ(*written, expected_file(*k, empty));
  }
}

TEST_F(WholeRun, LongestAnswerMakesA280CharacterLine) {
  std::string typed;
  for (int i = 0; i < 300; ++i) typed += static_cast<char>('A' + i % 26);
  for (const Kind* k : kKinds) {
    SCOPED_TRACE(k->name);
    empty_directory();
    std::vector<std::string> answers(k->label_fields.size());
    answers[0] = typed;
    Session session;
    session.choose(*k).answer_pages(*k, answers).finish().run();
    answers[0] = typed.substr(0, 255);  // the entry takes no key after the 255th
    const std::optional<std::string> written = file(k->file_name);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, expected_file(*k, answers));
    EXPECT_EQ(written->size(), k->empty_size + 255);
    const std::size_t line6 = 98;
    EXPECT_EQ(written->find("\r\n", line6) - line6, 280u);
  }
}

TEST_F(WholeRun, PromptScreensShowEachAnsweredPageThenTheCompletionPage) {
  for (const Kind* k : kKinds) {
    SCOPED_TRACE(k->name);
    empty_directory();
    Session session;
    session.choose(*k).answer_pages(*k, k->example_answers).finish().run();
    const std::vector<TextScreen> prompts = session.panel_prompt_screens();
    // The intro's prompt, one per page, the completion page's.
    ASSERT_EQ(prompts.size(), k->box_rows.size() + 2);
    std::size_t next = 0;
    for (std::size_t page = 0; page < k->box_rows.size(); ++page) {
      const TextScreen& s = prompts[page + 1];
      SCOPED_TRACE("page " + std::to_string(page + 1));
      EXPECT_EQ(visible(s, 9), k->title_row);
      for (const int row : k->box_rows[page]) {
        const std::string& answer = k->example_answers[next++];
        const int end = 50 + static_cast<int>(answer.size());  // first dot left
        EXPECT_EQ(testing::row_text_in(s, row, 0x0F, 50, end - 1), answer) << "row " << row;
        EXPECT_EQ(testing::row_text_in(s, row, 0x08, end, 73), dots(74 - end)) << "row " << row;
      }
    }
    const TextScreen& done = prompts.back();
    EXPECT_EQ(visible(done, 9), k->title_row);
    EXPECT_EQ(visible(done, 11), k->completion_first_row);
    EXPECT_EQ(visible(done, 10), "");
  }
}

TEST_F(WholeRun, BreakOnAFormPageLeavesTheFileEmpty) {
  for (const Kind* k : kKinds) {
    SCOPED_TRACE(k->name);
    empty_directory();
    write_file(k->file_name, "old contents\r\n");
    Session session;
    session.choose(*k);
    session.platform.type("Pixel\r").type("Ann").press_break();
    EXPECT_EQ(session.run(), 0);
    EXPECT_EQ(entries(), std::set<std::string>{k->file_name});
    EXPECT_EQ(file(k->file_name), std::string());
    EXPECT_EQ(session.panel_prompt_screens().size(), 1u) << "only the intro's prompt was shown";
  }
}

TEST_F(WholeRun, FileIsCompleteAtThePromptAfterTheLastPage) {
  for (const Kind* k : kKinds) {
    SCOPED_TRACE(k->name);
    empty_directory();
    Session session;
    session.choose(*k).answer_pages(*k, k->example_answers);
    session.platform.press_break();
    EXPECT_EQ(session.run(), 0);
    EXPECT_EQ(file(k->file_name), expected_file(*k, k->example_answers));
    // The break came at that prompt, with the last page still up.
    const std::vector<TextScreen> prompts = session.panel_prompt_screens();
    ASSERT_EQ(prompts.size(), k->box_rows.size() + 1);
    const std::string& last = k->example_answers.back();
    const int last_col = 49 + static_cast<int>(last.size());
    EXPECT_EQ(testing::row_text_in(prompts.back(), 17, 0x0F, 50, last_col), last);
  }
}

// The file is saved to the disk as soon as its last line is written: a disk that cannot
// store it ends the run with its error there, before the prompt and the completion page
// that would tell the applicant it is done.
TEST_F(WholeRun, FileThatCannotBeSavedEndsTheRunBeforeTheCompletionPage) {
  struct FsyncFails {
    FsyncFails() { testing::fsync_failure = EIO; }
    ~FsyncFails() { testing::fsync_failure = 0; }
  };
  for (const Kind* k : kKinds) {
    SCOPED_TRACE(k->name);
    empty_directory();
    Session session;
    session.choose(*k).answer_pages(*k, k->example_answers).finish();
    int status = -1;
    {
      const FsyncFails disk_error;
      status = session.run().value_or(-1);
    }
    EXPECT_EQ(status, 72);
    EXPECT_EQ(session.platform.failure_lines,
              std::vector<std::string>{"zikapp: cannot save " + k->file_name +
                                       ": Input/output error (error 72)"});
    EXPECT_EQ(file(k->file_name), expected_file(*k, k->example_answers));
    // The intro's prompt and those between the pages only.
    EXPECT_EQ(session.panel_prompt_screens().size(), k->box_rows.size());
    for (const TextScreen& s : session.platform.screens)
      EXPECT_NE(visible(s, 11), k->completion_first_row);
  }
}

TEST_F(WholeRun, ExistingFileIsReplacedNotAppendedTo) {
  for (const Kind* k : kKinds) {
    SCOPED_TRACE(k->name);
    empty_directory();
    write_file(k->file_name, std::string(2000, 'Z'));
    Session session;
    session.choose(*k).answer_pages(*k, k->example_answers).finish().run();
    EXPECT_EQ(file(k->file_name), expected_file(*k, k->example_answers));
  }
}

}  // namespace
}  // namespace zik
