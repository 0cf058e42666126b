// The terminal's traits from TERM and the variables beside it; the locale's character set.
#include "console/ansi/terminal_environment.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string>

namespace zik {

namespace {

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

TerminalTraits terminal_traits_for(const TerminalEnvironment& env) {
  const std::string_view term = env.term;
  // GNU screen passes COLORTERM on from the outer terminal but shows no 24-bit colour, and
  // erases to the outer default. Screen inside tmux or tmux inside screen: take the worse.
  const bool screen = !env.sty.empty() || (env.tmux.empty() && term.starts_with("screen"));
  const bool dvtm = term.starts_with("dvtm");
  const bool tmux = !screen && !dvtm && (!env.tmux.empty() || term.starts_with("tmux"));
  const bool xterm = !screen && !dvtm && !tmux && term.starts_with("xterm");

  TerminalTraits traits;
  if ((env.colorterm == "truecolor" || env.colorterm == "24bit") && !screen && !dvtm) {
    traits.color = ColorMode::truecolor;
  } else if (term == "linux") {
    traits.color = ColorMode::linux_console;
  }
  traits.erases_in_background = tmux || xterm || term == "linux";
  // Many terminals call themselves xterm; only xterm itself is known to repeat any glyph.
  if (tmux) traits.repeat = RepeatKind::ascii;
  if (xterm && !env.xterm_version.empty()) traits.repeat = RepeatKind::any;
  // Multiplexers pass keypad Enter on as LF unless the keypad is in application mode.
  traits.application_keypad = screen || dvtm || tmux;
  return traits;
}

std::string_view terminal_name() {
  return environment("TERM");
}

TerminalTraits environment_traits() {
  return terminal_traits_for({environment("TERM"), environment("COLORTERM"), environment("TMUX"),
                              environment("STY"), environment("XTERM_VERSION")});
}

bool is_cp437_codeset(std::string_view codeset) {
  // Spellings vary ("IBM437", "cp437", "CP-437"): compare letters and digits only.
  std::string name;
  for (const char c : codeset)
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) {
      name += c;
    } else if (c >= 'a' && c <= 'z') {
      name += static_cast<char>(c - 'a' + 'A');
    }
  return name == "CP437" || name == "IBM437" || name == "437" || name == "CSPC8CODEPAGE437";
}

bool locale_is_cp437() {
  const char* current = ::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current ? current : "C";
  if (::setlocale(LC_CTYPE, "") == nullptr) return false;  // not installed: "C" stays
  const bool cp437 = is_cp437_codeset(::nl_langinfo(CODESET));
  static_cast<void>(::setlocale(LC_CTYPE, saved.c_str()));
  return cp437;
}

}  // namespace zik
