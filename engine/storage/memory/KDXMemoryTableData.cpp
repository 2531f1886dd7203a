/*
 * Stores one table entirely in memory: records in a slot-based record manager, index pages in its
 * own memory page manager and BLOB values in a block store. Each record change runs under the
 * database's critical section. Index and slot updates are ordered so a failure puts back the slot
 * and index entries. BLOB blocks made by edits sit in FPendingBlobs until a post adopts them, and
 * a post releases the replaced blocks that are no longer named. CreateTable must run before record
 * operations, since the record manager is created there and Records() assumes it exists.
 */
#include "engine/storage/memory/KDXMemoryTableData.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/stream/KDXTemporaryStream.h"
#include "engine/storage/table/blob/KDXBlobValueStream.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/table/data/KDXDatabaseData.h"
#include "engine/storage/table/blob/KDXLocalBLOBStream.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "platform/rtl/ByteOrder.h"

namespace orrivane {

namespace {

// Points a cursor's record buffers elsewhere for a scope.
class TBuffersSwap {
 public:
  TBuffersSwap(TKDXCursor& Cursor, uint8_t* Current, uint8_t* Old)
      : FCurrent(Cursor, Current), FOld(Cursor, Old, TKDXCursorBuffer::Old) {}
  // Copying is deleted, so each scope holds the only instance of its pair of swaps.
  TBuffersSwap(const TBuffersSwap&) = delete;
  TBuffersSwap& operator=(const TBuffersSwap&) = delete;

 private:
  TKDXCursorBufferSwap FCurrent;
  TKDXCursorBufferSwap FOld;
};

// Reads Count bytes of Source in pieces (a value may pass 2 GB).
void ReadAll(TStream& Source, uint8_t* Dest, int64_t Count, int32_t ErrorCode) {
  // Pieces of 1 GiB fit the 32-bit count that ReadStreamChecked takes. Example: 3 GiB is read as
  // three pieces.
  constexpr int64_t Piece = int64_t{1} << 30;
  for (int64_t done = 0; done < Count;) {
    const auto n = static_cast<int32_t>(std::min(Piece, Count - done));
    ReadStreamChecked(Dest + done, n, Source, ErrorCode);
    done += n;
  }
}

}  // namespace

TKDXMemoryTableData::TKDXMemoryTableData(TKDXDatabaseData* DatabaseData, const std::string& TableName,
                                         int32_t GrowStep, std::unique_ptr<TKDXMemoryPageManager> Pages)
    : TKDXProcessTableData(DatabaseData, TableName),
      FGrowStep(GrowStep),
      FPages(Pages ? std::move(Pages) : std::make_unique<TKDXMemoryPageManager>(DatabaseData->Env())) {
  SetPageManager(FPages.get());
  // One page manager serves both regular and temporary pages.
  SetTemporaryPageManager(FPages.get());
  SetTemporaryInMemory(1);
  SetFieldManager(std::make_unique<TKDXBaseFieldManager>(this));
  // The index manager is created after the page managers are set, because it is given them here.
  SetIndexManager(std::make_unique<TKDXBaseIndexManager>(this, PageManager(), TemporaryPageManager()));
  SetConstraintManager(std::make_unique<TKDXBaseConstraintManager>(this));
}

TKDXMemoryTableData::~TKDXMemoryTableData() {
  // Everything below lives in this process's memory: what cannot be undone
  // here goes with the page manager and the BLOB store anyway.
  try {
    // Records are emptied and indexes dropped before the commit. Any exception is swallowed so the
    // destructor never raises.
    EmptyTable(nullptr);
    DeleteAllIndexes(nullptr);
    PageManager()->CommitSession(SystemSessionID);
  } catch (...) {
  }
  // The indexes work on the page manager: they go first.
  SetIndexManager(nullptr);
}

TKDXMemoryRecordManager& TKDXMemoryTableData::Records() const {
  // This assumes the record manager was made by CreateRecordManager; it is called only where that
  // holds or after a null check.
  return static_cast<TKDXMemoryRecordManager&>(*RecordManager());
}

// ---- definitions and table-level operations ----

void TKDXMemoryTableData::CreateRecordManager() {
  // The old manager and its slots are freed before the new one is allocated.
  SetRecordManager(nullptr);
  // The record size comes from the current field definitions, so SetFieldDefs must run first.
  SetRecordManager(std::make_unique<TKDXMemoryRecordManager>(GetRecordDataSize(), FGrowStep));
}

void TKDXMemoryTableData::SetConstraintDefs(const TKDXConstraintDefs& ConstraintDefs) {
  // Unsupported constraint kinds raise 30040 before the base class stores anything.
  CheckConstraintKinds(ConstraintDefs, 30040);
  TKDXTableData::SetConstraintDefs(ConstraintDefs);
}

void TKDXMemoryTableData::CreateTable(TKDXCursor& Cursor, const TKDXFieldDefs& FieldDefs,
                                      const TKDXIndexDefs& IndexDefs, const TKDXConstraintDefs& ConstraintDefs) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  // A table with no fields raises 10025 before any definition is changed.
  if (FieldDefs.GetCount() == 0)
    throw EKDXException(10025, "Error creating table - no fields were specified");
  SetTableName(Cursor.TableName());
  SetFieldDefs(FieldDefs);
  SetIndexDefs(IndexDefs);
  SetConstraintDefs(ConstraintDefs);
  // Order matters: the record manager needs the field definitions, the layout must exist before
  // indexes are built, and the commit comes last.
  CreateRecordManager();
  InitRecordLayout(Cursor);
  IndexManager()->CreateIndexes(&Cursor);
  CommitCursorChanges(&Cursor);
}

