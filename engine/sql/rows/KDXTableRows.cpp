#include "engine/sql/rows/KDXTableRows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <numeric>

#include "engine/components/dataset/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngineError.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXUniqueName.h"
#include "engine/foundation/value/KDXValueLoad.h"
#include "engine/query/expr/KDXExpression.h"
#include "engine/storage/table/KDXCursor.h"
#include "engine/storage/table/KDXRecordBuffer.h"
#include "engine/storage/table/KDXRecordID.h"
#include "engine/storage/table/KDXScan.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

namespace {

// The most memory an order made in memory keeps for copies of records.
constexpr size_t kMemoryOrderBudget = size_t{128} << 20;
// How many positions ahead an order made in memory asks for its rows.
constexpr size_t kReadAhead = 8;
// OpenBLOB's modes.
constexpr uint8_t kBlobWrite = 0;
constexpr uint8_t kBlobRead = 1;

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
    FTable->Close();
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
  for (int32_t i = 0; i < cursor.TableFieldDefs.GetCount(); ++i) {
    const TKDXFieldDef& field = *cursor.TableFieldDefs.GetFieldDef(i);
    TKDXAOColumnDef column;
    column.Name = field.Name;
    column.DataType = field.AdvancedType();
    column.Size = field.Size();
    column.BlobCompressionAlgorithm = field.BlobCompressionAlgorithm;
    column.BlobCompressionMode = field.BlobCompressionMode;
    column.BlobBlockSize = field.BlobBlockSize;
    FColumns.push_back(std::move(column));
  }
  FNativeIntegers.assign(FColumns.size(), TNativeInteger{});
  for (size_t i = 0; i < FColumns.size(); ++i) {
    const TKDXFieldDef& field = *cursor.TableFieldDefs.GetFieldDef(static_cast<int32_t>(i));
    const TKDXBaseFieldType type = AdvancedToBaseFieldType(FColumns[i].DataType);
    const int32_t width = type == bftSmallInt ? 2 : type == bftInteger ? 4 : type == bftLargeInt ? 8 : 0;
    if (width != 0 && field.BufferSize() == width) FNativeIntegers[i] = {field.BufferOffset(), width};
  }
  FRecord = std::make_unique<TBuffer>(cursor);
  FRow = FRecord->Bytes();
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

void TKDXTableRows::Step(uint8_t Mode) {
  TKDXCursor& cursor = Cursor();
  uint8_t answer = nrEOF;
  {
    TKDXCursorBufferSwap row(cursor, FRecord->Bytes());
    cursor.Result = crOK;
    answer = cursor.GetRecord(Mode);
  }
  FRow = FRecord->Bytes();
  if (answer == nrFound) {
    FEof = false;
    return;
  }
  if (answer != nrEOF && Mode == grmCurrent) {
    CheckEngineResult(cursor.Result, cursor.ErrorText);
    throw EKDXException(10026, "Cannot retrieve record");
  }
  FEof = true;
}

void TKDXTableRows::First() {
  if (FMemoryOrder) {
    if (!FMemoryOrder->Made) {
      if (FMemoryOrder->WalkIndex.empty())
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

int64_t TKDXTableRows::RecordCount() { return Cursor().GetRecordCount(); }

void TKDXTableRows::GetBookmark(std::vector<uint8_t>& Bookmark) {
  if (FMemoryOrder) {
    Bookmark.resize(sizeof(FMemoryOrder->Position));
    std::memcpy(Bookmark.data(), &FMemoryOrder->Position, Bookmark.size());
    return;
  }
  Bookmark.resize(RecordIDSize);
  WriteRecordID(Bookmark.data(), Cursor().CurrentRecordID);
}

void TKDXTableRows::GotoBookmark(const std::vector<uint8_t>& Bookmark) {
  if (FMemoryOrder) {
    std::memcpy(&FMemoryOrder->Position, Bookmark.data(), sizeof(FMemoryOrder->Position));
    ReadMemoryOrderRow();
    FBof = false;
    return;
  }
  TKDXCursor& cursor = Cursor();
  cursor.CurrentRecordID = ReadRecordID(Bookmark.data());
  cursor.Bof = false;
  cursor.Eof = false;
  Step(grmCurrent);
  FBof = false;
}

bool TKDXTableRows::IsBlobField(int32_t FieldNo) const {
  return IsBlobBaseType(Cursor().TableFieldDefs.GetFieldDef(FieldNo)->BaseType());
}

void TKDXTableRows::ReadFieldValue(int32_t FieldNo, TKDXVariant& Value) {
  if (FEof) {
    Value.Clear();
    return;
  }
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
  TKDXBaseFieldType type = cursor.TableFieldDefs.GetFieldDef(FieldNo)->BaseType();
  Value.Clear(type);
  cursor.GetFieldValue(Value, FieldNo, true);
  if (Value.IsNull()) return;
  const int32_t visibleNo = VisibleFieldNo(FieldNo);
  TKDXStream* stream = cursor.OpenBLOB(false, false, visibleNo, kBlobRead, true);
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
  // Integers order the same in memory as in an index; text follows the
  // table's collation, which only the index knows.
  auto order = std::make_unique<TMemoryOrder>();
  for (size_t i = 0; i < Order.Fields.size(); ++i) {
    int32_t column = -1;
    for (size_t c = 0; c < FColumns.size() && column < 0; ++c) {
      if (UpperA(FColumns[c].Name) == UpperA(Order.Fields[i])) column = static_cast<int32_t>(c);
    }
    const bool integer = column >= 0 && FColumns[static_cast<size_t>(column)].DataType >= aftShortInt &&
                         FColumns[static_cast<size_t>(column)].DataType <= aftAutoIncCardinal;
    if (!integer) {
      SortBy(Order);
      return;
    }
    order->Columns.push_back(column);
    order->Descending.push_back(Order.Directions[i] == "DESC");
  }
  order->Limit = Limit;
  FMemoryOrder = std::move(order);
  FRow = FRecord->Bytes();
  FBof = FEof = true;
}

std::string TKDXTableRows::IndexForOrder(const TKDXAOOrder& Order, bool Reversed) {
  TKDXCursor& cursor = Cursor();
  TKDXStringList directions = Order.Directions;
  if (Reversed)
    for (std::string& direction : directions) direction = direction == "DESC" ? "ASC" : "DESC";
  const TKDXIndexDefs& indexes = cursor.GetIndexDefs();
  const int32_t id =
      indexes.FindIndexForFields(&Order.Fields, &directions, cursor.TableFieldDefs, cursor.SessionID(), &Order.Cases);
  const TKDXMetaObjectDef* found = id == -1 ? nullptr : indexes.FindByID(id);
  // A longer index orders ties by its further columns, not by storage.
  const auto* index = static_cast<const TKDXIndexDef*>(found);
  if (index == nullptr || static_cast<size_t>(index->GetColumnCount()) != Order.Fields.size()) return "";
  return index->Name;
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
      if (UpperA(FColumns[c].Name) == UpperA(field)) columns.push_back(static_cast<int32_t>(c));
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

void TKDXTableRows::MakeIndexWalkOrder() {
  TMemoryOrder& order = *FMemoryOrder;
  TKDXCursor& cursor = Cursor();
  const size_t recordSize = static_cast<size_t>(cursor.RecordBufferSize);
  bool copyRecords = true;
  for (int32_t i = 0; copyRecords && i < FieldCount(); ++i) copyRecords = !IsBlobField(i);
  const std::string previousIndex = cursor.IndexName;
  cursor.SetIndexName(order.WalkIndex);
  cursor.ResetRecordBitmap();
  TScopeExit restore([&] {
    cursor.SetIndexName(previousIndex);
    cursor.ResetRecordBitmap();
  });
  std::vector<TKDXRecordID> records;
  std::vector<uint8_t> buffers;
  std::vector<size_t> slots;
  const size_t width = order.Columns.size();
  const size_t prefix = order.PrefixCount;
  // The keys of every row of the run being read (prefix and further
  // columns), and where the run began among the records.
  std::deque<TKDXVariant> keys;  // values stay where they are made
  size_t runStart = 0;
  auto closeRun = [&] {
    // In stored order first: read backwards, a run comes last stored first.
    std::vector<size_t> run;
    for (size_t i = runStart; i < records.size(); ++i) run.push_back(i);
    if (order.WalkBackward) std::reverse(run.begin(), run.end());
    std::stable_sort(run.begin(), run.end(), [&](size_t A, size_t B) {
      for (size_t c = prefix; c < width; ++c) {
        const TKDXVariant& a = keys[(A - runStart) * width + c];
        const TKDXVariant& b = keys[(B - runStart) * width + c];
        const TKDXCompareResult r = a.Compare(b, false, false, false);
        if (r == crEqual) continue;
        return (r == crLess) != static_cast<bool>(order.Descending[c]);
      }
      return false;
    });
    slots.insert(slots.end(), run.begin(), run.end());
    runStart = records.size();
    keys.clear();
  };
  const size_t limit = order.Limit < 0 ? SIZE_MAX : static_cast<size_t>(order.Limit);
  std::vector<TKDXVariant> row(width);
  if (limit > 0) {
    const uint8_t step = order.WalkBackward ? grmPrior : grmNext;
    if (order.WalkBackward)
      cursor.Last();
    else
      cursor.First();
    for (Step(step); !FEof; Step(step)) {
      for (size_t c = 0; c < width; ++c) ReadFieldValue(order.Columns[c], row[c]);
      bool same = records.size() > runStart;
      for (size_t c = 0; same && c < prefix; ++c) same = row[c].Compare(keys[c], false, false, false) == crEqual;
      if (!same) {
        closeRun();
        if (slots.size() >= limit) break;
      }
      for (size_t c = 0; c < width; ++c) keys.emplace_back().Assign(row[c], true);
      records.push_back(cursor.CurrentRecordID);
      if (copyRecords && buffers.size() + recordSize > kMemoryOrderBudget) {
        copyRecords = false;
        std::vector<uint8_t>().swap(buffers);
      }
      if (copyRecords) buffers.insert(buffers.end(), FRecord->Bytes(), FRecord->Bytes() + recordSize);
    }
    closeRun();
  }
  if (slots.size() > limit) slots.resize(limit);
  order.Records = std::move(records);
  order.Slots = std::move(slots);
  if (copyRecords) order.Buffers = std::move(buffers);
  order.Made = true;
}

bool TKDXTableRows::FilterWhileScanning(TKDXExpression& Filter, TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  TKDXCursor& cursor = Cursor();
  Filter.BindToCursor(&cursor, OuterNode, OuterCursor);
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
  const size_t width = order.Columns.size();
  TKDXCursor& cursor = Cursor();
  const size_t recordSize = static_cast<size_t>(cursor.RecordBufferSize);
  bool copyRecords = order.Limit < 0;
  for (int32_t i = 0; copyRecords && i < FieldCount(); ++i) copyRecords = !IsBlobField(i);
  const size_t expected = static_cast<size_t>(std::max<int64_t>(RecordCount(), 0));
  // With a limit only the best Limit rows seen so far are kept, in a heap
  // whose top is the last of them in the order; without, every row. Each
  // kept row has a slot: its reference, its keys (NULL apart), its place in
  // stored order (the slot itself without a limit), and (while they fit the
  // budget) a copy of its record in stored order. A window of a few rows
  // fetches its rows again instead. A full sort on one key keeps the key in
  // the entry that is sorted, and nowhere else.
  const bool bounded = order.Limit >= 0;
  const size_t capacity = bounded ? std::min(static_cast<size_t>(order.Limit), expected) : expected;
  const bool keysInEntries = !bounded && width == 1;
  struct TEntry {
    int64_t Key;
    bool Null;
    size_t Slot;
  };
  std::vector<TEntry> entries;
  std::vector<TKDXRecordID> records;
  std::vector<int64_t> keys;
  std::vector<uint8_t> nulls;
  std::vector<size_t> rowNos;
  std::vector<uint8_t> buffers;
  records.reserve(capacity);
  if (keysInEntries) {
    entries.reserve(capacity);
  } else {
    keys.reserve(capacity * width);
    nulls.reserve(capacity * width);
  }
  if (bounded) rowNos.reserve(capacity);
  if (copyRecords && expected * recordSize <= kMemoryOrderBudget) buffers.reserve(expected * recordSize);
  // Equal keys keep their stored order, so that the order is total and the
  // best Limit rows are the same as the first Limit rows of a full sort.
  auto before = [&](const int64_t* KeysA, const uint8_t* NullsA, size_t RowA, const int64_t* KeysB,
                    const uint8_t* NullsB, size_t RowB) {
    for (size_t c = 0; c < width; ++c) {
      if (NullsA[c] == NullsB[c] && KeysA[c] == KeysB[c]) continue;
      const bool lower = NullsA[c] || (!NullsB[c] && KeysA[c] < KeysB[c]);
      return lower != static_cast<bool>(order.Descending[c]);
    }
    return RowA < RowB;
  };
  auto slotBefore = [&](size_t A, size_t B) {
    return before(keys.data() + A * width, nulls.data() + A * width, bounded ? rowNos[A] : A,
                  keys.data() + B * width, nulls.data() + B * width, bounded ? rowNos[B] : B);
  };
  std::vector<size_t> heap;  // slots, the last in the order on top
  std::vector<int64_t> rowKeys(width);
  std::vector<uint8_t> rowNulls(width);
  cursor.First();
  size_t rowNo = 0;
  for (Step(grmNext); !FEof; Step(grmNext), ++rowNo) {
    for (size_t c = 0; c < width; ++c) {
      rowKeys[c] = 0;
      rowNulls[c] = ReadInteger(order.Columns[c], rowKeys[c]) ? 0 : 1;
    }
    if (bounded) {
      if (order.Limit == 0) continue;
      if (heap.size() < static_cast<size_t>(order.Limit)) {
        heap.push_back(records.size());
        records.push_back(cursor.CurrentRecordID);
        keys.insert(keys.end(), rowKeys.begin(), rowKeys.end());
        nulls.insert(nulls.end(), rowNulls.begin(), rowNulls.end());
        rowNos.push_back(rowNo);
        std::push_heap(heap.begin(), heap.end(), slotBefore);
        continue;
      }
      const size_t worst = heap.front();
      if (!before(rowKeys.data(), rowNulls.data(), rowNo, keys.data() + worst * width, nulls.data() + worst * width,
                  rowNos[worst]))
        continue;
      std::pop_heap(heap.begin(), heap.end(), slotBefore);
      records[worst] = cursor.CurrentRecordID;
      std::copy(rowKeys.begin(), rowKeys.end(), keys.begin() + static_cast<std::ptrdiff_t>(worst * width));
      std::copy(rowNulls.begin(), rowNulls.end(), nulls.begin() + static_cast<std::ptrdiff_t>(worst * width));
      rowNos[worst] = rowNo;
      std::push_heap(heap.begin(), heap.end(), slotBefore);
      continue;
    }
    if (keysInEntries) {
      entries.push_back(TEntry{rowKeys[0], rowNulls[0] != 0, records.size()});
    } else {
      keys.insert(keys.end(), rowKeys.begin(), rowKeys.end());
      nulls.insert(nulls.end(), rowNulls.begin(), rowNulls.end());
    }
    records.push_back(cursor.CurrentRecordID);
    if (copyRecords && buffers.size() + recordSize > kMemoryOrderBudget) {
      copyRecords = false;
      std::vector<uint8_t>().swap(buffers);
    }
    if (copyRecords) buffers.insert(buffers.end(), FRecord->Bytes(), FRecord->Bytes() + recordSize);
  }
  std::vector<size_t> slots;
  if (bounded) {
    std::sort_heap(heap.begin(), heap.end(), slotBefore);
    slots = std::move(heap);
  } else {
    // The first key travels with the slot, so that most comparisons read
    // nothing else.
    if (!keysInEntries) {
      entries.reserve(records.size());
      for (size_t i = 0; i < records.size(); ++i) {
        entries.push_back(width ? TEntry{keys[i * width], nulls[i * width] != 0, i} : TEntry{0, false, i});
      }
    }
    const bool descending = width != 0 && order.Descending[0];
    std::sort(entries.begin(), entries.end(), [&](const TEntry& A, const TEntry& B) {
      if (A.Null != B.Null || A.Key != B.Key) {
        const bool lower = A.Null || (!B.Null && A.Key < B.Key);
        return descending ? !lower : lower;
      }
      return keysInEntries ? A.Slot < B.Slot : slotBefore(A.Slot, B.Slot);
    });
    slots.reserve(entries.size());
    for (const TEntry& entry : entries) slots.push_back(entry.Slot);
  }
  // The references and copies stay in slot order; each position knows its
  // slot.
  order.Records = std::move(records);
  order.Slots = std::move(slots);
  if (copyRecords) order.Buffers = std::move(buffers);
  order.Made = true;
}

bool TKDXTableRows::ReadInteger(int32_t FieldNo, int64_t& Integer) {
  const size_t no = static_cast<size_t>(FieldNo);
  if (no < FNativeIntegers.size() && FNativeIntegers[no].Width != 0) {
    // Kept as they are in the record, in the machine's order.
    const TNativeInteger& field = FNativeIntegers[no];
    if (IsFieldNull(FRow, FieldNo)) return false;
    const uint8_t* bytes = FRow + field.Offset;
    Integer = field.Width == sizeof(int16_t)   ? Load<int16_t>(bytes)
              : field.Width == sizeof(int32_t) ? Load<int32_t>(bytes)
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
  if (order.Position >= order.Slots.size()) {
    FEof = true;
    return;
  }
  TKDXCursor& cursor = Cursor();
  const size_t slot = order.Slots[order.Position];
  cursor.CurrentRecordID = order.Records[slot];
  if (!order.Buffers.empty()) {
    const size_t recordSize = static_cast<size_t>(cursor.RecordBufferSize);
    // The order visits the slots at random: asking now for a row read a few
    // positions on lets its memory arrive while this one is worked on.
    if (order.Position + kReadAhead < order.Slots.size()) {
      const size_t ahead = order.Slots[order.Position + kReadAhead];
      __builtin_prefetch(&order.Records[ahead]);
      __builtin_prefetch(order.Buffers.data() + ahead * recordSize);
    }
    FRow = order.Buffers.data() + slot * recordSize;
    FEof = false;
    return;
  }
  cursor.Bof = false;
  cursor.Eof = false;
  Step(grmCurrent);
}

// ---- result tables ----

void TKDXTableRows::Create(const TKDXAOResultDef& Def) {
  FTable->SetSessionName(FSessionName);
  if (Def.IntoTableName.empty()) {
    FTable->SetDatabaseName("TEMP");
    FTable->SetTableName(MakeUniqueName("TEMPORARY_TABLE_"));
    FTable->TemporaryInMemory = FKeepInMemory;
  } else {
    FTable->SetDatabaseName(!Def.IntoDatabaseName.empty() ? Def.IntoDatabaseName : FDatabaseName);
    if (Def.IntoInMemory) FTable->SetInMemory(true);
    FTable->SetTableName(Def.IntoTableName);
  }
  for (const TKDXAOColumnDef& column : Def.Columns) {
    TKDXAdvFieldDef& field = FTable->AdvFieldDefs().Add();
    field.Name = column.Name;
    field.AdvancedType = column.DataType;
    field.Size = column.Size;
    field.BlobCompressionAlgorithm = column.BlobCompressionAlgorithm;
    field.BlobCompressionMode = column.BlobCompressionMode;
    field.BlobBlockSize = column.BlobBlockSize;
  }
  FDistinctColumns.clear();
  for (const std::string& name : Def.DistinctFields) {
    for (size_t i = 0; i < Def.Columns.size(); ++i) {
      if (UpperA(Def.Columns[i].Name) == UpperA(name)) FDistinctColumns.push_back(static_cast<int32_t>(i));
    }
  }
  FTable->CreateTable(!Def.IntoTableName.empty());
  FTemporary = Def.IntoTableName.empty();
  OpenAsFromTable();
  Bind();
  if (!Def.Order.Empty()) SortBy(Def.Order);
}

void TKDXTableRows::BeginRow() {
  TKDXCursor& cursor = Cursor();
  TKDXCursorBufferSwap row(cursor, FRecord->Bytes());
  cursor.ClearRecordBuffer(FRecord->Bytes());
  cursor.Result = crOK;
  cursor.Insert();
  CheckEngineResult(cursor.Result, cursor.ErrorText);
  FRowKey.clear();
  for (size_t i = 0; i < FDistinctColumns.size(); ++i) FRowKey.push_back(std::make_shared<TKDXVariant>());
}

void TKDXTableRows::WriteFieldValue(int32_t FieldNo, const TKDXVariant& Value) {
  TKDXCursor& cursor = Cursor();
  TKDXCursorBufferSwap row(cursor, FRecord->Bytes());
  for (size_t i = 0; i < FDistinctColumns.size(); ++i) {
    if (FDistinctColumns[i] == FieldNo) FRowKey[i]->Assign(Value, true);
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
  TKDXStream* stream = cursor.OpenBLOB(true, false, visibleNo, kBlobWrite, false);
  if (stream == nullptr) throw EKDXException(10026, "Cannot retrieve record");
  stream->Write(Value.Data(), Value.Size());
  cursor.CloseBLOB(visibleNo);
}

bool TKDXTableRows::PostRow() {
  TKDXCursor& cursor = Cursor();
  TKDXCursorBufferSwap row(cursor, FRecord->Bytes());
  if (!FDistinctColumns.empty() && !FDistinctKeys.insert(FRowKey).second) {
    cursor.Cancel(true);
    return false;
  }
  cursor.Result = crOK;
  cursor.Post(true);
  CheckEngineResult(cursor.Result, cursor.ErrorText);
  FEof = true;
  return true;
}

bool TKDXTableRows::CanCopyField(int32_t FieldNo, const TKDXAORows& Source, int32_t SourceFieldNo) const {
  const auto* source = dynamic_cast<const TKDXTableRows*>(&Source);
  if (source == nullptr || !FDistinctColumns.empty()) return false;
  const TKDXFieldDefs& to = Cursor().TableFieldDefs;
  const TKDXFieldDefs& from = source->Cursor().TableFieldDefs;
  if (FieldNo < 0 || FieldNo >= to.GetCount() || SourceFieldNo < 0 || SourceFieldNo >= from.GetCount()) return false;
  const TKDXFieldDef& target = *to.GetFieldDef(FieldNo);
  const TKDXFieldDef& field = *from.GetFieldDef(SourceFieldNo);
  // Numbers, dates, times and logicals fill their width; texts and bytes
  // are stored cut to the target and padded, BLOBs live outside the record.
  const TKDXBaseFieldType type = field.BaseType();
  const bool fixedWidth =
      (type >= bftShortInt && type <= bftDateTime) || type == bftLogical || type == bftCurrency;
  return fixedWidth && type == target.BaseType() && field.BufferSize() == target.BufferSize();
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
  const TKDXFieldDef& target = *Cursor().TableFieldDefs.GetFieldDef(FieldNo);
  const TKDXFieldDef& field = *source.Cursor().TableFieldDefs.GetFieldDef(SourceFieldNo);
  std::memcpy(to + target.BufferOffset(), from + field.BufferOffset(), static_cast<size_t>(target.BufferSize()));
  SetFieldNull(to, FieldNo, false);
}

bool TKDXTableRows::TKeyLess::operator()(const TKey& A, const TKey& B) const {
  for (size_t i = 0; i < A.size(); ++i) {
    TKDXCompareResult r = A[i]->Compare(*B[i], false, false, false);
    if (r != crEqual) return r == crLess;
  }
  return false;
}

void TKDXTableRows::SetProjection(const std::vector<std::string>& Names, const std::vector<std::string>& OutputNames) {
  FProjectionNames = Names;
  FProjectionOutputNames = OutputNames;
}

int32_t TKDXTableRows::VisibleFieldNo(int32_t FieldNo) const {
  const TKDXFieldDefs& visible = Cursor().FieldDefs;
  for (int32_t i = 0; i < visible.GetCount(); ++i) {
    if (visible.GetFieldDef(i)->TableFieldNo == FieldNo) return i;
  }
  return -1;  // hidden by the projection: the cursor refuses the number
}

}  // namespace orrivane
