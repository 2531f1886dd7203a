// Helpers shared by the metadata tests: byte strings written as hex, and the
// bytes of a memory stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/KDXMemoryStream.h"
#include "tests/support/Raised.h"

namespace orrivane {

// "0A ff 01" -> {0x0A, 0xFF, 0x01}; blanks are ignored.
inline std::vector<uint8_t> FromHex(std::string_view Hex) {
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : Hex) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

inline std::vector<uint8_t> StreamBytes(TKDXMemoryStream& Stream) {
  std::vector<uint8_t> out(static_cast<size_t>(Stream.GetSize()));
  int64_t position = Stream.Position();
  Stream.SetPosition(0);
  Stream.Read(out.data(), static_cast<int32_t>(out.size()));
  Stream.SetPosition(position);
  return out;
}

inline void LoadBytes(TKDXMemoryStream& Stream, const std::vector<uint8_t>& Bytes) {
  Stream.SetSize(0);
  Stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  Stream.SetPosition(0);
}

}  // namespace orrivane
