// Tests of the error places: a block of numbers per source file, the line within it.
#include "console/run/error_place.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace zik {
namespace {

namespace fs = std::filesystem;

// The checkout this test was built from, found from its own path.
fs::path source_root() {
  return fs::path(std::source_location::current().file_name())
      .parent_path()
      .parent_path()
      .parent_path()
      .parent_path();
}

// A source file left out of the table would share the others' block with every test.
TEST(ErrorPlace, EverySourceFileOfTheProgramHasABlockOfItsOwn) {
  std::set<std::string> listed;
  for (const ErrorBlock& b : kErrorBlocks) listed.insert(std::string(b.file));
  int seen = 0;
  for (const char* dir : {"console", "door", "app", "screens"}) {
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(source_root() / dir)) {
      if (e.path().extension() != ".cpp") continue;
      ++seen;
      EXPECT_TRUE(listed.count(e.path().filename().string()))
          << e.path().lexically_relative(source_root()).string()
          << " has no block in kErrorBlocks (console/run/error_place.h): give it one not yet taken";
    }
  }
  EXPECT_GT(seen, 10) << "the sources were not found under " << source_root();
}

TEST(ErrorPlace, NumbersNameTheFileByItsBaseNameAndTheLine) {
  struct Case {
    const char* label;
    const char* path;
    unsigned line;
    unsigned expected;
  };
  const Case cases[] = {
      {"a listed file", "/src/app/applications.cpp", 125, 530125},
      {"without a directory", "applications.cpp", 7, 530007},
      {"a file of the tests", "/src/tests/console/run/error_place_test.cpp", 42, 100042},
      {"a header of the same stem is another file", "/src/app/applications.h", 42, 100042},
      {"line 10000 and above wrap within the block", "/src/console/run/operations.cpp", 10001,
       630001},
  };
  for (const Case& c : cases) EXPECT_EQ(error_place(c.path, c.line), c.expected) << c.label;
  const auto here = std::source_location::current();
  EXPECT_EQ(error_place(here), 100000 + here.line()) << "this test's own place";
}

}  // namespace
}  // namespace zik
