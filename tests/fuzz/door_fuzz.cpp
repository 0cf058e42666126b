// What a caller and a drop file can send the door. The telnet reader must read the same
// however the bytes are cut into reads, never give more bytes than it got, and read back
// what the escape sent (CR LF being one CR, and LF alone a CR). The drop-file parser must
// either give a type 0-2 and a handle of 0 or more, or an error that holds printable ASCII
// only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/door32.h"
#include "door/telnet.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::string read_all(std::string_view wire) {
  zik::TelnetReader reader;
  std::string data;
  reader.feed(wire, data);
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string whole = read_all(input);
  require(whole.size() <= input.size());
  // The same bytes in reads whose lengths the bytes themselves pick.
  zik::TelnetReader reader;
  std::string pieces;
  for (std::size_t at = 0; at < input.size();) {
    const std::size_t length = 1 + static_cast<unsigned char>(input[at]) % 7;
    reader.feed(input.substr(at, length), pieces);
    at += length;
  }
  require(pieces == whole);

  std::string wire;
  zik::telnet_escape(input, wire);
  std::string expected(input);
  for (std::size_t i = expected.find("\r\n"); i != std::string::npos;
       i = expected.find("\r\n", i + 1))
    expected.erase(i + 1, 1);
  for (char& c : expected)  // a lone LF is an Enter of its own
    if (c == '\n') c = '\r';
  require(read_all(wire) == expected);

  const zik::DropFileResult drop = zik::parse_door32(input);
  require(drop.file.has_value() != !drop.error.empty());
  if (drop.file) {
    require(static_cast<int>(drop.file->link) >= 0 && static_cast<int>(drop.file->link) <= 2);
    require(drop.file->handle >= 0);
  }
  for (const char c : drop.error) require(c >= 0x20 && c < 0x7F);
  return 0;
}
