// Where a plain run's text goes: lines read top to bottom, no screen, no escape sequence.
#pragma once

#include <string_view>

namespace zik {

class PlainOutput {
 public:
  virtual ~PlainOutput() = default;
  // Appends CP437 text to the line being written. What cannot be shown as text (a
  // control byte in an answer) goes out as '?'.
  virtual void put(std::string_view text) = 0;
  // Ends the line being written, as the terminal expects lines to end.
  virtual void end_line() = 0;
  // Who shows what is typed, the line end included.
  enum class Echo {
    terminal,  // the terminal's own line editing (cooked mode)
    program,   // the program: a telnet caller in character mode sees only what it sends
    none,      // nobody: the lines come from a pipe or a file
  };
  virtual Echo echo() const = 0;
  // Sends what waits: the run is about to wait for a line.
  virtual void flush() {}
};

}  // namespace zik
