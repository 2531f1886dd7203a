// TKDXStoredFieldTest: a cheap test on a record as it is stored, that a
// scan may put before the evaluation of its conditions.
//
// It holds one field and the bytes its stored value must have (all of
// them) or begin with (Prefix): a condition "column = constant" of a
// fixed-size integer column passes exactly the records whose stored field
// bytes equal the constant's; a text column stores its text's bytes from
// the field's start, so a condition that only texts beginning with certain
// bytes satisfy passes only records whose stored field begins with them
// (a NULL field may pass a test and then fails the condition). A record
// manager that reads records from pages passes over the slots that fail
// the test without expanding them; every record it gives is still
// evaluated, so the test only ever spares work, never decides.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace orrivane {

struct TKDXStoredFieldTest {
  static constexpr int32_t MaxBytes = 16;

  int32_t FieldNo = -1;                   // the field, by number
  int32_t StoredOffset = 0;               // of the field in a stored record (set by the table)
  int32_t Size = 0;                       // bytes compared, at most MaxBytes
  std::array<uint8_t, MaxBytes> Bytes{};  // the value as the field stores it, or its first bytes
  bool Prefix = false;                    // Bytes begin the stored field; else they are all of it

  bool Passes(const uint8_t* Stored) const {
    const uint8_t* at = Stored + StoredOffset;
    // A scan tests every slot of a page: a whole-number size compares as one
    // load, where a call to memcmp would cost more than the test.
    switch (Size) {
      case 4: return Load<uint32_t>(at) == Load<uint32_t>(Bytes.data());
      case 8: return Load<uint64_t>(at) == Load<uint64_t>(Bytes.data());
      default: return std::memcmp(at, Bytes.data(), static_cast<size_t>(Size)) == 0;
    }
  }

 private:
  template <typename T>
  static T Load(const uint8_t* At) {
    T value;
    std::memcpy(&value, At, sizeof(T));
    return value;
  }
};

}  // namespace orrivane
