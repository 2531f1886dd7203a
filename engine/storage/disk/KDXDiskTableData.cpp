// TKDXDiskTableData; see the header.
#include "engine/storage/disk/KDXDiskTableData.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/compression/KDXCompression.h"
#include "engine/foundation/stream/KDXCompressedBLOBStream.h"
#include "engine/foundation/stream/KDXMemoryStream.h"
#include "engine/foundation/stream/KDXStream.h"
#include "engine/foundation/stream/KDXTemporaryStream.h"
#include "engine/storage/disk/KDXDiskDatabaseData.h"
#include "engine/storage/file/KDXRetryCall.h"
#include "engine/storage/lock/KDXDatabaseTableLockManager.h"
#include "engine/storage/page/KDXDiskPageManager.h"
#include "engine/storage/table/cursor/KDXBaseSession.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/table/blob/KDXLocalBLOBStream.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/ScopeExit.h"

namespace orrivane {

namespace {

using Guard = std::lock_guard<TCriticalSection>;

// The commit state a writer leaves in the file header while it writes pages.
constexpr uint8_t CommitInProgress = 1;
// The error code of the metadata's memory stream (the checked stream
// routines' messages).
constexpr int32_t MetadataStreamCode = 10514;

[[noreturn]] void RaiseTableLocked(int32_t Code) { throw EKDXException(Code, "Table is locked"); }

// The stored bytes (the raw stream under the BLOB stream) and their counts.
std::vector<uint8_t> StoredBytes(TKDXLocalBLOBStream& Blob, TKDXBlobDataInfo& Info) {
  const TKDXBLOBStreamDescriptor& d = Blob.Descriptor();
  Info.BlockCount = static_cast<int32_t>(d.BlockCount);
  Info.UncompressedSize = d.UncompressedSize;
  TStream& raw = Blob.Raw();
  const auto size = static_cast<size_t>(raw.GetSize());
  std::vector<uint8_t> bytes;
  if (const uint8_t* data = Blob.RawData()) {
    bytes.assign(data, data + size);
  } else {
    bytes.resize(size);
    raw.SetPosition(0);
    if (!bytes.empty()) ReadStreamChecked(bytes.data(), static_cast<int32_t>(bytes.size()), raw, 20162);
  }
  Info.StoredSize = static_cast<int64_t>(bytes.size());
  return bytes;
}

}  // namespace

TKDXDiskTableData::TKDXDiskTableData(TKDXDiskDatabaseData* Database, const std::string& TableName)
    : TKDXTableData(Database, TableName) {}

TKDXDiskTableData::~TKDXDiskTableData() {
  // The managers refer to the temporary store and to each other: they go
  // before what they use.
  FreeManagersAndFiles();
}

TKDXDiskDatabaseData& TKDXDiskTableData::Database() const { return static_cast<TKDXDiskDatabaseData&>(*DatabaseData()); }

TKDXDiskPageManager& TKDXDiskTableData::DiskPages() const {
  TKDXDiskPageManager* pages = Database().DiskPageManager();
  if (!pages) throw EKDXException(20176, "Pointer is nil");
  return *pages;
}

bool TKDXDiskTableData::IsMultiUser() const { return DatabaseData()->MultiUser() != 0; }

bool TKDXDiskTableData::ReadsBesideWriter() const {
  return !IsMultiUser() && DatabaseData()->ReadOnly() && !Database().OwnsAllSlots();
}

// ---- managers and files ----

void TKDXDiskTableData::CreateRecordManager() {
  const TKDXFieldDefs& fields = FieldManager()->FieldDefs();
  if (fields.GetCount() == 0) throw EKDXException(20142, "Error creating table - no fields were specified");
  auto records = std::make_unique<TKDXDiskRecordManager>(PageManager(), FieldManager(), FObjectID);
  records->SetRecordSize(fields.GetRecordBufferSize(), fields.GetStoredRecordSize());
  records->SetAcceptAnyPage(Database().GetSkipPageOwnerCheck() || DiskPages().Header().Version() < 2.99);
  SetRecordManager(std::move(records));
}

void TKDXDiskTableData::SetFieldDefs(const TKDXFieldDefs& FieldDefs) {
  SetFieldManager(std::make_unique<TKDXBaseFieldManager>(this));
  TKDXTableData::SetFieldDefs(FieldDefs);
}

void TKDXDiskTableData::SetIndexDefs(const TKDXIndexDefs& IndexDefs) {
  SetIndexManager(nullptr);
  FTemporaryPages = std::make_unique<TKDXTemporaryPageManager>(DatabaseData()->Env(), TemporaryInMemory() != 0,
                                                              DiskPages().Header().IsEncrypted());
  SetTemporaryPageManager(FTemporaryPages.get());
  SetIndexManager(std::make_unique<TKDXBaseIndexManager>(this, PageManager(), TemporaryPageManager()));
  TKDXTableData::SetIndexDefs(IndexDefs);
}

void TKDXDiskTableData::SetConstraintDefs(const TKDXConstraintDefs& ConstraintDefs) {
  SetConstraintManager(std::make_unique<TKDXBaseConstraintManager>(this));
  TKDXTableData::SetConstraintDefs(ConstraintDefs);
}

void TKDXDiskTableData::CreateManagers() {
  SetFieldManager(std::make_unique<TKDXBaseFieldManager>(this));
  FTemporaryPages = std::make_unique<TKDXTemporaryPageManager>(DatabaseData()->Env(), TemporaryInMemory() != 0,
                                                              DiskPages().Header().IsEncrypted());
  SetTemporaryPageManager(FTemporaryPages.get());
  SetIndexManager(std::make_unique<TKDXBaseIndexManager>(this, PageManager(), TemporaryPageManager()));
  SetConstraintManager(std::make_unique<TKDXBaseConstraintManager>(this));
}

void TKDXDiskTableData::OpenFiles(int32_t MetaDataPage, int32_t MostUpdatedPage, int32_t LocksPage) {
  FTableLocks = std::make_unique<TKDXTableLocksFile>(DiskPages());
  FTableLocks->OpenLocksFile(LocksPage);
  FTableMetaData = std::make_unique<TKDXInternalDBTransactedAccessFile>(*PageManager(), ptTableMetaData);
  FTableMetaData->OpenInternalFile(MetaDataPage);
  FTableMostUpdated = std::make_unique<TKDXInternalDBTransactedAccessFile>(*PageManager(), ptTableMostUpdated);
  FTableMostUpdated->OpenInternalFile(MostUpdatedPage);
}

void TKDXDiskTableData::FreeManagersAndFiles() {
  if (FBlobManager) {
    // Cached values of record buffers still around are forgotten with the
    // manager; the handles left in those buffers no longer resolve.
    FBlobManager.reset();
  }
  SetRecordManager(nullptr);
  SetConstraintManager(nullptr);
  SetIndexManager(nullptr);
  SetFieldManager(nullptr);
  SetTemporaryPageManager(nullptr);
  FTemporaryPages.reset();
  FTableLocks.reset();
  FTableMetaData.reset();
  FTableMostUpdated.reset();
  FKeptCounters.clear();
  FMetadataImage.clear();
  FCatalogueStamp.reset();
  FStoredCounters.clear();
  FCountersStamp.reset();
}

// ---- commits ----

void TKDXDiskTableData::CommitChanges(int32_t SessionID, bool InTransaction) {
  if (!InTransaction) WriteKeptCounters(SessionID);
  TKDXTableData::CommitChanges(SessionID, InTransaction);
  if (FTemporaryPages) FTemporaryPages->CommitSession(SessionID);
}

void TKDXDiskTableData::RollbackChanges(int32_t SessionID, bool InTransaction) {
  if (!InTransaction) FKeptCounters.erase(SessionID);
  TKDXTableData::RollbackChanges(SessionID, InTransaction);
  if (FTemporaryPages) FTemporaryPages->RollbackSession(SessionID);
}

void TKDXDiskTableData::AfterRollback(int32_t SessionID) {
  FKeptCounters.erase(SessionID);
  if (!RecordManager()) return;
  if (Cursors().empty()) {
    // Kept open without cursors: the next open checks it anyway, but the
    // definitions a rolled-back change left in memory must not be trusted.
    FreeManagersAndFiles();
    return;
  }
  LoadMostUpdated(SessionID);
  if (FTemporaryPages) FTemporaryPages->RollbackSession(SessionID);
  TKDXTableData::AfterRollback(SessionID);
  if (FTemporaryPages) FTemporaryPages->CommitSession(SessionID);
}

// ---- metadata and counters ----

void TKDXDiskTableData::SaveMetadata(int32_t SessionID) {
  TKDXMemoryStream stream;
  FieldManager()->SaveToStream(stream);
  IndexManager()->SaveToStream(stream);
  ConstraintManager()->SaveToStream(stream);
  uint8_t roots[8];
  PutInt32(roots, Records().PageIndexRoot());
  PutInt32(roots + 4, FBlobManager ? FBlobManager->PageIndexRoot() : -1);
  WriteStreamChecked(roots, sizeof roots, stream, MetadataStreamCode);
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
  stream.SetPosition(0);
  ReadStreamChecked(bytes.data(), static_cast<int32_t>(bytes.size()), stream, MetadataStreamCode);
  // Saved by a session that may yet roll back, and seen only by it until
  // it commits: the next opening reads the stored definitions again.
  FCatalogueStamp.reset();
  FTableMetaData->WriteFile(SessionID, bytes.data(), 1, caZlib, static_cast<int32_t>(bytes.size()));
  FMetadataImage = FTableMetaData->ReadStoredImage(SessionID, false);
}

void TKDXDiskTableData::LoadMetadata(int32_t SessionID) {
  // The stored image first: should another process change the definitions
  // between the two reads, the image is the older one and the next open
  // loads them again, never the other way round.
  FMetadataImage = FTableMetaData->ReadStoredImage(SessionID, true);
  std::vector<uint8_t> bytes = FTableMetaData->ReadWholeFile(SessionID, true);
  TKDXMemoryStream stream;
  if (!bytes.empty()) WriteStreamChecked(bytes.data(), static_cast<int32_t>(bytes.size()), stream, MetadataStreamCode);
  stream.SetPosition(0);
  FieldManager()->LoadFromStream(stream);
  IndexManager()->LoadFromStream(stream);
  ConstraintManager()->LoadFromStream(stream);
  uint8_t roots[8];
  ReadStreamChecked(roots, sizeof roots, stream, MetadataStreamCode);
  FRecordIndexRoot = GetInt32(roots);
  FBlobIndexRoot = GetInt32(roots + 4);
  if (RecordManager()) Records().SetPageIndexRoot(FRecordIndexRoot);
  if (FBlobManager) FBlobManager->SetPageIndexRoot(FBlobIndexRoot);
}

void TKDXDiskTableData::CountersImage(std::vector<uint8_t>& Image) const {
  CountersImage(FieldManager()->AutoincCounters(), Records().ChangeCounter(), Records().RecordCount(), Image);
}

void TKDXDiskTableData::CountersImage(const std::vector<int64_t>& Autoinc, int32_t ChangeCounter, int64_t RecordCount,
                                      std::vector<uint8_t>& Image) {
  const int32_t size = TKDXBaseFieldManager::AutoincCountersSize(Autoinc.size()) + 8;
  Image.resize(static_cast<size_t>(size));
  int32_t offset = 0;
  TKDXBaseFieldManager::SaveAutoincCounters(Autoinc, Image.data(), size, offset);
  TKDXDiskRecordManager::SaveCounters(ChangeCounter, RecordCount, Image.data(), offset);
}

void TKDXDiskTableData::KeepCounters(TKeptCounters& Kept) const {
  Kept.Autoinc = FieldManager()->AutoincCounters();
  Kept.ChangeCounter = Records().ChangeCounter();
  Kept.RecordCount = static_cast<int32_t>(Records().RecordCount());
}

void TKDXDiskTableData::RestoreKeptCounters(const TKeptCounters& Kept) {
  FieldManager()->RestoreAutoincCounters(Kept.Autoinc);
  RecordManager()->SetCounters(Kept.ChangeCounter, Kept.RecordCount);
}

void TKDXDiskTableData::ApplyCounters(const std::vector<uint8_t>& Image) {
  int32_t offset = 0;
  const int32_t size = static_cast<int32_t>(Image.size());
  FieldManager()->LoadAutoincCounters(Image.data(), size, offset);
  if (size - offset < 8)
    throw EKDXException::CreateFmt(10497, "Invalid autoinc counters - Offset = %d, Size = %d", {offset, size});
  Records().LoadCounters(Image.data(), offset);
}

void TKDXDiskTableData::SaveMostUpdated(int32_t SessionID) {
  std::vector<uint8_t> bytes;
  CountersImage(bytes);
  FTableMostUpdated->WriteFile(SessionID, bytes.data(), 0, 0, static_cast<int32_t>(bytes.size()));
  FKeptCounters.erase(SessionID);
}

void TKDXDiskTableData::WriteKeptCounters(int32_t SessionID) {
  const auto kept = FKeptCounters.find(SessionID);
  if (kept == FKeptCounters.end()) return;
  std::vector<uint8_t> bytes;
  CountersImage(kept->second.Autoinc, kept->second.ChangeCounter, kept->second.RecordCount, bytes);
  FTableMostUpdated->WriteFile(SessionID, bytes.data(), 0, 0, static_cast<int32_t>(bytes.size()));
  FKeptCounters.erase(kept);
}

const std::vector<uint8_t>& TKDXDiskTableData::StoredCounters(int32_t SessionID, bool Revalidate) {
  // The stamp is taken before the file is read: a commit in between leaves
  // an older stamp beside newer bytes, which only costs a read next time.
  // Bytes read from the cache unrevalidated are kept under no stamp: only
  // what was checked against the store stands for it later.
  const std::optional<int32_t> stamp = CatalogueStamp(SessionID);
  if (!stamp || stamp != FCountersStamp) {
    FCountersStamp.reset();
    FStoredCounters = FTableMostUpdated->ReadWholeFile(SessionID, Revalidate);
    if (Revalidate) FCountersStamp = stamp;
  }
  return FStoredCounters;
}

void TKDXDiskTableData::LoadMostUpdated(int32_t SessionID) {
  if (!FTableMostUpdated) throw EKDXException(20176, "Pointer is nil");
  TKDXDiskTablePagesCacheManager& cache = DiskPages().TablePagesCache();
  // The counters read count as current only while the session holds a lock
  // on the table: without one another process may change them any time.
  const TKDXDTPCTableInfo& info = cache.SessionInfo(SessionID).TableInfo(FObjectID);
  const bool locked = info.ReadLockCount > 0 || info.WriteLockCount > 0;
  const auto kept = FKeptCounters.find(SessionID);
  if (kept != FKeptCounters.end()) {
    RestoreKeptCounters(kept->second);
  } else {
    const bool known = locked && cache.IsTableVersionKnown(SessionID, FObjectID);
    ApplyCounters(StoredCounters(SessionID, !known));
  }
  if (locked) cache.SetTableVersion(SessionID, FObjectID, RecordManager()->ChangeCounter());
}

// ---- locks ----

bool TKDXDiskTableData::LockTable(int32_t SessionID, TKDXTableLockMode Mode, int32_t Tries, int32_t Delay,
                                  bool AllowEditUpgrade) {
  if (!IsMultiUser()) return true;
  if (!Database().LockManager()->LockTable(SessionID, Mode, *FTableLocks, {.Tries = Tries, .Delay = Delay}, false,
                                           AllowEditUpgrade))
    return false;
  TKDXDiskTablePagesCacheManager& cache = DiskPages().TablePagesCache();
  if (Mode == tlmRead) cache.IncReadLock(SessionID, FObjectID);
  if (Mode == tlmWrite) cache.IncWriteLock(SessionID, FObjectID);
  return true;
}

bool TKDXDiskTableData::UnlockTable(int32_t SessionID, TKDXTableLockMode Mode, bool Flag) {
  if (!IsMultiUser()) return true;
  if (!Database().LockManager()->UnlockTable(SessionID, Mode, *FTableLocks, false, Flag)) return false;
  TKDXDiskTablePagesCacheManager& cache = DiskPages().TablePagesCache();
  if (Mode == tlmRead) cache.DecReadLock(SessionID, FObjectID);
  if (Mode == tlmWrite) cache.DecWriteLock(SessionID, FObjectID);
  return true;
}

bool TKDXDiskTableData::LockRecord(int32_t SessionID, const TKDXLockedRecordID& RecordID, int32_t Delay,
                                   int32_t Tries) {
  if (!IsMultiUser()) return true;
  return Database().LockManager()->LockRecord(SessionID, *FTableLocks, RecordID, Tries, Delay);
}

bool TKDXDiskTableData::UnlockRecord(int32_t SessionID, const TKDXLockedRecordID& RecordID) {
  if (!IsMultiUser()) return true;
  return Database().LockManager()->UnlockRecord(SessionID, *FTableLocks, RecordID);
}

void TKDXDiskTableData::LockCatalogue() { Database().LockTables(); }
void TKDXDiskTableData::UnlockCatalogue() { Database().UnlockTables(); }

// ---- the read frame ----

void TKDXDiskTableData::RebuildTemporaryIndexes(TKDXCursor& Cursor) {
  bool rebuilt = false;
  IndexManager()->RebuildChangedTemporaryIndexes(Cursor, rebuilt);
  if (rebuilt) FTemporaryPages->CommitSession(Cursor.SessionID());
}

template <typename TRead>
auto TKDXDiskTableData::ReadFrame(TKDXCursor& Cursor, int32_t Code, bool PushTable, TRead Read) {
  Guard guard(DatabaseData()->CriticalSection());
  if (ReadsBesideWriter()) return ReadBesideWriter(Cursor, Code, Read);
  if (!IsMultiUser()) return Read();
  const int32_t session = Cursor.SessionID();
  if (!LockTable(session, tlmRead, ReadLockTries, ReadLockDelay, true)) RaiseTableLocked(Code);
  TKDXDiskTablePagesCacheManager& cache = DiskPages().TablePagesCache();
  bool pushed = false;
  auto end = [&] {
    if (pushed) cache.PopReadTable(session, FObjectID);
    UnlockTable(session, tlmRead, false);
  };
  try {
    UndoCommitCutShort();
    LoadMostUpdated(session);
    if (PushTable) {
      cache.PushReadTable(session, FObjectID);
      pushed = true;
    }
    auto result = Read();
    end();
    return result;
  } catch (...) {
    try {
      end();
    } catch (...) {
      // The read's own failure is what the caller must see.
    }
    throw;
  }
}

// A writer of another process commits without caring for this reader: the
// read runs between two looks at the header's commit counter and state, and
// is repeated (Read is told it runs again), with every unused cached page
// dropped (a page read while it was being written may be torn), when a
// commit overlapped it. A commit found writing is waited for in 1 ms steps.
// Both are bounded as a read lock is: 2250 reads, 2250 x 40 ms of waiting.
// Within one read the table counts as read-locked by the session, so that
// pages read for it at its change counter are trusted without a version
// read: a read that finds nothing changed costs two header reads and the
// counters' version.
template <typename TRead>
auto TKDXDiskTableData::BetweenCommits(int32_t SessionID, int32_t Code, TRead Read) {
  TKDXDiskPageManager& pages = DiskPages();
  TKDXDatabaseHeader& header = pages.Header();
  TKDXDiskTablePagesCacheManager& cache = pages.TablePagesCache();
  Clock& time = DatabaseData()->Env().Time();
  // Whether the header shows no commit writing; its commit counter.
  auto settled = [&header](int32_t& Commits) {
    try {
      header.ReadMainHeader();
    } catch (const EKDXException&) {
      return false;  // read while it was being written
    }
    Commits = header.CommitCount();
    return header.State() != CommitInProgress;
  };
  int64_t waited = 0;
  for (int32_t reads = 0; reads < ReadLockTries;) {
    int32_t commits = 0;
    if (!settled(commits)) {
      // A writer that died while committing holds the header lock no more:
      // its commit is undone, and the read starts again.
      if (header.State() == CommitInProgress && pages.UndoCommitCutShort(1)) continue;
      if (waited >= static_cast<int64_t>(ReadLockTries) * ReadLockDelay) break;
      TCriticalSectionLeave leave(&DatabaseData()->CriticalSection());
      time.Sleep(1);
      ++waited;
      continue;
    }
    const bool again = reads++ > 0;
    if (again) {
      ++FRepeatedReads;
      pages.DropUnusedCachedPages();
    }
    cache.IncReadLock(SessionID, FObjectID);
    int32_t after = 0;
    try {
      auto result = Read(again);
      cache.DecReadLock(SessionID, FObjectID);
      if (settled(after) && after == commits) return result;
    } catch (const EKDXException&) {
      cache.DecReadLock(SessionID, FObjectID);
      // Pages of a commit half seen can fail any check; only a read that
      // no commit overlapped reports its failure.
      if (settled(after) && after == commits) throw;
    }
  }
  RaiseTableLocked(Code);
}

// A row read beside the writer: the counters first (the writer's commits
// change them), the table marked as the one being read, and the cursor
// back at its old position when the read runs again.
template <typename TRead>
auto TKDXDiskTableData::ReadBesideWriter(TKDXCursor& Cursor, int32_t Code, TRead Read) {
  const int32_t session = Cursor.SessionID();
  TKDXDiskTablePagesCacheManager& cache = DiskPages().TablePagesCache();
  const std::unique_ptr<TKDXCursorPosition> start = Cursor.SavePosition();
  return BetweenCommits(session, Code, [&](bool Again) {
    if (Again) Cursor.RestorePosition(*start);
    LoadMostUpdated(session);
    cache.PushReadTable(session, FObjectID);
    const TScopeExit pop([&] { cache.PopReadTable(session, FObjectID); });
    return Read();
  });
}

void TKDXDiskTableData::UndoCommitCutShort() {
  // One header read per read: the table lock taken says nothing of a writer
  // that died while committing, whose locks died with it.
  TKDXDiskPageManager& pages = DiskPages();
  pages.Header().ReadMainHeader();
  if (pages.Header().State() == TKDXDatabaseHeader::StateCommitting) pages.UndoCommitCutShort(FileAreaLockTries);
}

void TKDXDiskTableData::LoadBlobFields(int32_t SessionID, uint8_t* RecordBuffer) {
  if (!FBlobManager || !FieldManager()->HasBlobFields()) return;
  const TKDXFieldDefs& fields = FieldManager()->FieldDefs();
  for (int32_t i = 0; i < fields.GetCount(); ++i)
    if (IsBlobBaseType(fields.GetFieldDef(i)->BaseType()) && !IsFieldNull(RecordBuffer, i))
      FBlobManager->LoadBlob(SessionID, RecordBuffer, i);
}

uint8_t TKDXDiskTableData::GetRecord(TKDXCursor& Cursor, TKDXGetRecordMode Mode) {
  const bool besideWriter = ReadsBesideWriter();
  return ReadFrame(Cursor, 20212, true, [&]() -> uint8_t {
    if (besideWriter) ReleaseBlobFields(Cursor.CurrentRecordBuffer());
    if (IsMultiUser()) RebuildTemporaryIndexes(Cursor);
    // The read frame holds the database's lock, which is the table's.
    const uint8_t result = GetRecordLocked(Cursor, Mode);
    // The record's values come from the same commit as the record.
    if (besideWriter && result == nrFound) LoadBlobFields(Cursor.SessionID(), Cursor.CurrentRecordBuffer());
    return result;
  });
}

bool TKDXDiskTableData::TakeInsertedRecord(TKDXCursor& Cursor) {
  Guard guard(DatabaseData()->CriticalSection());
  // The read stays where it can answer otherwise: another process may
  // change the record once the insert's locks are given back, and its read
  // lock may be refused; a file shared read-only (no insert reaches it);
  // a filter or range the record may fail; BLOB references the read loads.
  if (IsMultiUser() || ReadsBesideWriter() || Cursor.IsRestricted() || !RecordManager() ||
      FieldManager()->HasBlobFields())
    return false;
  Records().ExpandAsStored(Cursor.CurrentRecordBuffer());
  return true;
}

bool TKDXDiskTableData::VisitKeyRows(TKDXCursor& Cursor, int32_t IndexID, uint8_t* RecordBuffer,
                                     const std::function<void(const TKDXRecordID&)>& Visit) {
  return ReadFrame(Cursor, 20212, true, [&] {
    if (IsMultiUser()) RebuildTemporaryIndexes(Cursor);
    return TKDXTableData::VisitKeyRows(Cursor, IndexID, RecordBuffer, Visit);
  });
}

bool TKDXDiskTableData::Locate(TKDXCursor& Cursor, TKDXExpression* Expression) {
  return ReadFrame(Cursor, 20214, true, [&] { return TKDXTableData::Locate(Cursor, Expression); });
}

bool TKDXDiskTableData::GotoSearchKey(TKDXCursor& Cursor, int32_t SearchMode) {
  return ReadFrame(Cursor, 20215, true, [&] { return TKDXTableData::GotoSearchKey(Cursor, SearchMode); });
}

void TKDXDiskTableData::SetRecNo(TKDXCursor& Cursor, int64_t RecNo) {
  ReadFrame(Cursor, 20216, true, [&] {
    TKDXTableData::SetRecNo(Cursor, RecNo);
    return 0;
  });
}

int64_t TKDXDiskTableData::GetRecNo(TKDXCursor& Cursor) {
  return ReadFrame(Cursor, 20217, true, [&] { return TKDXTableData::GetRecNo(Cursor); });
}

int64_t TKDXDiskTableData::GetRecordCount(TKDXCursor& Cursor) {
  return ReadFrame(Cursor, 20218, false, [&] { return RecordManager()->RecordCount(); });
}

void TKDXDiskTableData::SetPhysicalRecNo(TKDXCursor& Cursor, int64_t RecNo) {
  ReadFrame(Cursor, 20219, true, [&] {
    TKDXRecordID record = Cursor.CurrentRecordID();
    Records().SetPhysicalRecNo(Cursor.SessionID(), record, RecNo);
    Cursor.MoveToRecord(record);
    return 0;
  });
}

int64_t TKDXDiskTableData::GetPhysicalRecNo(TKDXCursor& Cursor) {
  return ReadFrame(Cursor, 20220, true,
                   [&] { return Records().GetPhysicalRecNo(Cursor.SessionID(), Cursor.CurrentRecordID()); });
}

// ---- record numbers ----

int64_t TKDXDiskTableData::GetMaxRecordNumber(int32_t SessionID) {
  (void)SessionID;
  int32_t last = -1;
  TKDXNavigationInfo navigation;
  navigation.Mode = grmPrior;
  navigation.Eof = 1;
  RecordManager()->GetRecord(SessionID, navigation);
  if (navigation.Result == nrFound) last = navigation.RecordID.PageNo;
  if (last < 0) return 1;
  return (static_cast<int64_t>(last) + 1) * Records().RecordsPerPage();
}

int64_t TKDXDiskTableData::RecordIDToNumber(const TKDXRecordID& RecordID) {
  return static_cast<int64_t>(RecordID.PageNo) * Records().RecordsPerPage() + RecordID.SlotNo;
}

void TKDXDiskTableData::NumberToRecordID(TKDXRecordID& RecordID, int64_t Number) {
  const int32_t perPage = Records().RecordsPerPage();
  RecordID.PageNo = static_cast<int32_t>(Number / perPage);
  RecordID.SlotNo = static_cast<uint16_t>(Number % perPage);
}

// ---- BLOB values ----

void TKDXDiskTableData::ReleaseRecordBuffer(uint8_t* RecordBuffer) { FreeBlobFields(RecordBuffer); }

void TKDXDiskTableData::FreeBlobField(uint8_t* RecordBuffer, int32_t FieldNo) {
  if (FBlobManager) FBlobManager->ReleaseBlobField(RecordBuffer, FieldNo, false);
}

void TKDXDiskTableData::ReleaseBlobFields(uint8_t* RecordBuffer) {
  if (FBlobManager && RecordBuffer && FieldManager()->HasBlobFields()) FBlobManager->ReleaseBlobFields(RecordBuffer);
}

void TKDXDiskTableData::WriteBlob(TKDXCursor& Cursor, int32_t FieldNo, TKDXStream& Blob) {
  Guard guard(DatabaseData()->CriticalSection());
  auto* owned = dynamic_cast<TKDXLocalBLOBStream*>(&Blob);
  if (!owned) throw EKDXException(20162, "Cannot read BLOB field value");
  TKDXBlobDataInfo info;
  std::vector<uint8_t> bytes = StoredBytes(*owned, info);
  FBlobManager->PutBlobData(Cursor.CurrentRecordBuffer(), FieldNo, std::move(bytes), info);
}

std::unique_ptr<TKDXLocalBLOBStream> TKDXDiskTableData::OpenBlob(TKDXCursor& Cursor, bool, int32_t FieldNo,
                                                                 uint8_t Mode,
                                                                 std::unique_ptr<TKDXLocalBLOBStream> Spare) {
  Guard guard(DatabaseData()->CriticalSection());
  const TKDXFieldDef& field = *FieldManager()->FieldDefs().GetFieldDef(FieldNo);
  if (field.BlobBlockSize() == 0) throw EKDXException(20149, "Stream block size = 0 is not allowed");
  TKDXBLOBStreamDescriptor descriptor;
  descriptor.CompAlg = field.BlobCompressionAlgorithm();
  descriptor.CompMode = field.BlobCompressionMode();
  descriptor.BlockSize = field.BlobBlockSize();
  std::unique_ptr<TKDXLocalBLOBStream> blob =
      TKDXLocalBLOBStream::Reuse(std::move(Spare), DatabaseData()->Env().Files(), TemporaryInMemory() != 0);
  uint8_t* buffer = Cursor.CurrentRecordBuffer();
  if (Mode == 0 || !buffer || IsFieldNull(buffer, FieldNo)) {
    blob->Arm(descriptor, true, &Cursor, Mode, FieldNo);
    return blob;
  }
  try {
    TKDXStream& raw = blob->Raw();
    FBlobManager->ReadBlobIntoStream(Cursor.SessionID(), buffer, FieldNo, raw, descriptor);
    if (descriptor.UncompressedSize < 0) throw EKDXException(20248, "Invalid blob field size");
    raw.SetPosition(0);
    blob->Arm(descriptor, false, &Cursor, Mode, FieldNo);
    return blob;
  } catch (...) {
    FBlobManager->ReleaseBlobField(buffer, FieldNo, true);
    throw;
  }
}

void TKDXDiskTableData::GetBlobData(TKDXCursor& Cursor, int32_t FieldNo, void*& Data, int64_t& Size,
                                    uint8_t* RecordBuffer) {
  Guard guard(DatabaseData()->CriticalSection());
  const uint8_t* data = nullptr;
  TKDXBlobDataInfo info;
  FBlobManager->GetBlobData(Cursor.SessionID(), RecordBuffer ? RecordBuffer : Cursor.CurrentRecordBuffer(), FieldNo,
                           data, info);
  Data = const_cast<uint8_t*>(data);
  Size = info.StoredSize;
}

void TKDXDiskTableData::PutBlobData(TKDXCursor& Cursor, int32_t FieldNo, const void* Data, int64_t Size,
                                    uint8_t* RecordBuffer) {
  Guard guard(DatabaseData()->CriticalSection());
  TKDXBlobDataInfo info;
  info.BlockCount = Size > 0 ? 1 : 0;
  info.UncompressedSize = Size;
  info.StoredSize = Size;
  FBlobManager->PutBlobData(RecordBuffer ? RecordBuffer : Cursor.CurrentRecordBuffer(), FieldNo, Data, info);
}

void TKDXDiskTableData::FreeBlobData(TKDXCursor& Cursor, int32_t FieldNo, void*, int64_t, uint8_t* RecordBuffer) {
  Guard guard(DatabaseData()->CriticalSection());
  FBlobManager->FreeCachedBlob(RecordBuffer ? RecordBuffer : Cursor.CurrentRecordBuffer(), FieldNo, false);
}

// ---- record changes ----

TKDXDiskTableData::TChangeSnapshot TKDXDiskTableData::TakeSnapshot(TKDXCursor& Cursor) const {
  TChangeSnapshot snapshot;
  snapshot.ChangeCounter = RecordManager()->ChangeCounter();
  snapshot.RecordCount = RecordManager()->RecordCount();
  // A change inside a transaction or a batch ends neither: what holds now
  // holds when the change fails.
  if ((Cursor.Session() && Cursor.Session()->InTransaction()) || Cursor.BatchUpdate()) return snapshot;
  snapshot.Kept = true;
  snapshot.Autoinc = FieldManager()->AutoincCounters();
  uint8_t* buffer = Cursor.CurrentRecordBuffer();
  if (!buffer) return snapshot;
  snapshot.Buffer.assign(buffer, buffer + Cursor.RecordBufferSize());
  if (!FBlobManager || !FieldManager()->HasBlobFields()) return snapshot;
  // Values given to the buffer but not stored yet exist only in the cache,
  // which storing them empties: they are kept here to be given back.
  const TKDXFieldDefs& fields = FieldManager()->FieldDefs();
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    if (!IsBlobBaseType(fields.GetFieldDef(i)->BaseType())) continue;
    TKDXBlobCacheEntry* entry = nullptr;
    FBlobManager->GetBlobRef(buffer, i, &entry);
    if (entry && entry->Modified)
      snapshot.Blobs.push_back({i, entry->Data, {entry->BlockCount, entry->UncompressedSize, entry->StoredSize()}});
  }
  return snapshot;
}