void TKDXMemoryTableData::EmptyTable(TKDXCursor*) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  // The base table is emptied first. Then all BLOB blocks, including pending ones, are dropped,
  // and the record slots are freed.
  TKDXTableData::EmptyTable(nullptr);
  // Every block goes: the records' and those of edits not posted, whose
  // buffers then meet a coded error.
  FBlobs.Clear();
  FPendingBlobs.clear();
  // The record manager is absent before CreateTable, so it is checked here.
  if (RecordManager()) Records().EmptyTable(SystemSessionID);
  PageManager()->CommitSession(SystemSessionID);
}

// This number is the 0-based slot, unlike the 1-based rank of GetPhysicalRecNo.
int64_t TKDXMemoryTableData::RecordIDToNumber(const TKDXRecordID& RecordID) { return RecordID.PageNo; }

void TKDXMemoryTableData::NumberToRecordID(TKDXRecordID& RecordID, int64_t Number) {
  RecordID = {static_cast<int32_t>(Number), 0};
}

// ---- BLOBs ----

int64_t TKDXMemoryTableData::BlobReference(const uint8_t* RecordBuffer, int32_t FieldNo) const {
  // The reference is an Int64 stored at the field's buffer offset.
  return GetInt64(RecordBuffer + FieldManager()->FieldDefs().GetFieldDef(FieldNo)->BufferOffset());
}

void TKDXMemoryTableData::SetBlobValue(uint8_t* RecordBuffer, int32_t FieldNo, int32_t BlockCount,
                                       int64_t UncompressedSize, std::span<const uint8_t> Raw) {
  // Releasing first means replacing the buffer's own pending value does not leave its old block
  // behind. A stored record's block is left alone.
  FreeBlobField(RecordBuffer, FieldNo);
  // An empty value leaves the field NULL, as FreeBlobField set it.
  if (UncompressedSize == 0 && Raw.empty()) return;
  const int64_t reference = FBlobs.Add(BlockCount, UncompressedSize, Raw);
  // The block stays pending until a post adopts it, or until FreeBlobField or EmptyTable drops it.
  FPendingBlobs.insert(reference);
  PutInt64(RecordBuffer + FieldManager()->FieldDefs().GetFieldDef(FieldNo)->BufferOffset(), reference);
  SetFieldNull(RecordBuffer, FieldNo, false);
}

