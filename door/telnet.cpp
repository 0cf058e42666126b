// The telnet and relay codecs: the client's commands taken out, the byte 255 escaped.
#include "door/telnet.h"

namespace zik {

namespace {

// Command bytes (the byte after IAC) that this reader tells apart.
constexpr unsigned char kFirstCommand = 236;  // EOF, SUSP, ABORT, EOR, then SE..IAC
constexpr unsigned char kSe = 240;            // end of subnegotiation
constexpr unsigned char kSb = 250;            // start of subnegotiation
constexpr unsigned char kWill = 251;          // WILL, WONT, DO, DONT: 251-254, each with an option
constexpr unsigned char kDont = 254;

constexpr char kCr = '\r';
constexpr char kLf = '\n';

}  // namespace

void TelnetReader::feed(std::string_view wire, std::string& data) {
  for (const char ch : wire) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::data:
        if (byte == kIac) {
          state_ = State::command;
          break;
        }
        enter_.take(ch, data);
        break;
      case State::command:
        state_ = State::data;
        if (byte == kIac) {  // IAC IAC: the data byte 255
          enter_.take(ch, data);
        } else if (byte == kSb) {
          state_ = State::sub;
        } else if (byte >= kWill && byte <= kDont) {
          state_ = State::option;
        } else if (byte < kFirstCommand) {
          enter_.take(static_cast<char>(kIac), data);
          feed(std::string_view(&ch, 1), data);
        }
        // Any other command (NOP, AYT, BRK, IP, GA, ...) stands alone and is dropped.
        break;
      case State::option:
        state_ = State::data;
        break;
      case State::sub:
        if (byte == kIac) state_ = State::sub_command;
        break;
      case State::sub_command:
        if (byte == kIac) {  // a doubled 255 inside the subnegotiation
          state_ = State::sub;
        } else if (byte == kSe) {
          state_ = State::data;
        } else {
          // A command without the IAC SE before it: the subnegotiation is over and
          // this byte is a command of its own.
          state_ = State::command;
          feed(std::string_view(&ch, 1), data);
        }
        break;
    }
  }
}

void RelayCodec::decode(std::string_view wire, std::string& keys) {
  for (const char ch : wire) enter_.take(ch, keys);
}

void telnet_escape(std::string_view bytes, std::string& wire) {
  wire.reserve(wire.size() + bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char ch = bytes[i];
    wire += ch;
    if (static_cast<unsigned char>(ch) == kIac) {
      wire += ch;
    } else if (ch == kCr && (i + 1 == bytes.size() || bytes[i + 1] != kLf)) {
      wire += '\0';
    }
  }
}

}  // namespace zik
