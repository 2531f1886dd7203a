// Hex helpers shared by the cipher and hash tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orrivane::testing_support {

inline std::vector<uint8_t> Hex(std::string_view Text) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char c : Text) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) continue;  // spaces group the digits for reading
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return bytes;
}

inline std::string ToHex(const uint8_t* Bytes, size_t Size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < Size; ++i) {
    text.push_back(digits[Bytes[i] >> 4]);
    text.push_back(digits[Bytes[i] & 15]);
  }
  return text;
}

inline std::string ToHex(const std::vector<uint8_t>& Bytes) { return ToHex(Bytes.data(), Bytes.size()); }

}  // namespace orrivane::testing_support
