// TKDXRowOrder: the rows of one table put in the order an index over some of
// its columns would give them, without making the index.
//
// The rows are given once each, in stored order (Add); Finish sorts them;
// then each position of the order names its record and, when the rows are
// copied, the record's bytes. Two rows compare as the index's keys do (the
// engine's type compare and collation, each column's direction and case
// rule, NULL lowest); rows of equal keys keep their stored order, as they do
// in the index. Each row's key carries a number that orders it by its first
// column (TKDXKeyPrefix): most compares end there, without the typed or
// collated comparison of whole keys. With a limit only the first Limit rows of the order are kept
// (a bounded heap).
//
// Memory stays under a bound: past it the rows sorted so far go to a
// temporary stream as a sorted run (enciphered, as every temporary file of
// the engine). A run holds what memory held: keys, references and, only
// when the rows are copied, their bytes. Finish merges runs in groups until
// few enough are left to be read at once; the positions are then taken
// from those runs' merge as they are asked for, the last ones taken kept
// in a window. Asked for a position behind the window, the order merges
// what is left of the runs into one stream read by position from then on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sql/rows/KDXKeyPrefix.h"
#include "engine/storage/meta/KDXFieldDefs.h"
#include "engine/storage/meta/KDXIndexDefs.h"
#include "engine/storage/table/record/KDXRecordID.h"
#include "engine/storage/table/index/KDXRecordKeyRef.h"

namespace orrivane {

class FileSystem;
class TKDXStream;

class TKDXRowOrder {
 public:
  // The most memory an order keeps by default before it spills: a table
  // of some 100,000 rows of a hundred bytes still sorts in memory; a larger
  // one spills, and then every row is written and read once whatever the
  // bound, so a larger bound would buy little time for its memory.
  static constexpr size_t DefaultMemoryBound = size_t{16} << 20;

  // What an order keeps: rows of RecordSize bytes, Limit of them (-1 all).
  // CopyRecords: the rows' bytes are kept (a table without BLOBs);
  // otherwise each position is read again by its reference. Files makes
  // the temporary files of a spill past MemoryBound (not owned); none: no
  // spill, memory grows with the rows.
  struct TOptions {
    int32_t RecordSize = 0;
    int64_t Limit = -1;
    bool CopyRecords = true;
    FileSystem* Files = nullptr;
    size_t MemoryBound = DefaultMemoryBound;
    // The rows are given in the order already (an index's): each row's
    // number is its place, and no key is made or compared.
    bool InOrder = false;
  };

  // Rows of a table with Fields, ordered as an index of definition Def
  // would order them. Raises what the index would for a column it cannot
  // key.
  TKDXRowOrder(const TKDXFieldDefs& Fields, const TKDXIndexDef& Def, const TOptions& Options);
  ~TKDXRowOrder();
  TKDXRowOrder(const TKDXRowOrder&) = delete;
  TKDXRowOrder& operator=(const TKDXRowOrder&) = delete;

  // The next row in stored order.
  void Add(const uint8_t* Record, const TKDXRecordID& RecordID);
  // Sorts what was added; no Add after it.
  void Finish();

  size_t Count() const { return FCount; }
  // The record at Position (below Count), and its bytes (valid until the
  // next call), or null when the rows are read again by reference.
  TKDXRecordID RecordIDAt(size_t Position);
  uint8_t* RecordAt(size_t Position);
  // Asks for the memory of a position that is read soon.
  void Prefetch(size_t Position) const;
  // Sorted runs written to temporary streams so far.
  size_t SpilledRuns() const { return FSpilledRuns; }
  // Rows written to a merged stream read by position (0 while the runs'
  // merge serves the positions read).
  size_t MergedWrites() const { return FMergedWrites; }

 private:
  class TEntryStream;
  struct TRun;
  // A row in memory as the sort moves it: its key's number and its slot.
  struct TItem {
    uint64_t Prefix;
    size_t Slot;
  };

