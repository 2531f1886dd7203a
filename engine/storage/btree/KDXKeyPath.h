// TKDXKeyPath: a root-to-leaf position in a B-tree, up to 32 levels of
// (page, entry, entry count), and its reading as a number or a fraction.
//
// ToNumber reads a path as a number in base MaxEntries + 1 whose digits are
// the entry numbers + 1, the deepest level lowest; numbers keep index order
// and serve as the bit numbers of index-ordered record bitmaps. FromNumber
// turns such a number back into entry numbers (page numbers -1).
#pragma once

#include <array>
#include <cstdint>

namespace orrivane {

struct TKDXKeyPathLevel {
  int32_t PageNo = -1;
  int32_t EntryNo = 0;
  int32_t EntryCount = 0;
};

class TKDXKeyPath {
 public:
  static constexpr int32_t MaxLevels = 32;

  void Clear() { FLevelCount = FCurrentLevel = 0; }
  void Assign(const TKDXKeyPath& Other) { *this = Other; }
  // Writes level CurrentLevel, then both counters + 1. A 33rd level raises
  // 20069 "Index error: invalid position" (a tree that deep is damaged).
  void Push(int32_t PageNo, int32_t EntryNo, int32_t EntryCount);
  // Both counters - 1 (not below 0).
  void Pop();
  // CurrentLevel - 1 / + 1 only.
  void Up() { --FCurrentLevel; }
  void Down() { ++FCurrentLevel; }
  bool ContainsPage(int32_t PageNo) const;
  // Whether Other has the same levels (pages, entries and entry counts).
  bool SameLevels(const TKDXKeyPath& Other) const;
  // The deepest level (LevelCount - 1); callers check LevelCount first.
  TKDXKeyPathLevel& Leaf() { return FLevels[FLevelCount - 1]; }
  const TKDXKeyPathLevel& Leaf() const { return FLevels[FLevelCount - 1]; }

  // Relative position in [0, 1).
  double ToFraction() const;
  // Base MaxEntries + 1 with digits EntryNo + 1. Raises the platform's
  // integer-overflow error when the number does not fit 64 bits.
  int64_t ToNumber(int32_t MaxEntries) const;
  // The inverse for Number >= 1; 0 gives a path without levels.
  void FromNumber(int64_t Number, int32_t MaxEntries);

  // The levels, root first; those from LevelCount on are left over.
  const std::array<TKDXKeyPathLevel, MaxLevels>& Levels() const { return FLevels; }
  int32_t LevelCount() const { return FLevelCount; }
  // The tree that walks the path moves it in place: level Level (below
  // MaxLevels) as a whole, or its entry number or entry count. The count of
  // levels stays.
  void SetLevel(int32_t Level, const TKDXKeyPathLevel& Value) { FLevels[Level] = Value; }
  void SetEntryNo(int32_t Level, int32_t EntryNo) { FLevels[Level].EntryNo = EntryNo; }
  void SetEntryCount(int32_t Level, int32_t EntryCount) { FLevels[Level].EntryCount = EntryCount; }
  // Ends the path after Count levels (filled through SetLevel), keeping
  // CurrentLevel.
  void SetLevelCount(int32_t Count) { FLevelCount = Count; }
  int32_t CurrentLevel() const { return FCurrentLevel; }

 private:
  std::array<TKDXKeyPathLevel, MaxLevels> FLevels{};
  int32_t FLevelCount = 0;
  int32_t FCurrentLevel = 0;
};

// -1, 0, 1 by the first level whose EntryNo differs. Level counts that
// differ raise 20051; a page number that differs above that level (the paths
// are not of one tree) raises 20052; both "Invalid index key path".
int32_t ComparePaths(const TKDXKeyPath& P1, const TKDXKeyPath& P2);

}  // namespace orrivane
