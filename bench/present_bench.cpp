// Bytes and time of the terminal writer's presentations for each kind of terminal: a
// typical full screen painted from blank, a one-cell change, the echo of one typed key,
// and the median time per presentation. Prints figures; sets no limits.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "console/ansi/terminal_environment.h"
#include "console/ansi/terminal_writer.h"
#include "console/screen/text_screen.h"

namespace {

using zik::TerminalWriter;
using zik::TextScreen;

void put_at(TextScreen& screen, int row, int col, zik::Attribute attr, const std::string& text) {
  screen.locate(row, col);
  screen.set_current(attr);
  screen.put_chars(text);
}

// Like the program's screens: a shaded block logo in blues and greys, a frame, text in
// light grey, white and cyan on black, a blinking prompt.
TextScreen typical_screen() {
  TextScreen screen;
  screen.set_current(0x07);
  screen.clear();
  const std::string shades = "\xB0\xB1\xB2\xDB\xDB\xDB\xB2\xB1\xB0 ";
  const zik::Attribute logo_colours[] = {0x0F, 0x07, 0x08, 0x01, 0x09, 0x0B};
  for (int row = 2; row <= 7; ++row)
    for (int col = 4; col <= 76; col += 10)
      put_at(screen, row, col, logo_colours[(row + col / 10) % 6], shades);
  put_at(screen, 9, 1, 0x08, std::string(80, '\xCD'));
  put_at(screen, 22, 1, 0x08, std::string(80, '\xCD'));
  for (int row = 11; row <= 19; ++row) {
    put_at(screen, row, 6, 0x07, "Welcome, traveller: this questionnaire takes");
    put_at(screen, row, 51, 0x0F, "five minutes");
    put_at(screen, row, 64, 0x03, "of your time.");
  }
  put_at(screen, 21, 30, 0x8F, "Press any key ...");
  return screen;
}

template <typename F>
double median_microseconds(int iterations, F&& presentation) {
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(iterations));
  std::size_t sink = 0;
  for (int i = 0; i < iterations; ++i) {
    const auto start = std::chrono::steady_clock::now();
    sink += presentation(i);
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::nth_element(times.begin(), times.begin() + iterations / 2, times.end());
  if (sink == 1) std::puts("");  // keeps the work from being optimised away
  return times[static_cast<std::size_t>(iterations / 2)];
}

void report(const zik::TerminalTraits& traits, const char* name) {
  const TextScreen typical = typical_screen();

  TerminalWriter writer(traits);
  writer.set_bare_line_feed(true);
  const std::size_t full = writer.present(typical).size();

  TextScreen changed = typical;
  changed.at(15, 40) = zik::Cell{'#', 0x0E};
  const std::size_t one_cell = writer.present(changed).size();

  // Line entry: the cursor shown in a field, then one typed key echoed in the field colour.
  TextScreen field = changed;
  put_at(field, 20, 30, 0x0F, "");
  field.set_cursor_visible(true);
  writer.present(field);
  field.put_chars("a");
  const std::size_t first_echo = writer.present(field).size();
  field.put_chars("b");
  const std::size_t next_echo = writer.present(field).size();

  constexpr int kIterations = 5000;
  TerminalWriter timed(traits);
  timed.set_bare_line_feed(true);
  timed.present(typical);
  const double full_us = median_microseconds(kIterations, [&](int) {
    timed.invalidate();
    return timed.present(typical).size();
  });
  TextScreen a = typical;
  TextScreen b = typical;
  b.at(15, 40) = zik::Cell{'#', 0x0E};
  const double cell_us =
      median_microseconds(kIterations, [&](int i) { return timed.present(i % 2 ? b : a).size(); });
  const double idle_us =
      median_microseconds(kIterations, [&](int) { return timed.present(a).size(); });
  // A key typed into a field and erased in turn, on the one screen the program keeps: only
  // the rows it changed are looked at.
  TextScreen typing = field;
  timed.present(typing);
  const double key_us = median_microseconds(kIterations, [&](int i) {
    if (i % 2) {
      typing.step_back();
      typing.put_chars(" ");
      typing.step_back();
    } else {
      typing.put_chars("a");
    }
    return timed.present(typing).size();
  });

  std::printf(
      "%-16s full screen %6zu B   one cell %3zu B   echo %2zu B (next %zu B)   "
      "median: full %7.2f us, one cell %5.2f us, typed key %5.2f us, unchanged %5.2f us\n",
      name, full, one_cell, first_echo, next_echo, full_us, cell_us, key_us, idle_us);
}

}  // namespace

int main() {
  // Warms caches and the clock frequency so that the first mode's figures are not skewed.
  TerminalWriter warm_up;
  const TextScreen screen = typical_screen();
  std::size_t sink = 0;
  for (int i = 0; i < 20000; ++i) {
    warm_up.invalidate();
    sink += warm_up.present(screen).size();
  }
  if (sink == 1) std::puts("");
  // Each terminal's traits as the program picks them from the environment it sets:
  // TERM, COLORTERM, TMUX, STY, XTERM_VERSION.
  using zik::terminal_traits_for;
  report(terminal_traits_for({"screen", "", "", "1.pts-0.host", ""}), "GNU screen");
  report(terminal_traits_for({"tmux-256color", "", "/tmp/tmux-0/default,1,0", "", ""}), "tmux");
  report(terminal_traits_for({"xterm-256color", "", "", "", "XTerm(379)"}), "xterm");
  report(terminal_traits_for({"linux", "", "", "", ""}), "linux console");
  // An xterm look-alike with 24-bit colour (VTE): xterm's own REP is not relied on there.
  report(terminal_traits_for({"xterm-256color", "truecolor", "", "", ""}), "truecolor xterm");
  return 0;
}
