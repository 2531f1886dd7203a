/*
 * Implements the base field manager: autoinc counters that advance, cycle and follow given values,
 * default values, replacement of the field definitions, the counters' saved form, and conversion
 * between a record buffer and its stored form. Every change of the definitions runs through
 * ChangeFieldDefs, which republishes the shared copy. Only then are the counters re-sized to the
 * new field count and the cached BLOB and autoinc field numbers recomputed. FAutoincCounters is
 * indexed by field number, but LoadAutoincCounters may leave it shorter than the field list, so
 * each reader checks its length.
 */
#include "engine/storage/table/record/KDXFieldManager.h"

#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/table/cursor/KDXBaseSession.h"
#include "engine/storage/table/data/KDXDatabaseData.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/table/data/KDXTableData.h"
#include "engine/storage/table/data/KDXTableHooks.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/CheckedMath.h"

namespace orrivane {

namespace {

// 30402: a field number beyond the table's fields.
[[noreturn]] void RaiseNoSuchField(int32_t FieldNo) {
  throw EKDXException::CreateFmt(30402, "Field #%d not found", {FieldNo});
}

// The kinds ReadAutoincValue sign-extends; every other kind is zero-extended.
bool IsSignedBase(TKDXBaseFieldType Type) {
  return Type == bftShortInt || Type == bftSmallInt || Type == bftInteger || Type == bftLargeInt;
}

// A given autoinc value, read as its type says: the signed kinds are
// sign-extended, the unsigned ones zero-extended (a BYTE 200 is 200, an
// INTEGER -1 is -1, never 4294967295).
int64_t ReadAutoincValue(const TKDXFieldDef& Field, const uint8_t* Bytes) {
  // At most 8 bytes are read, low byte first.
  int32_t size = std::min(Field.BufferSize(), 8);
  uint64_t raw = 0;
  for (int32_t i = 0; i < size; ++i) raw |= static_cast<uint64_t>(Bytes[i]) << (8 * i);
  // Example: a SMALLINT stored as FF FF gives raw 0xFFFF; bit 15 is set, so bits 16 to 63 are
  // filled and the result is -1. A WORD with the same bytes stays 65535.
  if (IsSignedBase(Field.BaseType()) && size < 8 && (raw >> (8 * size - 1)) & 1) raw |= ~uint64_t{0} << (8 * size);
  return static_cast<int64_t>(raw);
}

// Callers pass the whole buffer's size as Size, not the size the counters need.
[[noreturn]] void RaiseCounters(int32_t Offset, int32_t Size) {
  throw EKDXException::CreateFmt(10497, "Invalid autoinc counters - Offset = %d, Size = %d", {Offset, Size});
}

}  // namespace

int64_t TKDXBaseFieldManager::NextAutoincValue(int32_t FieldNo) {
  if (FieldNo < 0 || FieldNo >= FFieldDefs.GetCount())
    RaiseNoSuchField(FieldNo);
  // A separate check, because loaded counters can number fewer than the fields.
  if (FieldNo >= static_cast<int32_t>(FAutoincCounters.size()))
    throw EKDXException::CreateFmt(30403, "Field #%d not found", {FieldNo});
  const TKDXFieldDef& field = *FFieldDefs.GetFieldDef(FieldNo);
  int64_t& counter = FAutoincCounters[FieldNo];
  // The counter moves before the bound is checked. Example: MaxValue 10, increment 3, counter 9
  // gives 12; with Cycle it becomes MinValue, and without Cycle it stays 12 and the call raises
  // 20160.
  counter = CheckedAdd(counter, field.AutoincIncrement() == 0 ? int64_t{1} : field.AutoincIncrement());
  // A MaxValue of 0 means no upper bound.
  if (field.AutoincMaxValue() != 0 && counter > field.AutoincMaxValue()) {
    if (!field.AutoincCycled())
      throw EKDXException::CreateFmt(20160, "Autoinc max value exceeded for field '%s'", {field.Name()});
    counter = field.AutoincMinValue();
  }
  return counter;
}

void TKDXBaseFieldManager::ApplyDefaultValues(TKDXBaseSession* Session, uint8_t* RecordBuffer) {
  for (int32_t i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TKDXFieldDef& field = *FFieldDefs.GetFieldDef(i);
    // A field whose DefaultValue is NULL is skipped even if it has an expression, so an expression
    // is evaluated only beside a non-NULL DefaultValue.
    if (field.DefaultValue().IsNull()) continue;
    if (const TKDXDefaultExpression* expression = field.DefaultExpression()) {
      TKDXVariant value;
      ExpressionHooks().EvaluateDefault(*expression, Session, value);
      StoreFieldValue(field, i, value, RecordBuffer);
    } else {
      StoreFieldValue(field, i, field.DefaultValue(), RecordBuffer);
    }
  }
}

void TKDXBaseFieldManager::AssignAutoincValues(TKDXBaseSession* Session, uint8_t* RecordBuffer) {
  // Only the fields FindTypedFields collected, in field order.
  for (int32_t i : FAutoincFields) {
    const TKDXFieldDef& field = *FFieldDefs.GetFieldDef(i);
    uint8_t* bytes = RecordBuffer + field.BufferOffset();
    if (IsFieldNull(RecordBuffer, i)) {
      int64_t value = GenerateAutoincValue(Session, i);
      // Written little-endian over the field's buffer size: a narrower field keeps only the low
      // bytes, and bytes past the eighth are zeroed.
      for (int32_t b = 0; b < field.BufferSize(); ++b) bytes[b] = b < 8 ? static_cast<uint8_t>(value >> (8 * b)) : 0;
      SetFieldNull(RecordBuffer, i, false);
      continue;
    }
    int64_t given = ReadAutoincValue(field, bytes);
    // A given value can only raise the counter, never lower it. The session remembers it as the
    // last value only when it does raise the counter.
    if (i < static_cast<int32_t>(FAutoincCounters.size()) && FAutoincCounters[i] < given) {
      FAutoincCounters[i] = given;
      if (Session) Session->AddNamedObject(std::make_unique<TKDXSessionNamedObjectSequenceValue>(field.ObjectID(), given));
    }
  }
}

int64_t TKDXBaseFieldManager::GenerateAutoincValue(TKDXBaseSession* Session, int32_t FieldNo) {
  int64_t value = NextAutoincValue(FieldNo);
  if (Session)
    Session->AddNamedObject(
        std::make_unique<TKDXSessionNamedObjectSequenceValue>(FFieldDefs.GetFieldDef(FieldNo)->ObjectID(), value));
  return value;
}

// Lookup order: the session's remembered value, then an error in a multi-user database, then the
// counter, then 0.
int64_t TKDXBaseFieldManager::GetLastAutoincValue(TKDXBaseSession* Session, int32_t FieldNo) {
  if (FieldNo < 0 || FieldNo >= FFieldDefs.GetCount())
    RaiseNoSuchField(FieldNo);
  const TKDXFieldDef& field = *FFieldDefs.GetFieldDef(FieldNo);
  if (Session)
    if (auto* last = dynamic_cast<TKDXSessionNamedObjectSequenceValue*>(Session->FindNamedObjectByID(field.ObjectID())))
      return last->Value();
  // FTableData is null for a manager of no table, which skips the multi-user check.
  if (FTableData && FTableData->DatabaseData() && FTableData->DatabaseData()->MultiUser())
    throw EKDXException::CreateFmt(30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first",
                                   {field.Name()});
  if (IsAutoincAdvancedType(field.AdvancedType()) && FieldNo < static_cast<int32_t>(FAutoincCounters.size()))
    return FAutoincCounters[FieldNo];
  return 0;
}

void TKDXBaseFieldManager::LoadFromStream(TStream& Stream) {
  // The offsets are computed inside the change, so the shared copy is made from definitions
  // already laid out.
  ChangeFieldDefs([&] {
    FFieldDefs.LoadFromStream(Stream);
    FFieldDefs.CalculateOffsets();
  });
  // This must follow the change: the counters are sized from the new field count, and any counters
  // loaded earlier are overwritten.
  InitAutoincCounters();
  FindTypedFields();
}

void TKDXBaseFieldManager::SaveToStream(TStream& Stream) const { FFieldDefs.SaveToStream(Stream); }

void TKDXBaseFieldManager::AssignFieldDefs(const TKDXFieldDefs& Source) {
  ChangeFieldDefs([&] {
    FFieldDefs.Assign(Source);
    FFieldDefs.CalculateOffsets();
  });
  InitAutoincCounters();
  FindTypedFields();
}

void TKDXBaseFieldManager::RenameField(const std::string& OldName, const std::string& NewName) {
  ChangeFieldDefs([&] { FFieldDefs.RenameField(OldName, NewName, 30343, 30344); });
}

void TKDXBaseFieldManager::ChangeFieldDefs(const std::function<void()>& Change) {
  try {
    Change();
  } catch (...) {
    // The cursors opening now see what a change that failed part-way left,
    // as they did when each copied the definitions; none when even that
    // cannot be copied.
    try {
      // The original exception is rethrown below whether or not this republishing succeeds.
      ShareFieldDefs();
    } catch (...) {
      FShared.reset();
    }
    throw;
  }
  ShareFieldDefs();
}

void TKDXBaseFieldManager::ShareFieldDefs() {
  // A fresh object each time, so a copy held by an open cursor is never changed in place.
  auto shared = std::make_shared<TKDXFieldDefs>();
  shared->AssignDistinct(FFieldDefs);
  shared->CalculateOffsets();
  FShared = std::move(shared);
}

void TKDXBaseFieldManager::InitAutoincCounters() {
  FAutoincCounters.assign(FFieldDefs.GetCount(), 0);
  for (int32_t i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TKDXFieldDef& field = *FFieldDefs.GetFieldDef(i);
    if (IsAutoincAdvancedType(field.AdvancedType())) FAutoincCounters[i] = field.AutoincInitialValue();
  }
}

int32_t TKDXBaseFieldManager::AutoincCountersSize() const { return AutoincCountersSize(FAutoincCounters.size()); }

// A 4-byte count plus 8 bytes per counter: 3 counters take 4 + 24 = 28 bytes.
int32_t TKDXBaseFieldManager::AutoincCountersSize(size_t Count) { return 4 + 8 * static_cast<int32_t>(Count); }

void TKDXBaseFieldManager::LoadAutoincCounters(const uint8_t* Buffer, int32_t BufferSize, int32_t& Offset) {
  // Comparing the bytes left after Offset, rather than adding to Offset, keeps the check from
  // overflowing.
  if (Offset < 0 || BufferSize - Offset < 4) RaiseCounters(Offset, BufferSize);
  int32_t count = GetInt32(Buffer + Offset);
  // Dividing also avoids overflow. Example: BufferSize 30, Offset 2 leaves (30 - 2 - 4) / 8 = 3,
  // so a count of 4, which needs 36 bytes, is refused.
  if (count < 0 || (BufferSize - Offset - 4) / 8 < count) RaiseCounters(Offset, BufferSize);
  // Loaded before every insert: the counters' storage is reused, not made
  // anew (the checks above leave nothing to fail part-way).
  FAutoincCounters.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) FAutoincCounters[static_cast<size_t>(i)] = GetInt64(Buffer + Offset + 4 + 8 * i);
  Offset += 4 + 8 * count;
}

