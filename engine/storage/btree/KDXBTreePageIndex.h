// TKDXBTreePageIndex and its two kinds: a disk table's maps of its own data
// pages, B-trees keyed by page number (Int32, no null flag) with one UInt16
// value per page.
//
//  - record pages (TKDXBTreeRecordPageIndex): the records on each page; gives
//    record numbers in page order and a page with a free slot;
//  - BLOB pages (TKDXBTreeBlobPageIndex): the used bytes of each small-BLOB
//    page; finds a page with room for a new BLOB.
// A page occurs at most once; a page whose value drops to 0 leaves the tree.
// The root page numbers are stored in the table's metadata.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/btree/KDXBTree.h"
#include "engine/storage/btree/KDXBTreeKeyRef.h"

namespace orrivane {

class TKDXBTreePageIndex {
 public:
  explicit TKDXBTreePageIndex(TKDXPageManager* PageManager);
  virtual ~TKDXBTreePageIndex() = default;
  TKDXBTreePageIndex(const TKDXBTreePageIndex&) = delete;
  TKDXBTreePageIndex& operator=(const TKDXBTreePageIndex&) = delete;

  // Whether a page holding Value takes Amount more.
  bool HasRoom(int32_t Value, int32_t Amount) const { return Value <= MostWithRoom(Amount); }
  // The most a page may hold and still take Amount more (below 0: none).
  virtual int32_t MostWithRoom(int32_t Amount) const = 0;

  int32_t RootPageNo() const { return FTree.RootPageNo(); }
  // A new empty root leaf.
  void CreateRoot(int32_t SessionID);
  // Every page, the root included; RootPageNo -1.
  void Drop(int32_t SessionID);
  // Every page but the root, which becomes an empty leaf.
  void Clear(int32_t SessionID);
  // The root from the table metadata.
  void SetRootPageNo(int32_t PageNo) {
    FTree.SetRootPageNo(PageNo);
    FRoom.PageNo = -1;
  }

  // No root: 20115 / 20116 "Index error: invalid page number".
  bool FirstPath(int32_t SessionID, TKDXKeyPath& Path);
  bool LastPath(int32_t SessionID, TKDXKeyPath& Path);
  // 20099 / 20101 for a path without levels, 20100 / 20102 for a level
  // without next / prior page.
  bool NextPath(int32_t SessionID, TKDXKeyPath& Path);
  bool PriorPath(int32_t SessionID, TKDXKeyPath& Path);
  // The entry of PageNo; no root: 20117.
  bool FindPage(int32_t SessionID, int32_t PageNo, TKDXKeyPath& Path);
  // 20107 / 20108 / 20103 "Index error: invalid position" without levels.
  int32_t GetValueAtPath(int32_t SessionID, const TKDXKeyPath& Path);
  void SetValueAtPath(int32_t SessionID, const TKDXKeyPath& Path, int32_t Value);
  int32_t GetKeyAtPath(int32_t SessionID, const TKDXKeyPath& Path);

  // A page with room for Amount among the last leaf's entries (from the
  // last) and then the first leaf's (from the first); false otherwise. The
  // entry found is remembered for an AddValue to the same page that follows.
  bool FindPageWithRoom(int32_t SessionID, int32_t Amount, int32_t& PageNo);
  // A new page enters with Amount; a known one grows by Amount when it has
  // room, else 20106 "Cannot add data item to page. Page is full". No root:
  // 20118.
  void AddValue(int32_t SessionID, int32_t Amount, int32_t PageNo);
  // NewValue < 0 subtracts Amount (a stored 0 raises 20112 "Index error:
  // page is empty"); otherwise the value becomes NewValue. 0 removes the
  // entry. No root 20110, unknown page 20111 "Invalid page number".
  void ChangeValue(int32_t SessionID, int32_t Amount, int32_t PageNo, int32_t NewValue);

 protected:
  TKDXPageManager* FPageManager;  // not owned
  TKDXPageKeyRef FKeyRef;
  TKDXBTree FTree;

 private:
  // The entry FindPageWithRoom chose last. An insert asks for a page with
  // room and then adds to that page: AddValue looks at this entry first and
  // walks the tree only when it no longer holds the page (the entry's key is
  // checked on the page itself, so a stale position costs a walk, never a
  // wrong count). Used once; -1: none.
  struct TRoomEntry {
    int32_t SessionID = -1;
    int32_t PageNo = -1;
    TKDXKeyPathLevel Leaf;
  };
  TRoomEntry FRoom;
  // The path AddValue's seek took last: the tree checks it on the pages
  // before it follows it, so a path another session's change or a split
  // made stale costs a descent, never a wrong place.
  TKDXBTree::TInsertHint FNewPageHint;