  // Entries of one size kept in blocks: growing never moves the entries
  // kept, where a vector would copy them all and hold both copies at once.
  class TEntryBlocks {
   public:
    explicit TEntryBlocks(size_t EntrySize);
    // Room for one more entry at the end.
    uint8_t* Append();
    uint8_t* At(size_t Index) { return FBlocks[Index / FPerBlock].get() + Index % FPerBlock * FEntrySize; }
    const uint8_t* At(size_t Index) const {
      return FBlocks[Index / FPerBlock].get() + Index % FPerBlock * FEntrySize;
    }
    size_t Bytes() const { return FBlocks.size() * FPerBlock * FEntrySize; }
    void Clear();

   private:
    size_t FEntrySize;
    size_t FPerBlock;  // entries per block
    size_t FCount = 0;
    std::vector<std::unique_ptr<uint8_t[]>> FBlocks;
  };

  const uint8_t* KeyOf(size_t Slot) const { return FKeys.At(Slot); }
  // The order of two keys and their numbers.
  int32_t CompareKeys(uint64_t PrefixA, const uint8_t* KeyA, uint64_t PrefixB, const uint8_t* KeyB);
  // Item A's row before item B's: key, then stored order.
  bool ItemBefore(const TItem& A, const TItem& B);
  // The prefix turned from plain text numbers to sort key bytes: the rows
  // in memory are numbered again.
  void RenumberTexts();
  void AddToHeap(const uint8_t* Record, const TKDXRecordID& RecordID);
  void AddToRun(const uint8_t* Record, const TKDXRecordID& RecordID);
  size_t MemoryUsed() const;
  void SortItems();
  void SpillRun();
  // Run A's next entry after run B's in the merge: key, then stored order.
  bool RunAfter(size_t A, size_t B);
  // A merge of runs First to End from their first entries.
  void StartMerge(size_t First, size_t End);
  // The merge's next entry (valid until the next call), null at the end.
  const uint8_t* TakeEntry();
  // Merges the first runs into one until no more than the fan-in are left.
  void MergeToFanIn();
  // The whole order merged into FMerged; the runs go.
  void MergeToStream();
  // The reference and bytes of the row at Position of a spilled order.
  const uint8_t* MergedAt(size_t Position);
  void Clear();

  TKDXRecordKeyRef FKeyRef;
  TKDXKeyPrefix FPrefix;
  size_t FKeySize;
  size_t FRecordSize;  // bytes copied per row: 0 when rows are read again by reference
  int64_t FLimit;
  bool FCopyRecords;
  FileSystem* FFiles;
  size_t FMemoryBound;
  bool FBounded;  // a heap of the best Limit rows
  bool FInOrder;

  uint64_t FRowNo = 0;  // stored-order number of the next row
  size_t FCount = 0;
  // The rows in memory by slot: their keys, references, stored-order
  // numbers (bounded) and bytes (when copied).
  TEntryBlocks FKeys;
  std::vector<TKDXRecordID> FRecords;
  std::vector<uint64_t> FRowNos;
  TEntryBlocks FBuffers;
  // The rows' items in the order added, then sorted (one per position once
  // finished in memory); bounded: a heap with the last in the order on top.
  std::vector<TItem> FItems;
  std::vector<uint8_t> FKey;  // the key of the row being added
  uint64_t FKeyPrefix = 0;    // and its number
  // Texts are numbered by their plain order so far (FPrefix.PlainTexts()).
  bool FPlainTexts = true;
  // A run was spilled with numbers of the plain order before the prefix
  // turned: the merge compares whole keys.
  bool FMergeByKeys = false;
  std::vector<std::unique_ptr<TRun>> FRuns;
  size_t FSpilledRuns = 0;
  // A run's entry: key number, key, stored-order number (FKeyedBytes),
  // then reference and copied bytes (FOutSize), which the order gives.
  size_t FKeyedBytes = 0;
  size_t FOutSize = 0;
  // The merge: the runs whose next entry is not yet taken, as a heap whose
  // top is the first of them, the one taken last at the back (FTaken).
  std::vector<size_t> FHeap;
  bool FTaken = false;
  // Entries taken from the merge, and the last FWindowEntries of them
  // (position P at P % FWindowEntries).
  size_t FTakenCount = 0;
  size_t FWindowEntries = 0;
  std::vector<uint8_t> FWindow;
  std::unique_ptr<TEntryStream> FMerged;  // the merged order, once a reader went back past the window
  size_t FMergedWrites = 0;
};

}  // namespace orrivane
