// Asking the terminal what it is: the request sent at the start, the answers picked out of
// the input, and what the writer may rely on in the terminal they name. Pure: bytes in,
// keys and traits out; the terminal layer does the sending and the reading.
//
// The environment cannot always tell: a shell start-up file that exports
// TERM=xterm-256color, or an ssh session that does not carry STY, makes GNU screen and
// dvtm look like xterm, and they erase to their default colours, not the current
// background. The terminal's own answer says what it is, whatever TERM says.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "console/ansi/terminal_traits.h"

namespace zik {

// Secondary device attributes (CSI > c: the terminal's identity), then primary ones
// (CSI c), which every VT100-style terminal answers: that answer says no other is coming.
inline constexpr std::string_view kTerminalQuery = "\x1B[>c\x1B[c";

// How long the start waits for the answers. A terminal on this machine answers both in
// well under a millisecond (tmux, GNU screen, xterm, through luit); one that answers
// neither (dvtm) costs the whole wait once, which stays well under what a person notices
// at a program's start. Answers that come later are dropped by the key decoder.
inline constexpr std::chrono::milliseconds kQueryWait{50};

// The terminals whose answers this program knows: each by its secondary answer (CSI > c),
// as type ; version ; cartridge.
enum class TerminalEngine {
  unknown,        // no answer in time, or an identity not known here
  xterm,          // 41 ; patch ; 0 (or 0 for a VT100 terminal id), patch 280 or later
  tmux,           // 84 ; 0 ; 0
  gnu_screen,     // 83 ; version ; 0
  linux_console,  // no identity; CSI ? 6 c to the primary request, and TERM=linux
  vte,            // 65 ; version ; 1 (GNOME Terminal, xfce4-terminal, Tilix, ...)
  konsole,        // 1 ; 115 ; 0
  kitty,          // 1 ; 4000 + major version ; minor version
  alacritty,      // 0 ; version ; 1
  rxvt_unicode,   // 85 ; version ; 0
  putty,          // 0 ; 136 ; 0
  st,             // no identity; CSI ? 6 c, and TERM=st*
  mlterm,         // 24 ; version ; 0
  zutty,          // 64 ; 0 ; 0
  terminology,    // 61 ; 337 ; 0
  xterm_js,       // 0 ; 276 ; 0 (web and editor terminals)
  libvterm,       // 0 ; 100 ; 0 (Neovim's terminal, Emacs's vterm)
};

// The engine's name as people know it ("VTE", "Konsole").
std::string_view engine_name(TerminalEngine engine);

struct QueryAnswers {
  // The secondary answer's three parameters (terminal type, version, ROM cartridge);
  // -1 for one left out. Empty when it did not answer.
  std::optional<std::array<int, 3>> identity;
  // The primary answer came (its parameters, e.g. "?6"): the terminal has said all.
  bool fenced = false;
  std::string primary;
};

// Picks the answers out of what the terminal sends while they are awaited; everything
// else is keys typed meanwhile, handed on unchanged and in order.
class QueryReader {
 public:
  // Appends to `keys` the bytes of `bytes` that are not answers. Once the primary answer
  // has come, every later byte is a key.
  void feed(std::string_view bytes, std::string& keys);
  // The wait is over: a sequence still held is handed on as keys (the key decoder drops an
  // answer cut short, as it drops any report).
  void finish(std::string& keys);
  bool done() const { return answers_.fenced; }
  const QueryAnswers& answers() const { return answers_; }

 private:
  enum class State { ground, escape, csi, answer };
  void take(char byte, std::string& keys);
  void record();
  void hand_on(std::string& keys);

  State state_ = State::ground;
  std::string held_;  // a sequence that may be an answer
  QueryAnswers answers_;
};

// The engine that answered. An answer two engines share (st and the Linux console answer
// only CSI ? 6 c) is told apart by `term` (TERM), and left unknown when TERM names neither.
TerminalEngine engine_of(const QueryAnswers& answers, std::string_view term);

// What the writer may rely on in each named engine, as seen in the engine itself.
struct EngineRules {
  bool erases_in_background = false;  // ED, EL and ECH fill with the current background
  RepeatKind repeat = RepeatKind::none;
  bool shows_true_color = false;  // 38;2 and 48;2 shown exactly
  bool bold_is_bright = false;    // bright foregrounds as bold (the Linux console)
  bool application_keypad = false;
  bool line_feed_is_enter = false;
};
EngineRules engine_rules(TerminalEngine engine);

// The traits for the terminal that answered, or did not: erasing in the current background,
// REP and the keypad's mode as the named engine has them, never where the answers name
// none. Colours and the charset stay as the environment has them, but for 24-bit colour,
// which an engine that cannot show it (GNU screen, the Linux console) and a terminal that
// does not answer (dvtm) do not get. `term` is TERM, which tells apart engines that give
// the same answer.
TerminalTraits traits_after_query(const TerminalTraits& from_environment,
                                  const QueryAnswers& answers, std::string_view term);
// The same with this process's TERM.
TerminalTraits traits_after_query(const TerminalTraits& from_environment,
                                  const QueryAnswers& answers);

}  // namespace zik
