// The one application file the run writes: created or emptied, written at once, closed at the end.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace zik {

struct Console;

struct OutputFile {
  std::string name;  // as used: cut to 255 bytes, upper case
  int fd = -1;       // file number 1 when open
  bool is_open() const { return fd >= 0; }
};

void open_output(Console& console, std::string_view name,
                 std::source_location where = std::source_location::current());
void write_text(Console& console, std::string_view text,
                std::source_location where = std::source_location::current());
void end_line(Console& console, std::source_location where = std::source_location::current());
// Makes what was written survive a crash of the machine (after an application's last line).
void sync_output(Console& console, std::source_location where = std::source_location::current());
// Closes the file; errors while closing are ignored. Called by end_program.
void close_output(OutputFile& file);

// The file operations whose failures are reported, for choosing an error number.
enum class FileOperation { open, write, sync };

// Returned by file_error_number for a condition that is not a failure of the operation.
inline constexpr int kNotAFailure = 0;

// The program's error number for a failure `os_error` (an errno value) of `operation`.
int file_error_number(int os_error, FileOperation operation);

}  // namespace zik