void TKDXMemoryTableData::WriteBlob(TKDXCursor& Cursor, int32_t FieldNo, TKDXStream& Blob) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  // An unmodified stream changes nothing, and a size of 0 makes the field NULL.
  if (!Blob.Modified()) return;
  if (!Cursor.CurrentRecordBuffer()) RaiseNilPointer(10018);
  if (Blob.GetSize() == 0) {
    SetBlobValue(Cursor.CurrentRecordBuffer(), FieldNo, 0, 0, {});
    return;
  }
  const TKDXFieldDef& field = *FieldManager()->FieldDefs().GetFieldDef(FieldNo);
  TKDXBLOBStreamDescriptor layout = NewBlobDescriptor(field);
  TKDXStoredBlob stored = StoredBlobOf(Blob, layout, DatabaseData()->Env().Files(), true);
  // The stored form's raw bytes are read whole into memory, and 10117 is raised if a read falls
  // short.
  std::vector<uint8_t> raw(static_cast<size_t>(stored.Raw->GetSize()));
  ReadAll(*stored.Raw, raw.data(), static_cast<int64_t>(raw.size()), 10117);
  SetBlobValue(Cursor.CurrentRecordBuffer(), FieldNo, static_cast<int32_t>(stored.Descriptor.BlockCount),
               stored.Descriptor.UncompressedSize, raw);
}

void TKDXMemoryTableData::FreeBlobField(uint8_t* RecordBuffer, int32_t FieldNo) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  // Without BLOB fields, or with a NULL field, there is nothing to free.
  if (!FieldManager()->HasBlobFields() || IsFieldNull(RecordBuffer, FieldNo)) return;
  const int64_t reference = BlobReference(RecordBuffer, FieldNo);
  if (reference == 0) RaiseNilPointer(10118);
  // Only pending blocks are released; a stored record's block remains with its record. The field
  // is zeroed and set NULL in either case.
  if (FPendingBlobs.erase(reference) > 0) FBlobs.Release(reference, 10118);
  PutInt64(RecordBuffer + FieldManager()->FieldDefs().GetFieldDef(FieldNo)->BufferOffset(), 0);
  SetFieldNull(RecordBuffer, FieldNo, true);
}

std::unique_ptr<TKDXLocalBLOBStream> TKDXMemoryTableData::OpenBlob(TKDXCursor& Cursor, bool, int32_t FieldNo,
                                                                   uint8_t Mode,
                                                                   std::unique_ptr<TKDXLocalBLOBStream> Spare) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  const TKDXFieldDef& field = *FieldManager()->FieldDefs().GetFieldDef(FieldNo);
  if (field.BlobBlockSize() == 0) throw EKDXException(10420, "Stream block size = 0 is not allowed");
  std::unique_ptr<TKDXLocalBLOBStream> stream =
      TKDXLocalBLOBStream::Reuse(std::move(Spare), DatabaseData()->Env().Files(), TemporaryInMemory() != 0);
  TKDXBLOBStreamDescriptor descriptor = NewBlobDescriptor(field);
  const uint8_t* buffer = Cursor.CurrentRecordBuffer();
  // Mode 0, a missing buffer or a NULL field opens an empty stream; otherwise the stored value is
  // loaded into it.
  const bool isNew = Mode == 0 || !buffer || IsFieldNull(buffer, FieldNo);
  if (!isNew) {
    TKDXMemoryBlob blob = FBlobs.Get(BlobReference(buffer, FieldNo), 10112);
    descriptor.BlockCount = blob.BlockCount;
    descriptor.UncompressedSize = blob.UncompressedSize;
    TKDXStream& raw = stream->Raw();
    if (!blob.Raw.empty()) raw.Write(blob.Raw.data(), static_cast<int32_t>(blob.Raw.size()));
    // The seek rewinds so reads start at the first raw byte.
    raw.Seek(0, soBeginning);
  }
  stream->Arm(descriptor, isNew, &Cursor, Mode, FieldNo);
  return stream;
}

