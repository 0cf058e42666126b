#include "console/key_decoder.h"

#include <algorithm>
#include <array>

#include "console/cp437.h"

namespace zik {

namespace {

constexpr std::uint8_t kByteEsc = 0x1B;
constexpr std::uint8_t kByteBreak = 0x1C;  // Ctrl+\, which stands for Ctrl+Break

constexpr KeyEvent pressed(Keystroke keystroke) {
  return {KeyEvent::Kind::key, keystroke};
}
constexpr KeyEvent key(std::uint8_t code) {
  return pressed({code, 0});
}
constexpr Keystroke extended(std::uint8_t scan_code) {
  return {0, scan_code};
}
constexpr Keystroke ordinary(char c) {
  return {static_cast<std::uint8_t>(c), 0};
}
constexpr KeyEvent kBreakEvent{KeyEvent::Kind::break_key, {}};

// Sequences ending in a letter: ESC [ params letter (CSI) and ESC O params letter (SS3).
// Every terminal sends one or the other for the same key, depending on whether the
// program asked for application cursor keys; xterm puts modifiers in the parameters
// (ESC [ 1 ; 5 A is Ctrl+Up), which are ignored, so a modified key reads as the key.
enum class Intro { csi, ss3, both };

struct LetterKey {
  char final;
  Intro intro;
  Keystroke key;
};

constexpr LetterKey kLetterKeys[] = {
    {'A', Intro::both, extended(scan::kUp)},      // xterm, VTE, tmux, screen, Linux console
    {'B', Intro::both, extended(scan::kDown)},    //   "
    {'C', Intro::both, extended(scan::kRight)},   //   "
    {'D', Intro::both, extended(scan::kLeft)},    //   "
    {'H', Intro::both, extended(scan::kHome)},    // xterm, VTE (tmux and screen send 1~)
    {'F', Intro::both, extended(scan::kEnd)},     // xterm, VTE (tmux and screen send 4~)
    {'E', Intro::both, extended(scan::kCentre)},  // xterm, VTE: keypad 5 ("begin")
    {'G', Intro::csi, extended(scan::kCentre)},   // Linux console: keypad 5
    {'P', Intro::both, extended(scan::kF1)},      // SS3 everywhere; CSI 1;mP when modified (xterm)
    {'Q', Intro::both, extended(scan::kF1 + 1)},
    {'R', Intro::both, extended(scan::kF1 + 2)},
    {'S', Intro::both, extended(scan::kF1 + 3)},
    {'Z', Intro::csi, extended(scan::kBackTab)},  // Shift+Tab (xterm, VTE, tmux, screen)
    // rxvt: Shift+arrows as CSI a-d, Ctrl+arrows as SS3 a-d.
    {'a', Intro::both, extended(scan::kUp)},
    {'b', Intro::both, extended(scan::kDown)},
    {'c', Intro::both, extended(scan::kRight)},
    {'d', Intro::both, extended(scan::kLeft)},
    // The numeric keypad in application keypad mode (xterm, VTE, tmux, screen) sends
    // SS3 sequences; they read as the keys printed on it.
    {'M', Intro::ss3, ordinary('\r')},  // keypad Enter
    {'X', Intro::ss3, ordinary('=')},
    {'j', Intro::ss3, ordinary('*')},
    {'k', Intro::ss3, ordinary('+')},
    {'l', Intro::ss3, ordinary(',')},
    {'m', Intro::ss3, ordinary('-')},
    {'n', Intro::ss3, ordinary('.')},
    {'o', Intro::ss3, ordinary('/')},
    {'p', Intro::ss3, ordinary('0')},
    {'q', Intro::ss3, ordinary('1')},
    {'r', Intro::ss3, ordinary('2')},
    {'s', Intro::ss3, ordinary('3')},
    {'t', Intro::ss3, ordinary('4')},
    {'u', Intro::ss3, ordinary('5')},
    {'v', Intro::ss3, ordinary('6')},
    {'w', Intro::ss3, ordinary('7')},
    {'x', Intro::ss3, ordinary('8')},
    {'y', Intro::ss3, ordinary('9')},
};

// ESC [ n ~ (VT220 style, with ;m for modifiers in xterm); rxvt ends the Ctrl and
// Ctrl+Shift forms in ^ and @ instead.
struct NumberKey {
  int number;
  std::uint8_t scan;
};

// clang-format off
constexpr NumberKey kNumberKeys[] = {
    {1, scan::kHome},      // tmux, screen, Linux console
    {2, scan::kInsert},    // everywhere
    {3, scan::kDelete},    // everywhere
    {4, scan::kEnd},       // tmux, screen, Linux console
    {5, scan::kPageUp},    // everywhere
    {6, scan::kPageDown},  // everywhere
    {7, scan::kHome},      // rxvt
    {8, scan::kEnd},       // rxvt
    {11, scan::kF1},       // F1-F4: rxvt, xterm in VT220 mode; the Linux console
    {12, scan::kF1 + 1},   //   sends ESC [ [ A-E for F1-F5
    {13, scan::kF1 + 2},
    {14, scan::kF1 + 3},
    {15, scan::kF1 + 4},   // F5 everywhere but the Linux console
    {17, scan::kF1 + 5},   // F6-F10 everywhere (16 and 22 are gaps left by the VT220)
    {18, scan::kF1 + 6},
    {19, scan::kF1 + 7},
    {20, scan::kF1 + 8},
    {21, scan::kF10},
    {23, scan::kF11},      // everywhere
    {24, scan::kF12},      // everywhere
};
// clang-format on

// kitty's keyboard protocol reports the Pause key as CSI 57362 ; modifiers u.
constexpr int kKittyPause = 57362;
constexpr int kKittyCtrl = 4;  // modifiers are 1 + these bits
constexpr int kKittyShiftAlt = 1 | 2;
constexpr int kKittyRelease = 3;  // event type of a key's release

// Esc followed at once by a printable character is that character typed with Alt
// (xterm's metaSendsEscape, VTE, tmux, screen, Linux console). The PC reports Alt with
// a key as the key's scan code and character code 0: the letter rows, the digit row
// (Alt+1 to Alt+= as 120-131) and the enhanced keyboard's punctuation keys. A shifted
// character counts as its key, as it does on the PC.
constexpr std::array<std::uint8_t, 128> kAltScan = [] {
  std::array<std::uint8_t, 128> table{};
  const auto row = [&](std::string_view keys, int first) {
    for (std::size_t i = 0; i < keys.size(); ++i)
      table[static_cast<std::uint8_t>(keys[i])] = static_cast<std::uint8_t>(first + i);
  };
  row("qwertyuiop", 16);
  row("QWERTYUIOP", 16);
  row("asdfghjkl", 30);
  row("ASDFGHJKL", 30);
  row("zxcvbnm", 44);
  row("ZXCVBNM", 44);
  row("1234567890-=", 120);
  row("!@#$%^&*()_+", 120);
  row("[]", 26);
  row("{}", 26);
  row(";'`", 39);
  row(":\"~", 39);
  row("\\", 43);
  row("|", 43);
  row(",./", 51);
  row("<>?", 51);
  return table;
}();

// Pre: 0x20 <= byte <= 0x7E.
KeyEvent alt_key(std::uint8_t byte) {
  if (const std::uint8_t s = kAltScan[byte]; s != 0) return pressed(extended(s));
  return key(byte);  // Alt+Space: the PC gives the blank itself
}

// Esc followed at once by a control key is Alt with that key, which the PC reports as
// an extended key too: Backspace, Tab and Enter have Alt scan codes of their own, and
// Ctrl+letter counts as the letter's key (Alt+Ctrl+A as Alt+A).
// Pre: byte < 0x20 or byte == 0x7F, and byte is neither ESC nor the break key.
Keystroke alt_control(std::uint8_t byte) {
  switch (byte) {
    case 0x08:
    case 0x7F:
      return extended(scan::kAltBackspace);
    case 0x09:
      return extended(scan::kAltTab);
    case 0x0D:
      return extended(scan::kAltEnter);
    default:
      return extended(kAltScan[byte + 0x40]);  // Ctrl+@, Ctrl+A-Z, Ctrl+] ^ _
  }
}

struct Params {
  bool private_marker = false;  // '<' to '?' first: a report the terminal sends
  bool well_formed = true;
  int first = -1;  // -1 when absent
  int modifiers = 1;
  int event = 1;
  bool intermediates = false;
};

// The parameters of a sequence: digits, ';' and ':' (sub-parameters after ':' are kept
// for the second parameter only: kitty's event type), then any intermediate bytes.
// A private marker ('<' to '?') starts a terminal's report (device attributes, mode
// reports, SGR mouse); a parameter byte after an intermediate one is malformed.
Params parse_params(std::string_view body) {
  constexpr int kLargest = 99999;
  Params p;
  int index = 0;
  int sub = 0;
  int value = -1;
  const auto store = [&] {
    if (index == 0 && sub == 0) p.first = value;
    if (index == 1 && sub == 0 && value >= 0) p.modifiers = value;
    if (index == 1 && sub == 1 && value >= 0) p.event = value;
  };
  for (const char c : body) {
    if (c >= 0x20 && c <= 0x2F) {
      p.intermediates = true;
    } else if (p.intermediates) {
      p.well_formed = false;
      return p;
    } else if (c >= '0' && c <= '9') {
      value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), kLargest);
    } else if (c == ';') {
      store();
      ++index;
      sub = 0;
      value = -1;
    } else if (c == ':') {
      store();
      ++sub;
      value = -1;
    } else {
      p.private_marker = true;
      return p;
    }
  }
  store();
  return p;
}