  // The entries of an outer leaf as a room search last read them in full
  // and found none with room. While the leaf still starts with exactly these
  // bytes, they still have no room for as much or more, and a search reads
  // only the entries after them: a table growing by new pages adds at the
  // end of the last leaf, and a search that finds no room no longer reads
  // both leaves whole for every value written. Compared by content, the
  // prefix cannot go stale: another session's view, a rollback or a split
  // shows up as different bytes and costs one full read.
  class TKDXNoRoomPrefix {
   public:
    // How many leading entries of the leaf are known to hold more than
    // Most (0 when the leaf does not start with the remembered bytes).
    int32_t Covers(const uint8_t* Entries, int32_t Count, int32_t Size, int32_t Most) const;
    // How many leading entries Covers would give if the leaf still starts
    // with the remembered bytes, without comparing them.
    int32_t MayCover(int32_t Count, int32_t Size, int32_t Most) const;
    // All Count entries hold more than Most. Known leading entries are
    // those Covers just confirmed: only the ones after them are copied.
    void Remember(const uint8_t* Entries, int32_t Count, int32_t Size, int32_t Most, int32_t Known);

   private:
    std::vector<uint8_t> FBytes;
    int32_t FEntrySize = 0;
    int32_t FMost = -1;
  };
  TKDXNoRoomPrefix FNoRoom[2];  // the last leaf, the first leaf

  // One outer leaf's part of a room search: the entry found (-1: none) and
  // its page in PageNo. Kept apart so that the leaf scan's callback holds
  // one pointer, which needs no allocation per search.
  struct TLeafSearch {
    bool Last;
    int32_t Most;
    TKDXNoRoomPrefix* Known;
    int32_t PageNo = -1;
  };
  static int32_t SearchLeaf(TLeafSearch& Search, const uint8_t* Entries, int32_t Count, int32_t Size, int32_t KeySize);
};

class TKDXBTreeRecordPageIndex : public TKDXBTreePageIndex {
 public:
  using TKDXBTreePageIndex::TKDXBTreePageIndex;
  int32_t MostWithRoom(int32_t Amount) const override;

  bool FindPageWithRoom(int32_t SessionID, int32_t& PageNo) {
    return TKDXBTreePageIndex::FindPageWithRoom(SessionID, 1, PageNo);
  }
  void AddRecords(int32_t SessionID, int32_t PageNo, int32_t Count) { AddValue(SessionID, Count, PageNo); }
  void RemoveRecord(int32_t SessionID, int32_t PageNo, int32_t NewCount) { ChangeValue(SessionID, 1, PageNo, NewCount); }
  bool GetFirstPage(int32_t SessionID, int32_t& PageNo);
  bool GetLastPage(int32_t SessionID, int32_t& PageNo);
  // The page after / before PageNo; 20104 / 20105 "Invalid page number" for
  // a page not in the tree.
  bool GetNextPage(int32_t SessionID, int32_t PageNo, int32_t& Other);
  bool GetPriorPage(int32_t SessionID, int32_t PageNo, int32_t& Other);
  // The page holding 0-based record number RecNo, and its offset there;
  // 20113 "Cannot set RecNo greater than RecordCount" beyond the total.
  void FindPageByRecNo(int32_t SessionID, int32_t& PageNo, int64_t RecNo, int32_t& Offset);
  // Records on the pages before PageNo, plus Offset; 20114 for an unknown page.
  void GetRecordsBeforePage(int32_t SessionID, int32_t PageNo, int32_t Offset, int64_t& Count);
  // 20292 when the counts do not add up to RecordCount.
  void CheckRecordCount(int32_t SessionID, int64_t RecordCount);

  // Records a page holds, chosen by the record manager.
  int32_t RecordsPerPage() const { return FRecordsPerPage; }
  void SetRecordsPerPage(int32_t Value) { FRecordsPerPage = Value; }

 private:
  int32_t FRecordsPerPage = 0;
  bool NeighbourPage(int32_t SessionID, int32_t PageNo, bool Forward, int32_t& Other);
};

class TKDXBTreeBlobPageIndex : public TKDXBTreePageIndex {
 public:
  using TKDXBTreePageIndex::TKDXBTreePageIndex;
  int32_t MostWithRoom(int32_t Amount) const override;

  bool FindPageWithRoom(int32_t SessionID, int32_t Size, int32_t& PageNo) {
    return TKDXBTreePageIndex::FindPageWithRoom(SessionID, Size, PageNo);
  }
  void AddUsedBytes(int32_t SessionID, int32_t Size, int32_t PageNo) { AddValue(SessionID, Size, PageNo); }
  void RemoveUsedBytes(int32_t SessionID, int32_t Size, int32_t PageNo) { ChangeValue(SessionID, Size, PageNo, -1); }
  // -1 for a page not in the tree.
  int32_t GetUsedBytes(int32_t SessionID, int32_t PageNo);
};

}  // namespace orrivane