void TKDXMemoryTableData::GetBlobData(TKDXCursor& Cursor, int32_t FieldNo, void*& Data, int64_t& Size,
                                      uint8_t* RecordBuffer) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  const uint8_t* buffer = RecordBuffer ? RecordBuffer : Cursor.CurrentRecordBuffer();
  Data = nullptr;
  // These defaults are what a caller sees for a missing buffer or a NULL field.
  Size = 0;
  if (!buffer || IsFieldNull(buffer, FieldNo)) return;
  std::span<const uint8_t> image = FBlobs.Image(BlobReference(buffer, FieldNo), 10511);
  TKDXMemBlock copy(static_cast<int64_t>(image.size()));
  std::memcpy(copy.Get(), image.data(), image.size());
  Size = static_cast<int64_t>(image.size());
  // Release hands the copy's ownership to the caller.
  Data = copy.Release();
}

void TKDXMemoryTableData::PutBlobData(TKDXCursor& Cursor, int32_t FieldNo, const void* Data, int64_t Size,
                                      uint8_t* RecordBuffer) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  uint8_t* buffer = RecordBuffer ? RecordBuffer : Cursor.CurrentRecordBuffer();
  if (!buffer) RaiseNilPointer(10018);
  // A size of 0 or null data makes the field NULL.
  if (Size == 0 || !Data) {
    SetBlobValue(buffer, FieldNo, 0, 0, {});
    return;
  }
  const auto* image = static_cast<const uint8_t*>(Data);
  // An image too short for its header raises 10117 before the header is read.
  if (Size < TKDXMemoryBlobStore::BlobHeaderSize)
    throw EKDXException::CreateFmt(
        10117, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
        {int64_t{0}, Size, int64_t{TKDXMemoryBlobStore::BlobHeaderSize}, Size});
  const TKDXBlobImageHeader header = TKDXBlobImageHeader::Load(image);
  SetBlobValue(buffer, FieldNo, header.BlockCount, header.UncompressedSize,
               {image + TKDXMemoryBlobStore::BlobHeaderSize,
                static_cast<size_t>(Size - TKDXMemoryBlobStore::BlobHeaderSize)});
}

void TKDXMemoryTableData::TakeBlobsForPost(uint8_t* RecordBuffer, const uint8_t* Stored) {
  if (!FieldManager()->HasBlobFields()) return;
  const TKDXFieldDefs& fields = FieldManager()->FieldDefs();
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    if (!IsBlobBaseType(fields.GetFieldDef(i)->BaseType()) || IsFieldNull(RecordBuffer, i)) continue;
    const int64_t reference = BlobReference(RecordBuffer, i);
    // A pending block already belongs to this buffer, and the stored record's own block stays with
    // it; only foreign references are copied.
    if (FPendingBlobs.contains(reference)) continue;
    if (Stored && !IsFieldNull(Stored, i) && BlobReference(Stored, i) == reference) continue;
    // A reference copied from another record (or from this record before a
    // change): the posted record gets a block of its own.
    TKDXMemoryBlob blob = FBlobs.Get(reference, 10118);
    // Example: a buffer that copied field 2's reference from record A gets a new block with the
    // same contents, so deleting A later does not release it.
    const int64_t copy = FBlobs.Add(blob.BlockCount, blob.UncompressedSize, blob.Raw);
    FPendingBlobs.insert(copy);
    PutInt64(RecordBuffer + fields.GetFieldDef(i)->BufferOffset(), copy);
  }
}

void TKDXMemoryTableData::ReleaseStoredBlobs(const uint8_t* Record, const uint8_t* Kept) {
  if (!FieldManager()->HasBlobFields()) return;
  const TKDXFieldDefs& fields = FieldManager()->FieldDefs();
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    if (!IsBlobBaseType(fields.GetFieldDef(i)->BaseType()) || IsFieldNull(Record, i)) continue;
    const int64_t reference = BlobReference(Record, i);
    if (Kept && !IsFieldNull(Kept, i) && BlobReference(Kept, i) == reference) continue;
    FBlobs.Release(reference, 10118);
  }
}