void TKDXDiskTableData::RollBackFailedChange(TKDXCursor& Cursor, const TChangeSnapshot& Snapshot) noexcept {
  const bool inTransaction = Cursor.Session() && Cursor.Session()->InTransaction();
  // Inside a transaction or a batch the pages stay: the failure reaches the
  // caller, and the transaction is marked so that it can only roll back
  // (its commit refuses); nothing of it is committed.
  if (inTransaction) Cursor.Session()->MarkTransactionFailed();
  if (!Snapshot.Kept) return;
  const int32_t session = Cursor.SessionID();
  // A rollback that fails part-way has already forgotten the changed pages
  // (only freeing the added ones can fail): nothing of the change is left
  // for the next commit. The change's own failure is what the caller sees.
  try {
    RollbackChanges(session, false);
  } catch (...) {
  }
  // The counters as they were, not as the disk has them: a commit cut short
  // may have written the new ones.
  RecordManager()->SetCounters(Snapshot.ChangeCounter, Snapshot.RecordCount);
  FieldManager()->RestoreAutoincCounters(Snapshot.Autoinc);
  try {
    TKDXTableData::AfterRollback(session);
    if (FTemporaryPages) FTemporaryPages->CommitSession(session);
  } catch (...) {
  }
  // The record buffer as the caller gave it, with its values not stored.
  uint8_t* buffer = Cursor.CurrentRecordBuffer();
  if (!buffer || Snapshot.Buffer.size() != static_cast<size_t>(Cursor.RecordBufferSize())) return;
  try {
    ReleaseBlobFields(buffer);
    std::memcpy(buffer, Snapshot.Buffer.data(), Snapshot.Buffer.size());
    for (const TChangeSnapshot::TBlob& blob : Snapshot.Blobs)
      FBlobManager->PutBlobData(buffer, blob.FieldNo, blob.Data.data(), blob.Info);
  } catch (...) {
  }
}