void TKDXBaseFieldManager::SaveAutoincCounters(uint8_t* Buffer, int32_t BufferSize, int32_t& Offset) const {
  SaveAutoincCounters(FAutoincCounters, Buffer, BufferSize, Offset);
}

void TKDXBaseFieldManager::SaveAutoincCounters(const std::vector<int64_t>& Counters, uint8_t* Buffer,
                                               int32_t BufferSize, int32_t& Offset) {
  const int32_t size = AutoincCountersSize(Counters.size());
  if (Offset < 0 || BufferSize - Offset < size) RaiseCounters(Offset, BufferSize);
  PutInt32(Buffer + Offset, static_cast<int32_t>(Counters.size()));
  for (size_t i = 0; i < Counters.size(); ++i) PutInt64(Buffer + Offset + 4 + 8 * i, Counters[i]);
  Offset += size;
}

void TKDXBaseFieldManager::BufferToStored(const uint8_t* RecordBuffer, uint8_t* Stored) const {
  // Zeroed first so that gaps between stored fields hold no stale bytes.
  std::memset(Stored, 0, FFieldDefs.GetStoredRecordSize());
  // The null bitmap, one bit per field, opens both forms at offset 0.
  std::memcpy(Stored, RecordBuffer, (FFieldDefs.GetCount() + 7) / 8);
  for (int32_t i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TKDXFieldDef& field = *FFieldDefs.GetFieldDef(i);
    std::memcpy(Stored + field.StoredOffset(), RecordBuffer + field.BufferOffset(), field.StoredSize());
  }
}

