// The console's operations: drawing, the key reads and the application file.
#include "console/run/operations.h"

#include <optional>

#include "console/base/key_path.h"
#include "console/run/program_end.h"

namespace zik {

namespace {
constexpr int kBadArgument = 5;
}

void start_console(Console& console) {
  console.platform.start();
  // A terminal that cannot be taken over ends the run before anything is drawn.
  if (console.platform.stop() == Stop::terminal_failed) end_run(console);
  console.keyboard.start(console.platform.input_options());
  console.screen.set_current(kLightGreyOnBlack);
  console.screen.set_cursor_visible(false);
  // The terminal's own cursor position cannot be read without racing typed-ahead keys;
  // the first drawing step clears the screen and homes the cursor anyway.
  console.screen.locate(1, 1);
}

// A terminal is taken to be in 80 x 25 colour text mode from the start: switching
// would mean the alternate screen, which would lose the last screen at the end.
void init_text_mode(Console& console) {
  console.screen.set_current(kLightGreyOnBlack);
}

void clear_screen(Console& console) {
  console.screen.clear();
}

void set_color(Console& console, int fg, std::source_location where) {
  if (!console.screen.set_color(fg, std::nullopt)) raise_error(console, kBadArgument, where);
}

void set_color(Console& console, int fg, int bg, std::source_location where) {
  if (!console.screen.set_color(fg, bg)) raise_error(console, kBadArgument, where);
}

void locate(Console& console, int row, int col, std::source_location where) {
  if (!console.screen.locate(row, col)) raise_error(console, kBadArgument, where);
}

void set_cursor_visible(Console& console, bool visible) {
  console.screen.set_cursor_visible(visible);
}

void put_chars(Console& console, std::string_view text) {
  console.screen.put_chars(text);
}

void put_text(Console& console, std::string_view text) {
  check_break(console);
  if (console.screen.moves_to_next_row(text.size())) console.screen.new_line();
  console.screen.put_chars(text);
}

void new_line(Console& console) {
  console.screen.new_line();
}

void print_line(Console& console, std::string_view text) {
  put_text(console, text);
  new_line(console);
}

namespace {
void raise_file_error(Console& console, const FileError& error, std::source_location where) {
  if (error) raise_error(console, error.number, describe(error, console.output.name), where);
}
}  // namespace

void open_output(Console& console, std::string_view name, std::source_location where) {
  raise_file_error(console, open_file(console.output, name), where);
}

void write_text(Console& console, std::string_view text, std::source_location where) {
  raise_file_error(console, write_file(console.output, text), where);
}

void end_line(Console& console, std::source_location where) {
  raise_file_error(console, write_file(console.output, "\r\n"), where);
}

void sync_output(Console& console, std::source_location where) {
  raise_file_error(console, sync_file(console.output), where);
}

void keep_output(Console& console, std::source_location where) {
  raise_file_error(console, keep_file(console.output), where);
}

namespace {
// The next keystroke, or the end of the run where the keyboard says it has to end.
ZIK_KEY_PATH Keystroke wait_keystroke(Console& console) {
  if (const auto key = next_keystroke(console.keyboard, console.platform, console.screen))
    return *key;
  end_run(console);
}
}  // namespace

KeyString poll_key(Console& console) {
  Keystroke key;
  switch (poll_keystroke(console.keyboard, console.platform, console.screen, key)) {
    case Poll::key:
      break;
    case Poll::nothing:
      return {};
    case Poll::end:
      end_run(console);
  }
  if (key.code == 0) return KeyString{'\0', static_cast<char>(key.scan)};
  return KeyString(1, static_cast<char>(key.code));
}

std::string wait_key(Console& console) {
  return std::string(1, static_cast<char>(wait_keystroke(console).code));
}

ZIK_KEY_PATH std::string read_answer(Console& console) {
  const bool was_visible = console.screen.cursor_visible();
  set_cursor_visible(console, true);
  LineEntry entry;
  while (!entry.take(wait_keystroke(console), console.screen)) {
  }
  set_cursor_visible(console, was_visible);
  new_line(console);
  return cut_answer(entry.line());
}

}  // namespace zik
