// TKDXIntegerArray: a growable array of Int32 (page lists, field numbers,
// record numbers) whose storage grows in doubling steps (KDXArrayGrowth.h).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/base/KDXArrayGrowth.h"

namespace orrivane {

class TKDXIntegerArray {
 public:
  // Count InitialCount (zeros); both steps start at Delta, capped by MaxDelta.
  TKDXIntegerArray(int32_t InitialCount, int32_t Delta, int32_t MaxDelta);

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return static_cast<int32_t>(FItems.size()); }

  // Sets the count; new items read as zero. Raises EIntOverflow for a
  // negative count.
  void SetCount(int32_t NewCount);
  // Stores Value after the last item.
  void Append(int32_t Value);
  // Moves the later items down; the storage is kept. Raises std::out_of_range
  // for an index outside 0 .. Count - 1.
  void Delete(int32_t Index);
  // Linear search.
  bool Contains(int32_t Value) const;

  // Checked access to items 0 .. Count - 1 (std::out_of_range otherwise).
  int32_t& operator[](int32_t Index);
  int32_t operator[](int32_t Index) const;

 private:
  std::vector<int32_t> FItems;  // Capacity slots
  int32_t FCount = 0;
  TKDXArrayGrowth FGrowth;
};

}  // namespace orrivane
