// Performing a screen's table of runs on the console.
#include "console/run/text_run.h"

#include "console/run/operations.h"

namespace zik {

void draw_runs(Console& console, std::span<const TextRun> runs, std::source_location where) {
  for (const TextRun& run : runs) {
    if (run.color) {
      if (run.color->bg) {
        set_color(console, run.color->fg, *run.color->bg, where);
      } else {
        set_color(console, run.color->fg, where);
      }
    }
    locate(console, run.row, run.col, where);
    print_line(console, run.text);
  }
}

}  // namespace zik
