// TKDXDiskTableData: one table of a database file while cursors of this
// process have it open.
//
// A table is three internal files and the pages its managers own:
//   TableLocks        direct file (page type 7), 12 x MaxConnections lock
//                     bytes (KDXTableLocksFile.h)
//   TableMetaData     transacted file (page type 8), zlib level 1, read
//                     whole: field defs, index defs, constraint defs (their
//                     stream form), Int32 record-page index root, Int32
//                     BLOB page index root
//   TableMostUpdated  transacted file (page type 9), uncompressed, rewritten
//                     after every change outside a transaction, and once at
//                     the commit of a transaction that changed records:
//                       0       Int32      n, the number of fields
//                       4       n x Int64  autoinc counters (0: not autoinc)
//                       4 + 8n  Int32      ChangeCounter
//                       8 + 8n  Int32      RecordCount (low 32 bits)
// Their start pages are the table's entry in the catalogue.
//
// Reads in a multi-user database run in the read frame: a read lock (2250
// tries 40 ms apart), the counters reloaded unless this session read them
// under its current locks, the table marked as the one the session reads
// (so its cached pages are trusted at that change counter), the read, then
// the lock released. A refused read lock raises "Table is locked".
//
// A database that this process could only open read-only, because another
// process holds it single-user and writes to it, is read without table
// locks: each read runs between two looks at the file header's commit
// counter and state, and runs again (cached pages dropped) when a commit
// overlapped it. A read thus sees one commit's records, indexes and BLOB
// values; when a record is read its BLOB values are read with it.
//
// A record change that fails part-way leaves nothing behind: outside a
// transaction the session's pages are rolled back and the counters reloaded
// before the failure is reported; inside one the failure is reported and
// the transaction must be rolled back.
//
// Inside a transaction the counters a session's record changes leave are
// kept in memory, per session, and written to its pages only when it
// commits (WriteKeptCounters), closes the table, or saves them for another
// reason; the session's own loads take the kept counters instead of its
// pages. Its transaction holds the table's write lock, so they are exactly
// what a reread of its pages would give; a rollback forgets them. They are
// kept as values, their stored form made only when they are written: a
// change costs a copy of them, not an image built and read back.
//
// Every operation runs under the database data's critical section.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/lock/KDXTableLockList.h"
#include "engine/storage/lock/KDXTableLockMode.h"
#include "engine/storage/lock/KDXTableLocksFile.h"
#include "engine/storage/disk/KDXDiskTableAccess.h"
#include "engine/storage/page/KDXTemporaryPageManager.h"
#include "engine/storage/sysfile/KDXInternalTransactedFile.h"
#include "engine/storage/table/data/KDXTableData.h"
#include "engine/storage/disk/KDXDiskBlobManager.h"
#include "engine/storage/disk/KDXDiskRecordManager.h"

namespace orrivane {

class TKDXDiskDatabaseData;

class TKDXDiskTableData : public TKDXTableData, public TKDXDiskTableAccess {
 public:
  // A closed table data (no files, no managers) of the database's table.
  TKDXDiskTableData(TKDXDiskDatabaseData* Database, const std::string& TableName);
  ~TKDXDiskTableData() override;