bool TKDXDiskTableData::FinishChange(TKDXCursor& Cursor, bool Done, const TChangeSnapshot& Snapshot) {
  if (!Done) {
    RollBackFailedChange(Cursor, Snapshot);
    return false;
  }
  const int32_t session = Cursor.SessionID();
  const bool inTransaction = Cursor.Session() && Cursor.Session()->InTransaction();
  // Within a transaction the table stays write-locked until its commit,
  // which writes the counters once (see the top of the header).
  if (inTransaction)
    KeepCounters(FKeptCounters[session]);
  else
    SaveMostUpdated(session);
  if (!Cursor.BatchUpdate()) CommitChanges(session, inTransaction);
  return true;
}

template <typename TChange>
bool TKDXDiskTableData::ChangeRecord(TKDXCursor& Cursor, bool ReloadCounters, TChange Change) {
  const int32_t session = Cursor.SessionID();
  const TChangeSnapshot snapshot = TakeSnapshot(Cursor);
  try {
    if (IsMultiUser()) {
      if (ReloadCounters) LoadMostUpdated(session);
      RebuildTemporaryIndexes(Cursor);
    }
    return FinishChange(Cursor, Change(session), snapshot);
  } catch (...) {
    RollBackFailedChange(Cursor, snapshot);
    throw;
  }
}

