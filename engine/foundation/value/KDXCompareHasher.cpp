// Hashes for comparison that remember texts' hashes (KDXCompareHasher.h).
#include "engine/foundation/value/KDXCompareHasher.h"

#include <functional>
#include <string_view>

#include "engine/foundation/value/KDXValueHash.h"

namespace orrivane {

namespace {

constexpr size_t kFirstSlots = 64;

// The types HashValueForCompare hashes by their collation weights.
bool HashedBySortKey(TKDXBaseFieldType Type) {
  switch (Type) {
    case bftChar:
    case bftString:
    case bftBytes:
    case bftWideChar:
    case bftWideString: return true;
    default: return false;
  }
}

}  // namespace

uint64_t TKDXCompareHasher::Hash(const TKDXVariant& Value) {
  if (Value.IsNull() || !HashedBySortKey(Value.DataType())) return HashValueForCompare(Value);
  // Texts that rarely repeat fill the memory with texts not seen again;
  // once it is full and has answered under half the texts, it is passed by.
  if (FFull && FFound * 2 < FLookups) return HashValueForCompare(Value);
  ++FLookups;
  const std::string_view bytes(reinterpret_cast<const char*>(Value.Data()), static_cast<size_t>(Value.Size()));
  const auto type = static_cast<uint8_t>(Value.DataType());
  // A text and a wide text of the same bytes hash apart.
  const uint64_t bytesHash = MixValueHash(std::hash<std::string_view>{}(bytes), type);
  if (FSlots.empty()) FSlots.assign(kFirstSlots, 0);
  const size_t mask = FSlots.size() - 1;
  for (size_t at = bytesHash & mask; FSlots[at] != 0; at = (at + 1) & mask) {
    const TText& text = FTexts[FSlots[at] - 1];
    if (text.BytesHash == bytesHash && text.Type == type && text.Size == bytes.size() &&
        FBytes.compare(text.Offset, text.Size, bytes) == 0) {
      ++FFound;
      return text.Hash;
    }
  }
  const uint64_t hash = HashValueForCompare(Value);
  if (FTexts.size() < kMostTexts && FBytes.size() + bytes.size() <= kMostTextBytes) {
    FTexts.push_back({bytesHash, hash, static_cast<uint32_t>(FBytes.size()), static_cast<uint32_t>(bytes.size()), type});
    FBytes.append(bytes);
    Place(FTexts.size() - 1);
  } else {
    FFull = true;
  }
  return hash;
}

void TKDXCompareHasher::Place(size_t No) {
  // At most half full, so that probes stay short.
  if (FTexts.size() * 2 > FSlots.size()) {
    Grow();
    return;
  }
  const size_t mask = FSlots.size() - 1;
  size_t at = FTexts[No].BytesHash & mask;
  while (FSlots[at] != 0) at = (at + 1) & mask;
  FSlots[at] = static_cast<uint32_t>(No + 1);
}

void TKDXCompareHasher::Grow() {
  std::vector<uint32_t> slots(FSlots.size() * 2, 0);
  const size_t mask = slots.size() - 1;
  for (size_t no = 0; no < FTexts.size(); ++no) {
    size_t at = FTexts[no].BytesHash & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = static_cast<uint32_t>(no + 1);
  }
  FSlots = std::move(slots);
}

}  // namespace orrivane
