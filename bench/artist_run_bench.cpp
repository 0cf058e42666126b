// Bytes sent to the terminal over a whole scripted Artist run, for each kind of terminal
// (xterm, tmux, GNU screen), set against what ncurses sends for the same sequence of
// screens. Runs the program in-process, one key per wait, as a person types, and keeps the
// screen of every wait; then draws those screens with our writer and with ncurses, and
// replays every stream through the tests' terminal: a stream that does not show the
// screen of every wait is an error, not a figure.
//
// Prints one line per figure: name, value, target, PASS or FAIL (--each: the bytes of every
// key wait too). Exit status 1 when the run did not go through, a stream draws a wrong
// screen or a figure fails.
#include <locale.h>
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
#include "console/ansi/control_sequence.h"
#include "console/ansi/glyph_encoding.h"
#include "console/ansi/pen.h"
#include "console/ansi/screen_diff.h"
#include "console/ansi/terminal_environment.h"
#include "console/ansi/terminal_query.h"
#include "console/ansi/terminal_writer.h"
#include "console/run/operations.h"
#include "console/run/program_end.h"
#include "console/screen/cp437.h"
#include "door/door_platform.h"
#include "door/telnet.h"
#include "tests/support/ansi_screen.h"
#include "tests/support/bbs_screen.h"
#include "tests/support/run_end.h"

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
    // ncursesw draws non-ASCII characters only in a UTF-8 locale; in the C locale every
    // box and block glyph would come out as a blank or an ASCII stand-in.
    if (::setlocale(LC_ALL, "C.UTF-8") == nullptr) return false;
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
    start_ = take_output();
    return true;
  }

  // What ncurses writes before its first update: the terminal's set-up.
  const std::string& start_bytes() const { return start_; }

  // The bytes ncurses writes to bring the terminal from the last screen to this one.
  std::string present(const TextScreen& screen) {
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
    return take_output();
  }

  // The bytes of ncurses' hand-back.
  std::string close() {
    if (screen_ == nullptr) return {};
    endwin();
    std::string bytes = take_output();
    delscreen(screen_);
    screen_ = nullptr;
    return bytes;
  }

 private:
  std::string take_output() {
    std::fflush(out_);
    struct stat st {};
    ::fstat(::fileno(out_), &st);
    const auto size = static_cast<long>(st.st_size);
    std::string bytes(static_cast<std::size_t>(size - read_), '\0');
    if (::pread(::fileno(out_), bytes.data(), bytes.size(), read_) !=
        static_cast<ssize_t>(bytes.size()))
      bytes.clear();
    read_ = size;
    return bytes;
  }

  std::FILE* out_ = nullptr;
  std::FILE* in_ = nullptr;
  SCREEN* screen_ = nullptr;
  long read_ = 0;
  std::string start_;
};

// ---- The run: the screen at every key wait ----

struct Wait {
  TextScreen screen;
  bool echo = false;  // the key just typed was echoed into a field
};

class RecordingPlatform final : public zik::Platform {
 public:
  explicit RecordingPlatform(std::deque<ScriptedKey> script) : script_(std::move(script)) {}

