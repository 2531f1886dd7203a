// The PPM coder's order and memory for each of the engine's compression
// modes 1..9, as the stored streams and the reference vectors use them.
#pragma once

#include <cstdint>

namespace orrivane::testing {

struct TMode {
  int32_t Order;
  int32_t MemoryMB;
};
constexpr TMode kModes[9] = {{2, 2}, {3, 3}, {4, 7}, {5, 16}, {7, 22}, {8, 25}, {10, 40}, {13, 100}, {16, 100}};

}  // namespace orrivane::testing
