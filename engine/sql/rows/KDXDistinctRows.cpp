// The rows kept under DISTINCT, as a hash set (KDXDistinctRows.h).
#include "engine/sql/rows/KDXDistinctRows.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/value/KDXValueHash.h"
#include "platform/rtl/CheckedMath.h"

namespace orrivane {

namespace {

// Bytes of packed rows per block (a larger row gets a block of its own).
constexpr size_t kDistinctBlockBytes = size_t{256} << 10;
constexpr size_t kDistinctFirstSlots = 64;
// A packed value: type, NULL flag and size before its bytes.
constexpr size_t kPackedValueHead = 2 + sizeof(int32_t);

// Spreads a hash's bits over its low ones, which pick the slot: a float's
// or a date's hash may differ only in its high bits.
uint64_t Spread(uint64_t Hash) {
  Hash ^= Hash >> 30;
  Hash *= 0xbf58476d1ce4e5b9ULL;
  Hash ^= Hash >> 27;
  Hash *= 0x94d049bb133111ebULL;
  return Hash ^ (Hash >> 31);
}

size_t PackedSize(const TKDXVariant& Value) {
  return kPackedValueHead + (Value.IsNull() ? 0 : static_cast<size_t>(Value.Size()));
}

}  // namespace

TKDXDistinctRows::TKDXDistinctRows() : FTable(kDistinctFirstSlots, 0) {}

bool TKDXDistinctRows::SameValues(size_t Row, const std::vector<TKDXVariant>& Values) {
  const uint8_t* at = FBlocks[FWhere[Row] >> 32].get() + (FWhere[Row] & 0xffffffffu);
  for (const TKDXVariant& value : Values) {
    int32_t size = 0;
    std::memcpy(&size, at + 2, sizeof size);
    const auto type = static_cast<TKDXBaseFieldType>(at[0]);
    if (at[1] != 0) {
      FKept.Clear(type);
    } else {
      FKept.SetDataBuffer(at + kPackedValueHead, size, type, false);
    }
    at += kPackedValueHead + static_cast<size_t>(at[1] != 0 ? 0 : size);
    if (value.Compare(FKept) != crEqual) return false;
  }
  return true;
}

void TKDXDistinctRows::Keep(const std::vector<TKDXVariant>& Values) {
  size_t bytes = 0;
  for (const TKDXVariant& value : Values) bytes += PackedSize(value);
  if (FBlocks.empty() || FBlockUsed + bytes > FBlockSize) {
    FBlockSize = std::max(kDistinctBlockBytes, bytes);
    FBlocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(FBlockSize));
    FBlockUsed = 0;
  }
  FWhere.push_back(uint64_t{CheckedCast<uint32_t>(FBlocks.size() - 1)} << 32 | FBlockUsed);
  uint8_t* at = FBlocks.back().get() + FBlockUsed;
  for (const TKDXVariant& value : Values) {
    const bool null = value.IsNull();
    const int32_t size = null ? 0 : value.Size();
    at[0] = static_cast<uint8_t>(value.DataType());
    at[1] = null ? 1 : 0;
    std::memcpy(at + 2, &size, sizeof size);
    if (size > 0) std::memcpy(at + kPackedValueHead, value.Data(), static_cast<size_t>(size));
    at += kPackedValueHead + static_cast<size_t>(size);
  }
  FBlockUsed += bytes;
}

bool TKDXDistinctRows::Insert(const std::vector<TKDXVariant>& Values) {
  uint64_t hash = 0;
  for (const TKDXVariant& value : Values) hash = MixValueHash(hash, FHasher.Hash(value));
  hash = Spread(hash);
  const size_t mask = FTable.size() - 1;
  size_t at = static_cast<size_t>(hash) & mask;
  for (; FTable[at] != 0; at = (at + 1) & mask) {
    const size_t row = FTable[at] - 1;
    if (FHashes[row] == hash && SameValues(row, Values)) return false;
  }
  const uint32_t entry = CheckedCast<uint32_t>(FHashes.size() + 1);
  Keep(Values);
  FHashes.push_back(hash);
  FTable[at] = entry;
  // At most half full, so that probes stay short.
  if (FHashes.size() * 2 > FTable.size()) Grow();
  return true;
}

void TKDXDistinctRows::Grow() {
  std::vector<uint32_t> table(FTable.size() * 2, 0);
  const size_t mask = table.size() - 1;
  for (size_t row = 0; row < FHashes.size(); ++row) {
    size_t at = static_cast<size_t>(FHashes[row]) & mask;
    while (table[at] != 0) at = (at + 1) & mask;
    table[at] = static_cast<uint32_t>(row + 1);
  }
  FTable = std::move(table);
}

}  // namespace orrivane