  void start() override {}
  void present(const TextScreen& screen) override {
    waits.push_back({screen, last_key_echoed_});
    last_key_echoed_ = false;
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

  // The screen always fits and the queue never fills: no wait comes here.
  void wait_without_input(std::optional<std::chrono::milliseconds>) override {}
  zik::Stop stop() const override { return zik::Stop::none; }
  void finish(const TextScreen& screen, zik::Stop) override {
    if (finished_) return;
    finished_ = true;
    present(screen);
  }

  bool script_done() const { return script_.empty(); }
  std::vector<Wait> waits;

 private:
  std::deque<ScriptedKey> script_;
  bool last_key_echoed_ = false;
  bool finished_ = false;
};

// ---- Drawing the waits' screens, checked ----

struct Drawn {
  long bytes = 0;         // on the wire, the set-up and the hand-back included
  long first_screen = 0;  // the first wait, the set-up included
  std::vector<long> per_wait;
  std::vector<long> echoes;
  std::string error;   // the first wait whose screen the stream did not show
  std::string stream;  // every byte sent, for a look at where they go (--dump)
};

// Feeds one wait's bytes to the terminal and checks that it shows the model's screen.
void check_wait(zik::testing::AnsiScreen& terminal, const std::string& bytes, const Wait& wait,
                std::size_t index, Drawn& drawn) {
  terminal.feed(bytes);
  if (!drawn.error.empty()) return;
  std::string problems = zik::testing::differences(terminal, wait.screen);
  for (const std::string& p : terminal.problems) problems += p + "\n";
  if (!problems.empty()) drawn.error = "wait " + std::to_string(index) + ":\n" + problems;
}

Drawn draw_ours(const std::vector<Wait>& waits, const zik::TerminalTraits& traits) {
  zik::TerminalWriter writer(traits);
  writer.set_bare_line_feed(true);  // the terminal platform turns output processing off
  zik::testing::AnsiScreen terminal;
  terminal.charset = traits.charset;
  terminal.erases_in_background = traits.erases_in_background;
  terminal.repeat = traits.repeat;
  Drawn drawn;
  for (std::size_t i = 0; i < waits.size(); ++i) {
    const std::string bytes(writer.present(waits[i].screen));
    drawn.stream += bytes;
    check_wait(terminal, bytes, waits[i], i, drawn);
    drawn.per_wait.push_back(static_cast<long>(bytes.size()));
    if (waits[i].echo) drawn.echoes.push_back(static_cast<long>(bytes.size()));
    drawn.bytes += static_cast<long>(bytes.size());
  }
  drawn.first_screen = drawn.per_wait.empty() ? 0 : drawn.per_wait.front();
  drawn.bytes += static_cast<long>(writer.finish().size());
  return drawn;
}

// ---- the fewest bytes an engine's rules allow ----

// A lower bound on the bytes that draw `want` over `shown` under `traits`, by the writer's
// own costs (SGR, CSI and glyph sizes): every changed glyph written once (a run of equal
// glyphs as one glyph and a REP where the engine has REP), every run of changed blanks by
// the cheapest of writing, REP, ECH and EL, one byte to reach each run of changed cells
// after the first, and every foreground and background the changed cells need set once,
// each at the cheapest SGR that sets it (but one of each, which the pen may hold already).
// A painter may also erase the whole screen first in any background: the cheaper of the
// two bounds counts. Synchronized output, the cursor's hiding and showing, auto-wrap off
// and the keypad's mode are the rules' own bytes, the same for any painter, and taken as
// the writer sends them.
long fewest_bytes(const TextScreen& want, const TextScreen& shown, const zik::TerminalTraits& t) {
  using zik::Pen;
  const auto sgr_size = [&](const Pen& from, const Pen& to) {
    std::string out;
    zik::append_pen_change(out, t.color, from, to);
    return static_cast<long>(out.size());
  };
  // The cheapest SGR parameters that set one foreground, or one background.
  std::array<long, 16> fg_cost{};
  std::array<long, 8> bg_cost{};
  for (int c = 0; c < 16; ++c) {
    long best = 1 << 20;
    for (int from = -1; from < 16; ++from)
      if (from != c) best = std::min(best, sgr_size({from, 0, false}, {c, 0, false}) - 3);
    fg_cost[static_cast<std::size_t>(c)] = best;
  }
  for (int c = 0; c < 8; ++c) {
    long best = 1 << 20;
    for (int from = -1; from < 8; ++from)
      if (from != c) best = std::min(best, sgr_size({0, from, false}, {0, c, false}) - 3);
    bg_cost[static_cast<std::size_t>(c)] = best;
  }
  const auto bound = [&](const TextScreen& on, long start_cost) {
    long bytes = start_cost;
    std::array<bool, 16> fgs{};
    std::array<bool, 8> bgs{};
    long runs = 0;
    for (int row = 1; row <= kRows; ++row) {
      bool in_run = false;
      for (int col = 1; col <= kColumns;) {
        const Cell& cell = want.at(row, col);
        if (zik::looks_same(cell, on.at(row, col))) {
          in_run = false;
          ++col;
          continue;
        }
        if (!in_run) ++runs;
        in_run = true;
        bgs[static_cast<std::size_t>(zik::background_of(cell.attr))] = true;
        int end = col;
        if (zik::is_blank(cell.code)) {
          while (end < kColumns && zik::is_blank(want.at(row, end + 1).code) &&
                 zik::background_of(want.at(row, end + 1).attr) == zik::background_of(cell.attr) &&
                 !zik::looks_same(want.at(row, end + 1), on.at(row, end + 1)))
            ++end;
          const int k = end - col + 1;
          long cost = k;
          if (k > 1 && zik::can_repeat(t.repeat, t.charset, ' '))
            cost = std::min<long>(cost, 1 + zik::csi_size(k - 1));
          if (t.erases_in_background)
            cost = std::min<long>(cost, end == kColumns ? 3 : zik::csi_size(k));
          bytes += cost;
        } else {
          fgs[static_cast<std::size_t>(zik::foreground_of(cell.attr))] = true;
          while (end < kColumns && want.at(row, end + 1) == cell &&
                 !zik::looks_same(want.at(row, end + 1), on.at(row, end + 1)))
            ++end;
          const long g = zik::glyph_size(t.charset, cell.code);
          const long k = end - col + 1;
          long cost = k * g;
          if (k > 1 && zik::can_repeat(t.repeat, t.charset, cell.code))
            cost = std::min<long>(cost, g + zik::csi_size(static_cast<int>(k - 1)));
          bytes += cost;
        }
        col = end + 1;
      }
    }
    if (runs > 1) bytes += runs - 1;
    long colours = 0;
    long most = 0;
    for (std::size_t c = 0; c < 16; ++c)
      if (fgs[c]) {
        colours += fg_cost[c] + 1;
        most = std::max(most, fg_cost[c] + 1);
      }
    colours -= most;
    most = 0;
    for (std::size_t c = 0; c < 8; ++c)
      if (bgs[c]) {
        colours += bg_cost[c] + 1;
        most = std::max(most, bg_cost[c] + 1);
      }
    colours -= most;
    // An SGR holds at least its introducer and final byte, less the separator counted above.
    return bytes + std::max(0L, colours) + (colours > 0 ? 2 : 0);
  };
  long best = bound(shown, 0);
  if (t.erases_in_background) {
    for (int bg = 0; bg < 8; ++bg)
      best =
          std::min(best, bound(zik::blank_in(bg), 4 + bg_cost[static_cast<std::size_t>(bg)] + 2));
  }
  return best;
}

// The bytes of the rules' own sequences in `bytes`: synchronized output, the cursor's
// hiding and showing, auto-wrap, the keypad's mode, the reset of the first screen.
long rules_bytes(const std::string& bytes) {
  long n = 0;
  for (const std::string_view seq : {"\x1B[?2026h", "\x1B[?2026l", "\x1B[?25l", "\x1B[?25h",
                                     "\x1B[?7l", "\x1B[?7h", "\x1B=", "\x1B>"}) {
    for (std::size_t at = bytes.find(seq); at != std::string::npos; at = bytes.find(seq, at + 1))
      n += static_cast<long>(seq.size());
  }
  return n;
}

// The fewest bytes of a whole run under `traits`, the rules' own bytes as `drawn` has them.
long fewest_run_bytes(const std::vector<Wait>& waits, const zik::TerminalTraits& traits,
                      const std::string& drawn) {
  long total = rules_bytes(drawn);
  TextScreen shown = zik::blank_in(0);
  bool first = true;
  for (const Wait& w : waits) {
    // The first screen: the terminal holds anything, so everything is drawn.
    if (first) {
      TextScreen unknown;
      for (int row = 1; row <= kRows; ++row)
        for (int col = 1; col <= kColumns; ++col) unknown.at(row, col) = Cell{'?', 0x0F};
      total += fewest_bytes(w.screen, unknown, traits);
      first = false;
    } else {
      total += fewest_bytes(w.screen, shown, traits);
    }
    shown = w.screen;
  }
  return total;
}

// The telnet of the door's connection as the caller's client takes it off the wire.
std::string untelnet(std::string_view wire) {
  std::string out;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    const bool pair = i + 1 < wire.size() && ((wire[i] == '\xFF' && wire[i + 1] == '\xFF') ||
                                              (wire[i] == '\r' && wire[i + 1] == '\0'));
    out += wire[i];
    if (pair) ++i;
  }
  return out;
}

