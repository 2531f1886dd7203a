// Hex text as the cipher and hash tests compare it: digests, keys and cipher
// vectors are published as compact lower-case hex.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "tests/support/Hex.h"

namespace orrivane::testing_support {

inline std::string ToHex(std::span<const uint8_t> Bytes) {
  return testing::BytesToHex(Bytes, "", testing::HexCase::Lower);
}
inline std::string ToHex(const uint8_t* Bytes, size_t Size) { return ToHex({Bytes, Size}); }

}  // namespace orrivane::testing_support
