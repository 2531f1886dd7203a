// Byte strings written as hex, for golden fixtures and for comparing bytes
// in readable form.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orrivane::testing {

// "0A ff 01" -> {0x0A, 0xFF, 0x01}. Blanks and line breaks group the digits
// for reading; any other character, or a digit without its pair, is a typo
// in the fixture and raises std::invalid_argument.
inline std::vector<uint8_t> HexToBytes(std::string_view Text) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char c : Text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c == ' ' || c == '\n' || c == '\t')
      continue;
    else
      throw std::invalid_argument("not a hex digit in fixture: " + std::string(Text));
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits in fixture: " + std::string(Text));
  return bytes;
}

enum class HexCase { Upper, Lower };

// Bytes as two digits each, Separator between bytes: "0A FF 01" by default.
inline std::string BytesToHex(std::span<const uint8_t> Bytes, std::string_view Separator = " ",
                              HexCase Case = HexCase::Upper) {
  const char* digits = Case == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < Bytes.size(); ++i) {
    if (i) text += Separator;
    text += digits[Bytes[i] >> 4];
    text += digits[Bytes[i] & 15];
  }
  return text;
}

}  // namespace orrivane::testing
