// TKDXIndexPositionCache: one cursor's last index position, so that the next
// step from the same record does not search the tree again.
//
// The B-tree record index fills it after every step and trusts it only while
// index id, record and the table's change counter all match.
#pragma once

#include <cstdint>

#include "engine/storage/btree/KDXKeyPath.h"
#include "engine/storage/table/record/KDXRecordID.h"

namespace orrivane {

class TKDXIndexPositionCache {
 public:
  // Forgets the position.
  void Clear() {
    FIndexID = -1;
    FStamp = -1;
    FKeyPath.Clear();
  }
  // Remembers that the record RecordID of index IndexID lies at KeyPath
  // while the table's change counter is Stamp.
  void Keep(int32_t IndexID, int32_t Stamp, const TKDXRecordID& RecordID, const TKDXKeyPath& KeyPath) {
    FIndexID = IndexID;
    FStamp = Stamp;
    FRecordID = RecordID;
    FKeyPath = KeyPath;
  }

  const TKDXKeyPath& KeyPath() const { return FKeyPath; }
  int32_t IndexID() const { return FIndexID; }
  const TKDXRecordID& RecordID() const { return FRecordID; }
  int32_t Stamp() const { return FStamp; }

 private:
  TKDXKeyPath FKeyPath;
  int32_t FIndexID = -1;   // -1 = nothing cached
  TKDXRecordID FRecordID;  // the record at KeyPath
  int32_t FStamp = -1;     // the table's ChangeCounter then; -1 = none
};

}  // namespace orrivane
