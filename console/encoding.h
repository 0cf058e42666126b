// How the bytes on the wire stand for CP437 codes, both ways.
#pragma once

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
};

}  // namespace zik