bool TKDXDiskTableData::InsertRecord(TKDXCursor& Cursor) {
  Guard guard(DatabaseData()->CriticalSection());
  if (!RecordManager()) RaiseNilPointer(20135);
  if (!Cursor.CurrentRecordBuffer()) RaiseNilPointer(20136);
  return ChangeRecord(Cursor, false, [&](int32_t Session) {
    FBlobManager->StoreBlobFields(Session, Cursor.CurrentRecordBuffer(), nullptr);
    TKDXRecordID id;
    if (!Records().InsertRecord(Session, Cursor.CurrentRecordBuffer(), id)) return false;
    Cursor.MoveToRecord(id);
    SetBufferRecordID(Cursor.CurrentRecordBuffer(), Cursor.RecordDataSize(), id);
    UpdateRecordBit(Cursor, id, false);
    return IndexManager()->InsertIntoIndexes(Cursor);
  });
}

bool TKDXDiskTableData::UpdateRecord(TKDXCursor& Cursor) {
  Guard guard(DatabaseData()->CriticalSection());
  if (!RecordManager()) RaiseNilPointer(20138);
  if (!Cursor.CurrentRecordBuffer()) RaiseNilPointer(20139);
  return ChangeRecord(Cursor, true, [&](int32_t Session) {
    if (!IndexManager()->UpdateIndexes(Cursor, true)) return false;
    if (FieldManager()->HasBlobFields()) {
      // The values the record owns are those of the record as stored, not
      // of the buffer the caller writes it from.
      std::vector<uint8_t> stored(static_cast<size_t>(Cursor.RecordBufferSize()), 0);
      TKDXNavigationInfo nav;
      nav.Mode = grmCurrent;
      nav.RecordID = Cursor.CurrentRecordID();
      nav.RecordBuffer = stored.data();
      Records().GetRecord(Session, nav);
      if (nav.Result != nrFound) return false;
      FBlobManager->StoreBlobFields(Session, Cursor.CurrentRecordBuffer(), stored.data());
    }
    if (!Records().UpdateRecord(Session, Cursor.CurrentRecordBuffer(), Cursor.CurrentRecordID()) ||
        !IndexManager()->UpdateIndexes(Cursor, false))
      return false;
    UpdateRecordBit(Cursor, Cursor.CurrentRecordID(), false);
    return true;
  });
}

