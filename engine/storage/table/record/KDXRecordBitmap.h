// TKDXRecordBitmap: the set of records a restricted cursor shows, as bit
// numbers.
//
// A bit number is a storage record number (the table's RecordIDToNumber) or,
// for an index-ordered bitmap, an index position (TKDXKeyPath.ToNumber with
// the index's GetMaxEntriesPerPage). Index positions grow as
// (MaxEntries + 1)^depth, far beyond what a dense array could hold, so the
// bits live in a compressed sparse set (CRoaring); count, rank and select
// stay fast on it.
//
// The bitmap is stamped with the record manager's ChangeCounter when it is
// prepared; a different counter later means the table changed under it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orrivane {

class TKDXTableData;

class TKDXRecordBitmap {
 public:
  // Raises 10425 "Nil pointer occured" without a table data.
  explicit TKDXRecordBitmap(TKDXTableData* TableData);
  ~TKDXRecordBitmap();
  TKDXRecordBitmap(const TKDXRecordBitmap&) = delete;
  TKDXRecordBitmap& operator=(const TKDXRecordBitmap&) = delete;

  TKDXTableData* TableData() const { return FTableData; }

  // Not built, size 0, no bits.
  void Invalidate();
  // Invalidate, then the stamp and the kind of bit numbers.
  void Prepare(int32_t ChangeCounter, bool IndexOrdered);
  // Whether the table's counter moved since the stamp.
  bool IsStale(int32_t ChangeCounter) const { return FChangeCounter != ChangeCounter; }

  // Bit numbers run 0 .. Size - 1; bits at or beyond Size are clear.
  int64_t Size() const { return FSize; }
  // Shrinking drops the bits at or beyond the new size.
  void SetSize(int64_t Size);
  bool IsSet(int64_t Number) const;
  // Set or clear one bit; a number at or beyond Size first grows the bitmap
  // to Number + 1. A negative number is ignored.
  void SetBit(int64_t Number, bool Value);
  // Sets the bit of every number, as SetBit(Number, true) for each would,
  // but at a fraction of the cost: a scan that marks many records gathers
  // their numbers and adds them here at once. Numbers is sorted in place.
  void SetBits(std::vector<int64_t>& Numbers);
  // Sets every bit Other has set (growing Size to Other's when smaller).
  void UniteWith(const TKDXRecordBitmap& Other);
  // Number of set bits.
  int64_t Count() const;
  // Set bits at 0 .. Number (a 1-based rank when Number is set); -1 when
  // Number is negative or at or beyond Size.
  int64_t Rank(int64_t Number) const;
  // The N-th set bit, N counted from 1; false when there are fewer.
  bool Select(int64_t N, int64_t& Number) const;
  // The first set bit from the lowest (Forward) or highest when First; else
  // the first after (Forward) or before Current.
  bool FindNext(bool First, bool Forward, int64_t Current, int64_t& Number) const;

  // The bits hold a completed scan: set by the scan that completes them,
  // cleared by Invalidate.
  uint8_t Built() const { return FBuilt; }
  void MarkBuilt() { FBuilt = 1; }
  // Bit numbers are index positions (set by Prepare).
  uint8_t IndexOrdered() const { return FIndexOrdered; }
  // The table's change counter the bits hold for; a change the bits
  // already show moves it on with the table's.
  int32_t ChangeCounter() const { return FChangeCounter; }
  void SetChangeCounter(int32_t Value) { FChangeCounter = Value; }

 private:
  uint8_t FBuilt = 0;
  uint8_t FIndexOrdered = 0;
  int32_t FChangeCounter = -1;
  struct TBits;
  TKDXTableData* FTableData;  // not owned
  std::unique_ptr<TBits> FBits;
  int64_t FSize = 0;
};

}  // namespace orrivane
