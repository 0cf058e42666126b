// The telnet codec: what a client sends, with its commands and line ends, read back as
// the bytes typed; and the program's bytes escaped for the protocol.
#include "door/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace zik {
namespace {

using namespace std::string_literals;

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out += {digits[b >> 4], digits[b & 15], ' '};
  }
  return out;
}

std::string read_all(const std::string& wire) {
  TelnetReader reader;
  std::string data;
  reader.feed(wire, data);
  return data;
}

struct ReadCase {
  const char* what;
  std::string wire;
  std::string data;
};

// IAC 255, SB 250, SE 240, WILL 251, WONT 252, DO 253, DONT 254; options: 1 ECHO,
// 3 SUPPRESS-GO-AHEAD, 24 TERMINAL-TYPE, 31 NAWS.
const ReadCase kReadCases[] = {
    {"plain keys", "abc\x1B[A", "abc\x1B[A"},
    {"every byte but 255 and the CR pairs passes", "\x01\x1C\x7F\x80\xFE", "\x01\x1C\x7F\x80\xFE"},
    {"IAC IAC is the byte 255",
     "a\xFF\xFF"
     "b",
     "a\xFF"
     "b"},
    {"option negotiation", "\xFF\xFB\x01\xFF\xFD\x03x\xFF\xFC\x18\xFF\xFE\x1F", "x"},
    {"two-byte commands: NOP, AYT, BRK, IP, GA",
     "a\xFF\xF1\xFF\xF6\xFF\xF3\xFF\xF4\xFF\xF9"
     "b",
     "ab"},
    {"window size subnegotiation",
     "\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0"
     "z"s,
     "z"},
    {"terminal type with text",
     "\xFF\xFA\x18\x00"
     "ANSI-BBS\xFF\xF0"
     "ok"s,
     "ok"},
    {"255 doubled inside a subnegotiation",
     "\xFF\xFA\x1F\x00\xFF\xFF\x00\x19\xFF\xF0"
     "q"s,
     "q"},
    {"a subnegotiation cut off by a command",
     "\xFF\xFA\x18zz\xFF\xFB\x01"
     "k",
     "k"},
    {"CR NUL is one Enter", "ab\r\0cd"s, "ab\rcd"},
    {"CR LF is one Enter", "ab\r\ncd", "ab\rcd"},
    {"CR alone is Enter", "a\rb", "a\rb"},
    {"two Enters", "\r\n\r\0"s, "\r\r"},
    {"LF alone is an Enter of its own", "a\nb", "a\rb"},
    {"CR NUL, then LF: two Enters", "a\r\0\nb"s, "a\r\rb"},
    {"CR LF, then LF: two Enters", "\r\n\n", "\r\r"},
    {"LF LF: two Enters", "\n\n", "\r\r"},
    {"IAC and a byte that is no command: both typed",
     "A\xFF"
     "B\r",
     "A\xFF"
     "B\r"},
    {"IAC and a control byte that is no command", "\xFF\x01\xFF\x7F", "\xFF\x01\xFF\x7F"},
    {"IAC and CR that is no command: 255 and Enter", "\xFF\r\0x"s, "\xFF\rx"},
    {"IAC EOR (239) is a command",
     "a\xFF\xEF"
     "b",
     "ab"},
    {"NUL alone stays (an extended key's byte)", "a\0b"s, "a\0b"s},
    {"CR CR LF", "\r\r\n", "\r\r"},
    {"CR, a command, then NUL", "\r\xFF\xF1\0x"s, "\rx"},
    {"a NUL after 255 is a byte of its own", "\xFF\xFF\0"s, "\xFF\0"s},
};

TEST(TelnetReaderTest, CommandsAreDroppedAndEnterIsOneCr) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(std::string(c.what) + ": wire " + hex(c.wire));
    EXPECT_EQ(hex(read_all(c.wire)), hex(c.data));
  }
}

TEST(TelnetReaderTest, BytesSplitAnywhereReadTheSame) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(std::string(c.what) + ": wire " + hex(c.wire));
    TelnetReader reader;
    std::string data;
    for (const char ch : c.wire) reader.feed(std::string(1, ch), data);
    EXPECT_EQ(hex(data), hex(c.data));
  }
}

// A BBS that did the telnet itself relays plain bytes: nothing is a command, nothing is
// escaped, and Enter is one CR whatever the client sent for it.
TEST(RelayCodecTest, BytesPassAsTheyAreButEnter) {
  const ReadCase cases[] = {
      {"255 and the key after it",
       "A\xFF"
       "B",
       "A\xFF"
       "B"},
      {"what telnet would take for commands", "\xFF\xFB\x01\xFF\xFF", "\xFF\xFB\x01\xFF\xFF"},
      {"CR NUL, CR LF, LF: one Enter each", "\r\0\r\n\n"s, "\r\r\r"},
      {"CR NUL, then LF: two Enters", "a\r\0\nb"s, "a\r\rb"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    RelayCodec whole;
    std::string keys;
    whole.decode(c.wire, keys);
    EXPECT_EQ(hex(keys), hex(c.data));
    RelayCodec split;
    std::string split_keys;
    for (const char ch : c.wire) split.decode(std::string(1, ch), split_keys);
    EXPECT_EQ(hex(split_keys), hex(c.data));
  }
  RelayCodec codec;
  std::string wire;
  codec.encode("a\xFF\r", wire);
  EXPECT_EQ(hex(wire), hex("a\xFF\r"));  // the BBS escapes it for the caller, once
}

TEST(TelnetReaderTest, ALongSubnegotiationIsNeverTyped) {
  // 5,000 bytes (255s doubled among them) in reads of every size: none of them is data,
  // and the keys after its IAC SE, or after a command that cuts it off, come through.
  std::string sub = "\xFF\xFA\x18";
  for (int i = 0; i < 5000; ++i) sub += i % 100 == 0 ? "\xFF\xFF" : "x";
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1024}, sub.size()}) {
    SCOPED_TRACE("reads of " + std::to_string(chunk));
    TelnetReader reader;
    std::string data;
    for (std::size_t i = 0; i < sub.size(); i += chunk) reader.feed(sub.substr(i, chunk), data);
    EXPECT_EQ(data, "");
    reader.feed(
        "\xFF\xF0"
        "keys",
        data);
    EXPECT_EQ(data, "keys");
  }
  EXPECT_EQ(read_all(sub + "\xFF\xFD\x01"
                           "k"),
            "k");
}

TEST(TelnetEscapeTest, Doubles255AndPadsABareCr) {
  struct Case {
    const char* what;
    std::string bytes, wire;
  };
  const Case cases[] = {
      {"plain", "\x1B[1;1Hab", "\x1B[1;1Hab"},
      {"255 doubled",
       "a\xFF"
       "b\xFF\xFF",
       "a\xFF\xFF"
       "b\xFF\xFF\xFF\xFF"},
      {"CR LF stays", "x\r\ny", "x\r\ny"},
      {"bare CR gets NUL", "x\ry", "x\r\0y"s},
      {"CR at the end gets NUL", "x\r", "x\r\0"s},
      {"CR before 255", "\r\xFF", "\r\0\xFF\xFF"s},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string wire = "<";
    telnet_escape(c.bytes, wire);
    EXPECT_EQ(hex(wire), hex("<" + c.wire));
  }
}

}  // namespace
}  // namespace zik
