// TKDXSmallBlobPage: the view of one small-BLOB page (page type 11), where
// small BLOB values of a table lie packed one after another.
//
// Data part of the page (after the 40-byte page header):
//   0   UInt16  Count: number of entries
//   2   the entries, in the order they were added, each a 22-byte header
//       followed by StoredSize data bytes:
//         0   UInt16  BLOB id
//         2   Int32   BlockCount
//         6   Int64   StoredSize
//         14  Int64   UncompressedSize
// Removing an entry moves the later ones down over it. The bytes an entry
// uses (22 + StoredSize) are what the table's BLOB page index counts.
//
// The view is made per access and owns nothing. Entries are walked with
// bounds checks: a damaged size ends the walk instead of reading past the
// page.
#pragma once

#include <cstdint>

#include "engine/storage/page/KDXPage.h"
#include "engine/storage/disk/KDXBlobValue.h"

namespace orrivane {

constexpr int32_t BlobEntryHeaderSize = 22;

class TKDXSmallBlobPage {
 public:
  explicit TKDXSmallBlobPage(TKDXPage& Page) : FPage(Page) {}

  // Makes a page whose data bytes are undefined an empty small-BLOB page
  // whose first AddBlob, of FirstAmount bytes (22 + StoredSize), will
  // write every byte not zeroed here.
  void StartUnfilled(int32_t FirstAmount);

  uint16_t GetCount() const;
  void SetCount(uint16_t Value);
  // Offset in the data part just after the last entry.
  int32_t EndOffset() const;
  // From Count upwards (65534 wraps to 0), the first id no entry uses;
  // 20172 "Invalid blob field ID" when there is none.
  uint16_t NewBlobID() const;
  // Appends the entry's value; Ref := {page, new id}. The caller checked the
  // room. Marks the page modified.
  void AddBlob(const TKDXBlobCacheEntry& Entry, TKDXBlobRef& Ref);
  // Removes the entry of Ref's id (none: 20171 "Cannot find blob field");
  // answers the bytes it used. Marks the page modified.
  int32_t RemoveBlob(const TKDXBlobRef& Ref);
  // Fills Entry from the entry of Ref's id (not modified, a copy of the
  // data); false, Entry untouched, when the page has no such entry.
  bool ReadBlob(TKDXBlobCacheEntry& Entry, const TKDXBlobRef& Ref) const;

 private:
  // Offset of the entry with the id, -1 when none.
  int32_t FindEntry(uint16_t BlobID) const;
  // Bytes used by the entry at Offset; 0 when it runs past the page.
  int32_t EntrySize(int32_t Offset) const;

  TKDXPage& FPage;  // not owned
};

}  // namespace orrivane