// The door: its writer as the door's platform sets it up, its output in telnet, and every
// wait checked on both BBS terminal models (the current manual's and the 2014 one's).
Drawn draw_door(const std::vector<Wait>& waits) {
  zik::TerminalWriter writer(zik::door_terminal_traits());
  zik::TelnetCodec codec;
  using Profile = zik::testing::BbsScreen::Profile;
  zik::testing::BbsScreen now(Profile::current);
  zik::testing::BbsScreen old(Profile::of_2014);
  Drawn drawn;
  const auto send = [&](std::string_view bytes) {
    std::string wire;
    codec.encode(bytes, wire);
    const std::string shown = untelnet(wire);
    now.feed(shown);
    old.feed(shown);
    return static_cast<long>(wire.size());
  };
  for (std::size_t i = 0; i < waits.size(); ++i) {
    const long bytes = send(writer.present(waits[i].screen));
    for (const zik::testing::BbsScreen* terminal : {&now, &old}) {
      if (!drawn.error.empty()) break;
      std::string problems = zik::testing::differences(*terminal, waits[i].screen);
      for (const std::string& p : terminal->problems) problems += p + "\n";
      for (const std::string& d : terminal->dropped) problems += "dropped " + d + "\n";
      if (!problems.empty())
        drawn.error = std::string(terminal == &now ? "current" : "2014") + " manual, wait " +
                      std::to_string(i) + ":\n" + problems;
    }
    drawn.per_wait.push_back(bytes);
    if (waits[i].echo) drawn.echoes.push_back(bytes);
    drawn.bytes += bytes;
  }
  drawn.first_screen = drawn.per_wait.empty() ? 0 : drawn.per_wait.front();
  drawn.bytes += send(writer.finish());
  return drawn;
}

