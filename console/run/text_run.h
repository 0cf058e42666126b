// The drawing tables of the screens: each screen is a table of runs, performed in order.
#pragma once

#include <optional>
#include <source_location>
#include <span>
#include <string_view>

namespace zik {

struct Console;

// One drawing step: an optional colour change, a position and a CP437 text.
struct RunColor {
  int fg;
  std::optional<int> bg;  // nullopt: the background stays
};

struct TextRun {
  std::optional<RunColor> color;  // nullopt: the colour stays
  int row;
  int col;
  std::string_view text;
};

// Helpers that keep drawing tables close to how they read: set(15, 0), fg(7), same.
constexpr std::optional<RunColor> set(int fg, int bg) {
  return RunColor{fg, bg};
}
constexpr std::optional<RunColor> fg(int foreground) {
  return RunColor{foreground, std::nullopt};
}
// NOLINTNEXTLINE(readability-identifier-naming): a word in the tables, as set() and fg() are
inline constexpr std::optional<RunColor> same = std::nullopt;

// Performs each run: set_color (if it has a colour), locate, print_line.
void draw_runs(Console& console, std::span<const TextRun> runs,
               std::source_location where = std::source_location::current());

}  // namespace zik
