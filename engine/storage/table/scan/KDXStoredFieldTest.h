// TKDXStoredFieldTest: a cheap test on a record as it is stored, that a
// scan may put before the evaluation of its conditions.
//
// It holds one field and the bytes its stored value must have (all of
// them) or begin with (Prefix): a condition "column = constant" of a
// fixed-size integer column passes exactly the records whose stored field
// bytes equal the constant's; a text column stores its text's bytes from
// the field's start, so a condition that only texts beginning with certain
// bytes satisfy passes only records whose stored field begins with them
// (a field the null bitmap marks NULL fails, where the test knows its
// null bit: NullByte, NullMask). A record manager that reads
// records from pages passes over the slots that fail the test without
// expanding them. A test may also decide its condition (Conjunct, a
// conjunct of the filter that gave it): every record that passes it
// satisfies the conjunct, so that a scan need not evaluate that conjunct
// for it; a prefix test decides only where the text does not go on with a
// stray UTF-8 continuation byte (EndsCharacter: the byte after the prefix
// must not be one), since the comparison cuts the text back to whole
// characters. The same test reads a record buffer when its offset is the
// field's buffer offset: the null bitmap leads both forms.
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
  bool EndsCharacter = false;             // the byte after a prefix is no UTF-8 continuation byte
  int32_t Conjunct = -1;                  // the conjunct a passing record satisfies; -1: none
  int32_t NullByte = -1;                  // of the field's null bit (set by the table); -1: not tested
  uint8_t NullMask = 0;

  bool Passes(const uint8_t* Stored) const {
    if (NullByte >= 0 && (Stored[NullByte] & NullMask) != 0) return false;
    const uint8_t* at = Stored + StoredOffset;
    if (EndsCharacter && (at[Size] & 0xC0) == 0x80) return false;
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