// ncurses sets the terminal up (alternate screen, scroll region, keypad) in ways the tests'
// terminal takes as they come; its screens are checked all the same.
Drawn draw_curses(const std::vector<Wait>& waits) {
  Drawn drawn;
  CursesPainter painter;
  if (!painter.open()) {
    drawn.error = "ncurses could not be set up for xterm-256color in a UTF-8 locale";
    return drawn;
  }
  zik::testing::AnsiScreen terminal;
  terminal.tolerant = true;
  std::string bytes = painter.start_bytes();
  for (std::size_t i = 0; i < waits.size(); ++i) {
    bytes += painter.present(waits[i].screen);
    check_wait(terminal, bytes, waits[i], i, drawn);
    drawn.per_wait.push_back(static_cast<long>(bytes.size()));
    if (waits[i].echo) drawn.echoes.push_back(static_cast<long>(bytes.size()));
    drawn.bytes += static_cast<long>(bytes.size());
    bytes.clear();
  }
  drawn.first_screen = drawn.per_wait.empty() ? 0 : drawn.per_wait.front();
  drawn.bytes += static_cast<long>(painter.close().size());
  return drawn;
}

long median(std::vector<long> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

bool figure(const std::string& name, double value, const char* unit, const char* target, bool pass,
            const char* verdict = nullptr) {
  if (verdict == nullptr) verdict = pass ? "PASS" : "FAIL";
  std::printf("%-50s %10.3f %-6s target %-14s %s\n", name.c_str(), value, unit, target, verdict);
  return pass;
}

struct Terminal {
  const char* name;
  zik::TerminalTraits traits;
  long most;  // bytes on the wire the run may take
};

}  // namespace

