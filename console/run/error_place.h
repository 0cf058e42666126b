// The place number of an error report ("Error N at pgm-ctr: P"): a block of 10000
// numbers for the source file of the call, the line within it. Each source file of the
// program has a block of its own, so that a number names one place.
#pragma once

#include <source_location>
#include <string_view>

namespace zik {

struct ErrorBlock {
  std::string_view file;  // base name
  unsigned block;         // 11-99: the place numbers block * 10000 + line
};

// The source files of the program. A new file gets a block not yet taken; a file keeps
// its block, so that the numbers of a place stay the same from one version to the next.
inline constexpr ErrorBlock kErrorBlocks[] = {
    {"application_file.cpp", 95},
    {"applications.cpp", 53},
    {"completion_page.cpp", 28},
    {"driver.cpp", 98},
    {"form_page.cpp", 60},
    {"main.cpp", 93},
    {"menu.cpp", 87},
    {"options.cpp", 74},
    {"panel.cpp", 70},
    {"plain_run.cpp", 89},
    {"plain_terminal.cpp", 91},
    {"operations.cpp", 63},
    {"door32.cpp", 35},
    {"door_platform.cpp", 36},
    {"spool.cpp", 37},
    {"door_call.cpp", 38},
    {"key_decoder.cpp", 30},
    {"key_table.cpp", 62},
    {"keyboard.cpp", 59},
    {"output_file.cpp", 26},
    {"output_queue.cpp", 50},
    {"posix_io.cpp", 46},
    {"program_end.cpp", 78},
    {"raw_mode.cpp", 49},
    {"signals.cpp", 48},
    {"telnet.cpp", 82},
    {"terminal_environment.cpp", 45},
    {"terminal_input.cpp", 51},
    {"terminal_query.cpp", 47},
    {"text_run.cpp", 44},
    {"terminal_writer.cpp", 32},
    {"glyph_encoding.cpp", 55},
    {"pen.cpp", 56},
    {"cursor_move.cpp", 57},
    {"screen_diff.cpp", 58},
    {"text_screen.cpp", 61},
    {"tty_platform.cpp", 15},
    {"exit_logo.cpp", 34},
    {"exit_screens.cpp", 24},
    {"intro_logo.cpp", 54},
    {"intro_screen.cpp", 41},
};

// Any file not in the table (the tests' own, a tool's).
inline constexpr unsigned kOtherFilesBlock = 10;

constexpr bool error_blocks_sound() {
  for (const ErrorBlock& a : kErrorBlocks) {
    if (a.block <= kOtherFilesBlock || a.block > 99) return false;
    for (const ErrorBlock& b : kErrorBlocks)
      if (&a != &b && (a.block == b.block || a.file == b.file)) return false;
  }
  return true;
}
static_assert(error_blocks_sound(), "each source file needs a block of its own, in 11-99");

constexpr unsigned error_block(std::string_view path) {
  if (const auto slash = path.rfind('/'); slash != std::string_view::npos)
    path.remove_prefix(slash + 1);
  for (const ErrorBlock& b : kErrorBlocks)
    if (b.file == path) return b.block;
  return kOtherFilesBlock;
}

constexpr unsigned error_place(std::string_view path, unsigned line) {
  return error_block(path) * 10000 + line % 10000;
}

constexpr unsigned error_place(const std::source_location& where) {
  return error_place(where.file_name(), where.line());
}

}  // namespace zik
