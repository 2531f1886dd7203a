/*
 * Keeps one temporary table: its rows in a TKDXTemporaryRecordManager, its index entries in a
 * temporary page manager, and its BLOB values in a single stream. Each BLOB value is appended to
 * that stream as a header (block count, uncompressed size, raw size) followed by its raw bytes,
 * and the record's field holds the header's position. Public operations take the database's
 * critical section, so an insert and its take-back cannot interleave with another change.
 * CreateTable rebuilds the managers in a set order, and rows are append-only, so update and delete
 * always fail.
 */
#include "engine/storage/temporary/KDXTemporaryTableData.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/stream/KDXMemoryStream.h"
#include "engine/foundation/stream/KDXTemporaryStream.h"
#include "engine/storage/table/blob/KDXBlobImage.h"
#include "engine/storage/table/blob/KDXBlobValueStream.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/table/data/KDXDatabaseData.h"
#include "engine/storage/table/blob/KDXLocalBLOBStream.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/CheckedMath.h"

namespace orrivane {

namespace {

// The size handed to the memory stream that an in-memory table keeps its BLOBs in.
constexpr int64_t InMemoryBlobCapacity = 1048576;

// The stored header before each BLOB value's raw bytes: BlockCount at byte 0, UncompressedSize at
// 4, RawSize at 12.
struct TBlobHeader {
  int32_t BlockCount = 0;
  int64_t UncompressedSize = 0;
  int64_t RawSize = 0;
};

void PutHeader(uint8_t* P, const TBlobHeader& H) {
  PutInt32(P, H.BlockCount);
  PutInt64(P + 4, H.UncompressedSize);
  PutInt64(P + 12, H.RawSize);
}

TBlobHeader GetHeader(const uint8_t* P) { return {GetInt32(P), GetInt64(P + 4), GetInt64(P + 12)}; }

// The header of the value at Position.
TBlobHeader ReadHeaderAt(TStream& Stream, int64_t Position, int32_t SeekCode, int32_t ReadCode) {
  uint8_t bytes[TKDXTemporaryTableData::BlobHeaderSize];
  SeekStreamChecked(Stream, SeekCode, Position);
  // This leaves the stream just after the header, where the raw bytes begin.
  ReadStreamChecked(bytes, sizeof bytes, Stream, ReadCode);
  return GetHeader(bytes);
}

}  // namespace

TKDXTemporaryTableData::TKDXTemporaryTableData(TKDXDatabaseData* DatabaseData, const std::string& TableName,
                                               int32_t GrowStep, int32_t PendingCapacity)
    : TKDXProcessTableData(DatabaseData, TableName), FGrowStep(GrowStep), FPendingCapacity(PendingCapacity) {
  // The page manager comes first, because the index manager is built from it.
  NewPageManager();
  SetFieldManager(std::make_unique<TKDXBaseFieldManager>(this));
  SetIndexManager(std::make_unique<TKDXBaseIndexManager>(this, PageManager(), TemporaryPageManager()));
  SetConstraintManager(std::make_unique<TKDXBaseConstraintManager>(this));
}

TKDXTemporaryTableData::~TKDXTemporaryTableData() {
  // Errors are swallowed, since a destructor must not throw; the index manager is dropped either
  // way.
  try {
    DeleteAllIndexes(nullptr);
    PageManager()->CommitSession(SystemSessionID);
  } catch (...) {
  }
  SetIndexManager(nullptr);
}

void TKDXTemporaryTableData::NewPageManager() {
  // The index manager holds the old page manager's pointers, so it goes before FPages replaces and
  // frees that manager.
  SetIndexManager(nullptr);
  // Reads the table's current flags, which CreateTable sets before it calls here.
  FPages = std::make_unique<TKDXTemporaryPageManager>(DatabaseData()->Env(), FInMemory, FKeepRowsInMemory);
  SetPageManager(FPages.get());
  SetTemporaryPageManager(FPages.get());
}

void TKDXTemporaryTableData::NewBlobStream() {
  // In-memory tables keep BLOBs in memory; others use a temporary stream that is given the
  // keep-rows-in-memory flag.
  if (FInMemory)
    FBlobs = std::make_unique<TKDXMemoryStream>(InMemoryBlobCapacity);
  else
    FBlobs = std::make_unique<TKDXTemporaryStream>(DatabaseData()->Env().Files(), FKeepRowsInMemory);
}

TKDXTemporaryRecordManager& TKDXTemporaryTableData::Records() const {
  // The cast holds because CreateRecordManager installs only a TKDXTemporaryRecordManager.
  return static_cast<TKDXTemporaryRecordManager&>(*RecordManager());
}

// ---- definitions and table-level operations ----

void TKDXTemporaryTableData::CreateRecordManager() {
  // The old manager is freed first, so its memory counts as free when the new one sizes its memory
  // limit.
  SetRecordManager(nullptr);
  // Keep-rows-in-memory also keeps every record in memory, as an in-memory table does.
  SetRecordManager(std::make_unique<TKDXTemporaryRecordManager>(DatabaseData()->Env(), GetRecordDataSize(),
                                                               FInMemory || FKeepRowsInMemory, FGrowStep,
                                                               FPendingCapacity));
}

void TKDXTemporaryTableData::SetConstraintDefs(const TKDXConstraintDefs& ConstraintDefs) {
  // A fresh constraint manager, so that no constraint from earlier definitions survives.
  SetConstraintManager(std::make_unique<TKDXBaseConstraintManager>(this));
  TKDXTableData::SetConstraintDefs(ConstraintDefs);
}

void TKDXTemporaryTableData::CreateTable(TKDXCursor& Cursor, const TKDXFieldDefs& FieldDefs,
                                         const TKDXIndexDefs& IndexDefs, const TKDXConstraintDefs& ConstraintDefs) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  // Checked before anything is changed, so a table without fields is left as it was.
  if (FieldDefs.GetCount() == 0) throw EKDXException(10132, "Error creating table - no fields were specified");
  SetTableName(Cursor.TableName());
  // The flags are set before NewPageManager and CreateRecordManager, which both read them.
  FInMemory = Cursor.InMemory();
  FKeepRowsInMemory = Cursor.TemporaryInMemory();
  NewPageManager();
  SetFieldDefs(FieldDefs);
  SetIndexDefs(IndexDefs);
  SetConstraintDefs(ConstraintDefs);
  CreateRecordManager();
  InitRecordLayout(Cursor);
  // Only tables with BLOB fields get a BLOB stream; on other tables BLOB calls raise through
  // BlobStream, or return no data in GetBlobData.
  if (FieldManager()->HasBlobFields()) NewBlobStream();
  IndexManager()->CreateIndexes(&Cursor);
  CommitCursorChanges(&Cursor);
}

