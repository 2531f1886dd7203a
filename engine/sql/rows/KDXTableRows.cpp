#include "engine/sql/rows/KDXTableRows.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <numeric>
#include <utility>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngineError.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXUniqueName.h"
#include "engine/foundation/value/KDXValueLoad.h"
#include "engine/query/expr/KDXExpression.h"
#include "engine/storage/table/blob/KDXLocalBLOBStream.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/table/record/KDXRecordID.h"
#include "engine/storage/table/scan/KDXScan.h"
#include "platform/os/File.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

namespace {

// How many positions ahead an order made in memory asks for its rows.
constexpr size_t kReadAhead = 8;

// The text of a record's buffer Source into Target as storing its value
// would put it there: the bytes before the terminator (a wide buffer's
// last unit always counts as one), cut to leave room for the target's
// terminator, the rest zeros.
void CopyText(uint8_t* Target, int32_t TargetSize, const uint8_t* Source, int32_t SourceSize, bool Wide) {
  const int32_t unit = Wide ? 2 : 1;
  int32_t length = 0;
  if (Wide) {
    while (length + 2 <= SourceSize - 2 && (Source[length] || Source[length + 1])) length += 2;
  } else {
    const void* zero = std::memchr(Source, 0, static_cast<size_t>(SourceSize));
    length = zero ? static_cast<int32_t>(static_cast<const uint8_t*>(zero) - Source) : SourceSize;
  }
  const int32_t kept = std::max(0, std::min(length, TargetSize - unit));
  std::memcpy(Target, Source, static_cast<size_t>(kept));
  std::memset(Target + kept, 0, static_cast<size_t>(TargetSize - kept));
}

// A record's place in stored order, as a table is read without an index:
// pages (a memory table's slots) by ascending number, then slots in the
// page; the order in which an index keeps the records of equal keys.
uint64_t StoredPlace(const TKDXRecordID& Record) {
  return uint64_t{static_cast<uint32_t>(Record.PageNo) ^ 0x80000000u} << 16 | Record.SlotNo;
}

// The numbers of Records (no two at one place) in ascending order of their
// places in stored order. A radix sort, least significant digit first, of
// each place packed with its number in one word, over the bits in which the
// places differ: there is one record a distinct value, up to one a row, and
// at a million of them a comparison sort was most of the reading.
std::vector<uint64_t> StoredOrder(const std::vector<TKDXRecordID>& Records) {
  std::vector<uint64_t> numbers(Records.size());
  if (Records.empty()) return numbers;
  uint64_t low = StoredPlace(Records.front());
  uint64_t high = low;
  for (const TKDXRecordID& record : Records) {
    low = std::min(low, StoredPlace(record));
    high = std::max(high, StoredPlace(record));
  }
  const int numberBits = std::bit_width(Records.size() - 1);
  const int placeBits = std::bit_width(high - low);
  if (numberBits + placeBits > 64) {
    std::vector<std::pair<uint64_t, size_t>> places(Records.size());
    for (size_t i = 0; i < Records.size(); ++i) places[i] = {StoredPlace(Records[i]), i};
    std::sort(places.begin(), places.end());
    for (size_t i = 0; i < places.size(); ++i) numbers[i] = places[i].second;
    return numbers;
  }
  for (size_t i = 0; i < Records.size(); ++i) numbers[i] = (StoredPlace(Records[i]) - low) << numberBits | i;
  constexpr size_t kFewRecords = 64;
  if (numbers.size() < kFewRecords) {
    std::sort(numbers.begin(), numbers.end());
  } else {
    constexpr int kDigitBits = 11;
    constexpr uint64_t kDigitMask = (uint64_t{1} << kDigitBits) - 1;
    std::vector<size_t> starts(kDigitMask + 1);
    std::vector<uint64_t> sorted(numbers.size());
    for (int shift = numberBits; shift < numberBits + placeBits; shift += kDigitBits) {
      std::fill(starts.begin(), starts.end(), 0);
      for (uint64_t number : numbers) ++starts[(number >> shift) & kDigitMask];
      // A digit all places share leaves their order as it is.
      if (std::find(starts.begin(), starts.end(), numbers.size()) != starts.end()) continue;
      size_t start = 0;
      for (size_t& count : starts) start += std::exchange(count, start);
      for (uint64_t number : numbers) sorted[starts[(number >> shift) & kDigitMask]++] = number;
      numbers.swap(sorted);
    }
  }
  const uint64_t numberMask = (uint64_t{1} << numberBits) - 1;
  for (uint64_t& number : numbers) number &= numberMask;
  return numbers;
}

// A text comparison may read the unit just past the width it is given; a
// packed text is followed by a zero unit for it.
constexpr size_t kTextGuard = 2;

}  // namespace

class TKDXTableRows::TBuffer {
 public:
  explicit TBuffer(TKDXCursor& Cursor) : FCursor(Cursor), FBytes(Cursor.AllocRecordBuffer()) {}
  ~TBuffer() { FCursor.FreeRecordBuffer(FBytes); }
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;
  uint8_t* Bytes() const { return FBytes; }

 private:
  TKDXCursor& FCursor;
  uint8_t* FBytes;
};

TKDXTableRows::TKDXTableRows(std::unique_ptr<TKDXTable> Table, std::unique_ptr<TKDXDatabase> Database)
    : FDatabase(std::move(Database)), FTable(std::move(Table)) {
  OpenAsFromTable();
  Bind();
}

TKDXTableRows::TKDXTableRows(std::string SessionName, std::string DatabaseName, bool KeepInMemory)
    : FTable(std::make_unique<TKDXTable>()),
      FSessionName(std::move(SessionName)),
      FDatabaseName(std::move(DatabaseName)),
      FKeepInMemory(KeepInMemory) {}

TKDXTableRows::~TKDXTableRows() {
  FRecord.reset();
  // The destructor must not raise: a lock that cannot be given back is
  // dropped with the session at the latest.
  try {
    while (!FHeldLocks.empty() && UnlockTable(FHeldLocks.back())) {
    }
  } catch (const Exception&) {
  }
  if (!FTemporary) return;
  // A temporary table lives in the process's TEMP database until deleted;
  // a failure here must not hide the error that unwinds the query.
  try {
    FTable->DeleteTable();
  } catch (const Exception&) {
  }
}

