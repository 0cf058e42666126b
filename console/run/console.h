// The console context of a run: the screen model, the keyboard, the output file and the
// platform they are shown on and read from. One per run, passed where it is needed.
#pragma once

#include "console/platform/platform.h"
#include "console/run/keyboard.h"
#include "console/run/output_file.h"
#include "console/screen/text_screen.h"

namespace zik {

struct Console {
  explicit Console(Platform& p) : platform(p) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Platform& platform;
  TextScreen screen;
  Keyboard keyboard;
  OutputFile output;
};

}  // namespace zik
