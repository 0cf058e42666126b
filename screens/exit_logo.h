// The large ZiK logo of the first exit screen (rows 1-19, columns 10-66).
#pragma once

#include <span>

#include "console/run/text_run.h"

namespace zik {

// The logo's runs by colour pass, in the screen's drawing order. No run sets a colour:
// the screen sets each pass's colour with the run that comes before them.
struct ExitLogo {
  std::span<const TextRun> blue;
  std::span<const TextRun> light_blue;
  std::span<const TextRun> dark_grey;
};

extern const ExitLogo kExitLogo;

}  // namespace zik
