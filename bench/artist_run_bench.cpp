// Bytes sent to the terminal over a whole scripted Artist run, set against two yardsticks:
// the UTF-8 bytes of the cells that changed at each key wait (the least any writer could
// send), and what ncurses sends for the same sequence of screens. Also the bytes of each
// echoed key. Runs the program in-process, one key per wait, as a person types.
//
// Prints one line per figure: name, value, target, PASS or FAIL (--each: the bytes of every
// key wait too). Exit status 1 when the run did not go through or a figure fails.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/driver.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/program_end.h"
#include "console/terminal_writer.h"

// After our headers: curses defines macros with common names (scroll, clear, move).
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <ncurses.h>

namespace {

using zik::Cell;
using zik::kColumns;
using zik::kRows;
using zik::TextScreen;

struct ScriptedKey {
  std::string bytes;
  bool echoed = false;  // a character typed into a field, which the screen echoes
};

std::deque<ScriptedKey> artist_script() {
  const char* const answers[] = {"Pixel",      "Ann Example", "01/02/75",     "555 123 45",
                                 "none",       "3 years",     "to draw more", "Example Board",
                                 "555 123 99", "Sysop",       "bye"};
  std::deque<ScriptedKey> keys;
  const auto prompt = [&] { keys.push_back({" "}); };
  const auto answer = [&](int i) {
    for (const char c : std::string(answers[i])) keys.push_back({std::string(1, c), true});
    keys.push_back({"\r"});
  };
  prompt();                               // intro
  keys.push_back({"\r"});                 // menu: Artist
  for (int i = 0; i < 4; ++i) answer(i);  // page 1
  prompt();
  for (int i = 4; i < 7; ++i) answer(i);  // page 2
  prompt();
  for (int i = 7; i < 11; ++i) answer(i);  // page 3
  // After the last answer, the completion page, the logo, the roster and the credits.
  for (int i = 0; i < 5; ++i) prompt();
  return keys;
}

int utf8_size(std::uint8_t code) {
  const char32_t cp = zik::kCp437ToUnicode[code];
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
}

// ---- ncurses painting the same screens ----

// PC colour order to curses colour numbers (PC 1 is blue, curses 4).
constexpr short kCursesOfPc[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

short curses_color(int pc) {
  return static_cast<short>(kCursesOfPc[pc & 7] + (pc >= 8 ? 8 : 0));
}

// Every PC colour pair has a pair of its own; pair 0 stays the terminal's default colours,
// to which ncurses returns cheaply at the end of each update.
short pair_of(int fg, int bg) {
  return static_cast<short>(1 + bg * 16 + fg);
}

class CursesPainter {
 public:
  bool open() {
    out_ = std::tmpfile();
    in_ = std::fopen("/dev/null", "r");
    if (out_ == nullptr || in_ == nullptr) return false;
    ::setenv("LINES", "25", 1);
    ::setenv("COLUMNS", "80", 1);
    char term[] = "xterm-256color";
    screen_ = newterm(term, out_, in_);
    if (screen_ == nullptr) return false;
    start_color();
    use_default_colors();
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg)
        init_pair(pair_of(fg, bg), curses_color(fg), curses_color(bg));
    // Nothing is sent until the first update, which starts like ours with the terminal's
    // set-up and a clear (for ncurses also the switch to the alternate screen).
    written_ = bytes_so_far();
    return true;
  }

  // Bytes ncurses writes to bring the terminal from the last screen to this one.
  long present(const TextScreen& screen) {
    cchar_t row[kColumns];
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kColumns; ++c) {
        const Cell& cell = screen.at(r, c);
        wchar_t glyph[2] = {static_cast<wchar_t>(zik::kCp437ToUnicode[cell.code]), L'\0'};
        const attr_t attrs = zik::blinks(cell.attr) ? A_BLINK : A_NORMAL;
        setcchar(&row[c - 1], glyph, attrs,
                 pair_of(zik::foreground_of(cell.attr), zik::background_of(cell.attr)), nullptr);
      }
      mvwadd_wchnstr(stdscr, r - 1, 0, row, kColumns);
    }
    curs_set(screen.cursor_visible() ? 1 : 0);
    wmove(stdscr, screen.cursor().row - 1, screen.cursor().col - 1);
    wnoutrefresh(stdscr);
    doupdate();
    const long now = bytes_so_far();
    const long sent = now - written_;
    written_ = now;
    return sent;
  }

  void close() {
    if (screen_ == nullptr) return;
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
  }

 private:
  long bytes_so_far() {
    std::fflush(out_);
    struct stat st {};
    ::fstat(::fileno(out_), &st);
    return static_cast<long>(st.st_size);
  }

  std::FILE* out_ = nullptr;
  std::FILE* in_ = nullptr;
  SCREEN* screen_ = nullptr;
  long written_ = 0;
};

// ---- The platform of the run ----

struct Tally {
  long ours = 0;
  long bound = 0;
  long curses = 0;
  int waits = 0;
  long first_ours = 0;
  long first_bound = 0;
  long first_curses = 0;
  std::vector<long> echo_ours;
  std::vector<long> echo_curses;
};