void TKDXTableRows::OpenAsFromTable() {
  try {
    if (!FTable->Active()) FTable->Open();
  } catch (const Exception& E) {
    // Opening reads the first row; a read refused by another process's
    // write lock is something to wait for, not a table that cannot be
    // opened.
    const auto* engineError = dynamic_cast<const EKDXException*>(&E);
    if (engineError && engineError->NativeError() == ReadLockRefused) throw;
    throw EKDXException::CreateFmt(10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s",
                                   {FTable->TableName(), static_cast<int32_t>(FTable->InMemory()), E.Message()});
  }
}

TKDXCursor& TKDXTableRows::Cursor() const { return *FTable->Cursor(); }

void TKDXTableRows::Bind() {
  TKDXCursor& cursor = Cursor();
  FColumns.clear();
  for (int32_t i = 0; i < cursor.TableFieldDefs().GetCount(); ++i) {
    const TKDXFieldDef& field = *cursor.TableFieldDefs().GetFieldDef(i);
    TKDXAOColumnDef column;
    column.Name = field.Name();
    column.DataType = field.AdvancedType();
    column.Size = field.Size();
    column.BlobCompressionAlgorithm = field.BlobCompressionAlgorithm();
    column.BlobCompressionMode = field.BlobCompressionMode();
    column.BlobBlockSize = field.BlobBlockSize();
    FColumns.push_back(std::move(column));
  }
  FPlaces.assign(FColumns.size(), TFieldPlace{});
  for (size_t i = 0; i < FColumns.size(); ++i) {
    const TKDXFieldDef& field = *cursor.TableFieldDefs().GetFieldDef(static_cast<int32_t>(i));
    TFieldPlace& place = FPlaces[i];
    place.Offset = field.BufferOffset();
    place.Size = field.BufferSize();
    const TKDXBaseFieldType type = field.BaseType();
    place.Type = type;
    if (IsStringBaseType(type)) place.TextUnit = IsWideStringBaseType(type) ? 2 : 1;
    place.Blob = IsBlobBaseType(type);
    const int32_t width = type == bftSmallInt ? 2 : type == bftInteger ? 4 : type == bftLargeInt ? 8 : 0;
    if (width != 0 && field.BufferSize() == width) place.IntegerWidth = width;
    place.Float = type == bftFloat && field.BufferSize() == sizeof(double);
  }
  FRecord = std::make_unique<TBuffer>(cursor);
  FRow = FRecord->Bytes();
  // The same for every row of the table: made once, copied at each row.
  FBlankRow.assign(static_cast<size_t>(cursor.RecordBufferSize()), 0);
  cursor.ClearRecordBuffer(FBlankRow.data());
  FBlankRow.resize(static_cast<size_t>(cursor.KeyBufferSize()));
  FMemoryOrder.reset();
  FBof = FEof = true;
}

bool TKDXTableRows::LockTable(uint8_t LockMode, int32_t Tries, int32_t Delay, bool AllowEditUpgrade) {
  if (!Cursor().LockTable(LockMode, Tries, Delay, AllowEditUpgrade)) return false;
  FHeldLocks.push_back(LockMode);
  return true;
}

bool TKDXTableRows::UnlockTable(uint8_t LockMode) {
  if (!Cursor().UnlockTable(LockMode, false)) return false;
  auto held = std::find(FHeldLocks.rbegin(), FHeldLocks.rend(), LockMode);
  if (held != FHeldLocks.rend()) FHeldLocks.erase(std::next(held).base());
  return true;
}

std::string TKDXTableRows::TableName() const { return FTable->TableName(); }

bool TKDXTableRows::InMemory() const { return FTable->InMemory(); }

void TKDXTableRows::Step(TKDXGetRecordMode Mode) {
  TKDXCursor& cursor = Cursor();
  uint8_t answer = nrEOF;
  {
    TKDXCursorBufferSwap row(cursor, FRecord->Bytes());
    cursor.ClearResult();
    answer = cursor.GetRecord(Mode);
  }
  FRow = FRecord->Bytes();
  if (answer == nrFound) {
    FEof = false;
    return;
  }
  if (answer != nrEOF && Mode == grmCurrent) {
    CheckEngineResult(cursor.Result(), cursor.ErrorText());
    throw EKDXException(10026, "Cannot retrieve record");
  }
  FEof = true;
}

void TKDXTableRows::First() {
  if (FMemoryOrder && !FMemoryOrder->Made && !FMemoryOrder->ValueColumns.empty()) MakeFirstRowsOrder();
  if (FMemoryOrder) {
    if (!FMemoryOrder->Made) {
      if (FMemoryOrder->KeyIndex >= 0)
        MakeKeyOrder();
      else if (FMemoryOrder->WalkIndex.empty())
        MakeMemoryOrder();
      else
        MakeIndexWalkOrder();
    }
    FMemoryOrder->Position = 0;
    ReadMemoryOrderRow();
    FBof = true;
    return;
  }
  Cursor().First();
  Step(grmNext);
  FBof = true;
}

void TKDXTableRows::Next() {
  if (FEof) return;
  if (FMemoryOrder) {
    ++FMemoryOrder->Position;
    ReadMemoryOrderRow();
    FBof = false;
    return;
  }
  Step(grmNext);
  FBof = false;
}

void TKDXTableRows::ReadAnyRowFirst(bool On) { Cursor().SetAnyRecordFirst(On); }

int64_t TKDXTableRows::RecordCount() { return Cursor().GetRecordCount(); }

void TKDXTableRows::GetBookmark(std::vector<uint8_t>& Bookmark) {
  if (FMemoryOrder) {
    Bookmark.resize(sizeof(FMemoryOrder->Position));
    std::memcpy(Bookmark.data(), &FMemoryOrder->Position, Bookmark.size());
    return;
  }
  Bookmark.resize(RecordIDSize);
  WriteRecordID(Bookmark.data(), Cursor().CurrentRecordID());
}

void TKDXTableRows::GotoBookmark(const std::vector<uint8_t>& Bookmark) {
  if (FMemoryOrder) {
    std::memcpy(&FMemoryOrder->Position, Bookmark.data(), sizeof(FMemoryOrder->Position));
    ReadMemoryOrderRow();
    FBof = false;
    return;
  }
  TKDXCursor& cursor = Cursor();
  cursor.MoveToRecord(ReadRecordID(Bookmark.data()));
  Step(grmCurrent);
  FBof = false;
}

