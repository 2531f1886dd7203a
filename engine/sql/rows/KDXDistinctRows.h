// TKDXDistinctRows: the rows a result table has kept under DISTINCT, as a
// hash set, so that a row equal to one kept is found and dropped.
//
// Per row kept: a hash of its DISTINCT values (KDXCompareHasher.h) and the
// values themselves packed one after another (type, NULL flag, size,
// bytes) in blocks that never move. Rows of one hash are told apart by
// comparing their values as TKDXVariant::Compare does (NULL equal to NULL,
// case-sensitive). That is the values' bytes and about 30 bytes a row,
// where an ordered set of value objects cost several allocations per
// column and row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/value/KDXVariant.h"
#include "engine/foundation/value/KDXCompareHasher.h"

namespace orrivane {

class TKDXDistinctRows {
 public:
  TKDXDistinctRows();
  TKDXDistinctRows(const TKDXDistinctRows&) = delete;
  TKDXDistinctRows& operator=(const TKDXDistinctRows&) = delete;

  // Keeps a row of these values unless a row of equal values was kept:
  // false then, and nothing is kept.
  bool Insert(const std::vector<TKDXVariant>& Values);
  size_t Count() const { return FHashes.size(); }

 private:
  bool SameValues(size_t Row, const std::vector<TKDXVariant>& Values);
  void Keep(const std::vector<TKDXVariant>& Values);
  void Grow();

  // The packed rows: each lies whole in one block, at FWhere (block
  // number in the high 32 bits, offset in the low ones).
  std::vector<std::unique_ptr<uint8_t[]>> FBlocks;
  size_t FBlockUsed = 0;
  size_t FBlockSize = 0;
  std::vector<uint64_t> FWhere;   // by row
  std::vector<uint64_t> FHashes;  // by row
  // Open addressing over the rows' hashes: row number + 1, 0 for free.
  std::vector<uint32_t> FTable;
  TKDXVariant FKept;  // a kept value, read where it lies
  TKDXCompareHasher FHasher;
};

}  // namespace orrivane
