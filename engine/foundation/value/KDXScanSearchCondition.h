// TKDXScanSearchCondition and TKDXScanSearchConditionArray: the conditions
// through which a table scan picks the index ranges it reads.
//
// A condition is an index condition: a key over the KeyFieldCount leading
// columns of index IndexID with a condition code. One made from compiled
// filters names the conjuncts of those filters whose records it selects
// exactly (Answers), so that a scan reading its range need not test them
// again. A range below a value holds the keys whose first column is NULL
// (they come first, or last on a descending column), which the SQL
// comparison rejects: such a conjunct is answered only where the range's
// other end keeps the NULL keys out (AnswersOnceNullsOut, KeepsNullsOut).
// The key buffer is a memory-manager block, owned unless
// KeyBufferNotOwned is set (a cursor's range keys are lent, not copied).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orrivane {

// Condition codes, in index key order.
enum TKDXScanConditionCode : uint8_t {
  sccNone = 0,       // no key
  sccEqual = 1,
  sccBelow = 2,
  sccAbove = 3,
  sccAtOrBelow = 4,
  sccAtOrAbove = 5,
};

// Conjunct Conjunct of filter FilterNo (its place among a scan's filters).
struct TKDXAnsweredConjunct {
  int32_t FilterNo = 0;
  int32_t Conjunct = 0;
  bool operator==(const TKDXAnsweredConjunct&) const = default;
};

class TKDXScanSearchCondition {
 public:
  explicit TKDXScanSearchCondition(bool KeyBufferNotOwned);
  ~TKDXScanSearchCondition() { FreeKey(); }
  TKDXScanSearchCondition(const TKDXScanSearchCondition&) = delete;
  TKDXScanSearchCondition& operator=(const TKDXScanSearchCondition&) = delete;

  // Copies every field; the key bytes go into a new zero-filled block of
  // KeySize bytes that this condition owns. An owned key held before is
  // freed first.
  void Assign(const TKDXScanSearchCondition& Source);
  // Frees the key block when it is owned; the key is gone either way.
  void FreeKey();

  TKDXScanConditionCode ConditionCode = sccNone;
  uint8_t* KeyBuffer = nullptr;  // record buffer holding the key values
  int32_t KeySize = 0;
  int32_t KeyFieldCount = 0;  // leading index columns the key covers
  int32_t IndexID = -1;       // -1: no index
  bool IsIndexCandidate = false;  // made from a comparison; dropped when not chosen
  std::vector<TKDXAnsweredConjunct> Answers;  // conjuncts answered exactly
  // Conjuncts answered exactly by the keys of the range whose first column
  // is not NULL.
  std::vector<TKDXAnsweredConjunct> AnswersOnceNullsOut;
  // The range holds no key whose first column is NULL.
  bool KeepsNullsOut = false;
  bool KeyBufferNotOwned;
  // The key's texts are sought without case, also in an index that keeps
  // case; such a condition covers its first key column only.
  bool CaseInsensitive = false;
};

class TKDXScanSearchConditionArray {
 public:
  TKDXScanSearchConditionArray() = default;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Checked access (std::out_of_range outside 0 .. Count - 1).
  TKDXScanSearchCondition& operator[](int32_t Index) { return *FItems.at(Index); }
  const TKDXScanSearchCondition& operator[](int32_t Index) const { return *FItems.at(Index); }

  // Removes and frees condition Index; 10413 "Invalid item number - ItemNo =
  // %d, ItemCount = %d" outside 0 .. Count - 1.
  void Delete(int32_t Index);
  // Appends a copy of Condition (Assign). A condition without an index
  // raises 10388 "Invalid scan condition - indexID =
  // %d, count = %d".
  void Add(const TKDXScanSearchCondition& Condition);
  // Deletes every index candidate other than conditions First and Second
  // (-1 for none), keeping First and Second pointing at their conditions.
  void RemoveUnchosen(int32_t& First, int32_t& Second);

 private:
  std::vector<std::unique_ptr<TKDXScanSearchCondition>> FItems;
};

}  // namespace orrivane