bool TKDXTableRows::IsBlobField(int32_t FieldNo) const {
  if (FieldNo >= 0 && static_cast<size_t>(FieldNo) < FPlaces.size()) return FPlaces[static_cast<size_t>(FieldNo)].Blob;
  return IsBlobBaseType(Cursor().TableFieldDefs().GetFieldDef(FieldNo)->BaseType());
}

void TKDXTableRows::ReadFieldValue(int32_t FieldNo, TKDXVariant& Value) {
  if (FEof) {
    Value.Clear();
    return;
  }
  // A column stored in the record is read where the row lies, as the
  // cursor would read it from its buffer: each row of a join or an
  // aggregate reads its columns this way.
  const size_t no = static_cast<size_t>(FieldNo);
  if (no < FPlaces.size() && !FPlaces[no].Blob) {
    const TFieldPlace& place = FPlaces[no];
    if (IsFieldNull(FRow, FieldNo)) {
      Value.Clear(place.Type);
    } else {
      LoadFieldBytes(place.Type, FRow + place.Offset, place.Size, Value);
    }
    return;
  }
  // A BLOB, or a number outside the table, which its definitions refuse.
  TKDXCursor& cursor = Cursor();
  TKDXCursorBufferSwap row(cursor, FRow);
  if (IsBlobField(FieldNo)) {
    ReadBlob(FieldNo, Value);
    return;
  }
  cursor.GetFieldValue(Value, FieldNo, true);
}

bool TKDXTableRows::ReadIntegerValue(int32_t FieldNo, int64_t& Value) {
  if (FEof) return false;
  return ReadInteger(FieldNo, Value);
}

void TKDXTableRows::ReadBlob(int32_t FieldNo, TKDXVariant& Value) {
  TKDXCursor& cursor = Cursor();
  TKDXBaseFieldType type = cursor.TableFieldDefs().GetFieldDef(FieldNo)->BaseType();
  Value.Clear(type);
  cursor.GetFieldValue(Value, FieldNo, true);
  if (Value.IsNull()) return;
  const int32_t visibleNo = VisibleFieldNo(FieldNo);
  TKDXStream* stream = cursor.OpenBLOB(visibleNo, TKDXLocalBLOBStream::ModeRead, TKDXBLOBRecord::Browsing);
  if (stream == nullptr) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(stream->GetSize()));
  stream->SetPosition(0);
  int32_t got = bytes.empty() ? 0 : stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  cursor.CloseBLOB(visibleNo);
  Value.Clear(type);
  Value.SetDataBuffer(bytes.data(), got, type, true);
}

void TKDXTableRows::SortBy(const TKDXAOOrder& Order) {
  FMemoryOrder.reset();
  FSortedByIndex = true;
  TKDXCursor& cursor = Cursor();
  bool created = false;
  std::string index;
  cursor.GetIndexForFields(Order.Fields, Order.Directions, Order.Cases, created, index);
  cursor.SetIndexName(index);
  cursor.ResetRecordBitmap();
  FRow = FRecord->Bytes();
  FBof = FEof = true;
}

void TKDXTableRows::SortForReading(const TKDXAOOrder& Order, int64_t Limit) {
  // Without columns: the rows in the order they are read now, from copies
  // in memory; an order already chosen stays.
  if (Order.Empty() && (FMemoryOrder || !Cursor().IndexName().empty())) return;
  // The order is made in memory as the index over the same columns would
  // give it; a column the table does not have, or a BLOB, which no index
  // keys, goes to SortBy and raises there what the index raises.
  TKDXStringList names;
  for (const std::string& field : Order.Fields) {
    auto column = std::find_if(FColumns.begin(), FColumns.end(),
                               [&](const TKDXAOColumnDef& c) { return SameTextA(c.Name, field); });
    if (column == FColumns.end() || IsBlobField(static_cast<int32_t>(column - FColumns.begin()))) {
      SortBy(Order);
      return;
    }
    names.push_back(column->Name);
  }
  auto order = std::make_unique<TMemoryOrder>();
  order->Def.SetColumnsFromLists(names, Order.Directions, Order.Cases);
  order->Limit = Limit;
  FMemoryOrder = std::move(order);
  FRow = FRecord->Bytes();
  FBof = FEof = true;
}

bool TKDXTableRows::BeginSeeks(const std::vector<int32_t>& Columns) {
  TKDXCursor& cursor = Cursor();
  if (FMemoryOrder || Columns.empty() || !cursor.HasIndex() || cursor.IsRestricted()) return false;
  const auto* index = static_cast<const TKDXIndexDef*>(cursor.GetIndexDefs().FindByID(cursor.IndexID()));
  if (index == nullptr || index->GetColumnCount() != static_cast<int32_t>(Columns.size())) return false;
  for (size_t i = 0; i < Columns.size(); ++i) {
    const TKDXIndexColumn& column = index->GetColumn(static_cast<int32_t>(i));
    if (Columns[i] < 0 || Columns[i] >= FieldCount() || column.Descending || column.CaseInsensitive ||
        !SameTextA(column.FieldName, FColumns[static_cast<size_t>(Columns[i])].Name))
      return false;
  }
  FSeekColumns = Columns;
  FSeekKey.assign(static_cast<size_t>(std::max(cursor.KeyBufferSize(), cursor.RecordBufferSize())), 0);
  return true;
}

void TKDXTableRows::SeekKey(const std::vector<TKDXVariant>& Key) {
  TKDXCursor& cursor = Cursor();
  cursor.ClearRecordBuffer(FSeekKey.data());
  for (size_t i = 0; i < FSeekColumns.size(); ++i) cursor.SetFieldValue(Key[i], FSeekColumns[i], true, FSeekKey.data());
  cursor.NormalizeRecordBuffer(FSeekKey.data());
  const auto count = static_cast<int32_t>(FSeekColumns.size());
  cursor.SetRange(FSeekKey.data(), FSeekKey.data(), count, count, false, false);
  First();
}

std::string TKDXTableRows::IndexForOrder(const TKDXAOOrder& Order, bool Reversed) {
  const TKDXIndexDef* index = IndexDefForOrder(Order, Reversed);
  return index == nullptr ? "" : index->Name();
}

