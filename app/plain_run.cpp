// The plain run: the screens' words, the menu, the pages and their answers as lines.
#include "app/plain_run.h"

#include <array>
#include <cstdint>

#include "app/application_tables.h"
#include "app/completion_page.h"
#include "app/menu.h"
#include "console/run/keyboard.h"
#include "console/run/program_end.h"
#include "screens/exit_screens.h"
#include "screens/intro_screen.h"

namespace zik {

namespace {

// Lines are kept well inside an 80-column terminal, which would break a longer one
// wherever it reached the edge, even inside a word.
constexpr std::size_t kLineWidth = 72;

// Where a form page's first entry starts. The typed line is kept on a screen of its own
// that nobody sees; starting where the full-screen entry starts keeps every editing key
// acting as it does there.
constexpr int kEntryRow = 11;
constexpr int kEntryColumn = 50;

constexpr std::uint8_t kMiddleDot = 0xFA;  // the screens' word space
constexpr std::uint8_t kBullet = 0xF9;     // an eye of the intro's face

constexpr std::array<ApplicationKind, 3> kMenuOrder = {
    ApplicationKind::Artist, ApplicationKind::Courier, ApplicationKind::Distro};

// The platform of a console that screens are drawn on only to be read back as text:
// nothing is shown and no key comes.
class Sketch final : public Platform {
 public:
  void start() override {}
  void present(const TextScreen&) override {}
  InputResult read_input(std::string&, std::optional<std::chrono::milliseconds>) override {
    return InputResult::timeout;
  }
  void wait_without_input(std::optional<std::chrono::milliseconds>) override {}
  Stop stop() const override { return Stop::none; }
  void finish(const TextScreen&, Stop) override {}
};

// A blank screen to draw on, for its words.
struct Sketched {
  Sketched() { clear_screen(console); }
  Sketch platform;
  Console console{platform};
};

// The words of one row of a drawn screen between two columns: the middle dots of the word
// gaps and the face's eye read as blanks, and blanks are not doubled.
std::string row_words(const TextScreen& screen, int row, int first, int last) {
  std::string words;
  for (int col = first; col <= last; ++col) {
    std::uint8_t code = screen.at(row, col).code;
    if (code == kMiddleDot || code == kBullet || code == 0) code = ' ';
    if (code == ' ' && (words.empty() || words.back() == ' ')) continue;
    words += static_cast<char>(code);
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

// The Panel's columns, inside the frame.
constexpr int kPanelFirst = 46;
constexpr int kPanelLast = 77;

void say(PlainOutput& out, std::string_view line) {
  out.put(line);
  out.end_line();
}

// An empty line between two parts of the run: read aloud, a pause; read line by line, a
// "blank" that says a new part begins.
void part(PlainOutput& out) {
  out.end_line();
}

void say_wrapped(PlainOutput& out, std::string_view text) {
  for (const std::string& line : wrap_words(text, kLineWidth)) say(out, line);
}

// A line typed at a prompt, with the line entry's rules (editing keys, at most kMaxEntry
// bytes), and whether keys were typed past that limit.
struct TypedLine {
  std::string text;
  bool overflowed = false;
};

// Waits for the next line. A break, a stop or the end of input ends the run here, as at
// any key read.
TypedLine read_line(Console& console, PlainOutput& out) {
  out.flush();
  TextScreen entry_screen;
  entry_screen.locate(kEntryRow, kEntryColumn);
  LineEntry entry;
  TypedLine typed;
  const bool echo = out.echo() == PlainOutput::Echo::program;
  for (;;) {
    const std::optional<Keystroke> key =
        next_keystroke(console.keyboard, console.platform, console.screen);
    if (!key) end_run(console);
    const std::string before = entry.line();
    const bool ended = entry.take(*key, entry_screen);
    if (ended) break;
    const std::string& now = entry.line();
    if (now.size() == before.size() && before.size() == kMaxEntry && now == before)
      typed.overflowed = true;
    if (!echo || now == before) continue;
    if (now.size() > before.size() && now.starts_with(before)) {
      out.put(std::string_view(now).substr(before.size()));
    } else {
      // Taken back: a new line shows the entry as it stands now, since the terminal
      // cannot be asked to move back over what it shows.
      out.end_line();
      out.put(now);
    }
    out.flush();
  }
  if (out.echo() != PlainOutput::Echo::terminal) out.end_line();
  typed.text = entry.line();
  return typed;
}

void wait_for_enter(Console& console, PlainOutput& out, std::string_view what = "go on") {
  part(out);
  out.put("Press Enter to " + std::string(what) + ".");
  static_cast<void>(read_line(console, out));
}

void say_intro(Console& console, PlainOutput& out) {
  say(out, "The ZiK application generator, in plain text.");
  say(out, "At any question, Ctrl+\\ ends the run.");
  part(out);
  say(out, "The ZiK logo in large shaded block letters, beside this message:");
  Sketched sketch;
  draw_intro_message(sketch.console);
  std::string message;
  for (int row = 9; row <= 19; ++row) {
    const std::string words = row_words(sketch.console.screen, row, kPanelFirst, kPanelLast);
    if (words.empty()) continue;
    if (!message.empty()) message += ' ';
    message += words;
  }
  say_wrapped(out, message);
  wait_for_enter(console, out);
}

std::string menu_names() {
  std::string names;
  for (std::size_t i = 0; i < kMenuOrder.size(); ++i) {
    if (i > 0) names += i + 1 == kMenuOrder.size() ? " or " : ", ";
    names += kind_title(kMenuOrder[i]).word;
  }
  return names;
}

ApplicationKind ask_menu(Console& console, PlainOutput& out) {
  Sketched sketch;
  draw_menu_panel(sketch.console);
  part(out);
  say(out, row_words(sketch.console.screen, 9, kPanelFirst, kPanelLast));   // the title
  say(out, row_words(sketch.console.screen, 12, kPanelFirst, kPanelLast));  // the question
  for (std::size_t i = 0; i < kMenuOrder.size(); ++i)
    say(out, std::to_string(i + 1) + ". " + std::string(kind_title(kMenuOrder[i]).word));
  const std::string ask = "Type 1, 2 or 3, or the name, then press Enter: ";
  out.put(ask);
  for (;;) {
    if (const auto kind = menu_choice(read_line(console, out).text)) {
      say(out, std::string(kind_title(*kind).word) + ".");
      return *kind;
    }
    say(out, "That is none of " + menu_names() + ".");
    out.put(ask);
  }
}

// The label of a slot on one line, its two lines joined by a blank.
std::string label_of(const FieldSlot& slot) {
  std::string label;
  for (const LabelLine& line : slot.label_lines()) {
    if (!label.empty()) label += ' ';
    label += line.text;
  }
  return label;
}

// Asks for one answer and cuts it from the typed line as the full-screen entry does.
std::string ask_field(Console& console, PlainOutput& out, const FieldSlot& slot) {
  out.put(label_of(slot) + " (up to " + std::to_string(kBoxLength) + " characters): ");
  const TypedLine typed = read_line(console, out);
  std::string answer = cut_answer(typed.text);
  // What was dropped is said, as a screen would show the box holding more than is kept.
  const std::size_t start = typed.text.find_first_not_of(" \t\n");
  const std::string_view shown =
      start == std::string::npos ? std::string_view() : std::string_view(typed.text).substr(start);
  if (typed.overflowed)
    say(out, "Only the first " + std::to_string(kMaxEntry) + " characters are kept.");
  if (answer != shown) {
    if (answer.empty()) {
      say(out, "Kept: nothing.");
    } else {
      say(out, "Kept: " + answer);
    }
  }
  return answer;
}

template <const auto& app>
void ask_application(Console& console, PlainOutput& out) {
  static_assert(slots_match_lines(app),
                "the slots, page after page, must name the file's answer lines in order");
  static_assert(labels_fit(app.file), "a file label is wider than its column");
  const std::string word(kind_title(app.kind).word);
  open_output(console, app.file.name);
  FileAnswers<app.file.lines.size()> answers;
  std::size_t line = 0;  // stays within the lines: there is one slot for each of them
  for (std::size_t i = 0; i < app.pages.size(); ++i) {
    part(out);
    say(out, word + " application, page " + std::to_string(i + 1) + " of " +
                 std::to_string(app.pages.size()) + ".");
    for (const FieldSlot& slot : app.pages[i]) answers[line++] = ask_field(console, out, slot);
  }
  write_application_file(console, app.file, answers);
  sync_output(console);
  keep_output(console);
  part(out);
  say(out, "Your application is saved as " + console.output.name + ".");
}

void say_completion(Console& console, PlainOutput& out, ApplicationKind kind) {
  Sketched sketch;
  draw_completion_page(sketch.console, kind);
  // Row 9 is the title, which the pages have said already.
  for (int row = 10; row <= 17; ++row) {
    const std::string words = row_words(sketch.console.screen, row, kPanelFirst, kPanelLast);
    if (!words.empty()) say(out, words);
  }
  wait_for_enter(console, out);
}

void say_lines(PlainOutput& out, const std::vector<std::string>& lines) {
  part(out);
  for (const std::string& line : lines) say(out, line);
}

}  // namespace

std::optional<ApplicationKind> menu_choice(std::string_view answer) {
  const std::size_t start = answer.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  answer = answer.substr(start, answer.find_last_not_of(" \t") - start + 1);
  if (answer.size() == 1 && answer[0] >= '1' && answer[0] <= '3')
    return kMenuOrder[static_cast<std::size_t>(answer[0] - '1')];
  std::optional<ApplicationKind> found;
  for (const ApplicationKind kind : kMenuOrder) {
    const std::string_view name = kind_title(kind).word;
    if (answer.size() > name.size()) continue;
    bool alike = true;
    for (std::size_t i = 0; i < answer.size() && alike; ++i) {
      char c = answer[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      char n = name[i];
      if (n >= 'A' && n <= 'Z') n = static_cast<char>(n - 'A' + 'a');
      alike = c == n;
    }
    if (!alike) continue;
    if (found) return std::nullopt;
    found = kind;
  }
  return found;
}

std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', i);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    i = end;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

void run_plain_program(Console& console, PlainOutput& out) {
  start_console(console);
  say_intro(console, out);
  const ApplicationKind kind = ask_menu(console, out);
  switch (kind) {
    case ApplicationKind::Artist:
      ask_application<application_data::kArtist>(console, out);
      break;
    case ApplicationKind::Courier:
      ask_application<application_data::kCourier>(console, out);
      break;
    case ApplicationKind::Distro:
      ask_application<application_data::kDistro>(console, out);
      break;
  }
  say_completion(console, out, kind);
  say_lines(out, logo_screen_words());
  wait_for_enter(console, out);
  say_lines(out, roster_screen_words());
  wait_for_enter(console, out);
  say_lines(out, credits_screen_words());
  wait_for_enter(console, out, "end");
  end_program(console);
}

}  // namespace zik
