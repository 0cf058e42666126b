// Turns the bytes a terminal sends into PC keystrokes (character code and scan code).
// Pure: bytes and the time they arrived go in, keystrokes come out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/base/clock.h"
#include "console/keys/input_options.h"
#include "console/keys/keystroke.h"

namespace zik {

// The byte of the break key: Ctrl+\, which stands for Ctrl+Break. It is never part of
// another key's sequence.
inline constexpr char kBreakByte = '\x1C';

// How long a lone Esc waits for the rest of a sequence. Terminals write a key's whole
// sequence at once, so the bytes of one key arrive well within this; a person cannot
// type Esc and a second key this fast. The wait counts only while input is listened
// for: bytes read after the program was busy for longer still continue the sequence.
inline constexpr std::chrono::milliseconds kEscTimeout{25};

// How long a held Esc waits for the rest of a sequence that comes over a network. A
// client with Nagle's algorithm on holds the rest of a key back until the server's
// acknowledgement, which a delayed ACK may hold 200 ms; a person takes longer than this
// between Esc and a '[' typed after it.
inline constexpr std::chrono::milliseconds kNetworkEscTimeout{500};

// Longest escape sequence kept; anything longer is skipped to its end and dropped.
inline constexpr std::size_t kMaxSequence = 32;

class KeyDecoder {
 public:
  // `options`: whether bytes beyond ASCII are UTF-8 or CP437 codes, and whether the
  // input is lines (a CR, an LF and a CR LF each one Enter).
  explicit KeyDecoder(InputOptions options = {}) : options_(options) {}

  // Decodes `bytes`, read at `now`, appending complete events to `out`. Bytes go on
  // with whatever is held, however late they are read.
  void feed(std::string_view bytes, Clock::time_point now, std::vector<KeyEvent>& out);
  // Pre: a read that waited for input up to `now` has come back without a byte.
  // Resolves a held sequence whose time is up (a lone Esc) into `out`.
  void expire(Clock::time_point now, std::vector<KeyEvent>& out);
  // Until when a read must wait for the rest of an incomplete sequence, if one is held.
  std::optional<Clock::time_point> deadline() const;
  // How long a held sequence waits for its next byte: kEscTimeout, or kNetworkEscTimeout.
  std::chrono::milliseconds esc_timeout() const {
    return options_.network ? kNetworkEscTimeout : kEscTimeout;
  }
  // Input ended: whatever is held is resolved now.
  void flush(std::vector<KeyEvent>& out);

 private:
  enum class State {
    ground,      // between keys
    escape,      // ESC
    csi,         // ESC [ and what followed
    ss3,         // ESC O and what followed
    linux_fkey,  // ESC [ [ (the Linux console's F1-F5)
    mouse,       // ESC [ M and fewer than three of its bytes (an X10 mouse report)
    skip,        // the rest of an over-long sequence
    utf8,        // the first bytes of a UTF-8 character
  };

  void step(std::uint8_t byte, Clock::time_point now, std::vector<KeyEvent>& out);
  void ground(std::uint8_t byte, Clock::time_point now, std::vector<KeyEvent>& out);
  void sequence_byte(std::uint8_t byte, Clock::time_point now, std::vector<KeyEvent>& out);
  void utf8_byte(std::uint8_t byte, Clock::time_point now, std::vector<KeyEvent>& out);
  void start_escape(Clock::time_point now);
  bool line_end(std::uint8_t byte) const;
  void resolve(std::vector<KeyEvent>& out);
  void replay_held(std::vector<KeyEvent>& out);
  void reset();

  InputOptions options_;
  State state_ = State::ground;
  std::string held_;  // the sequence so far, at most kMaxSequence bytes
  Clock::time_point last_byte_{};
  bool after_cr_ = false;     // line ends: the last byte was a CR, so an LF is its pair
  int mouse_left_ = 0;        // X10 mouse report: bytes still to come
  bool alt_ = false;          // UTF-8: the character came right after an Esc
  char32_t code_point_ = 0;   // UTF-8: the bits gathered so far
  int continuations_ = 0;     // UTF-8: continuation bytes still to come
  std::uint8_t low_ = 0x80;   // UTF-8: range of the next continuation byte, which
  std::uint8_t high_ = 0xBF;  // rules out overlong forms, surrogates and > U+10FFFF
};

}  // namespace zik