const TKDXIndexDef* TKDXTableRows::IndexDefForOrder(const TKDXAOOrder& Order, bool Reversed) {
  TKDXCursor& cursor = Cursor();
  TKDXStringList directions = Order.Directions;
  if (Reversed)
    for (std::string& direction : directions) direction = direction == "DESC" ? "ASC" : "DESC";
  const TKDXIndexDefs& indexes = cursor.GetIndexDefs();
  const int32_t id =
      indexes.FindIndexForFields(&Order.Fields, &directions, cursor.TableFieldDefs(), cursor.SessionID(), &Order.Cases);
  const TKDXMetaObjectDef* found = id == -1 ? nullptr : indexes.FindByID(id);
  // A longer index orders ties by its further columns, not by storage.
  const auto* index = static_cast<const TKDXIndexDef*>(found);
  if (index == nullptr || static_cast<size_t>(index->GetColumnCount()) != Order.Fields.size()) return nullptr;
  return index;
}

bool TKDXTableRows::SortFromIndexKeys(const TKDXAOOrder& Order) { return OrderFromIndexKeys(Order, false); }

bool TKDXTableRows::GroupFromIndexKeys(const TKDXAOOrder& Order) { return OrderFromIndexKeys(Order, true); }

bool TKDXTableRows::OrderFromIndexKeys(const TKDXAOOrder& Order, bool MergeEqualKeys) {
  TKDXCursor& cursor = Cursor();
  if (Order.Empty() || cursor.IsRestricted()) return false;
  const TKDXIndexDef* index = IndexDefForOrder(Order, false);
  if (index == nullptr || !cursor.VisitKeyRows(index->ObjectID(), FRecord->Bytes(), nullptr)) return false;
  const int32_t id = index->ObjectID();
  SortForReading(Order, -1);
  FMemoryOrder->KeyIndex = id;
  FMemoryOrder->MergeEqualKeys = MergeEqualKeys;
  return true;
}

bool TKDXTableRows::FirstRowsFromIndexKeys(const std::vector<int32_t>& Columns) {
  TKDXCursor& cursor = Cursor();
  // An order of this kind made at an earlier opening is made anew: the rows
  // may have changed since.
  const bool ordered = FMemoryOrder && FMemoryOrder->ValueColumns.empty();
  if (Columns.empty() || ordered || cursor.HasIndex() || cursor.IsRestricted()) return false;
  for (size_t i = 0; i < Columns.size(); ++i) {
    if (Columns[i] < 0 || Columns[i] >= FieldCount() ||
        std::find(Columns.begin(), Columns.begin() + static_cast<std::ptrdiff_t>(i), Columns[i]) !=
            Columns.begin() + static_cast<std::ptrdiff_t>(i))
      return false;
    const TKDXBaseFieldType type = AdvancedToBaseFieldType(FColumns[static_cast<size_t>(Columns[i])].DataType);
    if (!IsWholeBaseType(type) && type != bftFloat && !IsStringBaseType(type)) return false;
  }
  const TKDXIndexDefs& indexes = cursor.GetIndexDefs();
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    const TKDXIndexDef& index = *indexes.GetIndexDef(i);
    if (index.Temporary() && index.OwnerSessionID() != cursor.SessionID()) continue;
    if (static_cast<size_t>(index.GetColumnCount()) != Columns.size()) continue;
    // The columns are distinct and as many as the index's: each found is
    // the same set. A text without case would tie texts that differ in
    // case, which then need not lie together.
    bool covers = true;
    for (int32_t c = 0; covers && c < index.GetColumnCount(); ++c) {
      const TKDXIndexColumn& part = index.GetColumn(c);
      covers = std::any_of(Columns.begin(), Columns.end(), [&](int32_t column) {
        return SameTextA(FColumns[static_cast<size_t>(column)].Name, part.FieldName) &&
               (!part.CaseInsensitive || FPlaces[static_cast<size_t>(column)].TextUnit == 0);
      });
    }
    if (!covers || !cursor.VisitKeyRows(index.ObjectID(), FRecord->Bytes(), nullptr)) continue;
    auto order = std::make_unique<TMemoryOrder>();
    order->KeyIndex = index.ObjectID();
    order->ValueColumns = Columns;
    FMemoryOrder = std::move(order);
    MakeFirstRowsOrder();
    FRow = FRecord->Bytes();
    FBof = FEof = true;
    return FMemoryOrder != nullptr;
  }
  return false;
}

size_t TKDXTableRows::PackedSize(const TFieldPlace& Place) {
  return 1 + static_cast<size_t>(Place.Size) + (Place.TextUnit != 0 ? kTextGuard : 0);
}

bool TKDXTableRows::SameValues(const uint8_t* A, const uint8_t* B) const {
  const TMemoryOrder& order = *FMemoryOrder;
  if (std::memcmp(A, B, order.ValueSize) == 0) return true;
  // Different bytes are different values but for a FLOAT's -0 and 0, and
  // texts the collation holds equal (as the index and the values compare
  // them, with case).
  for (int32_t column : order.ValueColumns) {
    const TFieldPlace& place = FPlaces[static_cast<size_t>(column)];
    const size_t size = static_cast<size_t>(place.Size);
    const bool text = place.TextUnit == 1   ? CompareBoundedTextA(A + 1, B + 1, place.Size, false) == 0
                      : place.TextUnit == 2 ? CompareBoundedTextW(A + 1, B + 1, place.Size / 2, false) == 0
                                            : false;
    const bool same = A[0] == B[0] && (A[0] != 0 || std::memcmp(A + 1, B + 1, size) == 0 || text ||
                                       (place.Float && Load<double>(A + 1) == Load<double>(B + 1)));
    if (!same) return false;
    A += PackedSize(place);
    B += PackedSize(place);
  }
  return true;
}