void TKDXBaseFieldManager::StoredToBuffer(const uint8_t* Stored, uint8_t* RecordBuffer) const {
  // Fields that lie end to end in both forms go over in one copy, and only
  // the bytes no stored byte lands on are zeroed: a record read costs one
  // pass over its bytes. Fields out of order fall back to zeroing first.
  const int32_t count = FFieldDefs.GetCount();
  // The run starts as the null bitmap at offset 0 in both forms.
  int32_t runBuffer = 0, runStored = 0, runSize = (count + 7) / 8;  // the copy not yet made
  for (int32_t i = 0; i < count; ++i) {
    const TKDXFieldDef& field = *FFieldDefs.GetFieldDef(i);
    const int32_t at = field.BufferOffset(), runEnd = runBuffer + runSize;
    // This field overlaps or precedes the run. The fallback rewrites all the record data, so bytes
    // already copied here do no harm.
    if (at < runEnd) return StoredToBufferInOrder(Stored, RecordBuffer);
    // A field joins the run only if it follows the run in both the buffer and the stored form.
    // Example: bitmap of 1 byte, then a field at buffer and stored offset 1 with size 4 extends
    // the run to 5 bytes.
    if (at == runEnd && field.StoredOffset() == runStored + runSize) {
      runSize += field.StoredSize();
      continue;
    }
    // A gap or a stored jump ends the run. Example: the next field at buffer offset 8 copies the
    // 5-byte run, zeroes bytes 5 to 7, and starts a new run at 8.
    std::memcpy(RecordBuffer + runBuffer, Stored + runStored, runSize);
    std::memset(RecordBuffer + runEnd, 0, at - runEnd);
    runBuffer = at;
    runStored = field.StoredOffset();
    runSize = field.StoredSize();
  }
  const int32_t runEnd = runBuffer + runSize, size = FFieldDefs.GetRecordBufferSize();
  // The last run would pass the record data's end, so the field-by-field path takes over.
  if (runEnd > size) return StoredToBufferInOrder(Stored, RecordBuffer);
  std::memcpy(RecordBuffer + runBuffer, Stored + runStored, runSize);
  std::memset(RecordBuffer + runEnd, 0, size - runEnd);
}