bool TKDXDiskTableData::FindNeighbour(TKDXCursor& Cursor, TKDXRecordID& Neighbour) {
  const std::unique_ptr<TKDXCursorPosition> position = Cursor.SavePosition();
  uint8_t* fresh = Cursor.AllocRecordBuffer();
  const TScopeExit restore([&] {
    Cursor.RestorePosition(*position);
    ReleaseBlobFields(fresh);
    Cursor.FreeRecordBuffer(fresh);
  });
  const TKDXCursorBufferSwap aside(Cursor, fresh);
  bool found = TKDXTableData::GetRecord(Cursor, grmNext) == nrFound;
  if (!found) {
    Cursor.RestorePosition(*position);
    found = TKDXTableData::GetRecord(Cursor, grmPrior) == nrFound;
  }
  Neighbour = Cursor.CurrentRecordID();
  return found;
}

bool TKDXDiskTableData::DeleteRecord(TKDXCursor& Cursor) {
  Guard guard(DatabaseData()->CriticalSection());
  if (!RecordManager()) RaiseNilPointer(20137);
  const TKDXRecordID deleted = Cursor.CurrentRecordID();
  bool neighbour = false;
  TKDXRecordID next;
  const bool done = ChangeRecord(Cursor, true, [&](int32_t Session) {
    neighbour = FindNeighbour(Cursor, next);
    FreeBlobFields(Cursor.CurrentRecordBuffer());
    FBlobManager->DeleteBlobFields(Session, Cursor.CurrentRecordBuffer());
    return IndexManager()->DeleteFromIndexes(Cursor) && Records().DeleteRecord(Session, deleted);
  });
  if (!done) return false;
  UpdateRecordBit(Cursor, deleted, true);
  if (neighbour)
    Cursor.MoveToRecord(next);
  else
    Cursor.MoveToBof();
  return true;
}