void TKDXTemporaryTableData::EmptyTable(TKDXCursor* Cursor) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  // A fresh empty stream, so that BLOBs work on the emptied table.
  if (FBlobs) NewBlobStream();
  // The base table is emptied first, then the rows, and then the page changes are committed.
  TKDXTableData::EmptyTable(Cursor);
  if (RecordManager()) Records().EmptyTable(SystemSessionID);
  PageManager()->CommitSession(SystemSessionID);
}

int64_t TKDXTemporaryTableData::RecordIDToNumber(const TKDXRecordID& RecordID) {
  return TKDXTemporaryRecordManager::RecordNumber(RecordID);
}

void TKDXTemporaryTableData::NumberToRecordID(TKDXRecordID& RecordID, int64_t Number) {
  RecordID = TKDXTemporaryRecordManager::RecordIDOf(Number);
}

// ---- BLOBs ----

TKDXStream& TKDXTemporaryTableData::BlobStream(int32_t ErrorCode) const {
  // ErrorCode tells which caller raised the nil-pointer error.
  if (!FBlobs) RaiseNilPointer(ErrorCode);
  return *FBlobs;
}

int64_t TKDXTemporaryTableData::BlobPosition(const uint8_t* RecordBuffer, int32_t FieldNo) const {
  // A BLOB field's buffer bytes hold the 8-byte position of its value's header in the BLOB stream.
  return GetInt64(RecordBuffer + FieldManager()->FieldDefs().GetFieldDef(FieldNo)->BufferOffset());
}

void TKDXTemporaryTableData::AppendBlob(uint8_t* RecordBuffer, int32_t FieldNo, const TKDXBlobImageHeader& Shape,
                                        TStream& Raw, int64_t RawSize, TBlobStreamCodes Codes) {
  TKDXStream& blobs = *FBlobs;
  // Values are only ever appended: a rewritten BLOB gets a new position, and its old bytes stay
  // until EmptyTable replaces the stream.
  const int64_t position = blobs.GetSize();
  SeekStreamChecked(blobs, Codes.Seek, position);
  uint8_t header[BlobHeaderSize];
  PutHeader(header, {Shape.BlockCount, Shape.UncompressedSize, RawSize});
  WriteStreamChecked(header, BlobHeaderSize, blobs, Codes.Write);
  // At least one byte, so a RawSize of 0 still gets a block; at most one stream block, which is
  // the size of each copied piece.
  TKDXMemBlock piece(std::min<int64_t>(std::max<int64_t>(RawSize, 1), TKDXStream::DefaultBlockSize));
  for (int64_t done = 0; done < RawSize;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(RawSize - done, TKDXStream::DefaultBlockSize));
    // A failed read from Raw is reported under the write code.
    ReadStreamChecked(piece.Get(), n, Raw, Codes.Write);
    WriteStreamChecked(piece.Get(), n, blobs, Codes.Write);
    done += n;
  }
  // The position is stored only after every byte is written, so a failed append leaves the field
  // as it was.
  PutInt64(RecordBuffer + FieldManager()->FieldDefs().GetFieldDef(FieldNo)->BufferOffset(), position);
  SetFieldNull(RecordBuffer, FieldNo, false);
}