// What the terminal sends on its own when a mode is left on (by this program's caller,
// or a program before it that did not clean up), and a key let go: none of it is a key.
bool not_a_key(Intro intro, char final, const Params& p) {
  if (p.private_marker) return true;  // device attributes, mode reports, SGR mouse
  if (p.event == kKittyRelease) return true;
  if (intro != Intro::csi) return false;
  if ((final == 'I' || final == 'O') && p.first < 0) return true;       // focus in, focus out
  if (final == '~' && (p.first == 200 || p.first == 201)) return true;  // paste start, end
  if (final == 'M' && p.first >= 0) return true;  // rxvt's mouse report: CSI b ; x ; y M
  return false;
}

// Pre: `seq` is ESC, '[' or 'O', parameter and intermediate bytes, and a final byte.
// Nothing: the sequence is not a key. A key the tables do not know is one extended key
// of its own (scan code 0), so that it still ends a prompt rather than going unseen.
std::optional<KeyEvent> decode_sequence(std::string_view seq) {
  const Intro intro = seq[1] == '[' ? Intro::csi : Intro::ss3;
  const char final = seq.back();
  const Params p = parse_params(seq.substr(2, seq.size() - 3));
  if (!p.well_formed || not_a_key(intro, final, p)) return std::nullopt;
  constexpr KeyEvent unknown = pressed(extended(scan::kUnknown));
  if (p.intermediates) return unknown;
  if (intro == Intro::csi && (final == '~' || final == '^' || final == '@')) {
    for (const NumberKey& k : kNumberKeys)
      if (k.number == p.first) return pressed(extended(k.scan));
    return unknown;
  }
  if (intro == Intro::csi && final == 'u') {
    const int mods = p.modifiers - 1;
    if (p.first == kKittyPause) {
      // The PC's Pause key gives no keystroke; with Ctrl alone it is the break.
      if ((mods & kKittyCtrl) && !(mods & kKittyShiftAlt)) return kBreakEvent;
      return std::nullopt;
    }
    return unknown;
  }
  for (const LetterKey& k : kLetterKeys)
    if (k.final == final && (k.intro == Intro::both || k.intro == intro)) return pressed(k.key);
  return unknown;
}

