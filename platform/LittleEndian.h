// Little-endian integers in byte buffers.
//
// Stored formats keep their integers little-endian at any alignment; these
// helpers read and write them one byte at a time, so that no struct is ever
// cast onto stored bytes.
#pragma once

#include <cstdint>
#include <type_traits>

namespace orrivane {

template <typename T>
  requires std::is_integral_v<T>
void StoreLE(uint8_t* Dest, T Value) {
  using U = std::make_unsigned_t<T>;
  U v = static_cast<U>(Value);
  for (unsigned i = 0; i < sizeof(T); ++i) Dest[i] = static_cast<uint8_t>(v >> (8 * i));
}

template <typename T>
  requires std::is_integral_v<T>
T LoadLE(const uint8_t* Source) {
  using U = std::make_unsigned_t<T>;
  U v = 0;
  for (unsigned i = 0; i < sizeof(T); ++i) v |= static_cast<U>(static_cast<U>(Source[i]) << (8 * i));
  return static_cast<T>(v);
}

}  // namespace orrivane
