// The bytes every control sequence is built of: the CSI introducer and decimal parameters.
#pragma once

#include <string>
#include <string_view>

namespace zik {

inline constexpr std::string_view kCsi = "\x1B[";

// Appends `n` (0 or more) in decimal, without the allocation std::to_string makes.
inline void append_number(std::string& out, int n) {
  char digits[12];
  int count = 0;
  auto value = static_cast<unsigned>(n);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) out += digits[--count];
}

// Appends CSI n `final_byte` with its one parameter left out when it is 1, the default
// of REP, ECH and the cursor moves.
inline void append_csi(std::string& out, int n, char final_byte) {
  out += kCsi;
  if (n != 1) append_number(out, n);
  out += final_byte;
}

// How many digits `n` (0 or more) takes in decimal.
constexpr int decimal_size(int n) {
  int size = 1;
  for (; n >= 10; n /= 10) ++size;
  return size;
}

// The bytes of CSI n X with its parameter left out when it is 1.
constexpr int csi_size(int n) {
  return 3 + (n == 1 ? 0 : decimal_size(n));
}

}  // namespace zik