bool printable(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x7E;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, Clock::time_point now, std::vector<KeyEvent>& out) {
  for (const char c : bytes) step(static_cast<std::uint8_t>(c), now, out);
}

void KeyDecoder::expire(Clock::time_point now, std::vector<KeyEvent>& out) {
  if (const auto due = deadline(); due && now >= *due) resolve(out);
}

std::optional<Clock::time_point> KeyDecoder::deadline() const {
  // A partial UTF-8 character needs no deadline: whatever comes next completes or
  // breaks it, and a broken one is dropped anyway.
  if (state_ == State::ground || state_ == State::utf8) return std::nullopt;
  return last_byte_ + esc_timeout();
}

void KeyDecoder::flush(std::vector<KeyEvent>& out) {
  resolve(out);
}

void KeyDecoder::reset() {
  state_ = State::ground;
  held_.clear();
  alt_ = false;
}

void KeyDecoder::start_escape(Clock::time_point now) {
  state_ = State::escape;
  held_.assign(1, static_cast<char>(kByteEsc));
  last_byte_ = now;
}

// Ends what is held when no more of it can come: an Esc alone is the Esc key, and an
// Esc with only the introducer after it was Alt with that key (over a network, the Esc
// key and then the introducer's); the rest is dropped.
void KeyDecoder::resolve(std::vector<KeyEvent>& out) {
  if (state_ == State::escape) out.push_back(key(kEsc));
  if ((state_ == State::csi || state_ == State::ss3) && held_.size() == 2) {
    const auto introducer = static_cast<std::uint8_t>(held_[1]);
    if (options_.network) {
      out.push_back(key(kEsc));
      out.push_back(key(introducer));
    } else {
      out.push_back(alt_key(introducer));
    }
  }
  reset();
}

