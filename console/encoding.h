// How the bytes on the wire stand for CP437 codes, both ways.
#pragma once

#include <chrono>

namespace zik {

enum class Charset {
  utf8,   // each CP437 code as the UTF-8 of its Unicode character
  cp437,  // one byte per code, for terminals set to CP437 (BBS terminals, luit)
};

// How the keyboard's bytes are read into keystrokes.
struct InputOptions {
  Charset charset = Charset::utf8;
  // Input is lines rather than keys (a pipe or a file): LF, CR and CR LF each are one
  // Enter. On a terminal LF is the key Ctrl+J.
  bool line_ends = false;
  // The keys come over a network (a BBS caller): the bytes of one key may arrive split, far
  // apart, or joined with the next key's. A held Esc then waits kNetworkEscTimeout rather
  // than kEscTimeout for the '[' or 'O' and the rest of a sequence, and Esc followed by any
  // other byte is the Esc key and then that key: BBS terminals send no Alt prefix.
  bool network = false;
};

// How long a held Esc waits for the rest of a sequence that comes over a network. A
// client with Nagle's algorithm on holds the rest of a key back until the server's
// acknowledgement, which a delayed ACK may hold 200 ms; a person takes longer than this
// between Esc and a '[' typed after it.
inline constexpr std::chrono::milliseconds kNetworkEscTimeout{500};

}  // namespace zik
