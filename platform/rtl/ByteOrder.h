// Little-endian reads and writes of stored integers and floats at any
// address. Every stored structure of the engine goes through these: never
// cast a buffer to a struct or an aligned integer pointer.
#pragma once

#include <cstdint>
#include <cstring>

namespace orrivane {

inline uint16_t GetUInt16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
inline uint32_t GetUInt32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) | (static_cast<uint32_t>(P[2]) << 16) |
         (static_cast<uint32_t>(P[3]) << 24);
}
inline uint64_t GetUInt64(const uint8_t* P) {
  return static_cast<uint64_t>(GetUInt32(P)) | (static_cast<uint64_t>(GetUInt32(P + 4)) << 32);
}
inline int16_t GetInt16(const uint8_t* P) { return static_cast<int16_t>(GetUInt16(P)); }
inline int32_t GetInt32(const uint8_t* P) { return static_cast<int32_t>(GetUInt32(P)); }
inline int64_t GetInt64(const uint8_t* P) { return static_cast<int64_t>(GetUInt64(P)); }
inline double GetDouble(const uint8_t* P) {
  uint64_t bits = GetUInt64(P);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

inline void PutUInt16(uint8_t* P, uint16_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
}
inline void PutUInt32(uint8_t* P, uint32_t V) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<uint8_t>(V >> (8 * i));
}
inline void PutUInt64(uint8_t* P, uint64_t V) {
  for (int i = 0; i < 8; ++i) P[i] = static_cast<uint8_t>(V >> (8 * i));
}
inline void PutInt16(uint8_t* P, int16_t V) { PutUInt16(P, static_cast<uint16_t>(V)); }
inline void PutInt32(uint8_t* P, int32_t V) { PutUInt32(P, static_cast<uint32_t>(V)); }
inline void PutInt64(uint8_t* P, int64_t V) { PutUInt64(P, static_cast<uint64_t>(V)); }
inline void PutDouble(uint8_t* P, double V) {
  uint64_t bits;
  std::memcpy(&bits, &V, 8);
  PutUInt64(P, bits);
}

}  // namespace orrivane
