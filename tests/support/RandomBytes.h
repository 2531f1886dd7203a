// Random bytes that a seed makes again: a test that fails on them fails
// again on the next run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace orrivane::testing {

inline std::vector<uint8_t> RandomBytes(size_t Size, uint32_t Seed) {
  std::mt19937 random(Seed);
  std::vector<uint8_t> data(Size);
  for (auto& b : data) b = static_cast<uint8_t>(random());
  return data;
}

}  // namespace orrivane::testing