  TKDXDiskTableAccess* DiskAccess() override { return this; }
  void CreateRecordManager() override;
  void SetFieldDefs(const TKDXFieldDefs& FieldDefs) override;
  void SetIndexDefs(const TKDXIndexDefs& IndexDefs) override;
  void SetConstraintDefs(const TKDXConstraintDefs& ConstraintDefs) override;
  void CommitChanges(int32_t SessionID, bool InTransaction) override;
  void RollbackChanges(int32_t SessionID, bool InTransaction) override;
  // 20128 "Error creating table - no fields were specified" without fields;
  // a failure leaves no page of the half-made table.
  void CreateTable(TKDXCursor& Cursor, const TKDXFieldDefs& FieldDefs, const TKDXIndexDefs& IndexDefs,
                   const TKDXConstraintDefs& ConstraintDefs) override;
  // A refused exclusive open (20208, 20242) leaves the table as it was; a
  // failure after that still removes the catalogue entry.
  void DeleteTable(TKDXCursor* Cursor, bool Force) override;
  void EmptyTable(TKDXCursor* Cursor) override;
  void RenameTable(const std::string& NewName, TKDXCursor* Cursor) override;
  // The open: 20242 / 20208 for a refused exclusive open, 20209 "Cannot
  // open table '%s'. Table is locked" for a refused shared one.
  void AddCursor(TKDXCursor* Cursor) override;
  // The last cursor leaves the table open (files, managers, definitions)
  // for the next one, unless the table is being repaired or holds a
  // session's temporary index. The next first cursor takes it only when
  // the catalogue still names the same table at the same pages and the
  // stored definitions are byte for byte those loaded or saved last;
  // otherwise, and after a rollback, the table is opened afresh. The
  // database data frees it when it closes.
  void RemoveCursor(TKDXCursor* Cursor) override;
  void RenameField(const std::string& OldName, const std::string& NewName) override;
  void AddIndex(const TKDXIndexDef& IndexDef, TKDXCursor* Cursor) override;
  void DeleteIndex(int32_t IndexID, TKDXCursor* Cursor) override;
  int64_t GetMaxRecordNumber(int32_t SessionID) override;
  int64_t RecordIDToNumber(const TKDXRecordID& RecordID) override;
  void NumberToRecordID(TKDXRecordID& RecordID, int64_t Number) override;
  void ReleaseRecordBuffer(uint8_t* RecordBuffer) override;
  // A refused read lock raises 20212 "Table is locked".
  uint8_t GetRecord(TKDXCursor& Cursor, TKDXGetRecordMode Mode) override;
  // The stored form expanded again, where nothing but that form can make the
  // read differ: a single user's file, a cursor without filter, range or
  // index field count, a table without BLOB fields.
  bool TakeInsertedRecord(TKDXCursor& Cursor) override;
  // Read as GetRecord reads: a refused read lock raises 20212.
  bool VisitKeyRows(TKDXCursor& Cursor, int32_t IndexID, uint8_t* RecordBuffer,
                    const std::function<void(const TKDXRecordID&)>& Visit) override;
  bool Locate(TKDXCursor& Cursor, TKDXExpression* Expression) override;
  bool GotoSearchKey(TKDXCursor& Cursor, int32_t SearchMode) override;
  void WriteBlob(TKDXCursor& Cursor, int32_t FieldNo, TKDXStream& Blob) override;
  void FreeBlobField(uint8_t* RecordBuffer, int32_t FieldNo) override;
  std::unique_ptr<TKDXLocalBLOBStream> OpenBlob(TKDXCursor& Cursor, bool Inserting, int32_t FieldNo, uint8_t Mode,
                                                std::unique_ptr<TKDXLocalBLOBStream> Spare = nullptr) override;
  void GetBlobData(TKDXCursor& Cursor, int32_t FieldNo, void*& Data, int64_t& Size, uint8_t* RecordBuffer) override;
  void PutBlobData(TKDXCursor& Cursor, int32_t FieldNo, const void* Data, int64_t Size,
                   uint8_t* RecordBuffer) override;
  void FreeBlobData(TKDXCursor& Cursor, int32_t FieldNo, void* Data, int64_t Size, uint8_t* RecordBuffer) override;
  // False (nothing left behind) when the record could not be stored; an
  // exception passes after the same clean-up.
  bool InsertRecord(TKDXCursor& Cursor) override;
  bool DeleteRecord(TKDXCursor& Cursor) override;
  bool UpdateRecord(TKDXCursor& Cursor) override;
  void SetRecNo(TKDXCursor& Cursor, int64_t RecNo) override;
  int64_t GetRecNo(TKDXCursor& Cursor) override;
  void SetPhysicalRecNo(TKDXCursor& Cursor, int64_t RecNo) override;
  int64_t GetPhysicalRecNo(TKDXCursor& Cursor) override;
  int64_t GetRecordCount(TKDXCursor& Cursor) override;
  int64_t GetLastAutoincValue(int32_t FieldNo, TKDXBaseSession* Session) override;
  void AfterRollback(int32_t SessionID) override;

  void LoadMetadata(int32_t SessionID);
  void SaveMetadata(int32_t SessionID);
  // 20176 "Pointer is nil" without the file object. A session's kept
  // counters are taken instead of its pages.
  void LoadMostUpdated(int32_t SessionID) override;
  // Writes the counters to the session's pages now; nothing stays kept.
  void SaveMostUpdated(int32_t SessionID);
  // Writes the counters kept for the session, if any, to its pages: before
  // the pages of its transaction are committed.
  void WriteKeptCounters(int32_t SessionID);
  // Every BLOB field's cached data released by force.
  void ReleaseBlobFields(uint8_t* RecordBuffer) override;
  // Frees this table data when no cursor has it open and it is not kept
  // open (RemoveCursor).
  void FreeIfNoCursors() override;