int64_t TKDXDiskTableData::GetLastAutoincValue(int32_t FieldNo, TKDXBaseSession* Session) {
  Guard guard(DatabaseData()->CriticalSection());
  return FieldManager()->GetLastAutoincValue(Session, FieldNo);
}

// ---- table-level operations ----

void TKDXDiskTableData::CreateTable(TKDXCursor& Cursor, const TKDXFieldDefs& FieldDefs, const TKDXIndexDefs& IndexDefs,
                                    const TKDXConstraintDefs& ConstraintDefs) {
  Guard guard(DatabaseData()->CriticalSection());
  // A table data kept open for a table of this name that is gone.
  if (Cursors().empty()) FreeManagersAndFiles();
  if (FieldDefs.GetCount() == 0) throw EKDXException(20128, "Error creating table - no fields were specified");
  SetTableName(Cursor.TableName());
  SetTemporaryInMemory(Cursor.TemporaryInMemory());
  SetPageManager(&DiskPages());
  FObjectID = DatabaseData()->GetNextObjectID();
  LockCatalogue();
  try {
    FTableLocks = std::make_unique<TKDXTableLocksFile>(DiskPages());
    const int32_t locksPage = FTableLocks->CreateLocksFile(Database().MaxConnections());
    FTableMetaData = std::make_unique<TKDXInternalDBTransactedAccessFile>(*PageManager(), ptTableMetaData);
    FTableMetaData->CreateInternalFile(SystemSessionID);
    FTableMostUpdated = std::make_unique<TKDXInternalDBTransactedAccessFile>(*PageManager(), ptTableMostUpdated);
    FTableMostUpdated->CreateInternalFile(SystemSessionID);
    SetFieldDefs(FieldDefs);
    SetIndexDefs(IndexDefs);
    SetConstraintDefs(ConstraintDefs);
    CreateRecordManager();
    FBlobManager = std::make_unique<TKDXDiskBlobManager>(PageManager(), RecordManager(), FieldManager());
    SaveMostUpdated(SystemSessionID);
    Records().CreatePageIndex();
    if (FieldManager()->HasBlobFields()) FBlobManager->CreateBlobPageIndex();
    IndexManager()->CreateIndexes(nullptr);
    SaveMetadata(SystemSessionID);
    Database().AddTable(FObjectID, TableName(), FTableMetaData->StartPageNo(), FTableMostUpdated->StartPageNo(),
                        locksPage);
    FreeManagersAndFiles();
    PageManager()->CommitSession(SystemSessionID);
  } catch (...) {
    FreeManagersAndFiles();
    PageManager()->RollbackSession(SystemSessionID);
    UnlockCatalogue();
    throw;
  }
  UnlockCatalogue();
}

