// Load<T>: a value of type T read at any address, in the machine's own byte
// order: field values in record buffers need not be aligned for their type.
#pragma once

#include <cstring>

namespace orrivane {

template <typename T>
T Load(const void* P) {
  T v;
  std::memcpy(&v, P, sizeof v);
  return v;
}

}  // namespace orrivane
