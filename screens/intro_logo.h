// The block-shaded ZiK logo at the left of the intro screen (rows 2-22, columns 1-39).
#pragma once

#include <array>
#include <span>

#include "console/run/text_run.h"

namespace zik {

// Six colour zones shading from light blue at the upper left to white at the lower right,
// in drawing order; each zone's first run sets its colour. No two runs share a cell.
struct IntroLogo {
  std::array<std::span<const TextRun>, 6> zones;
};

extern const IntroLogo kIntroLogo;

}  // namespace zik
