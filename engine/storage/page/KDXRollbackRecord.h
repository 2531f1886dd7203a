// TKDXRollbackRecord: what undoes a commit whose process died while it wrote.
//
// Before a commit writes anything in place, the bytes it will overwrite (the
// main header, the pages it rewrites, the version field of each page it
// frees and the free-space map pages that describe those) are copied as
// they lie in the file (an enciphered page stays enciphered) to the end of
// the database file, past its last page; then the main header gets State 1
// and, in its reserved bytes, the mark of the record. Once the commit has
// written its header back (State as it was, no mark), the record is cut off
// the file again. Pages the commit adds need no old image: they were
// allocated before the commit began and nothing committed points at them.
//
// Pages the transaction added were taken from the free-space maps as it
// ran, before its commit began; the record's images of their map pages are
// kept with those pages free again, so that an undo also gives them back.
//
// Whoever next holds the header lock and finds State 1 with a mark whose
// record is whole puts the old images back (the header last, after a
// flush) and cuts the record off: the commit is gone as if never begun, and
// a death during that is undone again by the next one. A record that is not
// whole (a power cut that kept the mark but not all of the record, possible
// only when the commit was not asked to flush) is left alone: the file
// needs a repair, as a file with State 1 always did.
//
// Why in the file and not beside it: the database stays one file, so no
// other file has to be made in its folder (which may not be writable), kept
// with it when it is copied or moved, shared or locked; and a file whose
// commits all ended holds exactly the bytes it held without a record.
//
// Mark (the 32 reserved bytes of the main header, offsets from their start):
//   0   Int64   file offset of the record (from the file's first byte)
//   8   Int64   its length in bytes
//   16  Int64   the file's size when the commit began
//   24  UInt32  CRC-32 (start 0) of the record
//   28  UInt32  CRC-32 (start 0) of the 28 bytes before
// Record: entries of Int64 file offset, Int32 count and the count bytes as
// they were; the first entry is the main header.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "engine/storage/file/KDXDatabaseHeader.h"

namespace orrivane {

class TKDXRollbackRecord {
 public:
  // The record of a commit on the database Header opened (not owned).
  explicit TKDXRollbackRecord(TKDXDatabaseHeader& Header) : FHeader(Header) {}
  TKDXRollbackRecord(const TKDXRollbackRecord&) = delete;
  TKDXRollbackRecord& operator=(const TKDXRollbackRecord&) = delete;

  // The commit will overwrite Count bytes at file offset Offset.
  void Keep(int64_t Offset, int32_t Count);
  // As Keep, but the undo writes the old bytes as Amend changes them (Amend
  // gets the Count bytes of the entry): for what the transaction changed
  // before its commit began, which the undo gives back too.
  void KeepAmended(int64_t Offset, int32_t Count, std::function<void(uint8_t* Bytes)> Amend);
  // Under the header lock, with the main header just read: writes the old
  // bytes of the main header and of everything kept past the end of the
  // file (flushed with Flush). 10474 when an old image cannot be read, 10475
  // when the record cannot be written.
  void WriteRecord(bool Flush);
  // Then sets State 1 and the mark in the header and writes it (flushed
  // with Flush): from here on the commit can be undone.
  void Mark(bool Flush);
  // Whether Mark wrote the header (its flush may have failed after).
  bool Marked() const { return FMarked; }
  // Takes the mark out of the in-memory header, for the commit's last write
  // of it.
  void ClearMark();
  // Cuts the record off once the header without the mark is written.
  void End();

  // Under the header lock, with the main header just read: when it marks a
  // commit cut short whose record is whole, puts the old images back through
  // Writer (a handle that may write the file) and reads the header again.
  // Answers whether it did.
  static bool RollBack(TKDXDatabaseHeader& Header, TKDXDatabaseFile& Writer);
  // Whether the in-memory header carries the mark of a commit under way.
  static bool IsMarked(const TKDXDatabaseHeader& Header);

 private:
  TKDXDatabaseHeader& FHeader;
  std::map<int64_t, int32_t> FKept;  // file offset -> count
  std::multimap<int64_t, std::function<void(uint8_t*)>> FAmends;  // file offset -> change of its old bytes
  int64_t FFileSizeBefore = -1;      // set by WriteRecord
  int64_t FLength = 0;               // of the record written
  uint32_t FCRC = 0;                 // of the record written
  bool FMarked = false;
};

}  // namespace orrivane
