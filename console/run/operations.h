// The operations of the console on its context: drawing, the three key reads and the
// application file. This is the layer that raises errors and ends the run; the pieces
// below it (screen model, keyboard, output file, platform) only report. Every operation
// works on the screen model; the platform presents it before each key wait.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "console/run/console.h"
#include "console/run/keyboard.h"

namespace zik {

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
// The file is complete: a door's spooled file gets its own name now (a local run's has it).
void keep_output(Console& console, std::source_location where = std::source_location::current());

// The keyboard's reads. poll_key never echoes and returns a waiting key at once; after a
// poll that found nothing, the next one sleeps, with no time limit, until a byte arrives,
// a signal comes or a held Esc's deadline passes (the menu polls in a loop with nothing
// else to do meanwhile), then returns the key or nothing. wait_key waits for one
// keystroke and returns its character code (0 for an extended key); read_answer is line
// entry at the cursor with echo, then the answer cut from the typed line. Each ends the
// run where a break, a stop or the end of input says so.
KeyString poll_key(Console& console);
std::string wait_key(Console& console);
std::string read_answer(Console& console);

}  // namespace zik