void KeyDecoder::step(std::uint8_t byte, Clock::time_point now, std::vector<KeyEvent>& out) {
  const bool pair_of_cr = after_cr_ && byte == '\n';
  after_cr_ = false;
  if (pair_of_cr) return;  // CR LF is one line end
  switch (state_) {
    case State::ground:
      ground(byte, now, out);
      return;
    case State::escape:
      if (byte == '[' || byte == 'O') {
        state_ = byte == '[' ? State::csi : State::ss3;
        held_ += static_cast<char>(byte);
        last_byte_ = now;
      } else if (byte == kByteEsc) {
        out.push_back(key(kEsc));
        start_escape(now);
      } else if (options_.network) {
        // No Alt prefix over a network: the Esc key, then this byte as a key of its own.
        out.push_back(key(kEsc));
        reset();
        ground(byte, now, out);
      } else if (printable(byte)) {
        reset();
        out.push_back(alt_key(byte));
      } else if (byte == kByteBreak || line_end(byte)) {
        // The break is never taken as part of another key, nor is the end of a line.
        out.push_back(key(kEsc));
        reset();
        ground(byte, now, out);
      } else if (byte < 0x80) {
        reset();
        out.push_back(pressed(alt_control(byte)));
      } else if (options_.charset == Charset::cp437) {
        reset();
        out.push_back(pressed(extended(scan::kUnknown)));  // Alt with a character
      } else {
        reset();  // Alt with a character beyond ASCII: the character decides, below
        ground(byte, now, out);
        alt_ = state_ == State::utf8;
      }
      return;
    case State::mouse:
      // The three bytes of an X10 mouse report may be anything: button and position,
      // each plus 32, up to 255.
      if (--mouse_left_ == 0) reset();
      last_byte_ = now;
      return;
    case State::csi:
    case State::ss3:
    case State::linux_fkey:
    case State::skip:
      sequence_byte(byte, now, out);
      return;
    case State::utf8:
      utf8_byte(byte, now, out);
      return;
  }
}

bool KeyDecoder::line_end(std::uint8_t byte) const {
  return options_.line_ends && (byte == '\r' || byte == '\n');
}

