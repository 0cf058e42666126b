// The terminal of a plain run: lines of text out, lines of keys in, the terminal left in
// its own line editing (cooked mode) and never sent an escape sequence.
#pragma once

#include <memory>
#include <string>

#include "console/base/charset.h"
#include "console/platform/link_codec.h"
#include "console/platform/plain_output.h"
#include "console/platform/platform.h"

namespace zik {

struct PlainLink {
  int input_fd = 0;
  int output_fd = 1;
  Charset charset = Charset::utf8;  // of the text sent and the keys read
  // A BBS caller's connection: its lines end in CR LF, and the program echoes what the
  // caller types (the BBS has put the caller's terminal in character mode).
  bool door = false;
  std::unique_ptr<LinkCodec> codec;  // how the connection carries bytes (null: unchanged)
};

// Both faces of the one terminal: the platform the console reads keys from, and where
// the plain run writes its lines.
class PlainTerminal : public Platform, public PlainOutput {};

// One at a time may be started: the signal handlers are process-wide.
std::unique_ptr<PlainTerminal> make_plain_terminal(PlainLink link);

}  // namespace zik