bool TKDXBaseFieldManager::ClearUnstoredBytes(uint8_t* RecordBuffer) const {
  const int32_t count = FFieldDefs.GetCount(), nullBytes = (count + 7) / 8;
  // The layout is looked at first: one it refuses is left untouched.
  int32_t end = nullBytes;
  // The first pass only checks the layout, so a refused layout is left unwritten.
  for (int32_t i = 0; i < count; ++i) {
    const TKDXFieldDef& field = *FFieldDefs.GetFieldDef(i);
    if (field.BufferOffset() < end) return false;
    end = field.BufferOffset() + field.StoredSize();
  }
  const int32_t size = FFieldDefs.GetRecordBufferSize();
  if (end > size) return false;
  end = nullBytes;
  for (int32_t i = 0; i < count; ++i) {
    const TKDXFieldDef& field = *FFieldDefs.GetFieldDef(i);
    // This zeroes the gap before each field, including the bytes of the previous field beyond its
    // stored size.
    if (field.BufferOffset() > end) std::memset(RecordBuffer + end, 0, field.BufferOffset() - end);
    end = field.BufferOffset() + field.StoredSize();
  }
  // The tail after the last field's stored bytes, up to the record data's size, is zeroed too.
  if (size > end) std::memset(RecordBuffer + end, 0, size - end);
  return true;
}

void TKDXBaseFieldManager::StoredToBufferInOrder(const uint8_t* Stored, uint8_t* RecordBuffer) const {
  std::memset(RecordBuffer, 0, FFieldDefs.GetRecordBufferSize());
  std::memcpy(RecordBuffer, Stored, (FFieldDefs.GetCount() + 7) / 8);
  for (int32_t i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TKDXFieldDef& field = *FFieldDefs.GetFieldDef(i);
    std::memcpy(RecordBuffer + field.BufferOffset(), Stored + field.StoredOffset(), field.StoredSize());
  }
}

bool TKDXBaseFieldManager::RecordBuffersEqual(const uint8_t* Buffer1, const uint8_t* Buffer2) const {
  int32_t nullBytes = (FFieldDefs.GetCount() + 7) / 8;
  if (std::memcmp(Buffer1, Buffer2, nullBytes) != 0) return false;
  for (int32_t i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TKDXFieldDef& field = *FFieldDefs.GetFieldDef(i);
    // Only each field's stored bytes at its buffer offset are compared; any bytes beyond them do
    // not count.
    if (std::memcmp(Buffer1 + field.BufferOffset(), Buffer2 + field.BufferOffset(), field.StoredSize()) != 0)
      return false;
  }
  return true;
}

void TKDXBaseFieldManager::FindTypedFields() {
  // Reset first, because the lists are rebuilt from scratch each time the definitions are
  // replaced.
  FFirstBlobField = -1;
  FAutoincFields.clear();
  for (int32_t i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TKDXFieldDef& field = *FFieldDefs.GetFieldDef(i);
    if (FFirstBlobField < 0 && IsBlobBaseType(field.BaseType())) FFirstBlobField = i;
    if (IsAutoincAdvancedType(field.AdvancedType())) FAutoincFields.push_back(i);
  }
}

bool TKDXBaseFieldManager::HasBlobFields() const {
  if (FFirstBlobField < 0) return false;
  // Only the first BLOB field's block size is checked.
  const TKDXFieldDef& field = *FFieldDefs.GetFieldDef(FFirstBlobField);
  if (field.BlobBlockSize() <= 0)
    throw EKDXException::CreateFmt(10421, "BLOB block size should be > 0 for field %s", {field.Name()});
  return true;
}

}  // namespace orrivane
