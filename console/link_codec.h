// What a connection puts around the terminal's bytes (a protocol such as telnet), taken
// off what arrives and put on what is sent.
#pragma once

#include <string>
#include <string_view>

namespace zik {

class LinkCodec {
 public:
  virtual ~LinkCodec() = default;
  // Appends the terminal's bytes in `wire`, as read from the connection, to `keys`.
  virtual void decode(std::string_view wire, std::string& keys) = 0;
  // Appends `bytes` for the terminal, as they go on the connection, to `wire`.
  virtual void encode(std::string_view bytes, std::string& wire) = 0;
};

}  // namespace zik