void TKDXDiskTableData::RepairCounters(int32_t SessionID) {
  try {
    LoadMostUpdated(SessionID);
    Records().CheckPageIndex(SessionID);
  } catch (const EKDXException&) {
    if (Records().StoredRecordSize() >= PageManager()->DataSize())
      throw EKDXException::CreateFmt(10512, "Cannot repair page index for large table. Table name: \"%s\"",
                                     {TableName()});
    TKDXDatabaseFreeSpaceManager& space = DiskPages().FreeSpace();
    Records().RebuildPageIndex(SessionID, [&space](int32_t PageNo) { return space.IsPageUsed(PageNo); });
    SaveMetadata(SessionID);
    SaveMostUpdated(SessionID);
    CommitChanges(SessionID, false);
  }
}

void TKDXDiskTableData::OpenTable(TKDXCursor& Cursor) {
  SetTemporaryInMemory(Cursor.TemporaryInMemory());
  SetPageManager(&DiskPages());
  const int32_t session = Cursor.SessionID();
  const std::optional<int32_t> stamp = CatalogueStamp(session);
  int32_t metaPage = -1, mostPage = -1, locksPage = -1;
  Database().GetTable(TableName(), FObjectID, metaPage, mostPage, locksPage);
  try {
    OpenFiles(metaPage, mostPage, locksPage);
    if (Repairing()) {
      LoadDefinitions(session);
      RepairCounters(session);
    } else if (ReadsBesideWriter()) {
      // Every commit of the writer may rewrite the definitions' and the
      // counters' pages: they are read under the same rule as the table's
      // rows, from the start again when a commit overlapped.
      BetweenCommits(session, 20212, [&](bool) {
        LoadDefinitions(session);
        LoadMostUpdated(session);
        return 0;
      });
    } else {
      LoadDefinitions(session);
      LoadMostUpdated(session);
    }
  } catch (...) {
    FreeManagersAndFiles();
    throw;
  }
  if (!Repairing()) FCatalogueStamp = stamp;
  FOpenedExclusive = Cursor.Exclusive();
}

void TKDXDiskTableData::LoadDefinitions(int32_t SessionID) {
  CreateManagers();
  LoadMetadata(SessionID);
  CreateRecordManager();
  FBlobManager = std::make_unique<TKDXDiskBlobManager>(PageManager(), RecordManager(), FieldManager());
  Records().SetPageIndexRoot(FRecordIndexRoot);
  FBlobManager->SetPageIndexRoot(FBlobIndexRoot);
}

void TKDXDiskTableData::AddCursor(TKDXCursor* Cursor) {
  Guard guard(DatabaseData()->CriticalSection());
  const bool catalogue = !FCatalogueLocked;
  if (catalogue) LockCatalogue();
  try {
    if (!Cursors().empty() && Cursor->Exclusive() && !FOpenedExclusive)
      throw EKDXException::CreateFmt(
          20242, "Cannot access table '%s' in exclusive mode. Table is open by another cursors", {TableName()});
    if (Cursors().empty() && !ReopenKeptTable(*Cursor)) OpenTable(*Cursor);
    TKDXTableData::AddCursor(Cursor);
    const int32_t session = Cursor->SessionID();
    if (Cursor->Exclusive()) {
      if (!LockTable(session, tlmExclusive, OpenLockTries, OpenLockDelay, true)) {
        RemoveCursor(Cursor);
        throw EKDXException::CreateFmt(
            20208, "Cannot access table '%s' in exclusive mode. Table is open by another user", {TableName()});
      }
    } else if (!LockTable(session, tlmOpen, OpenLockTries, OpenLockDelay, true)) {
      RemoveCursor(Cursor);
      throw EKDXException::CreateFmt(20209, "Cannot open table '%s'. Table is locked", {TableName()});
    }
    FOpenLocked.insert(Cursor);
  } catch (...) {
    if (catalogue) UnlockCatalogue();
    throw;
  }
  if (catalogue) UnlockCatalogue();
}

void TKDXDiskTableData::RemoveCursor(TKDXCursor* Cursor) {
  Guard guard(DatabaseData()->CriticalSection());
  const bool known = std::find(Cursors().begin(), Cursors().end(), Cursor) != Cursors().end();
  if (known && FTableLocks && FOpenLocked.count(Cursor)) {
    UnlockTable(Cursor->SessionID(), Cursor->Exclusive() ? tlmExclusive : tlmOpen, false);
    FOpenLocked.erase(Cursor);
  }
  if (known && Cursors().size() == 1) {
    // The last cursor goes with the managers: kept counters go to their
    // sessions' pages first, for those sessions' commits.
    while (!FKeptCounters.empty()) WriteKeptCounters(FKeptCounters.begin()->first);
  }
  TKDXTableData::RemoveCursor(Cursor);
  if (Cursors().empty() && !CanKeepOpen()) FreeManagersAndFiles();
}

bool TKDXDiskTableData::CanKeepOpen() const {
  if (!RecordManager() || !IndexManager() || Repairing()) return false;
  // A session's temporary indexes live with its cursors.
  const TKDXIndexDefs& indexes = IndexManager()->IndexDefs();
  for (int32_t i = 0; i < indexes.GetCount(); ++i)
    if (indexes.GetIndexDef(i)->Temporary()) return false;
  return true;
}

