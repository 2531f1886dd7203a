// TKDXRecordID: the 6-byte reference of one stored record. It is the bookmark
// of a record, the reference held in B-tree leaf entries and the trailer of
// every record buffer.
//
// Stored form (little-endian, unaligned):
//   0  Int32   PageNo: disk record page / memory slot / low part of a
//              temporary table's 48-bit record number
//   4  UInt16  SlotNo: disk slot in the record page / 0 / high part
#pragma once

#include <cstdint>

namespace orrivane {

constexpr int32_t RecordIDSize = 6;

struct TKDXRecordID {
  int32_t PageNo = 0;
  uint16_t SlotNo = 0;
  bool operator==(const TKDXRecordID&) const = default;
};

// -1, 0 or 1: the Int32 first (signed), then the UInt16 (unsigned).
int CompareRecordIDs(const TKDXRecordID& A, const TKDXRecordID& B);
// The stored form at P.
TKDXRecordID ReadRecordID(const uint8_t* P);
void WriteRecordID(uint8_t* P, const TKDXRecordID& ID);

}  // namespace orrivane