  // Table and record locks; true at once when the database is not
  // multi-user.
  bool LockTable(int32_t SessionID, TKDXTableLockMode Mode, int32_t Tries, int32_t Delay,
                 bool AllowEditUpgrade) override;
  bool UnlockTable(int32_t SessionID, TKDXTableLockMode Mode, bool Flag) override;
  bool LockRecord(int32_t SessionID, const TKDXLockedRecordID& RecordID, int32_t Delay, int32_t Tries) override;
  bool UnlockRecord(int32_t SessionID, const TKDXLockedRecordID& RecordID) override;

  TKDXDiskRecordManager& Records() const { return static_cast<TKDXDiskRecordManager&>(*RecordManager()); }

  // The table's metadata and counters files (see the top of this file);
  // nullptr while the table is closed. Owned by the table data.
  TKDXInternalDBTransactedAccessFile* TableMetaData() const { return FTableMetaData.get(); }
  TKDXInternalDBTransactedAccessFile* TableMostUpdated() const { return FTableMostUpdated.get(); }
  // Reads beside a writer run again because a commit overlapped them
  // (diagnostics).
  int64_t RepeatedReads() const { return FRepeatedReads; }

 private:
  TKDXDiskDatabaseData& Database() const;
  TKDXDiskPageManager& DiskPages() const;
  bool IsMultiUser() const;
  // Whether reads must guard against a writer of another process without
  // table locks (see the top of this file).
  bool ReadsBesideWriter() const;
  // Before a read that shares the file: a commit another process left cut
  // short by its death is undone (see TKDXDiskPageManager).
  void UndoCommitCutShort();
  // The read frame; Code is the "Table is locked" code of the operation,
  // PushTable whether the table is marked as the one being read.
  template <typename TRead>
  auto ReadFrame(TKDXCursor& Cursor, int32_t Code, bool PushTable, TRead Read);
  // Read(bool Again) between two looks at the header, again while a
  // writer's commit overlapped it (see the .cpp).
  template <typename TRead>
  auto BetweenCommits(int32_t SessionID, int32_t Code, TRead Read);
  template <typename TRead>
  auto ReadBesideWriter(TKDXCursor& Cursor, int32_t Code, TRead Read);
  // Fresh managers with the definitions, the record and BLOB managers and
  // their roots as stored (the counters apart).
  void LoadDefinitions(int32_t SessionID);
  // Rebuilds the cursor's stale temporary indexes; commits the temporary
  // store when one was rebuilt.
  void RebuildTemporaryIndexes(TKDXCursor& Cursor);
  // What a failed change must give back: the counters, the cursor's record
  // buffer, and the BLOB values given to it but not stored yet. Inside a
  // transaction or a batch a failed change gives nothing back (its pages stay
  // for the caller's rollback), so only the counters are taken (Kept false):
  // emptying a table reads the change counter.
  struct TChangeSnapshot {
    struct TBlob {
      int32_t FieldNo = 0;
      std::vector<uint8_t> Data;
      TKDXBlobDataInfo Info;
    };
    bool Kept = false;
    int32_t ChangeCounter = 0;
    int64_t RecordCount = 0;
    std::vector<int64_t> Autoinc;
    std::vector<uint8_t> Buffer;
    std::vector<TBlob> Blobs;
  };
  TChangeSnapshot TakeSnapshot(TKDXCursor& Cursor) const;
  // After a record change: the counters saved and, unless in a batch, the
  // session committed. A failed change (Done false or an exception) is
  // rolled back first (RollBackFailedChange).
  bool FinishChange(TKDXCursor& Cursor, bool Done, const TChangeSnapshot& Snapshot);
  // One record change: the counters reloaded first when ReloadCounters (in
  // a multi-user database), stale temporary indexes rebuilt, Change(Session)
  // run, then FinishChange; an exception rolls back and passes.
  template <typename TChange>
  bool ChangeRecord(TKDXCursor& Cursor, bool ReloadCounters, TChange Change);
  // The record current after a delete: the next one, else the prior; the
  // cursor's position and buffer are left as they were.
  bool FindNeighbour(TKDXCursor& Cursor, TKDXRecordID& Neighbour);
  // Outside a transaction and a batch (Snapshot kept): the session's pages
  // rolled back, and counters, record buffer and unstored BLOB values as in
  // Snapshot.
  void RollBackFailedChange(TKDXCursor& Cursor, const TChangeSnapshot& Snapshot) noexcept;
  void CreateManagers();
  void OpenFiles(int32_t MetaDataPage, int32_t MostUpdatedPage, int32_t LocksPage);
  void FreeManagersAndFiles();
  // Opens the table for its first cursor.
  void OpenTable(TKDXCursor& Cursor);
  // Whether the table may stay open without cursors; see RemoveCursor.
  bool CanKeepOpen() const;
  // Takes the table kept open for Cursor, the first cursor, when it is
  // still the stored one (see RemoveCursor); false after freeing it when
  // it is not, or when nothing was kept.
  bool ReopenKeptTable(TKDXCursor& Cursor);
  // What shows the catalogue entry and the stored definitions unchanged
  // since they were read: the file header's commit counter, which every
  // commit of any process moves. Taken before the reads it vouches for, so
  // that a commit overlapping them shows as a change. Empty, vouching for
  // nothing, while a commit is writing or when the session has uncommitted
  // changes (its reads see them, another session's would not). A change
  // of this process not committed yet is caught where the definitions are
  // saved (SaveMetadata forgets the stamp).
  std::optional<int32_t> CatalogueStamp(int32_t SessionID);
  void RepairCounters(int32_t SessionID);
  void LockCatalogue();
  void UnlockCatalogue();
  void LoadBlobFields(int32_t SessionID, uint8_t* RecordBuffer);
  // A session's counters inside its transaction (see the top), as their
  // stored form holds them: RecordCount's low 32 bits.
  struct TKeptCounters {
    std::vector<int64_t> Autoinc;
    int32_t ChangeCounter = 0;
    int32_t RecordCount = 0;
  };
  void KeepCounters(TKeptCounters& Kept) const;
  void RestoreKeptCounters(const TKeptCounters& Kept);
  // The counters' stored form (the table's, or Autoinc's and the record
  // counters given), and the counters set from it (10497 when it is too
  // short).
  void CountersImage(std::vector<uint8_t>& Image) const;
  static void CountersImage(const std::vector<int64_t>& Autoinc, int32_t ChangeCounter, int64_t RecordCount,
                            std::vector<uint8_t>& Image);
  void ApplyCounters(const std::vector<uint8_t>& Image);
  // The counters' file as the store holds it for the session (revalidated
  // when asked): read again only when a commit settled since it was last
  // read, or while the session has changed pages of its own.
  const std::vector<uint8_t>& StoredCounters(int32_t SessionID, bool Revalidate);

