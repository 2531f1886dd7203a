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

  TKDXScanConditionCode ConditionCode() const { return FConditionCode; }
  uint8_t* KeyBuffer() const { return FKeyBuffer; }  // record buffer holding the key values
  int32_t KeySize() const { return FKeySize; }
  int32_t KeyFieldCount() const { return FKeyFieldCount; }  // leading index columns the key covers
  int32_t IndexID() const { return FIndexID; }              // -1: no index
  bool IsIndexCandidate() const { return FIsIndexCandidate; }
  const std::vector<TKDXAnsweredConjunct>& Answers() const { return FAnswers; }
  const std::vector<TKDXAnsweredConjunct>& AnswersOnceNullsOut() const { return FAnswersOnceNullsOut; }
  bool KeepsNullsOut() const { return FKeepsNullsOut; }
  bool KeyBufferNotOwned() const { return FKeyBufferNotOwned; }
  bool CaseInsensitive() const { return FCaseInsensitive; }

  void SetConditionCode(TKDXScanConditionCode Code) { FConditionCode = Code; }
  void SetKeyFieldCount(int32_t Count) { FKeyFieldCount = Count; }
  void SetIndexID(int32_t ID) { FIndexID = ID; }
  void SetIsIndexCandidate(bool Candidate) { FIsIndexCandidate = Candidate; }
  void SetCaseInsensitive(bool Value) { FCaseInsensitive = Value; }
  // Puts Key, of Size bytes, in place of the key held, freeing that one
  // when it is owned. An owned key is a memory-manager block this
  // condition frees; a lent one stays its lender's.
  void SetKey(uint8_t* Key, int32_t Size, bool Owned);
  // Makes this a fresh index candidate on IndexID: no key columns yet, no
  // conjunct answered, NULL keys let in, case kept. The key block stays;
  // the answer lists keep their room, as a correlated sub-select remakes
  // its conditions once per outer row.
  void Restart(TKDXScanConditionCode Code, int32_t IndexID);
  // Counts one more key column, whose value the caller has written into
  // the key; Conjunct (>= 0) of filter FilterNo is answered exactly by it.
  void AddKeyColumn(int32_t FilterNo, int32_t Conjunct);
  // The NULL facts of a range: whether it holds no key whose first column
  // is NULL, and a conjunct (>= 0) that its non-NULL keys answer exactly.
  void SetNullsOut(bool KeepsNullsOut, int32_t ConjunctOnceOut);
  // Gives every answered conjunct the filter number FilterNo (a filter
  // numbers its own conditions' conjuncts as filter 0).
  void SetFilterNo(int32_t FilterNo);

 private:
  TKDXScanConditionCode FConditionCode = sccNone;
  uint8_t* FKeyBuffer = nullptr;
  int32_t FKeySize = 0;
  int32_t FKeyFieldCount = 0;
  int32_t FIndexID = -1;
  bool FIsIndexCandidate = false;  // made from a comparison; dropped when not chosen
  std::vector<TKDXAnsweredConjunct> FAnswers;  // conjuncts answered exactly
  // Conjuncts answered exactly by the keys of the range whose first column
  // is not NULL.
  std::vector<TKDXAnsweredConjunct> FAnswersOnceNullsOut;
  // The range holds no key whose first column is NULL.
  bool FKeepsNullsOut = false;
  bool FKeyBufferNotOwned;
  // The key's texts are sought without case, also in an index that keeps
  // case; such a condition covers its first key column only.
  bool FCaseInsensitive = false;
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
  // Appends Condition itself, without a copy of its key; the same check.
  void Adopt(std::unique_ptr<TKDXScanSearchCondition> Condition);
  // Deletes every index candidate other than conditions First and Second
  // (-1 for none), keeping First and Second pointing at their conditions.
  void RemoveUnchosen(int32_t& First, int32_t& Second);

 private:
  std::vector<std::unique_ptr<TKDXScanSearchCondition>> FItems;
};

}  // namespace orrivane
