// Tests of what the environment says of the terminal: here, the character set of the
// user's locale.
#include "console/ansi/terminal_environment.h"

#include <gtest/gtest.h>

namespace zik {
namespace {

TEST(TerminalEnvironmentTest, Cp437CodesetNamesInTheirSpellings) {
  const struct {
    const char* codeset;
    bool cp437;
  } cases[] = {
      {"IBM437", true}, {"CP437", true},
      {"cp437", true},  {"ibm-437", true},
      {"437", true},    {"CSPC8CODEPAGE437", true},
      {"UTF-8", false}, {"ANSI_X3.4-1968", false},
      {"CP850", false}, {"IBM4370", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_cp437_codeset(c.codeset), c.cp437) << c.codeset;
}

}  // namespace
}  // namespace zik
