// Helpers shared by the metadata tests: the bytes of a memory stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/stream/KDXMemoryStream.h"
#include "tests/support/Raised.h"

namespace orrivane {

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
