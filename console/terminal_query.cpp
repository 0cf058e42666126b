#include "console/terminal_query.h"

#include <algorithm>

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

TerminalEngine engine_of(const QueryAnswers& answers) {
  if (answers.identity) {
    const auto [type, version, cartridge] = *answers.identity;
    if (type == 84) return TerminalEngine::tmux;
    if (type == 83) return TerminalEngine::gnu_screen;
    if ((type == 41 || type == 0) && cartridge == 0 && version >= kFirstXtermPatch)
      return TerminalEngine::xterm;
    return TerminalEngine::unknown;
  }
  // The Linux console does not answer the secondary request, and calls itself a VT102.
  if (answers.fenced && answers.primary == "?6") return TerminalEngine::linux_console;
  return TerminalEngine::unknown;
}

TerminalTraits traits_after_query(const TerminalTraits& from_environment,
                                  const QueryAnswers& answers) {
  TerminalTraits traits = from_environment;
  traits.erases_in_background = false;
  traits.repeat = RepeatKind::none;
  const bool answered = answers.identity || answers.fenced;
  switch (engine_of(answers)) {
    case TerminalEngine::xterm:
      traits.erases_in_background = true;
      traits.repeat = RepeatKind::any;
      break;
    case TerminalEngine::tmux:
      traits.erases_in_background = true;
      traits.repeat = RepeatKind::ascii;
      break;
    case TerminalEngine::linux_console:
      traits.erases_in_background = true;
      traits.color = ColorMode::linux_console;  // bold shows as bright there
      break;
    case TerminalEngine::gnu_screen:
      if (traits.color == ColorMode::truecolor) traits.color = ColorMode::standard;
      break;
    case TerminalEngine::unknown:
      if (!answered && traits.color == ColorMode::truecolor) traits.color = ColorMode::standard;
      break;
  }
  return traits;
}

}  // namespace zik
