// TKDXBaseRecordManager: what every storage's record manager offers the
// table data, the managers and the indexes: reading one record by its
// identifier or in storage order, and the table's counters.
//
// The disk, memory and temporary record managers derive from it; they store
// records and keep the counters current (ChangeCounter + 1 for every insert,
// update and delete).
#pragma once

#include <cstdint>

#include "engine/storage/table/record/KDXNavigationInfo.h"

namespace orrivane {

class TKDXBaseRecordManager {
 public:
  virtual ~TKDXBaseRecordManager() = default;

  // grmCurrent reads the record at Navigation.RecordID; grmNext and grmPrior
  // step in storage order (from the first or last record when Bof or Eof is
  // set). Answers in Navigation.Result; a found record's identifier goes to
  // RecordID, Bof and Eof are cleared, and the record is expanded into
  // RecordBuffer when one is given.
  virtual void GetRecord(int32_t SessionID, TKDXNavigationInfo& Navigation) = 0;
  // -1, 0 or 1; the base orders as CompareRecordIDs.
  virtual int CompareRecordIDs(const TKDXRecordID& A, const TKDXRecordID& B) const;
  // How many records come before RecordID in storage order, roughly (for
  // cost estimates); the base knows nothing and answers 0.
  virtual int64_t GetApproxRecNo(int32_t SessionID, const TKDXRecordID& RecordID) const;

  // One more change of the table's records: whatever was stamped with the
  // counter before (cached pages trusted for the table, index positions,
  // record bitmaps, rebuilt temporary indexes, in this process or in
  // another one that reads the counter from the file) is stale from now on.
  // Every change moves it forward, emptying the table too: a counter that
  // came back to an earlier value would make stale stamps pass. Wraps.
  void CountChange() { FChangeCounter = static_cast<int32_t>(static_cast<uint32_t>(FChangeCounter) + 1u); }

  int64_t RecordCount() const { return FRecordCount; }
  int32_t ChangeCounter() const { return FChangeCounter; }
  // The bytes of one record's data, fixed by the store when it is made.
  int32_t RecordDataSize() const { return FRecordDataSize; }
  // Both counters at once: as a store loads them, or as they were before a
  // change that failed part-way.
  void SetCounters(int32_t ChangeCounter, int64_t RecordCount) {
    FChangeCounter = ChangeCounter;
    FRecordCount = RecordCount;
  }

 protected:
  void SetRecordDataSize(int32_t Size) { FRecordDataSize = Size; }
  void SetRecordCount(int64_t Count) { FRecordCount = Count; }
  // Delta records more (fewer when negative).
  void CountRecords(int64_t Delta) { FRecordCount += Delta; }
  // The slots to add to an in-memory record array of Capacity slots that
  // grows GrowStep slots at a time: GrowStep while the array is small, half
  // again (in whole steps) once it is large, since every growth copies the
  // array and fixed steps make filling a table quadratic.
  static int64_t GrowthStep(int64_t Capacity, int32_t GrowStep);

 private:
  int64_t FRecordCount = 0;
  int32_t FChangeCounter = 0;
  int32_t FRecordDataSize = 0;
};

}  // namespace orrivane