  int32_t FObjectID = -1;
  std::unique_ptr<TKDXTableLocksFile> FTableLocks;
  std::unique_ptr<TKDXInternalDBTransactedAccessFile> FTableMetaData;
  std::unique_ptr<TKDXInternalDBTransactedAccessFile> FTableMostUpdated;
  std::unique_ptr<TKDXDiskBlobManager> FBlobManager;
  std::unique_ptr<TKDXTemporaryPageManager> FTemporaryPages;  // owns what TemporaryPageManager names
  uint8_t FOpenedExclusive = 0;
  uint8_t FCatalogueLocked = 0;
  int64_t FRepeatedReads = 0;
  std::set<TKDXCursor*> FOpenLocked;  // cursors holding their open lock
  // Per session in a transaction: the counters its changes left, not yet
  // written to its pages.
  std::map<int32_t, TKeptCounters> FKeptCounters;
  // The index roots the metadata gave, until the managers take them.
  int32_t FRecordIndexRoot = -1;
  int32_t FBlobIndexRoot = -1;
  // The stored image of the metadata the managers were loaded from or last
  // saved (TKDXInternalDBTransactedAccessFile::ReadStoredImage).
  std::vector<uint8_t> FMetadataImage;
  // The stamp under which the catalogue entry and FMetadataImage were last
  // read and found to be the ones the managers hold; empty once the
  // definitions are saved or the managers go.
  std::optional<int32_t> FCatalogueStamp;
  // The counters' file as last read, and the stamp it was read under
  // (StoredCounters); no stamp when the session reading it had changes or
  // read it unrevalidated, or once the managers go.
  std::vector<uint8_t> FStoredCounters;
  std::optional<int32_t> FCountersStamp;
};

}  // namespace orrivane
