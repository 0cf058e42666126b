// The key decoder's state machine: escape sequences, the lone Esc, UTF-8, the break key.
#include "console/keys/key_decoder.h"

#include <algorithm>

#include "console/base/key_path.h"
#include "console/keys/key_table.h"
#include "console/screen/cp437.h"

namespace zik {

namespace {

constexpr std::uint8_t kByteEsc = 0x1B;
constexpr auto kByteBreak = static_cast<std::uint8_t>(kBreakByte);

constexpr KeyEvent pressed(Keystroke keystroke) {
  return {KeyEvent::Kind::key, keystroke};
}
constexpr KeyEvent key(std::uint8_t code) {
  return pressed({code, 0});
}
constexpr Keystroke extended(std::uint8_t scan_code) {
  return {0, scan_code};
}
constexpr KeyEvent kBreakEvent{KeyEvent::Kind::break_key, {}};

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

// The PC's own keystrokes for the cursor keys and the function keys typed with Ctrl or
// Alt (and the function keys with Shift): Ctrl+Left is a key of its own there, not Left.
struct ModifiedKey {
  std::uint8_t scan;
  std::uint8_t shift, ctrl, alt;  // 0: the key reads as itself
};
constexpr ModifiedKey kModifiedKeys[] = {
    {scan::kUp, 0, 141, 152},     {scan::kDown, 0, 145, 160},     {scan::kLeft, 0, 115, 155},
    {scan::kRight, 0, 116, 157},  {scan::kHome, 0, 119, 151},     {scan::kEnd, 0, 117, 159},
    {scan::kPageUp, 0, 132, 153}, {scan::kPageDown, 0, 118, 161}, {scan::kInsert, 0, 146, 162},
    {scan::kDelete, 0, 147, 163}, {scan::kCentre, 0, 143, 0},     {scan::kF11, 135, 137, 139},
    {scan::kF12, 136, 138, 140},
};
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;

// `key` typed with `mods` (xterm's modifier bits, the parameter less 1).
Keystroke with_modifiers(Keystroke key, int mods) {
  if (key.code != 0 || mods == 0) return key;
  const auto pick = [&](std::uint8_t shift, std::uint8_t ctrl, std::uint8_t alt) {
    const std::uint8_t scan = (mods & kAlt)     ? alt
                              : (mods & kCtrl)  ? ctrl
                              : (mods & kShift) ? shift
                                                : 0;
    return scan != 0 ? extended(scan) : key;
  };
  // F1-F10: Shift from 84, Ctrl from 94, Alt from 104.
  if (key.scan >= scan::kF1 && key.scan <= scan::kF10) {
    const auto offset = static_cast<std::uint8_t>(key.scan - scan::kF1);
    return pick(static_cast<std::uint8_t>(84 + offset), static_cast<std::uint8_t>(94 + offset),
                static_cast<std::uint8_t>(104 + offset));
  }
  for (const ModifiedKey& m : kModifiedKeys)
    if (m.scan == key.scan) return pick(m.shift, m.ctrl, m.alt);
  return key;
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
  // rxvt marks Ctrl with the final byte: ^ and @ after a number, SS3 a-d for the arrows.
  int mods = p.modifiers - 1;
  // Old xterm: the modifier alone, as the one parameter of SS3 (ESC O 5 P is Ctrl+F1).
  if (intro == Intro::ss3 && p.first > 1 && p.modifiers == 1) mods = p.first - 1;
  if (final == '^' || final == '@' || (intro == Intro::ss3 && final >= 'a' && final <= 'd'))
    mods |= kCtrl;
  if (intro == Intro::csi && (final == '~' || final == '^' || final == '@')) {
    if (const auto k = number_key(p.first)) return pressed(with_modifiers(*k, mods));
    return unknown;
  }
  if (intro == Intro::csi && final == 'u') {
    if (p.first == kKittyPause) {
      // The PC's Pause key gives no keystroke; with Ctrl alone it is the break.
      if ((mods & kKittyCtrl) && !(mods & kKittyShiftAlt)) return kBreakEvent;
      return std::nullopt;
    }
    return unknown;
  }
  if (const auto k = letter_key(intro, final)) return pressed(with_modifiers(*k, mods));
  return unknown;
}

bool printable(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x7E;
}

}  // namespace

ZIK_KEY_PATH void KeyDecoder::feed(std::string_view bytes, Clock::time_point now,
                                   std::vector<KeyEvent>& out) {
  for (const char c : bytes) step(static_cast<std::uint8_t>(c), now, out);
}

void KeyDecoder::expire(Clock::time_point now, std::vector<KeyEvent>& out) {
  if (const auto due = deadline(); due && now >= *due) resolve(out);
}

ZIK_KEY_PATH std::optional<Clock::time_point> KeyDecoder::deadline() const {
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
  if (options_.network &&
      (state_ == State::csi || state_ == State::ss3 || state_ == State::linux_fkey)) {
    replay_held(out);
    return;
  }
  if ((state_ == State::csi || state_ == State::ss3) && held_.size() == 2) {
    const auto introducer = static_cast<std::uint8_t>(held_[1]);
    if (options_.network) {
      out.push_back(key(kEsc));
      out.push_back(key(introducer));
    } else {
      out.push_back(pressed(alt_key(introducer)));
    }
  }
  reset();
}

ZIK_KEY_PATH void KeyDecoder::step(std::uint8_t byte, Clock::time_point now,
                                   std::vector<KeyEvent>& out) {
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
      } else if (options_.network || byte == kByteBreak || line_end(byte)) {
        // The Esc key, then this byte as a key of its own: there is no Alt prefix over a
        // network, and the break and the end of a line are never part of another key.
        out.push_back(key(kEsc));
        reset();
        ground(byte, now, out);
      } else if (printable(byte)) {
        reset();
        out.push_back(pressed(alt_key(byte)));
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

ZIK_KEY_PATH bool KeyDecoder::line_end(std::uint8_t byte) const {
  return options_.line_ends && (byte == '\r' || byte == '\n');
}

ZIK_KEY_PATH void KeyDecoder::ground(std::uint8_t byte, Clock::time_point now,
                                     std::vector<KeyEvent>& out) {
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
  // BBS terminals send no ESC O sequence but F1-F4's (VT style, unasked), and a door
  // never asks for the keypad's or the cursor keys' application mode: over a network,
  // Esc and then O with anything else is those keys as typed ("Oscar" after an Esc).
  if (options_.network && state_ == State::ss3 && held_.size() == 2 &&
      !(byte >= 'P' && byte <= 'S')) {
    replay_held(out);
    step(byte, now, out);
    return;
  }
  if (byte == kByteEsc) {
    if (options_.network && state_ != State::skip) replay_held(out);
    start_escape(now);  // a new key began: the broken sequence is dropped
    return;
  }
  if (state_ == State::linux_fkey) {
    if (printable(byte)) {
      reset();
      if (const auto k = linux_fkey(byte)) {
        out.push_back(pressed(*k));
      } else if (byte >= 0x40) {
        out.push_back(pressed(extended(scan::kUnknown)));
      }
      return;
    }
  } else if (state_ == State::csi && held_.size() == 2 &&
             (byte == '[' || (byte == 'M' && !options_.network))) {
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
      const auto event = decode_sequence(held_);
      // Over a network, bytes that make no key a terminal sends were typed: Esc and them.
      if (options_.network && event == pressed(extended(scan::kUnknown))) {
        replay_held(out);
        return;
      }
      if (event) out.push_back(*event);
    }
    reset();
    return;
  }
  // A control byte or a non-ASCII byte cannot belong to a sequence: the sequence is
  // dropped (over a network: was typed) and the byte is read as a key of its own.
  if (options_.network && state_ != State::skip) {
    replay_held(out);
  } else {
    reset();
  }
  ground(byte, now, out);
}

// Pre: held_ starts with ESC; the rest are printable ASCII. The Esc key and each byte
// after it as the key it is typed with; nothing is held afterwards.
void KeyDecoder::replay_held(std::vector<KeyEvent>& out) {
  const std::string typed = held_;
  reset();
  out.push_back(key(kEsc));
  for (std::size_t i = 1; i < typed.size(); ++i)
    out.push_back(key(static_cast<std::uint8_t>(typed[i])));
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