void TKDXMemoryTableData::PostedBlobs(const uint8_t* RecordBuffer, const uint8_t* Replaced) {
  if (!FieldManager()->HasBlobFields()) return;
  const TKDXFieldDefs& fields = FieldManager()->FieldDefs();
  for (int32_t i = 0; i < fields.GetCount(); ++i)
    if (IsBlobBaseType(fields.GetFieldDef(i)->BaseType()) && !IsFieldNull(RecordBuffer, i))
      FPendingBlobs.erase(BlobReference(RecordBuffer, i));
  // Blocks of the replaced image that the buffer still names in the same field are kept.
  if (Replaced) ReleaseStoredBlobs(Replaced, RecordBuffer);
}

// ---- records ----

bool TKDXMemoryTableData::ReadStored(TKDXCursor& Cursor, uint8_t* Buffer) {
  TKDXNavigationInfo current;
  // grmCurrent reads the stored image without moving and fails if the slot is no longer live.
  current.Mode = grmCurrent;
  current.RecordID = Cursor.CurrentRecordID();
  current.RecordBuffer = Buffer;
  Records().GetRecord(Cursor.SessionID(), current);
  return current.Result == nrFound;
}

bool TKDXMemoryTableData::InsertRecord(TKDXCursor& Cursor) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  if (!RecordManager()) RaiseNilPointer(10010);
  if (!Cursor.CurrentRecordBuffer()) RaiseNilPointer(10018);
  uint8_t* buffer = Cursor.CurrentRecordBuffer();
  // Foreign references are copied before the slot is written, so the stored record owns its
  // blocks.
  TakeBlobsForPost(buffer, nullptr);
  TKDXRecordID id;
  if (!Records().InsertRecord(Cursor.SessionID(), buffer, id)) return false;
  // The position is saved so a failed index insert can put the cursor back. The cursor is moved so
  // the index insert sees the new record's identifier.
  const TKDXCursorPosition previous = Cursor.Position();
  Cursor.MoveToRecord(id);
  if (!IndexManager()->InsertIntoIndexes(Cursor)) {
    // The record never was: its entries and its slot are taken back.
    RestoreIndexEntries(Cursor, nullptr);
    // The new record is the highest live slot, so the take-back leaves no gap.
    Records().TakeBackInsert(id);
    Cursor.RestorePosition(previous);
    CommitCursorChanges(&Cursor);
    return false;
  }
  PostedBlobs(buffer, nullptr);
  UpdateRecordBit(Cursor, id, false);
  CommitCursorChanges(&Cursor);
  return true;
}

bool TKDXMemoryTableData::UpdateRecord(TKDXCursor& Cursor) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  if (!RecordManager()) RaiseNilPointer(10014);
  if (!Cursor.CurrentRecordBuffer()) RaiseNilPointer(10017);
  uint8_t* buffer = Cursor.CurrentRecordBuffer();
  const TKDXRecordID id = Cursor.CurrentRecordID();
  const int32_t session = Cursor.SessionID();
  // The buffer is sized for both the cursor's buffer and the stored record.
  std::vector<uint8_t> stored(static_cast<size_t>(std::max(Cursor.RecordBufferSize(), Records().RecordDataSize())));
  if (!ReadStored(Cursor, stored.data())) return false;
  TakeBlobsForPost(buffer, stored.data());
  bool done;
  {
    // The keys to replace are those of the stored record, whatever the
    // cursor's own copy of it says.
    TBuffersSwap swap(Cursor, buffer, stored.data());
    // The slot is rewritten only after the first index pass succeeds. If the second pass fails,
    // the slot is rewritten with the stored image.
    done = IndexManager()->UpdateIndexes(Cursor, true) && Records().UpdateRecord(session, buffer, id);
    if (done && !IndexManager()->UpdateIndexes(Cursor, false)) {
      Records().UpdateRecord(session, stored.data(), id);
      done = false;
    }
  }
  if (!done) {
    // Index entries are put back from the stored image.
    RestoreIndexEntries(Cursor, stored.data());
    CommitCursorChanges(&Cursor);
    return false;
  }
  // Only after success are pending blocks adopted and the replaced blocks released.
  PostedBlobs(buffer, stored.data());
  UpdateRecordBit(Cursor, id, false);
  CommitCursorChanges(&Cursor);
  return true;
}