void TKDXTemporaryTableData::WriteBlob(TKDXCursor& Cursor, int32_t FieldNo, TKDXStream& Blob) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  // An unmodified BLOB keeps its stored value and position.
  if (!Blob.Modified()) return;
  // Raises 10144 when the table has no BLOB stream.
  BlobStream(10144);
  if (!Cursor.CurrentRecordBuffer()) RaiseNilPointer(10135);
  // An empty BLOB is stored as NULL, with nothing appended.
  if (Blob.GetSize() == 0) {
    SetFieldNull(Cursor.CurrentRecordBuffer(), FieldNo, true);
    return;
  }
  const TKDXFieldDef& field = *FieldManager()->FieldDefs().GetFieldDef(FieldNo);
  TKDXBLOBStreamDescriptor layout = NewBlobDescriptor(field);
  // Gives the BLOB's stored form: a descriptor with its block count and uncompressed size, and the
  // raw bytes that get appended.
  TKDXStoredBlob stored = StoredBlobOf(Blob, layout, DatabaseData()->Env().Files(), FInMemory || FKeepRowsInMemory);
  const TKDXBlobImageHeader shape{static_cast<int32_t>(stored.Descriptor.BlockCount),
                                  stored.Descriptor.UncompressedSize};
  AppendBlob(Cursor.CurrentRecordBuffer(), FieldNo, shape, *stored.Raw, stored.Raw->GetSize(),
             {.Seek = 10422, .Write = 10145});
}

std::unique_ptr<TKDXLocalBLOBStream> TKDXTemporaryTableData::OpenBlob(TKDXCursor& Cursor, bool Inserting,
                                                                      int32_t FieldNo, uint8_t Mode,
                                                                      std::unique_ptr<TKDXLocalBLOBStream> Spare) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  TKDXStream& blobs = BlobStream(10140);
  const TKDXFieldDef& field = *FieldManager()->FieldDefs().GetFieldDef(FieldNo);
  std::unique_ptr<TKDXLocalBLOBStream> stream = TKDXLocalBLOBStream::Reuse(
      std::move(Spare), DatabaseData()->Env().Files(), FInMemory || FKeepRowsInMemory);
  TKDXBLOBStreamDescriptor descriptor = NewBlobDescriptor(field);
  const uint8_t* buffer = Cursor.CurrentRecordBuffer();
  // The stream starts empty when inserting, in mode 0, with no current record, or with a NULL
  // field; only in the other cases is the stored value read.
  const bool isNew = Inserting || Mode == 0 || !buffer || IsFieldNull(buffer, FieldNo);
  if (!isNew) {
    const int64_t position = BlobPosition(buffer, FieldNo);
    const TBlobHeader header = ReadHeaderAt(blobs, position, 10141, 10142);
    descriptor.BlockCount = header.BlockCount;
    descriptor.UncompressedSize = header.UncompressedSize;
    TKDXStream& raw = stream->Raw();
    // The raw bytes follow the header; they are copied into the stream's raw part, which is
    // rewound for reading.
    raw.LoadFromStreamRange(blobs, position + BlobHeaderSize, header.RawSize);
    raw.Seek(0, soBeginning);
  }
  stream->Arm(descriptor, isNew, &Cursor, Mode, FieldNo);
  return stream;
}

void TKDXTemporaryTableData::GetBlobData(TKDXCursor& Cursor, int32_t FieldNo, void*& Data, int64_t& Size,
                                         uint8_t* RecordBuffer) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  const uint8_t* buffer = RecordBuffer ? RecordBuffer : Cursor.CurrentRecordBuffer();
  Data = nullptr;
  Size = 0;
  // No buffer, a NULL field or no BLOB stream each give Data null and Size 0.
  if (!buffer || IsFieldNull(buffer, FieldNo) || !FBlobs) return;
  const TBlobHeader header = ReadHeaderAt(*FBlobs, BlobPosition(buffer, FieldNo), 10509, 10510);
  constexpr int32_t imageHeader = TKDXBlobImageHeader::StoredSize;
  // The image is the image header followed by the raw bytes, and a negative RawSize counts as 0.
  TKDXMemBlock image(CheckedAdd<int64_t>(imageHeader, std::max<int64_t>(header.RawSize, 0)));
  // The image header is rebuilt from the stored block count and uncompressed size.
  TKDXBlobImageHeader{header.BlockCount, header.UncompressedSize}.Store(image.Get());
  for (int64_t done = 0; done < header.RawSize;) {
    // ReadStreamChecked takes a 32-bit count, so a large value is read in pieces of at most
    // INT32_MAX bytes, going on from just after the stored header.
    const auto n = static_cast<int32_t>(std::min<int64_t>(header.RawSize - done, INT32_MAX));
    ReadStreamChecked(image.Get() + imageHeader + done, n, *FBlobs, 10510);
    done += n;
  }
  Size = imageHeader + header.RawSize;
  Data = image.Release();
}