void KeyDecoder::ground(std::uint8_t byte, Clock::time_point now, std::vector<KeyEvent>& out) {
  if (byte == kByteEsc) {
    start_escape(now);
  } else if (line_end(byte)) {
    out.push_back(key(kEnter));
    after_cr_ = byte == '\r';
  } else if (byte == kByteBreak) {
    out.push_back(kBreakEvent);
  } else if (byte == 0x7F || byte == 0x08) {
    out.push_back(key(kBackspace));  // DEL from most terminals, BS from some and from Ctrl+H
  } else if (byte == 0x00) {
    out.push_back(pressed(extended(scan::kCtrlAt)));  // Ctrl+Space, Ctrl+@
  } else if (byte < 0x80 || options_.charset == Charset::cp437) {
    out.push_back(key(byte));
  } else {
    // The lead byte of a UTF-8 character fixes how many bytes follow and, for some
    // leads, a narrower range for the next one.
    low_ = 0x80;
    high_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
      continuations_ = 1;
      code_point_ = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      continuations_ = 2;
      code_point_ = byte & 0x0F;
      if (byte == 0xE0) low_ = 0xA0;   // overlong
      if (byte == 0xED) high_ = 0x9F;  // surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      continuations_ = 3;
      code_point_ = byte & 0x07;
      if (byte == 0xF0) low_ = 0x90;   // overlong
      if (byte == 0xF4) high_ = 0x8F;  // beyond U+10FFFF
    } else {
      return;  // a stray continuation byte or a lead that is never valid
    }
    state_ = State::utf8;
  }
}

void KeyDecoder::sequence_byte(std::uint8_t byte, Clock::time_point now,
                               std::vector<KeyEvent>& out) {
  if (byte == kByteEsc) {
    start_escape(now);  // a new key began: the broken sequence is dropped
    return;
  }
  if (state_ == State::linux_fkey) {
    if (printable(byte)) {
      reset();
      if (byte >= 'A' && byte <= 'E') {
        out.push_back(pressed(extended(static_cast<std::uint8_t>(scan::kF1 + (byte - 'A')))));
      } else if (byte >= 0x40) {
        out.push_back(pressed(extended(scan::kUnknown)));
      }
      return;
    }
  } else if (state_ == State::csi && held_.size() == 2 && (byte == '[' || byte == 'M')) {
    state_ = byte == '[' ? State::linux_fkey : State::mouse;
    mouse_left_ = 3;
    last_byte_ = now;
    return;
  } else if (byte >= 0x20 && byte <= 0x3F) {
    // Parameter and intermediate bytes; room is kept for the final byte.
    if (state_ != State::skip) {
      if (held_.size() + 1 < kMaxSequence) {
        held_ += static_cast<char>(byte);
      } else {
        state_ = State::skip;
        held_.clear();
      }
    }
    last_byte_ = now;
    return;
  } else if (byte >= 0x40 && byte <= 0x7E) {
    if (state_ != State::skip) {
      held_ += static_cast<char>(byte);
      if (const auto event = decode_sequence(held_)) out.push_back(*event);
    }
    reset();
    return;
  }
  // A control byte or a non-ASCII byte cannot belong to a sequence: the sequence is
  // dropped and the byte is read as a key of its own.
  reset();
  ground(byte, now, out);
}

void KeyDecoder::utf8_byte(std::uint8_t byte, Clock::time_point now, std::vector<KeyEvent>& out) {
  if (byte < low_ || byte > high_) {
    reset();  // the character is broken off and dropped; the byte starts afresh
    ground(byte, now, out);
    return;
  }
  code_point_ = (code_point_ << 6) | (byte & 0x3Fu);
  low_ = 0x80;
  high_ = 0xBF;
  if (--continuations_ > 0) return;
  const bool alt = alt_;
  reset();
  // A character outside CP437 cannot be typed into a CP437 answer, with Alt or without.
  if (const auto code = cp437_from_unicode(code_point_))
    out.push_back(alt ? pressed(extended(scan::kUnknown)) : key(*code));
}

}  // namespace zik
