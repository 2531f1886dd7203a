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
    IndexID = -1;
    Stamp = -1;
    KeyPath.Clear();
  }

  TKDXKeyPath KeyPath;
  int32_t IndexID = -1;   // -1 = nothing cached
  TKDXRecordID RecordID;  // the record at KeyPath
  int32_t Stamp = -1;     // the table's ChangeCounter then; -1 = none
};

}  // namespace orrivane