void TKDXTemporaryTableData::PutBlobData(TKDXCursor& Cursor, int32_t FieldNo, const void* Data, int64_t Size,
                                         uint8_t* RecordBuffer) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  // Raises 10506 when there is no BLOB stream, before the buffer is checked.
  BlobStream(10506);
  uint8_t* buffer = RecordBuffer ? RecordBuffer : Cursor.CurrentRecordBuffer();
  if (!buffer) RaiseNilPointer(10135);
  constexpr int32_t imageHeader = TKDXBlobImageHeader::StoredSize;
  const auto* image = static_cast<const uint8_t*>(Data);
  // A missing image, one shorter than its header, or one whose header gives an uncompressed size
  // of 0 stores NULL.
  if (!image || Size < imageHeader || TKDXBlobImageHeader::Load(image).UncompressedSize == 0) {
    SetFieldNull(buffer, FieldNo, true);
    return;
  }
  TKDXMemoryStream raw;
  // The raw bytes go into a memory stream so that AppendBlob reads them as it reads any other raw
  // stream.
  raw.Write(image + imageHeader, static_cast<int32_t>(Size - imageHeader));
  raw.Seek(0, soBeginning);
  const TKDXBlobImageHeader header = TKDXBlobImageHeader::Load(image);
  AppendBlob(buffer, FieldNo, header, raw, Size - imageHeader, {.Seek = 10507, .Write = 10508});
}

// ---- records ----

bool TKDXTemporaryTableData::InsertRecord(TKDXCursor& Cursor) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  if (!RecordManager()) RaiseNilPointer(10134);
  if (!Cursor.CurrentRecordBuffer()) RaiseNilPointer(10135);
  TKDXRecordID id;
  // The record is stored first, so if this fails there are no index entries to undo.
  if (!Records().InsertRecord(Cursor.SessionID(), Cursor.CurrentRecordBuffer(), id)) return false;
  // A table without indexes (most result tables) has no entries to make,
  // nor any to take back.
  const bool indexed = IndexManager()->IndexDefs().GetCount() > 0;
  // The old position is kept so that a failed index insert can put the cursor back.
  const TKDXCursorPosition previous = Cursor.Position();
  // The index entries are made from the cursor's record, so the cursor must stand on the new one.
  Cursor.MoveToRecord(id);
  if (indexed && !IndexManager()->InsertIntoIndexes(Cursor)) {
    // The record never was: the entries made and the record are taken back.
    RestoreIndexEntries(Cursor, nullptr);
    // The lock held since the start keeps this record the last one, and the last one is the only
    // record TakeBackInsert takes back.
    Records().TakeBackInsert(id);
    Cursor.RestorePosition(previous);
    CommitCursorChanges(&Cursor);
    return false;
  }
  UpdateRecordBit(Cursor, id, false);
  // The record itself lies in the record manager's memory or file, never
  // in this table's pages, which hold index entries only: without an index
  // the insert changed no page and leaves nothing to commit.
  if (indexed) CommitCursorChanges(&Cursor);
  return true;
}

// Rows are append-only, so deleting and updating always fail.
bool TKDXTemporaryTableData::DeleteRecord(TKDXCursor&) { return false; }
bool TKDXTemporaryTableData::UpdateRecord(TKDXCursor&) { return false; }

void TKDXTemporaryTableData::SetPhysicalRecNo(TKDXCursor& Cursor, int64_t RecNo) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  if (!RecordManager()) RaiseNilPointer(10136);
  // Physical record numbers are 1-based: 5 moves to record 4, and any value below 2 moves to
  // record 0.
  Cursor.MoveToRecord(TKDXTemporaryRecordManager::RecordIDOf(RecNo < 2 ? 0 : RecNo - 1));
}

int64_t TKDXTemporaryTableData::GetPhysicalRecNo(TKDXCursor& Cursor) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  if (!RecordManager()) RaiseNilPointer(10137);
  // Record 4 gives 5.
  return TKDXTemporaryRecordManager::RecordNumber(Cursor.CurrentRecordID()) + 1;
}

int64_t TKDXTemporaryTableData::GetRecordCount(TKDXCursor&) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  if (!RecordManager()) RaiseNilPointer(10133);
  // The count comes from the record manager, since the rows are not kept in the pages.
  return RecordManager()->RecordCount();
}

}  // namespace orrivane
