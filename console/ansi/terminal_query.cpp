// The terminal's answers picked out of the input, the engine they name, and its traits.
#include "console/ansi/terminal_query.h"

#include <algorithm>

#include "console/ansi/terminal_environment.h"

namespace zik {

namespace {

constexpr char kEsc = '\x1B';

// Longer than any answer a terminal sends to these requests.
constexpr std::size_t kLongestAnswer = 64;

// xterm's version in its identity is its patch number; terminals that copy xterm's type
// number give small numbers of their own there (PuTTY 136, iTerm2 95).
constexpr int kFirstXtermPatch = 280;

// Pre: `params` are the bytes after "CSI >" and before the final "c".
std::array<int, 3> identity_of(std::string_view params) {
  std::array<int, 3> values{-1, -1, -1};
  std::size_t index = 0;
  for (const char c : params) {
    if (c == ';') {
      if (++index == values.size()) break;
    } else if (c >= '0' && c <= '9') {
      const int digit = c - '0';
      values[index] = values[index] < 0 ? digit : std::min(values[index] * 10 + digit, 99999);
    }
  }
  return values;
}

}  // namespace

void QueryReader::feed(std::string_view bytes, std::string& keys) {
  for (const char byte : bytes) {
    if (done()) {
      keys += byte;
    } else {
      take(byte, keys);
    }
  }
}

void QueryReader::finish(std::string& keys) {
  hand_on(keys);
}

void QueryReader::hand_on(std::string& keys) {
  keys += held_;
  held_.clear();
  state_ = State::ground;
}

void QueryReader::take(char byte, std::string& keys) {
  const auto u = static_cast<unsigned char>(byte);
  switch (state_) {
    case State::ground:
      break;
    case State::escape:
      if (byte == '[') {
        held_ += byte;
        state_ = State::csi;
        return;
      }
      hand_on(keys);
      break;
    case State::csi:
      // Only a report starts with a private marker; a key (ESC [ A) never does.
      if (byte == '>' || byte == '?') {
        held_ += byte;
        state_ = State::answer;
        return;
      }
      hand_on(keys);
      break;
    case State::answer:
      if (u >= 0x20 && u <= 0x3F && held_.size() < kLongestAnswer) {
        held_ += byte;
        return;
      }
      if (byte == 'c') {
        record();
        held_.clear();
        state_ = State::ground;
        return;
      }
      if (u >= 0x40 && u <= 0x7E) {
        // Some other report: not one of ours, and the key decoder drops it.
        held_ += byte;
        hand_on(keys);
        return;
      }
      hand_on(keys);
      break;
  }
  // Between sequences.
  if (byte == kEsc) {
    held_.assign(1, kEsc);
    state_ = State::escape;
  } else {
    keys += byte;
  }
}

// Pre: held_ is "ESC [ >" or "ESC [ ?" and the parameters; the final "c" has just come.
void QueryReader::record() {
  const std::string_view params = std::string_view(held_).substr(3);
  if (held_[2] == '>') {
    if (!answers_.identity) answers_.identity = identity_of(params);
  } else {
    answers_.fenced = true;
    answers_.primary.assign(1, '?');
    answers_.primary.append(params);
  }
}

std::string_view engine_name(TerminalEngine engine) {
  switch (engine) {
    case TerminalEngine::unknown:
      return "unknown";
    case TerminalEngine::xterm:
      return "xterm";
    case TerminalEngine::tmux:
      return "tmux";
    case TerminalEngine::gnu_screen:
      return "GNU screen";
    case TerminalEngine::linux_console:
      return "Linux console";
    case TerminalEngine::vte:
      return "VTE";
    case TerminalEngine::konsole:
      return "Konsole";
    case TerminalEngine::kitty:
      return "kitty";
    case TerminalEngine::alacritty:
      return "alacritty";
    case TerminalEngine::rxvt_unicode:
      return "rxvt-unicode";
    case TerminalEngine::putty:
      return "PuTTY";
    case TerminalEngine::st:
      return "st";
    case TerminalEngine::mlterm:
      return "mlterm";
    case TerminalEngine::zutty:
      return "zutty";
    case TerminalEngine::terminology:
      return "terminology";
    case TerminalEngine::xterm_js:
      return "xterm.js";
    case TerminalEngine::libvterm:
      return "libvterm";
  }
  return "unknown";
}

TerminalEngine engine_of(const QueryAnswers& answers, std::string_view term) {
  using enum TerminalEngine;
  if (answers.identity) {
    const auto [type, version, cartridge] = *answers.identity;
    // Engines that put their own version in the answer are told by the type and the
    // cartridge; those that answer a fixed version, by all three.
    struct Known {
      int type, version, cartridge;  // -2: any
      TerminalEngine engine;
    };
    static constexpr Known kKnown[] = {
        {84, 0, 0, tmux},      {83, -2, 0, gnu_screen},   {65, -2, 1, vte},
        {1, 115, 0, konsole},  {0, 136, 0, putty},        {0, 276, 0, xterm_js},
        {0, 100, 0, libvterm}, {85, -2, 0, rxvt_unicode}, {24, -2, 0, mlterm},
        {64, 0, 0, zutty},     {61, 337, 0, terminology}, {0, -2, 1, alacritty},
    };
    for (const Known& k : kKnown) {
      if (k.type == type && (k.version == -2 || k.version == version) && k.cartridge == cartridge)
        return k.engine;
    }
    if (type == 1 && version >= 4000 && version < 5000) return kitty;
    if ((type == 41 || type == 0) && cartridge == 0 && version >= kFirstXtermPatch) return xterm;
    return unknown;
  }
  // st and the Linux console do not answer the secondary request, and both call themselves
  // a VT102: only TERM tells them apart, and with any other TERM neither is assumed.
  if (answers.fenced && answers.primary == "?6") {
    if (term == "linux" || term.starts_with("linux-")) return linux_console;
    if (term == "st" || term.starts_with("st-")) return st;
  }
  return unknown;
}

// As each engine was seen doing it (see the README's table of terminals): REP after any
// glyph where a box-drawing glyph was seen to repeat, 24-bit colour only where every PC
// colour came out exact (mlterm rounds it to its palette).
EngineRules engine_rules(TerminalEngine engine) {
  using enum TerminalEngine;
  using enum RepeatKind;
  switch (engine) {
    case unknown:
      return {};
    case xterm:
    case vte:
    case konsole:
    case kitty:
    case alacritty:
    case putty:
    case zutty:
    case xterm_js:
    case libvterm:
      return {.erases_in_background = true,
              .repeat = any,
              .shows_true_color = true,
              .line_feed_is_enter = engine == alacritty};
    case tmux:
      // tmux passes keypad Enter on as LF unless the keypad is in application mode.
      return {.erases_in_background = true,
              .repeat = ascii,
              .shows_true_color = true,
              .application_keypad = true};
    case gnu_screen:
      return {.application_keypad = true};
    case linux_console:
      return {.erases_in_background = true, .bold_is_bright = true};
    case mlterm:
      return {.erases_in_background = true, .repeat = any};
    case rxvt_unicode:  // no REP: it ignores it
      return {.erases_in_background = true, .shows_true_color = true};
    case st:
      return {.erases_in_background = true, .repeat = any, .shows_true_color = true};
    case terminology:
      // Named, but neither erasing nor REP seen yet (its window shows nothing under Xvfb):
      // the safe path.
      return {.shows_true_color = true};
  }
  return {};
}

TerminalTraits traits_after_query(const TerminalTraits& from_environment,
                                  const QueryAnswers& answers, std::string_view term) {
  TerminalTraits traits = from_environment;
  const bool answered = answers.identity || answers.fenced;
  const TerminalEngine engine = engine_of(answers, term);
  const EngineRules rules = engine_rules(engine);
  traits.erases_in_background = rules.erases_in_background;
  traits.repeat = rules.repeat;
  traits.line_feed_is_enter = rules.line_feed_is_enter;
  if (engine == TerminalEngine::unknown) {
    // A multiplexer that does not answer (dvtm) may pass keypad Enter on as LF, as tmux
    // does; a terminal that answers but is not known here keeps its keypad normal.
    traits.application_keypad = !answered && from_environment.application_keypad;
    if (!answered && traits.color == ColorMode::truecolor) traits.color = ColorMode::standard;
    // st's answer and the Linux console's, with a TERM that names neither: colours that
    // show right in both.
    if (answers.fenced && answers.primary == "?6" && !answers.identity &&
        traits.color != ColorMode::truecolor)
      traits.color = ColorMode::standard_ending_bold;
    return traits;
  }
  traits.application_keypad = rules.application_keypad;
  if (rules.bold_is_bright) {
    traits.color = ColorMode::linux_console;
  } else if (traits.color == ColorMode::linux_console ||
             (traits.color == ColorMode::truecolor && !rules.shows_true_color)) {
    traits.color = ColorMode::standard;
  }
  return traits;
}

TerminalTraits traits_after_query(const TerminalTraits& from_environment,
                                  const QueryAnswers& answers) {
  return traits_after_query(from_environment, answers, terminal_name());
}

}  // namespace zik
