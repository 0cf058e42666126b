// What the environment variables say of the terminal: which engine it is, and so what the
// writer may rely on in it. TERM may not say the truth (see terminal_query.h).
#pragma once

#include <string_view>

#include "console/ansi/terminal_traits.h"

namespace zik {

// The environment variables that tell terminals apart; empty when unset.
struct TerminalEnvironment {
  std::string_view term;           // TERM
  std::string_view colorterm;      // COLORTERM
  std::string_view tmux;           // TMUX: set inside tmux
  std::string_view sty;            // STY: set inside GNU screen
  std::string_view xterm_version;  // XTERM_VERSION: set by xterm itself, not by look-alikes
};

// The traits of the terminal the environment describes; where it is in doubt, the
// writer neither erases nor repeats. The charset is always UTF-8 here.
TerminalTraits terminal_traits_for(const TerminalEnvironment& env);

// This process's TERM; empty when unset.
std::string_view terminal_name();

// The traits of the terminal that this process's $TERM, $COLORTERM and the like describe.
TerminalTraits environment_traits();

// Whether a character set name (as nl_langinfo(CODESET) gives it) is CP437.
bool is_cp437_codeset(std::string_view codeset);

// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) uses CP437: then the terminal shows
// CP437 (luit -encoding CP437, a CP437 console). The program's own locale stays "C": it is
// only looked at.
bool locale_is_cp437();

}  // namespace zik
