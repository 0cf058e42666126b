// A console over the in-memory terminal, started as a run starts it, for tests of what
// the drawing operations and prompts leave on the screen.
#pragma once

#include <gtest/gtest.h>

#include "console/run/operations.h"
#include "tests/support/fake_platform.h"

namespace zik::testing {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { start_console(console); }

  FakePlatform platform;
  Console console{platform};
  TextScreen& screen = console.screen;
};

}  // namespace zik::testing
