// Clearing the Panel and the blinking key prompt at its places.
#include "app/panel.h"

#include <array>

#include "console/run/text_run.h"
#include "console/screen/cp437.h"

namespace zik {

using namespace zik::literals;

namespace {

// The digits are black on black: what the Panel's cells hold until the next screen.
constexpr TextRun kClearPanel[] = {
    {set(0, 0), 9, 46, "12345678901234567890123456789012"},
    {same, 10, 46, "12345678901234567890123456789012"},
    {same, 11, 46, "12345678901234567890123456789012"},
    {same, 12, 46, "12345678901234567890123456789012"},
    {same, 13, 46, "12345678901234567890123456789012"},
    {same, 14, 46, "12345678901234567890123456789012"},
    {same, 15, 46, "12345678901234567890123456789012"},
    {same, 16, 46, "12345678901234567890123456789012"},
    {same, 17, 46, "12345678901234567890123456789012"},
    {same, 18, 46, "123456789012345678901234567890"},
    {same, 19, 47, "111111111111111111111111111"},
    {same, 20, 57, "<<< >>>  "},
};

constexpr std::size_t kPromptRuns = 8;

// The figure's blinking white cells; the runs after it fill its blanks.
constexpr std::string_view kFigureWhite = ".      · ·     ."_cp;
static_assert(kFigureWhite.size() == ClickPrompt::kWidth);

// The figure as runs for its first cell at (r, c).
constexpr std::array<TextRun, kPromptRuns> prompt_runs(ClickPrompt p) {
  const int r = p.row;
  const int c = p.col;
  return {{
      {set(31, 0), r, c, kFigureWhite},
      {set(25, 0), r, c + 1, "∙"_cp},
      {same, r, c + 14, "∙"_cp},
      {set(17, 0), r, c + 2, "°"_cp},
      {same, r, c + 13, "°"_cp},
      {fg(8), r, c + 3, "lick"},
      {same, r, c + 8, "a"},
      {same, r, c + 10, "key"},
  }};
}

constexpr std::string_view kPromptBlanks = "                ";
static_assert(kPromptBlanks.size() == ClickPrompt::kWidth);

}  // namespace

void clear_panel(Console& console) {
  draw_runs(console, kClearPanel);
}

void click_prompt(Console& console, PromptPlacement placement) {
  const ClickPrompt prompt = prompt_at(placement);
  const auto runs = prompt_runs(prompt);
  if (placement == PromptPlacement::PanelFoot) {
    draw_runs(console, runs);
    locate(console, 1, 1);
    set_cursor_visible(console, false);
    set_color(console, 0, 0);
    wait_key(console);
    locate(console, prompt.row, prompt.col);
    print_line(console, kPromptBlanks);
    return;
  }
  // On the exit screens the figure stays; the cursor is hidden just before its last word.
  const TextRun& key = runs.back();
  draw_runs(console, std::span(runs).first(kPromptRuns - 1));
  locate(console, key.row, key.col);
  set_cursor_visible(console, false);
  print_line(console, key.text);
  wait_key(console);
}

}  // namespace zik