bool TKDXDiskTableData::ReopenKeptTable(TKDXCursor& Cursor) {
  if (!RecordManager()) return false;
  if (Repairing() || TemporaryInMemory() != Cursor.TemporaryInMemory()) {
    FreeManagersAndFiles();
    return false;
  }
  try {
    const int32_t session = Cursor.SessionID();
    const std::optional<int32_t> stamp = CatalogueStamp(session);
    if (!stamp || stamp != FCatalogueStamp) {
      // The same table (a table dropped and made again gets a new object id
      // and new pages) with the same stored definitions, whoever wrote them.
      int32_t objectID = -1, metaPage = -1, mostPage = -1, locksPage = -1;
      Database().GetTable(TableName(), objectID, metaPage, mostPage, locksPage);
      const bool same = objectID == FObjectID && metaPage == FTableMetaData->StartPageNo() &&
                        mostPage == FTableMostUpdated->StartPageNo() && locksPage == FTableLocks->StartPageNo() &&
                        FTableMetaData->ReadStoredImage(session, true) == FMetadataImage;
      if (!same) {
        FreeManagersAndFiles();
        return false;
      }
      FCatalogueStamp = stamp;
    }
    LoadMostUpdated(session);
  } catch (...) {
    FreeManagersAndFiles();
    throw;
  }
  FOpenedExclusive = Cursor.Exclusive();
  return true;
}

std::optional<int32_t> TKDXDiskTableData::CatalogueStamp(int32_t SessionID) {
  TKDXDiskPageManager& pages = DiskPages();
  if (pages.SessionHasChanges(SessionID)) return std::nullopt;
  return pages.Header().ReadSettledCommitCount();
}

void TKDXDiskTableData::FreeIfNoCursors() {
  if (Cursors().empty() && !RecordManager()) DatabaseData()->FreeTableData(this);
}

// Holds a cursor's exclusive flag forced on for a scope.
namespace {
class TExclusiveForced {
 public:
  explicit TExclusiveForced(TKDXCursor* Cursor) : FCursor(Cursor) {
    if (!FCursor) return;
    FWas = FCursor->OpenMode();
    TKDXCursorOpenMode forced = FWas;
    forced.Exclusive = true;
    FCursor->SetOpenMode(forced);
  }
  ~TExclusiveForced() {
    if (FCursor) FCursor->SetOpenMode(FWas);
  }
  TExclusiveForced(const TExclusiveForced&) = delete;
  TExclusiveForced& operator=(const TExclusiveForced&) = delete;

 private:
  TKDXCursor* FCursor;
  TKDXCursorOpenMode FWas;
};
}  // namespace

void TKDXDiskTableData::DeleteTable(TKDXCursor* Cursor, bool Force) {
  Guard guard(DatabaseData()->CriticalSection());
  TKDXTableData::DeleteTable(Cursor, Force);
  LockCatalogue();
  FCatalogueLocked = 1;
  auto done = [&] {
    FCatalogueLocked = 0;
    UnlockCatalogue();
  };
  std::exception_ptr failure;
  {
    TExclusiveForced exclusive(Cursor);
    try {
      // A refused exclusive open means someone uses the table: it stays.
      AddCursor(Cursor);
    } catch (...) {
      done();
      throw;
    }
    try {
      DeleteAllIndexes(nullptr);
      // A table without BLOB fields has no BLOB page index.
      if (FieldManager()->HasBlobFields()) FBlobManager->DropBlobs(SystemSessionID);
      Records().DeleteAllRecords(SystemSessionID);
      UnlockTable(Cursor->SessionID(), tlmExclusive, false);
      FOpenLocked.erase(Cursor);
      FTableLocks->DeleteLocksFile();
      FTableMetaData->DeleteInternalFile(SystemSessionID, -1);
      FTableMostUpdated->DeleteInternalFile(SystemSessionID, -1);
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      RemoveCursor(Cursor);
      if (Cursors().empty()) FreeManagersAndFiles();
      Database().DeleteTable(TableName());
      PageManager()->CommitSession(SystemSessionID);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  done();
  if (failure) std::rethrow_exception(failure);
}

void TKDXDiskTableData::EmptyTable(TKDXCursor* Cursor) {
  Guard guard(DatabaseData()->CriticalSection());
  TExclusiveForced exclusive(Cursor);
  AddCursor(Cursor);
  const int32_t session = Cursor->SessionID();
  const bool inTransaction = Cursor->Session() && Cursor->Session()->InTransaction();
  const TChangeSnapshot snapshot = TakeSnapshot(*Cursor);
  try {
    TKDXTableData::EmptyTable(Cursor);
    if (FieldManager()->HasBlobFields()) FBlobManager->EmptyBlobs(session);
    Records().EmptyTable(session);
    // The record store starts its counter again; the table's counter moves
    // on instead, so that a reader of another process, which trusts its
    // cached pages, positions and bitmaps while the counter it loads is
    // the one they were stamped with, never finds the refilled table at a
    // counter it saw before the emptying.
    RecordManager()->SetCounters(snapshot.ChangeCounter, RecordManager()->RecordCount());
    RecordManager()->CountChange();
    SaveMostUpdated(session);
    CommitChanges(session, inTransaction);
  } catch (...) {
    RollBackFailedChange(*Cursor, snapshot);
    RemoveCursor(Cursor);
    throw;
  }
  RemoveCursor(Cursor);
}

void TKDXDiskTableData::RenameTable(const std::string& NewName, TKDXCursor* Cursor) {
  Guard guard(DatabaseData()->CriticalSection());
  LockCatalogue();
  FCatalogueLocked = 1;
  try {
    {
      TExclusiveForced exclusive(Cursor);
      AddCursor(Cursor);
      RemoveCursor(Cursor);
      // The table data keeps the old name: nothing of it stays open.
      if (Cursors().empty()) FreeManagersAndFiles();
    }
    Database().RenameTable(TableName(), NewName);
    PageManager()->CommitSession(SystemSessionID);
  } catch (...) {
    FCatalogueLocked = 0;
    UnlockCatalogue();
    throw;
  }
  FCatalogueLocked = 0;
  UnlockCatalogue();
}

void TKDXDiskTableData::RenameField(const std::string& OldName, const std::string& NewName) {
  Guard guard(DatabaseData()->CriticalSection());
  TKDXTableData::RenameField(OldName, NewName);
  SaveMetadata(SystemSessionID);
  PageManager()->CommitSession(SystemSessionID);
}

void TKDXDiskTableData::AddIndex(const TKDXIndexDef& IndexDef, TKDXCursor* Cursor) {
  Guard guard(DatabaseData()->CriticalSection());
  const int32_t session = Cursor ? Cursor->SessionID() : SystemSessionID;
  const bool inTransaction = Cursor && Cursor->Session() && Cursor->Session()->InTransaction();
  TKDXTableData::AddIndex(IndexDef, Cursor);
  SaveMetadata(session);
  CommitChanges(session, inTransaction);
}

void TKDXDiskTableData::DeleteIndex(int32_t IndexID, TKDXCursor* Cursor) {
  Guard guard(DatabaseData()->CriticalSection());
  auto* def = static_cast<const TKDXIndexDef*>(IndexManager()->IndexDefs().FindByID(IndexID));
  const bool temporary = def && def->Temporary();
  TKDXTableData::DeleteIndex(IndexID, Cursor);
  if (!Cursor) return;
  const int32_t session = Cursor->SessionID();
  if (!temporary) SaveMetadata(session);
  CommitChanges(session, Cursor->Session() && Cursor->Session()->InTransaction());
}

}  // namespace orrivane
