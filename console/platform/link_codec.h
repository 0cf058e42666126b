// How the bytes of a connection that is not the user's own terminal are coded on the
// line (a telnet connection doubles 0xFF and carries commands between the keys).
#pragma once

#include <string>
#include <string_view>

namespace zik {

class LinkCodec {
 public:
  virtual ~LinkCodec() = default;
  // Appends to `keys` the bytes of the keys in what arrived; called after every read.
  virtual void decode(std::string_view wire, std::string& keys) = 0;
  // Appends to `wire` the bytes to send for `bytes`; called once per output.
  virtual void encode(std::string_view bytes, std::string& wire) = 0;
};

}  // namespace zik