void TKDXTableRows::MakeFirstRowsOrder() {
  TMemoryOrder& order = *FMemoryOrder;
  TKDXCursor& cursor = Cursor();
  order.ValueSize = 0;
  for (int32_t column : order.ValueColumns) order.ValueSize += PackedSize(FPlaces[static_cast<size_t>(column)]);
  const size_t size = order.ValueSize;
  uint8_t* row = FRecord->Bytes();
  cursor.ClearRecordBuffer(row);
  for (int32_t i = 0; i < FieldCount(); ++i) SetFieldNull(row, i, true);
  order.NullRow.assign(row, row + cursor.RecordBufferSize());
  // A run of entries of one value, in key order: its bytes and the record
  // that comes first in stored order.
  std::vector<uint8_t> values;
  std::vector<TKDXRecordID> records;
  std::vector<uint8_t> value(size, 0);
  bool noNumber = false;
  auto visit = [&](const TKDXRecordID& Record) {
    uint8_t* at = value.data();
    for (int32_t column : order.ValueColumns) {
      const TFieldPlace& place = FPlaces[static_cast<size_t>(column)];
      at[0] = IsFieldNull(row, column) ? 1 : 0;
      std::memcpy(at + 1, row + place.Offset, static_cast<size_t>(place.Size));
      // The index ties a NaN with every number: its runs say nothing.
      if (place.Float && at[0] == 0 && std::isnan(Load<double>(at + 1))) noNumber = true;
      at += PackedSize(place);
    }
    if (!records.empty() && SameValues(values.data() + values.size() - size, value.data())) {
      if (StoredPlace(Record) < StoredPlace(records.back())) {
        records.back() = Record;
        std::memcpy(values.data() + values.size() - size, value.data(), size);
      }
      return;
    }
    records.push_back(Record);
    values.insert(values.end(), value.begin(), value.end());
  };
  if (cursor.IsRestricted() || !cursor.VisitKeyRows(order.KeyIndex, row, visit) || noNumber) {
    FMemoryOrder.reset();
    FRow = FRecord->Bytes();
    return;
  }
  const std::vector<uint64_t> runs = StoredOrder(records);
  order.Values.resize(values.size());
  order.ValueRecords.resize(records.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    const size_t run = runs[i];
    std::memcpy(order.Values.data() + i * size, values.data() + run * size, size);
    order.ValueRecords[i] = records[run];
  }
  order.Made = true;
}

int64_t TKDXTableRows::RowRepeats() const {
  if (!FMemoryOrder || FMemoryOrder->Repeats.empty()) return 1;
  return FMemoryOrder->Repeats[FMemoryOrder->Position];
}

bool TKDXTableRows::RowsAreKeyRuns() const {
  return FMemoryOrder && FMemoryOrder->Made && FMemoryOrder->KeyIndex >= 0 && FMemoryOrder->MergeEqualKeys;
}

bool TKDXTableRows::ReadInIndexOrder(const TKDXAOOrder& Order, int64_t Limit) {
  if (Order.Empty()) return false;
  if (!IndexForOrder(Order, false).empty()) {
    SortBy(Order);
    return true;
  }
  std::vector<int32_t> columns;
  for (const std::string& field : Order.Fields) {
    for (size_t c = 0; c < FColumns.size(); ++c)
      if (SameTextA(FColumns[c].Name, field)) columns.push_back(static_cast<int32_t>(c));
  }
  if (columns.size() != Order.Fields.size()) return false;
  // An index over the first columns serves a TOP when the further columns
  // order runs of equal keys as a sort would: numbers, dates and times,
  // never text, whose order is the table's collation.
  size_t comparable = Order.Fields.size();
  while (comparable > 0) {
    const TKDXBaseFieldType type = AdvancedToBaseFieldType(FColumns[static_cast<size_t>(columns[comparable - 1])].DataType);
    if (IsStringBaseType(type) || IsBlobBaseType(type)) break;
    --comparable;
  }
  for (size_t prefix = Order.Fields.size(); prefix > 0; --prefix) {
    if (prefix < Order.Fields.size() && (Limit < 0 || prefix < comparable)) break;
    TKDXAOOrder head;
    head.Fields.assign(Order.Fields.begin(), Order.Fields.begin() + static_cast<std::ptrdiff_t>(prefix));
    head.Directions.assign(Order.Directions.begin(), Order.Directions.begin() + static_cast<std::ptrdiff_t>(prefix));
    head.Cases.assign(Order.Cases.begin(), Order.Cases.begin() + static_cast<std::ptrdiff_t>(prefix));
    for (bool backward : {false, true}) {
      if (!backward && prefix == Order.Fields.size()) continue;  // SortBy above
      std::string index = IndexForOrder(head, backward);
      if (index.empty()) continue;
      auto order = std::make_unique<TMemoryOrder>();
      TKDXStringList names;
      for (int32_t column : columns) names.push_back(FColumns[static_cast<size_t>(column)].Name);
      order->Def.SetColumnsFromLists(names, Order.Directions, Order.Cases);
      order->Limit = Limit;
      order->Columns = columns;
      for (const std::string& direction : Order.Directions) order->Descending.push_back(direction == "DESC");
      order->WalkIndex = std::move(index);
      order->WalkBackward = backward;
      order->PrefixCount = prefix;
      FMemoryOrder = std::move(order);
      FRow = FRecord->Bytes();
      FBof = FEof = true;
      return true;
    }
  }
  return false;
}

TKDXRowOrder::TOptions TKDXTableRows::RowOrderOptions() {
  TKDXCursor& cursor = Cursor();
  bool copyRecords = true;
  for (int32_t i = 0; copyRecords && i < FieldCount(); ++i) copyRecords = !IsBlobField(i);
  return {.RecordSize = cursor.RecordBufferSize(),
          .Limit = FMemoryOrder->Limit,
          .CopyRecords = copyRecords,
          .Files = &cursor.Env().Files(),
          .MemoryBound = FSortMemoryBound};
}