class BenchPlatform final : public zik::Platform {
 public:
  BenchPlatform(std::deque<ScriptedKey> script, CursesPainter& painter)
      : script_(std::move(script)), painter_(painter) {}

  void start() override {}

  void present(const TextScreen& screen) override {
    long bound = 0;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kColumns; ++c)
        if (!(screen.at(r, c) == shown_.at(r, c))) bound += utf8_size(screen.at(r, c).code);
    const auto ours = static_cast<long>(writer_.present(screen).size());
    const long curses = painter_.present(screen);
    if (tally.waits == 0) {
      tally.first_ours = ours;
      tally.first_bound = bound;
      tally.first_curses = curses;
    }
    if (each_wait)
      std::printf("wait %3d: ours %5ld bound %5ld ncurses %5ld\n", tally.waits, ours, bound,
                  curses);
    ++tally.waits;
    tally.ours += ours;
    tally.bound += bound;
    tally.curses += curses;
    if (last_key_echoed_) {
      tally.echo_ours.push_back(ours);
      tally.echo_curses.push_back(curses);
    }
    last_key_echoed_ = false;
    shown_ = screen;
  }

  zik::InputResult read_input(std::string& bytes,
                              std::optional<std::chrono::milliseconds> timeout) override {
    if (script_.empty()) return zik::InputResult::ended;
    // Nothing is typed ahead: a read that does not wait finds nothing.
    if (timeout && timeout->count() == 0) return zik::InputResult::timeout;
    bytes += script_.front().bytes;
    last_key_echoed_ = script_.front().echoed;
    script_.pop_front();
    return zik::InputResult::data;
  }

  void request_break() override {}
  zik::Stop stop() const override { return zik::Stop::none; }
  void finish(const TextScreen& screen) override {
    if (finished_) return;
    finished_ = true;
    present(screen);
  }

  bool script_done() const { return script_.empty(); }
  Tally tally;
  bool each_wait = false;  // print the bytes of every key wait

 private:
  std::deque<ScriptedKey> script_;
  CursesPainter& painter_;
  zik::TerminalWriter writer_{zik::TerminalTraits{}};
  TextScreen shown_;  // blank light grey on black: what a cleared terminal shows
  bool last_key_echoed_ = false;
  bool finished_ = false;
};

long median(std::vector<long> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

bool figure(const char* name, double value, const char* unit, const char* target, bool pass,
            const char* verdict = nullptr) {
  if (verdict == nullptr) verdict = pass ? "PASS" : "FAIL";
  std::printf("%-50s %10.3f %-6s target %-14s %s\n", name, value, unit, target, verdict);
  return pass;
}

}  // namespace

int main(int argc, char** argv) {
  char dir[] = "/tmp/zik-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) {
    std::perror("temporary directory");
    return 1;
  }
  CursesPainter painter;
  if (!painter.open()) {
    std::fprintf(stderr, "ncurses could not be set up for xterm-256color\n");
    return 1;
  }

  BenchPlatform platform(artist_script(), painter);
  platform.each_wait = argc > 1 && std::string(argv[1]) == "--each";
  zik::Console console(platform);
  int status = -1;
  try {
    zik::run_program(console);
  } catch (const zik::ProgramEnd& end) {
    status = end.status;
  }
  painter.close();

  std::ifstream file("ZIK-APP.ART", std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(file), {}};
  std::remove("ZIK-APP.ART");
  ::chdir("/");
  ::rmdir(dir);
  // The worked example gives a 483-byte file; anything else means the script went astray.
  if (status != 0 || !platform.script_done() || written.size() != 483) {
    std::printf(
        "scripted Artist run did not complete (status %d, %zu bytes in ZIK-APP.ART)"
        "                    FAIL\n",
        status, written.size());
    return 1;
  }

  const Tally& t = platform.tally;
  std::printf(
      "Artist run: %d key waits; bytes ours %ld, bound %ld, ncurses %ld "
      "(first screen: %ld, %ld, %ld)\n",
      t.waits, t.ours, t.bound, t.curses, t.first_ours, t.first_bound, t.first_curses);
  std::printf("echoed keys: %zu; ncurses median %ld B per key\n", t.echo_ours.size(),
              median(t.echo_curses));
  bool pass = true;
  const double to_bound = static_cast<double>(t.ours) / static_cast<double>(t.bound);
  const double to_curses = static_cast<double>(t.ours) / static_cast<double>(t.curses);
  pass &= figure("run bytes / changed-cell bound", to_bound, "x", "<= 1.5", to_bound <= 1.5);
  pass &= figure("run bytes / ncurses bytes", to_curses, "x", "< 1", to_curses < 1.0);
  figure("  ncurses bytes / changed-cell bound",
         static_cast<double>(t.curses) / static_cast<double>(t.bound), "x", "-", true, "info");
  const long echo_max = *std::max_element(t.echo_ours.begin(), t.echo_ours.end());
  pass &= figure("bytes per echoed key (median)", static_cast<double>(median(t.echo_ours)), "B",
                 "< 24", median(t.echo_ours) < 24);
  pass &= figure("bytes per echoed key (largest)", static_cast<double>(echo_max), "B", "< 24",
                 echo_max < 24);
  return pass ? 0 : 1;
}
