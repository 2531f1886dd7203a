/*
 * Reads and writes single fields of a record buffer. A field's null bit says whether it is NULL,
 * and BufferOffset and BufferSize place its bytes. The record identifier sits at RecordDataSize.
 * GetFieldData and SetFieldData move raw bytes and convert the four widened types. StoreFieldValue
 * and LoadFieldValue go through TKDXVariant, converting to the field's base type. LoadFieldBytes
 * trims texts to their terminator.
 */
#include "engine/storage/table/record/KDXRecordBuffer.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXExtended.h"
#include "platform/rtl/ByteOrder.h"

namespace orrivane {

namespace {

// 10003: a field access without a record buffer.
[[noreturn]] void RaiseNoRecordBuffer() { RaiseNilPointer(10003); }

}  // namespace

TKDXRecordID GetBufferRecordID(const uint8_t* RecordBuffer, int32_t RecordDataSize) {
  return ReadRecordID(RecordBuffer + RecordDataSize);
}

void SetBufferRecordID(uint8_t* RecordBuffer, int32_t RecordDataSize, const TKDXRecordID& RecordID) {
  WriteRecordID(RecordBuffer + RecordDataSize, RecordID);
}

bool GetFieldData(int32_t FieldNo, const TKDXFieldDefs& FieldDefs, void* Dest, const uint8_t* RecordBuffer) {
  if (FieldNo < 0 || FieldNo >= FieldDefs.GetCount())
    throw EKDXException::CreateFmt(10000, "Invalid field number - FieldNo = %d, FieldCount = %d",
                                   {FieldNo, FieldDefs.GetCount()});
  if (!RecordBuffer) RaiseNoRecordBuffer();
  // NULL is answered before the type and Dest checks, so a NULL BLOB field also gives false.
  if (IsFieldNull(RecordBuffer, FieldNo)) return false;
  const TKDXFieldDef& field = *FieldDefs.GetFieldDef(FieldNo);
  // A BLOB field or a nullptr Dest only reports that the field is not NULL; nothing is written.
  if (!Dest || IsBlobAdvancedType(field.AdvancedType())) return true;
  const uint8_t* source = RecordBuffer + field.BufferOffset();
  auto* dest = static_cast<uint8_t*>(Dest);
  switch (field.AdvancedType()) {
    case aftShortInt:
      // The byte is read as int8_t so the sign carries over: a stored 0xFF becomes Int16 -1.
      PutInt16(dest, static_cast<int8_t>(source[0]));
      break;
    case aftCardinal:
      // The UInt32 is zero-extended: a stored 0xFFFFFFFF becomes 4294967295.
      PutInt64(dest, static_cast<int64_t>(GetUInt32(source)));
      break;
    case aftSingle: {
      float f;
      std::memcpy(&f, source, 4);
      PutDouble(dest, f);
      break;
    }
    case aftExtended:
      PutDouble(dest, static_cast<double>(ReadExtended(source)));
      break;
    default:
      // Dest must hold BufferSize bytes, which FieldDataSize reports.
      std::memcpy(dest, source, field.BufferSize());
  }
  return true;
}

int32_t FieldDataSize(const TKDXFieldDef& Field) {
  // The sizes match what GetFieldData writes: PutInt16 writes 2 bytes, and PutInt64 and PutDouble
  // write 8.
  if (IsBlobAdvancedType(Field.AdvancedType())) return 0;
  switch (Field.AdvancedType()) {
    case aftShortInt:
      return 2;
    case aftCardinal:
    case aftSingle:
    case aftExtended:
      return 8;
    default:
      return Field.BufferSize();
  }
}

void SetFieldData(int32_t FieldNo, const TKDXFieldDefs& FieldDefs, const void* Source, uint8_t* RecordBuffer) {
  if (FieldNo < 0 || FieldNo >= FieldDefs.GetCount())
    throw EKDXException::CreateFmt(10004, "Invalid field number - FieldNo = %d, FieldCount = %d",
                                   {FieldNo, FieldDefs.GetCount()});
  if (!RecordBuffer) RaiseNoRecordBuffer();
  const TKDXFieldDef& field = *FieldDefs.GetFieldDef(FieldNo);
  auto type = field.AdvancedType();
  const auto* source = static_cast<const uint8_t*>(Source);
  // Only the first byte (two bytes for wide texts) is tested. A text that starts with its
  // terminator is therefore stored as NULL.
  bool empty = !source || ((type == aftChar || type == aftString || type == aftGuid) && source[0] == 0) ||
               ((type == aftWideChar || type == aftWideString) && source[0] == 0 && source[1] == 0);
  if (empty) {
    // Setting NULL leaves the field's old bytes in place.
    SetFieldNull(RecordBuffer, FieldNo, true);
    return;
  }
  SetFieldNull(RecordBuffer, FieldNo, false);
  uint8_t* dest = RecordBuffer + field.BufferOffset();
  switch (type) {
    case aftShortInt:
      dest[0] = source[0];  // the low byte of the Int16
      break;
    case aftCardinal:
      std::memcpy(dest, source, 4);  // the low 4 bytes of the Int64
      break;
    case aftSingle: {
      // The Double is narrowed to float here.
      float f = static_cast<float>(GetDouble(source));
      std::memcpy(dest, &f, 4);
      break;
    }
    case aftExtended:
      WriteExtended(dest, GetDouble(source));
      break;
    default:
      // Source must hold BufferSize bytes.
      std::memcpy(dest, source, field.BufferSize());
  }
}

void StoreFieldValue(const TKDXFieldDef& Field, int32_t FieldNo, const TKDXVariant& Value, uint8_t* RecordBuffer) {
  if (Value.IsNull()) {
    SetFieldNull(RecordBuffer, FieldNo, true);
    return;
  }
  // A value of the field's own type is stored as it is: a copy converted
  // to that type would hold the same bytes.
  TKDXVariant converted;
  const TKDXVariant* stored = &Value;
  // A conversion happens only when the value's type differs from the field's base type; Value
  // itself is not changed.
  if (Value.DataType() != Field.BaseType()) {
    converted.Assign(Value, true);
    converted.ConvertTo(Field.BaseType());
    // A conversion that yields NULL stores NULL.
    if (converted.IsNull()) {
      SetFieldNull(RecordBuffer, FieldNo, true);
      return;
    }
    stored = &converted;
  }
  uint8_t* dest = RecordBuffer + Field.BufferOffset();
  int32_t size = Field.BufferSize();
  // Zeroing first makes a short value end in zero padding instead of old bytes.
  std::memset(dest, 0, size);
  // At most the field's size is copied, so a longer value is cut.
  std::memcpy(dest, stored->Data(), std::min(size, stored->Size()));
  if (IsStringBaseType(Field.BaseType())) {
    int32_t terminator = IsWideStringBaseType(Field.BaseType()) ? 2 : 1;
    // The last one or two bytes are forced to zero so that a cut text stays terminated. Example: a
    // 10-byte STRING field given 15 characters keeps 9 of them plus the terminator.
    std::memset(dest + size - terminator, 0, terminator);
  }
  // The null bit is cleared only once the bytes are in place.
  SetFieldNull(RecordBuffer, FieldNo, false);
}

void LoadFieldValue(const TKDXFieldDef& Field, int32_t FieldNo, const uint8_t* RecordBuffer, TKDXVariant& Value) {
  if (IsFieldNull(RecordBuffer, FieldNo)) {
    Value.Clear(Field.BaseType());
    return;
  }
  LoadFieldBytes(Field.BaseType(), RecordBuffer + Field.BufferOffset(), Field.BufferSize(), Value);
}

void LoadFieldBytes(TKDXBaseFieldType Type, const uint8_t* Source, int32_t Size, TKDXVariant& Value) {
  // Not cleared first: a copy of the same size goes into the buffer Value
  // already owns.
  // Texts are handed over up to and with their terminator.
  if (IsWideStringBaseType(Type)) {
    // Counts the 2-byte units before the first zero unit, leaving room for a terminator. Example:
    // Size 10 holding "ab" then a zero unit gives units 2 and Size 6. An unterminated text keeps
    // all 10 bytes.
    int32_t units = 0;
    while ((units + 1) * 2 <= Size - 2 && (Source[units * 2] || Source[units * 2 + 1])) ++units;
    Size = (units + 1) * 2;
  } else if (IsStringBaseType(Type)) {
    // A narrow text keeps its bytes up to and including the first zero; with no zero, all Size
    // bytes are kept.
    const void* zero = std::memchr(Source, 0, Size);
    Size = zero ? static_cast<int32_t>(static_cast<const uint8_t*>(zero) - Source) + 1 : Size;
  }
  Value.SetDataBuffer(Source, Size, Type, true);
}

bool BytesEqual(const void* Buffer1, const void* Buffer2, int32_t Count) {
  if (!Buffer1) RaiseNilPointer(10122);
  if (!Buffer2) RaiseNilPointer(10123);
  // A Count of 0 or less is equal without any bytes being read, but both nullptr checks still
  // apply.
  return Count <= 0 || std::memcmp(Buffer1, Buffer2, Count) == 0;
}

}  // namespace orrivane