void TKDXTableRows::MakeIndexWalkOrder() {
  TMemoryOrder& order = *FMemoryOrder;
  TKDXCursor& cursor = Cursor();
  const size_t recordSize = static_cast<size_t>(cursor.RecordBufferSize());
  order.Rows = std::make_unique<TKDXRowOrder>(cursor.TableFieldDefs(), order.Def, RowOrderOptions());
  const std::string previousIndex = cursor.IndexName();
  cursor.SetIndexName(order.WalkIndex);
  cursor.ResetRecordBitmap();
  TScopeExit restore([&] {
    cursor.SetIndexName(previousIndex);
    cursor.ResetRecordBitmap();
  });
  const size_t width = order.Columns.size();
  const size_t prefix = order.PrefixCount;
  // The run of equal leading keys being read: each row's record, bytes and
  // the values of the order's columns.
  std::vector<TKDXRecordID> records;
  std::vector<uint8_t> bytes;
  std::deque<TKDXVariant> keys;  // values stay where they are made
  size_t given = 0;
  const size_t limit = order.Limit < 0 ? SIZE_MAX : static_cast<size_t>(order.Limit);
  auto closeRun = [&] {
    std::vector<size_t> run(records.size());
    std::iota(run.begin(), run.end(), size_t{0});
    // Ties on every column keep stored order: read backwards, a run comes
    // last stored first.
    auto before = [&](size_t A, size_t B) {
      for (size_t c = prefix; c < width; ++c) {
        const TKDXCompareResult r = keys[A * width + c].Compare(keys[B * width + c]);
        if (r == crEqual) continue;
        return (r == crLess) != static_cast<bool>(order.Descending[c]);
      }
      return order.WalkBackward ? A > B : A < B;
    };
    // Only the rows the limit still wants are put in order: a run of ties
    // can be a large part of the table (the NULLs of a column) when a TOP
    // wants a few of them. Neither sort steps outside the run should a NaN,
    // equal to every number, make the order inconsistent.
    const size_t wanted = std::min(run.size(), limit - given);
    if (wanted < run.size())
      std::partial_sort(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(wanted), run.end(), before);
    else
      std::stable_sort(run.begin(), run.end(), before);
    for (size_t i = 0; i < wanted; ++i) order.Rows->Add(bytes.data() + run[i] * recordSize, records[run[i]]);
    given += wanted;
    records.clear();
    bytes.clear();
    keys.clear();
  };
  std::vector<TKDXVariant> row(width);
  if (limit > 0) {
    const TKDXGetRecordMode step = order.WalkBackward ? grmPrior : grmNext;
    if (order.WalkBackward)
      cursor.Last();
    else
      cursor.First();
    for (Step(step); !FEof; Step(step)) {
      for (size_t c = 0; c < width; ++c) ReadFieldValue(order.Columns[c], row[c]);
      bool same = !records.empty();
      for (size_t c = 0; same && c < prefix; ++c) same = row[c].Compare(keys[c]) == crEqual;
      if (!same) {
        closeRun();
        if (given >= limit) break;
      }
      for (size_t c = 0; c < width; ++c) keys.emplace_back().Assign(row[c], true);
      records.push_back(cursor.CurrentRecordID());
      bytes.insert(bytes.end(), FRecord->Bytes(), FRecord->Bytes() + recordSize);
    }
    closeRun();
  }
  order.Rows->Finish();
  order.Made = true;
}

namespace {

// Both tokens of the same live owner.
bool SameToken(const std::weak_ptr<const void>& Kept, const std::weak_ptr<const void>& Now) {
  return !Kept.expired() && !Kept.owner_before(Now) && !Now.owner_before(Kept);
}

}  // namespace

bool TKDXTableRows::FilterBindingHolds(const TKDXExpression& Filter, TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  if (!FFilterBinding) return false;
  const TFilterBinding& kept = *FFilterBinding;
  if (kept.Filter != &Filter || kept.Root != Filter.Root() || kept.Count != Filter.BindingCount() ||
      kept.OuterNode != OuterNode || kept.OuterCursor != OuterCursor)
    return false;
  if (!SameToken(kept.Fields, Cursor().FieldsToken())) return false;
  if (OuterCursor && !SameToken(kept.OuterFields, OuterCursor->FieldsToken())) return false;
  return !OuterNode || OuterNode->LookupStamp().Same(kept.OuterStamp);
}

bool TKDXTableRows::FilterWhileScanning(TKDXExpression& Filter, TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  TKDXCursor& cursor = Cursor();
  if (FilterBindingHolds(Filter, OuterNode, OuterCursor)) {
    Filter.BindToSameCursor();
  } else {
    FFilterBinding.reset();
    Filter.BindToCursor(&cursor, OuterNode, OuterCursor);
    FFilterBinding = TFilterBinding{.Filter = &Filter,
                                    .Root = Filter.Root(),
                                    .Count = Filter.BindingCount(),
                                    .Fields = cursor.FieldsToken(),
                                    .OuterNode = OuterNode,
                                    .OuterStamp = OuterNode ? OuterNode->LookupStamp() : TKDXAOLookupStamp{},
                                    .OuterCursor = OuterCursor,
                                    .OuterFields = OuterCursor ? OuterCursor->FieldsToken() : std::weak_ptr<const void>{}};
  }
  cursor.SetBoundScanExpression(&Filter);
  // Rows counted, marked or ordered before no longer stand.
  cursor.ResetRecordBitmap();
  if (FMemoryOrder) FMemoryOrder->Made = false;
  FRow = FRecord->Bytes();
  FBof = FEof = true;
  return true;
}

void TKDXTableRows::MakeMemoryOrder() {
  TMemoryOrder& order = *FMemoryOrder;
  TKDXCursor& cursor = Cursor();
  order.Rows = std::make_unique<TKDXRowOrder>(cursor.TableFieldDefs(), order.Def, RowOrderOptions());
  cursor.First();
  for (Step(grmNext); !FEof; Step(grmNext)) order.Rows->Add(FRecord->Bytes(), cursor.CurrentRecordID());
  order.Rows->Finish();
  order.Made = true;
}

void TKDXTableRows::MakeKeyOrder() {
  TMemoryOrder& order = *FMemoryOrder;
  TKDXCursor& cursor = Cursor();
  order.Repeats.clear();
  if (!cursor.IsRestricted()) {
    TKDXRowOrder::TOptions options = RowOrderOptions();
    options.InOrder = true;
    order.Rows = std::make_unique<TKDXRowOrder>(cursor.TableFieldDefs(), order.Def, options);
    // Each key is written over the same row; the columns no key holds stay
    // NULL. A key writes its columns' bytes whole, so equal keys make
    // equal rows.
    uint8_t* row = FRecord->Bytes();
    cursor.ClearRecordBuffer(row);
    for (int32_t i = 0; i < FieldCount(); ++i) SetFieldNull(row, i, true);
    const size_t rowSize = static_cast<size_t>(cursor.RecordBufferSize());
    std::vector<uint8_t> last;
    std::vector<int64_t>& repeats = order.Repeats;
    auto add = [&](const TKDXRecordID& Record) {
      if (order.MergeEqualKeys) {
        if (!repeats.empty() && std::memcmp(last.data(), row, rowSize) == 0) {
          ++repeats.back();
          return;
        }
        last.assign(row, row + rowSize);
        repeats.push_back(1);
      }
      order.Rows->Add(row, Record);
    };
    if (cursor.VisitKeyRows(order.KeyIndex, row, add)) {
      order.Rows->Finish();
      order.Made = true;
      return;
    }
  }
  order.KeyIndex = -1;
  MakeMemoryOrder();
}

