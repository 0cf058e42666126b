// The console context of a run and the drawing operations on it. Every operation
// works on the screen model; the platform presents it before each key wait.
#pragma once

#include <optional>
#include <source_location>
#include <span>
#include <string_view>

#include "console/keyboard.h"
#include "console/output_file.h"
#include "console/platform.h"
#include "console/text_screen.h"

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

void start_console(Console& console);
void init_text_mode(Console& console);
void clear_screen(Console& console);
// fg 0-31 (16-31 blink), bg 0-15 (8-15 act as 0-7); error 5 otherwise.
void set_color(Console& console, int fg,
               std::source_location where = std::source_location::current());
void set_color(Console& console, int fg, int bg,
               std::source_location where = std::source_location::current());
void locate(Console& console, int row, int col,
            std::source_location where = std::source_location::current());
void set_cursor_visible(Console& console, bool visible);
void put_chars(Console& console, std::string_view text);
void put_text(Console& console, std::string_view text);
void new_line(Console& console);
void print_line(Console& console, std::string_view text);

// The application file, file number 1 (the console's `output`). A failure is reported
// as an error and ends the run.
void open_output(Console& console, std::string_view name,
                 std::source_location where = std::source_location::current());
void write_text(Console& console, std::string_view text,
                std::source_location where = std::source_location::current());
void end_line(Console& console, std::source_location where = std::source_location::current());
// Makes what was written survive a crash of the machine (after an application's last line).
void sync_output(Console& console, std::source_location where = std::source_location::current());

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
constexpr std::optional<RunColor> set(int fg, int bg) { return RunColor{fg, bg}; }
constexpr std::optional<RunColor> fg(int foreground) { return RunColor{foreground, std::nullopt}; }
inline constexpr std::optional<RunColor> same = std::nullopt;

// Performs each run: set_color (if it has a colour), locate, print_line.
void draw_runs(Console& console, std::span<const TextRun> runs,
               std::source_location where = std::source_location::current());

}  // namespace zik
