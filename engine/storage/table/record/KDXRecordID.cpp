/*
 * Orders record identifiers by PageNo, then SlotNo, and moves them to and from their 6-byte stored
 * form through the byte-order helpers.
 */
#include "engine/storage/table/record/KDXRecordID.h"

#include "platform/rtl/ByteOrder.h"

namespace orrivane {

int CompareRecordIDs(const TKDXRecordID& A, const TKDXRecordID& B) {
  if (A.PageNo != B.PageNo) return A.PageNo < B.PageNo ? -1 : 1;
  if (A.SlotNo != B.SlotNo) return A.SlotNo < B.SlotNo ? -1 : 1;
  return 0;
}

TKDXRecordID ReadRecordID(const uint8_t* P) { return {GetInt32(P), GetUInt16(P + 4)}; }

void WriteRecordID(uint8_t* P, const TKDXRecordID& ID) {
  PutInt32(P, ID.PageNo);
  PutUInt16(P + 4, ID.SlotNo);
}

}  // namespace orrivane