bool TKDXTableRows::ReadInteger(int32_t FieldNo, int64_t& Integer) {
  const size_t no = static_cast<size_t>(FieldNo);
  if (no < FPlaces.size() && FPlaces[no].IntegerWidth != 0) {
    // Kept as they are in the record, in the machine's order.
    const TFieldPlace& field = FPlaces[no];
    if (IsFieldNull(FRow, FieldNo)) return false;
    const uint8_t* bytes = FRow + field.Offset;
    Integer = field.IntegerWidth == sizeof(int16_t)   ? Load<int16_t>(bytes)
              : field.IntegerWidth == sizeof(int32_t) ? Load<int32_t>(bytes)
                                                      : Load<int64_t>(bytes);
    return true;
  }
  TKDXCursor& cursor = Cursor();
  TKDXCursorBufferSwap row(cursor, FRow);
  TKDXVariant value;
  cursor.GetFieldValue(value, FieldNo, true);
  if (value.IsNull()) return false;
  Integer = value.GetAsLargeInt();
  return true;
}

void TKDXTableRows::ReadMemoryOrderRow() {
  TMemoryOrder& order = *FMemoryOrder;
  TKDXCursor& cursor = Cursor();
  if (!order.ValueColumns.empty()) {
    if (order.Position >= order.ValueRecords.size()) {
      FEof = true;
      return;
    }
    uint8_t* row = FRecord->Bytes();
    std::memcpy(row, order.NullRow.data(), order.NullRow.size());
    const uint8_t* at = order.Values.data() + order.Position * order.ValueSize;
    for (int32_t column : order.ValueColumns) {
      const TFieldPlace& place = FPlaces[static_cast<size_t>(column)];
      SetFieldNull(row, column, at[0] != 0);
      std::memcpy(row + place.Offset, at + 1, static_cast<size_t>(place.Size));
      at += PackedSize(place);
    }
    cursor.RestorePosition({cursor.Bof(), cursor.Eof(), order.ValueRecords[order.Position]});
    FRow = row;
    FEof = false;
    return;
  }
  TKDXRowOrder& rows = *order.Rows;
  if (order.Position >= rows.Count()) {
    FEof = true;
    return;
  }
  const TKDXRecordID record = rows.RecordIDAt(order.Position);
  if (uint8_t* copy = rows.RecordAt(order.Position)) {
    // The row is the order's copy: the cursor only names its record and
    // stays where the walk that made the order left it.
    cursor.RestorePosition({cursor.Bof(), cursor.Eof(), record});
    // The order visits the rows at random: asking now for a row read a few
    // positions on lets its memory arrive while this one is worked on.
    rows.Prefetch(order.Position + kReadAhead);
    FRow = copy;
    FEof = false;
    return;
  }
  cursor.MoveToRecord(record);
  Step(grmCurrent);
}

// ---- result tables ----

void TKDXTableRows::Create(const TKDXAOResultDef& Def) {
  FTable->SetSessionName(FSessionName);
  if (Def.IntoTableName.empty()) {
    FTable->SetDatabaseName("TEMP");
    FTable->SetTableName(MakeUniqueName("TEMPORARY_TABLE_"));
    FTable->SetTemporaryInMemory(FKeepInMemory);
  } else {
    FTable->SetDatabaseName(!Def.IntoDatabaseName.empty() ? Def.IntoDatabaseName : FDatabaseName);
    if (Def.IntoInMemory) FTable->SetInMemory(true);
    FTable->SetTableName(Def.IntoTableName);
  }
  for (const TKDXAOColumnDef& column : Def.Columns) {
    TKDXAdvFieldDef& field = FTable->AdvFieldDefs().Add();
    field.SetName(column.Name);
    field.SetAdvancedType(column.DataType);
    field.SetSize(column.Size);
    field.SetBlobCompressionAlgorithm(column.BlobCompressionAlgorithm);
    field.SetBlobCompressionMode(column.BlobCompressionMode);
    field.SetBlobBlockSize(column.BlobBlockSize);
  }
  FDistinctColumns.clear();
  for (const std::string& name : Def.DistinctFields) {
    for (size_t i = 0; i < Def.Columns.size(); ++i) {
      if (SameTextA(Def.Columns[i].Name, name)) FDistinctColumns.push_back(static_cast<int32_t>(i));
    }
  }
  FRowKey = std::vector<TKDXVariant>(FDistinctColumns.size());
  FDistinctRows = FDistinctColumns.empty() ? nullptr : std::make_unique<TKDXDistinctRows>();
  FTable->CreateTable(!Def.IntoTableName.empty());
  FTemporary = Def.IntoTableName.empty();
  FCreatedAs = Def;
  OpenAsFromTable();
  Bind();
  // A temporary table locks nothing and checks no constraint; without an
  // auto-increment field to number and a BLOB stream to close, a row is
  // posted by the insert alone.
  FAppendsDirectly =
      FTemporary && std::none_of(FColumns.begin(), FColumns.end(), [](const TKDXAOColumnDef& Column) {
        return IsAutoincAdvancedType(Column.DataType) || IsBlobBaseType(AdvancedToBaseFieldType(Column.DataType));
      });
  if (!Def.Order.Empty()) SortBy(Def.Order);
}

bool TKDXTableRows::CanBeReused() const {
  // A table whose creation failed half-way (not open, or its buffers not
  // bound) is not reused.
  return FTemporary && !FSortedByIndex && FHeldLocks.empty() && FTable->Cursor() && FRecord;
}