bool TKDXMemoryTableData::DeleteRecord(TKDXCursor& Cursor) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  if (!RecordManager()) RaiseNilPointer(10013);
  const TKDXRecordID id = Cursor.CurrentRecordID();
  // Both buffers get the larger of the two sizes so either copy fits.
  const size_t size = static_cast<size_t>(std::max(Cursor.RecordBufferSize(), Records().RecordDataSize()));
  std::vector<uint8_t> stored(size);
  if (!ReadStored(Cursor, stored.data())) return false;
  // The record that becomes current: the next one, else the prior one.
  bool found = false;
  TKDXRecordID next;
  {
    std::vector<uint8_t> scratch(size);
    // The position is restored before each probe and after both, so probing leaves the cursor
    // where it was.
    std::unique_ptr<TKDXCursorPosition> position = Cursor.SavePosition();
    // The probes read into scratch so the cursor's own buffer is not overwritten.
    TBuffersSwap swap(Cursor, scratch.data(), Cursor.OldRecordBuffer());
    for (TKDXGetRecordMode mode : {grmNext, grmPrior}) {
      Cursor.RestorePosition(*position);
      if (GetRecord(Cursor, mode) == nrFound) {
        found = true;
        next = Cursor.CurrentRecordID();
        break;
      }
    }
    Cursor.RestorePosition(*position);
  }
  {
    // The entries to remove are those of the stored record.
    std::vector<uint8_t> image = stored;
    TBuffersSwap swap(Cursor, image.data(), Cursor.OldRecordBuffer());
    const int32_t counter = RecordManager()->ChangeCounter();
    // The slot is deleted only if removing the index entries succeeded.
    if (!IndexManager()->DeleteFromIndexes(Cursor) || !Records().DeleteRecord(Cursor.SessionID(), id)) {
      RestoreIndexEntries(Cursor, stored.data());
      CommitCursorChanges(&Cursor);
      return false;
    }
    // BLOB blocks are released only once the record is gone.
    ReleaseStoredBlobs(stored.data(), nullptr);
    UpdateRecordBit(Cursor, id, true);
    TKDXRecordBitmap* bitmap = Cursor.RecordBitmap();
    // A built bitmap that was current before the delete is given the new counter, since this
    // delete is the only change.
    if (bitmap && bitmap->Built() && bitmap->ChangeCounter() == counter && !Cursor.HasIndexFieldCount())
      bitmap->SetChangeCounter(RecordManager()->ChangeCounter());
  }
  // The cursor moves to the next record, else the prior one, else BOF.
  if (found)
    Cursor.MoveToRecord(next);
  else
    Cursor.MoveToBof();
  CommitCursorChanges(&Cursor);
  return true;
}

void TKDXMemoryTableData::SetPhysicalRecNo(TKDXCursor& Cursor, int64_t RecNo) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  if (!RecordManager()) RaiseNilPointer(10074);
  // RecNo is 1-based and NumberToSlot takes a 0-based rank; -1 leaves the position unchanged.
  const int32_t slot = Records().NumberToSlot(RecNo - 1);
  if (slot != -1) Cursor.MoveToRecord({slot, 0});
}

int64_t TKDXMemoryTableData::GetPhysicalRecNo(TKDXCursor& Cursor) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  if (!RecordManager()) RaiseNilPointer(10033);
  // This gives the 1-based rank of the cursor's slot, or -1 at or beyond Capacity.
  return Records().SlotToNumber(Cursor.CurrentRecordID().PageNo);
}

int64_t TKDXMemoryTableData::GetRecordCount(TKDXCursor&) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  if (!RecordManager()) RaiseNilPointer(10009);
  return RecordManager()->RecordCount();
}

int64_t TKDXMemoryTableData::GetLastAutoincValue(int32_t FieldNo, TKDXBaseSession* Session) {
  // The field manager takes the session first.
  return FieldManager()->GetLastAutoincValue(Session, FieldNo);
}

}  // namespace orrivane
