// How the bytes on the wire stand for CP437 codes, both ways.
#pragma once

namespace zik {

enum class Charset {
  utf8,   // each CP437 code as the UTF-8 of its Unicode character
  cp437,  // one byte per code, for terminals set to CP437 (BBS terminals, luit)
};

}  // namespace zik