bool TKDXTableRows::EmptyForReuse() {
  if (!CanBeReused()) return false;
  // Emptied where it stands: closing and opening the table component again
  // would build its fields anew, which costs more than a new table.
  TKDXCursor& cursor = Cursor();
  if (!cursor.EmptyOpenTable()) return false;
  // What the query component showing the result last set on the cursor:
  // its filter, range and the projection of the select list. A new table
  // has none of them; the component sets its own at its next opening.
  cursor.CancelFilter();
  cursor.SetOnFilterRecord(nullptr);
  cursor.CancelRange();
  if (cursor.Projected()) {
    cursor.DropProjection();
    cursor.InitFieldDefs();
  }
  FMemoryOrder.reset();
  FRow = FRecord->Bytes();
  FBof = FEof = true;
  // The row key keeps its size: it is one value per DISTINCT column.
  if (FDistinctRows) FDistinctRows = std::make_unique<TKDXDistinctRows>();
  FProjectionNames.clear();
  FProjectionOutputNames.clear();
  return true;
}

void TKDXTableRows::BeginRow() {
  TKDXCursor& cursor = Cursor();
  TKDXCursorBufferSwap row(cursor, FRecord->Bytes());
  std::memcpy(FRecord->Bytes(), FBlankRow.data(), FBlankRow.size());
  cursor.ClearResult();
  cursor.Insert();
  CheckEngineResult(cursor.Result(), cursor.ErrorText());
  for (TKDXVariant& value : FRowKey) value.Clear();
}

void TKDXTableRows::WriteFieldValue(int32_t FieldNo, const TKDXVariant& Value) {
  TKDXCursor& cursor = Cursor();
  TKDXCursorBufferSwap row(cursor, FRecord->Bytes());
  for (size_t i = 0; i < FDistinctColumns.size(); ++i) {
    if (FDistinctColumns[i] == FieldNo) FRowKey[i].Assign(Value, true);
  }
  if (IsBlobField(FieldNo) && !Value.IsNull()) {
    WriteBlob(FieldNo, Value);
    return;
  }
  cursor.SetFieldValue(Value, FieldNo, true);
}

void TKDXTableRows::WriteBlob(int32_t FieldNo, const TKDXVariant& Value) {
  TKDXCursor& cursor = Cursor();
  const int32_t visibleNo = VisibleFieldNo(FieldNo);
  TKDXStream* stream = cursor.OpenBLOB(visibleNo, TKDXLocalBLOBStream::ModeWrite, TKDXBLOBRecord::Inserting);
  if (stream == nullptr) throw EKDXException(10026, "Cannot retrieve record");
  stream->Write(Value.Data(), Value.Size());
  cursor.CloseBLOB(visibleNo);
}

bool TKDXTableRows::PostRow() {
  TKDXCursor& cursor = Cursor();
  TKDXCursorBufferSwap row(cursor, FRecord->Bytes());
  if (!FDistinctColumns.empty()) {
    if (!FDistinctRows->Insert(FRowKey)) {
      cursor.Cancel(true);
      return false;
    }
  }
  cursor.ClearResult();
  if (FAppendsDirectly)
    cursor.AppendRecord();
  else
    cursor.Post(true);
  CheckEngineResult(cursor.Result(), cursor.ErrorText());
  FEof = true;
  return true;
}

bool TKDXTableRows::CanCopyField(int32_t FieldNo, const TKDXAORows& Source, int32_t SourceFieldNo) const {
  const auto* source = dynamic_cast<const TKDXTableRows*>(&Source);
  if (source == nullptr || !FDistinctColumns.empty()) return false;
  const TKDXFieldDefs& to = Cursor().TableFieldDefs();
  const TKDXFieldDefs& from = source->Cursor().TableFieldDefs();
  if (FieldNo < 0 || FieldNo >= to.GetCount() || SourceFieldNo < 0 || SourceFieldNo >= from.GetCount()) return false;
  const TKDXFieldDef& target = *to.GetFieldDef(FieldNo);
  const TKDXFieldDef& field = *from.GetFieldDef(SourceFieldNo);
  // Numbers, dates, times and logicals fill their width; texts are copied
  // up to their terminator, cut to the target and padded with zeros, as a
  // text value is stored; bytes and BLOBs go as values.
  const TKDXBaseFieldType type = field.BaseType();
  if (type != target.BaseType()) return false;
  if (IsStringBaseType(type)) return true;
  const bool fixedWidth =
      (type >= bftShortInt && type <= bftDateTime) || type == bftLogical || type == bftCurrency;
  return fixedWidth && field.BufferSize() == target.BufferSize();
}

void TKDXTableRows::CopyFieldValue(int32_t FieldNo, const TKDXAORows& Source, int32_t SourceFieldNo) {
  const auto& source = static_cast<const TKDXTableRows&>(Source);
  uint8_t* to = FRecord->Bytes();
  const uint8_t* from = source.FRow;
  // As StoreFieldValue: a NULL sets the bit and leaves the bytes.
  if (source.FEof || IsFieldNull(from, SourceFieldNo)) {
    SetFieldNull(to, FieldNo, true);
    return;
  }
  const TFieldPlace& target = FPlaces[static_cast<size_t>(FieldNo)];
  const TFieldPlace& field = source.FPlaces[static_cast<size_t>(SourceFieldNo)];
  uint8_t* into = to + target.Offset;
  const uint8_t* bytes = from + field.Offset;
  if (target.TextUnit != 0) {
    CopyText(into, target.Size, bytes, field.Size, target.TextUnit == 2);
  } else {
    std::memcpy(into, bytes, static_cast<size_t>(target.Size));
  }
  SetFieldNull(to, FieldNo, false);
}

void TKDXTableRows::SetProjection(const std::vector<std::string>& Names, const std::vector<std::string>& OutputNames) {
  FProjectionNames = Names;
  FProjectionOutputNames = OutputNames;
}

int32_t TKDXTableRows::VisibleFieldNo(int32_t FieldNo) const {
  const TKDXFieldDefs& visible = Cursor().FieldDefs();
  for (int32_t i = 0; i < visible.GetCount(); ++i) {
    if (visible.GetFieldDef(i)->TableFieldNo() == FieldNo) return i;
  }
  return -1;  // hidden by the projection: the cursor refuses the number
}

}  // namespace orrivane