int main(int argc, char** argv) {
  const bool each = argc > 1 && std::string(argv[1]) == "--each";
  const bool dump = argc > 1 && std::string(argv[1]) == "--dump";
  char dir[] = "/tmp/zik-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) {
    std::perror("temporary directory");
    return 1;
  }
  RecordingPlatform platform(artist_script());
  zik::Console console(platform);
  const int status = zik::testing::status_at_end(console, zik::run_program).value_or(-1);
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
  const std::vector<Wait>& waits = platform.waits;

  // Each terminal's traits as the program picks them from the environment it sets:
  // TERM, COLORTERM, TMUX, STY, XTERM_VERSION.
  using zik::terminal_traits_for;
  const std::vector<Terminal> terminals = {
      {"xterm", terminal_traits_for({"xterm-256color", "", "", "", "XTerm(379)"}), 9450},
      {"tmux", terminal_traits_for({"tmux-256color", "", "/tmp/tmux-0/default,1,0", "", ""}), 9450},
      // No erase and no REP; before either was used, the run took 15,149 bytes in-process.
      {"GNU screen", terminal_traits_for({"screen", "", "", "1.pts-0.host", ""}), 15149},
  };
  // Each engine named by its answer, with COLORTERM=truecolor (which VTE, Konsole, kitty and
  // alacritty set) and without: the traits the query gives it.
  struct Engine {
    const char* name;
    const char* answers;
    const char* term;
  };
  const Engine engines[] = {
      {"VTE", "\x1B[>65;7006;1c\x1B[?65;1;9c", "xterm-256color"},
      {"Konsole", "\x1B[>1;115;0c\x1B[?62;1;4c", "xterm-256color"},
      {"kitty", "\x1B[>1;4000;26c\x1B[?62;c", "xterm-kitty"},
      {"alacritty", "\x1B[>0;1700;1c\x1B[?6c", "alacritty"},
      {"rxvt-unicode", "\x1B[>85;95;0c\x1B[?1;2c", "rxvt-unicode-256color"},
      {"PuTTY", "\x1B[>0;136;0c\x1B[?6c", "xterm"},
      {"st", "\x1B[?6c", "st-256color"},
      {"mlterm", "\x1B[>24;279;0c\x1B[?63;1;2;3;4;7;29c", "xterm"},
      {"zutty", "\x1B[>64;0;0c\x1B[?1;2c", "xterm-256color"},
      {"terminology", "\x1B[>61;337;0c\x1B[?64;1;9;15;18;21;22c", "xterm"},
      {"xterm.js", "\x1B[>0;276;0c\x1B[?1;2c", "xterm-256color"},
      {"libvterm", "\x1B[>0;100;0c\x1B[?1;2c", "xterm-256color"},
      {"Linux console", "\x1B[?6c", "linux"},
  };
  for (const Engine& e : engines) {
    for (const char* colorterm : {"truecolor", ""}) {
      zik::QueryReader reader;
      std::string keys;
      reader.feed(e.answers, keys);
      const zik::TerminalTraits traits = zik::traits_after_query(
          terminal_traits_for({e.term, colorterm, "", "", ""}), reader.answers(), e.term);
      const Drawn d = draw_ours(waits, traits);
      if (dump) {
        std::ofstream(
            std::string("/tmp/zik-") + e.name + (*colorterm ? "-24bit" : "-16") + ".bytes",
            std::ios::binary)
            << d.stream;
      }
      const long fewest = fewest_run_bytes(waits, traits, d.stream);
      std::printf("engine %-13s %-9s %s %6ld bytes, fewest %6ld: %.3f x%s%s\n", e.name,
                  *colorterm ? "24-bit" : "16-colour",
                  traits.repeat == zik::RepeatKind::none ? "     " : "REP  ", d.bytes, fewest,
                  static_cast<double>(d.bytes) / static_cast<double>(fewest),
                  d.error.empty() ? "" : " WRONG: ", d.error.substr(0, 200).c_str());
    }
  }
  const Drawn curses = draw_curses(waits);
  bool pass = true;
  std::printf("Artist run: %zu key waits, %zu of them echoing a typed key\n", waits.size(),
              curses.echoes.size());
  if (!curses.error.empty()) {
    std::printf("ncurses: the stream does not show the screens (%s)%*sFAIL\n", curses.error.c_str(),
                10, "");
    pass = false;
  } else {
    std::printf(
        "ncurses 6.4 (xterm-256color, UTF-8 locale): %ld bytes, checked at every wait "
        "(first screen %ld)\n",
        curses.bytes, curses.first_screen);
  }
  std::vector<Drawn> ours;
  for (const Terminal& t : terminals) {
    ours.push_back(draw_ours(waits, t.traits));
    const Drawn& d = ours.back();
    if (!d.error.empty()) {
      std::printf("%s: our stream does not show the screens (%s)%*sFAIL\n", t.name, d.error.c_str(),
                  10, "");
      pass = false;
      continue;
    }
    std::printf("%-11s %ld bytes, checked at every wait (first screen %ld)\n", t.name, d.bytes,
                d.first_screen);
  }
  // The door against the same run on a local CP437 terminal that takes the same rules:
  // the Linux console (bright as bold, erases in the background, no REP).
  zik::TerminalTraits linux_cp437 = terminal_traits_for({"linux", "", "", "", ""});
  linux_cp437.charset = zik::Charset::cp437;
  const Drawn local = draw_ours(waits, linux_cp437);
  const Drawn door = draw_door(waits);
  for (const auto& [name, d] : {std::pair{"TERM=linux --cp437", &local}, {"door", &door}}) {
    if (!d->error.empty()) {
      std::printf("%s: the stream does not show the screens (%s)%*sFAIL\n", name, d->error.c_str(),
                  10, "");
      pass = false;
    } else {
      std::printf("%-18s %ld bytes, checked at every wait (first screen %ld)\n", name, d->bytes,
                  d->first_screen);
    }
  }
  if (local.error.empty() && door.error.empty()) {
    const double ratio = static_cast<double>(door.bytes) / static_cast<double>(local.bytes);
    pass &= figure("door: run bytes / TERM=linux --cp437 run bytes", ratio, "x", "<= 1.05",
                   ratio <= 1.05);
    const long echo_max = *std::max_element(door.echoes.begin(), door.echoes.end());
    pass &= figure("door: bytes per echoed key (largest)", static_cast<double>(echo_max), "B", "1",
                   echo_max == 1);
    // 10 bits a byte on the line (start, 8 data, stop).
    for (const int rate : {2400, 9600, 38400})
      figure("door: wire time of the run at " + std::to_string(rate) + " bit/s",
             static_cast<double>(door.bytes) * 10 / rate, "s", "-", true, "info");
  }
  if (each) {
    for (std::size_t i = 0; i < waits.size(); ++i)
      std::printf("wait %3zu%s: xterm %5ld tmux %5ld screen %5ld ncurses %5ld\n", i,
                  waits[i].echo ? " (echo)" : "", ours[0].per_wait[i], ours[1].per_wait[i],
                  ours[2].per_wait[i], curses.per_wait[i]);
  }
  for (std::size_t k = 0; k < terminals.size(); ++k) {
    const Terminal& t = terminals[k];
    const Drawn& d = ours[k];
    if (!d.error.empty()) continue;
    const std::string most = "<= " + std::to_string(t.most);
    pass &= figure(std::string(t.name) + ": run bytes on the wire", static_cast<double>(d.bytes),
                   "B", most.c_str(), d.bytes <= t.most);
    if (curses.error.empty()) {
      const double ratio = static_cast<double>(d.bytes) / static_cast<double>(curses.bytes);
      if (k < 2) {
        pass &= figure(std::string(t.name) + ": run bytes / ncurses bytes", ratio, "x", "<= 0.55",
                       ratio <= 0.55);
      } else {
        figure(std::string(t.name) + ": run bytes / ncurses bytes", ratio, "x", "-", true, "info");
      }
    }
    const long echo_max = *std::max_element(d.echoes.begin(), d.echoes.end());
    pass &= figure(std::string(t.name) + ": bytes per echoed key (largest)",
                   static_cast<double>(echo_max), "B", "1", echo_max == 1);
  }
  if (curses.error.empty())
    figure("ncurses: bytes per echoed key (median)", static_cast<double>(median(curses.echoes)),
           "B", "-", true, "info");
  return pass ? 0 : 1;
}
