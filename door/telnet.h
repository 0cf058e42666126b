// The telnet protocol on a caller's connection, as much of it as a door needs: the
// commands the client sends are dropped, and the byte 255 is escaped both ways.
// Pure: bytes in, bytes out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/platform/link_codec.h"

namespace zik {

inline constexpr unsigned char kIac = 0xFF;  // "interpret as command"

// Enter as one CR, whichever of CR, CR LF, CR NUL or LF a client sends for it.
class EnterFolder {
 public:
  // Appends the data byte `ch` to `data`: a NUL or LF right after a CR is the rest of that
  // Enter and goes; an LF on its own is an Enter of its own.
  void take(char ch, std::string& data) {
    if (after_cr_ && (ch == '\0' || ch == '\n')) {
      after_cr_ = false;
      return;
    }
    after_cr_ = ch == '\r';
    data += ch == '\n' ? '\r' : ch;
  }

 private:
  bool after_cr_ = false;
};

// The bytes a client sends, with the telnet commands taken out.
class TelnetReader {
 public:
  // Appends the data bytes of `wire` to `data`. A command cut off at the end of
  // `wire` is completed by the next call. Enter arrives as CR LF or CR NUL (both
  // mean a bare CR in the protocol) and comes out as one CR; an LF on its own, which
  // some clients send for Enter, comes out as a CR too, so that no later LF is ever taken
  // for the second half of an Enter that is over. IAC and a byte that is no telnet
  // command (below 236) is no command either: the two bytes are data, as a BBS that has
  // done the telnet work itself relays a typed 255 and the key after it. A subnegotiation is
  // dropped whole, however long, up to its IAC SE (or another command, which ends it): none of its
  // bytes is ever taken for a key. Nothing of it is kept, so its length costs nothing.
  void feed(std::string_view wire, std::string& data);

 private:
  enum class State {
    data,
    command,      // after IAC
    option,       // after IAC WILL/WONT/DO/DONT: one option byte follows
    sub,          // inside IAC SB ... IAC SE
    sub_command,  // after IAC inside a subnegotiation
  };
  State state_ = State::data;
  EnterFolder enter_;
};

// Appends `bytes` to `wire` as the protocol carries them: 255 doubled, and a CR that
// is not followed by LF followed by NUL.
void telnet_escape(std::string_view bytes, std::string& wire);

// Both directions of a telnet connection.
class TelnetCodec final : public LinkCodec {
 public:
  void decode(std::string_view wire, std::string& keys) override { reader_.feed(wire, keys); }
  void encode(std::string_view bytes, std::string& wire) override { telnet_escape(bytes, wire); }

 private:
  TelnetReader reader_;
};

// A connection whose telnet a BBS has done already: it relays plain bytes both ways, so
// nothing is a command and nothing is escaped. Enter is still one CR whichever of CR,
// CR LF, CR NUL or LF the caller's client sent.
class RelayCodec final : public LinkCodec {
 public:
  void decode(std::string_view wire, std::string& keys) override;
  void encode(std::string_view bytes, std::string& wire) override { wire.append(bytes); }

 private:
  EnterFolder enter_;
};

}  // namespace zik
