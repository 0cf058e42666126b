// How the keyboard's bytes are to be read: their charset, and what kind of line they come on.
#pragma once

#include "console/base/charset.h"

namespace zik {

// How the keyboard's bytes are read into keystrokes.
struct InputOptions {
  Charset charset = Charset::utf8;
  // Input is lines rather than keys (a pipe or a file): LF, CR and CR LF each are one
  // Enter. On a terminal LF is the key Ctrl+J.
  bool line_ends = false;
  // The keys come over a network (a BBS caller): the bytes of one key may arrive split, far
  // apart, or joined with the next key's. A held Esc then waits kNetworkEscTimeout rather
  // than kEscTimeout for the '[' or 'O' and the rest of a sequence, and Esc followed by any
  // other byte is the Esc key and then that key: BBS terminals send no Alt prefix. Nor do
  // they send ESC O sequences but F1-F4 (ESC O P..S), or ESC [ sequences that are no key:
  // Esc and such bytes are the keys typed.
  bool network = false;
};

}  // namespace zik
