// The record buffer: the in-memory form of one record as cursors hold it,
// and the engine-level accessors of its fields.
//
// Layout (RecordDataSize = TKDXFieldDefs.GetRecordBufferSize()):
//   0                     null bitmap, ceil(FieldCount / 8) bytes; bit n set
//                         = field n is NULL (bit n mod 8 of byte n div 8,
//                         lowest bit first)
//   BufferOffset(n)       field n, BufferSize(n) bytes, fixed width
//   RecordDataSize        TKDXRecordID of the record (6 bytes)
//   RecordDataSize + 6    flag byte, 0
// RecordBufferSize = RecordDataSize + 7.
//
// GetFieldData and SetFieldData exchange values in the dataset's field-buffer
// format, which differs from the stored one for four advanced types:
//   SHORTINT  1 byte stored   <-> Int16 (sign-extended)
//   CARDINAL  4 bytes stored  <-> Int64 (zero-extended)
//   SINGLE    4-byte float    <-> Double
//   EXTENDED  10-byte float   <-> Double
// An empty string (CHAR, STRING, GUID, WIDECHAR, WIDESTRING) is stored as
// NULL.
#pragma once

#include <cstdint>

#include "engine/storage/meta/KDXFieldDefs.h"
#include "engine/storage/table/record/KDXRecordID.h"

namespace orrivane {

// The record identifier and the flag byte behind the record data.
constexpr int32_t RecordBufferTrailerSize = RecordIDSize + 1;

// Null bit of field FieldNo (no bound check: callers checked FieldNo).
// Inline: every field of every row read or written asks it.
inline bool IsFieldNull(const uint8_t* RecordBuffer, int32_t FieldNo) {
  return (RecordBuffer[FieldNo / 8] >> (FieldNo % 8)) & 1;
}
inline void SetFieldNull(uint8_t* RecordBuffer, int32_t FieldNo, bool Null) {
  const auto mask = static_cast<uint8_t>(1u << (FieldNo % 8));
  if (Null)
    RecordBuffer[FieldNo / 8] |= mask;
  else
    RecordBuffer[FieldNo / 8] &= static_cast<uint8_t>(~mask);
}

// The record identifier stored at RecordDataSize.
TKDXRecordID GetBufferRecordID(const uint8_t* RecordBuffer, int32_t RecordDataSize);
void SetBufferRecordID(uint8_t* RecordBuffer, int32_t RecordDataSize, const TKDXRecordID& RecordID);

// False when the field is NULL. True without copying when Dest is nullptr or
// the field is a BLOB type (31-35); otherwise the value in field-buffer
// format is copied to Dest. Raises 10000 "Invalid field number - FieldNo =
// %d, FieldCount = %d" for FieldNo outside the defs, 10003 "Nil pointer
// occured" without a record buffer.
bool GetFieldData(int32_t FieldNo, const TKDXFieldDefs& FieldDefs, void* Dest, const uint8_t* RecordBuffer);
// The bytes GetFieldData writes to Dest for Field: its buffer size, or the
// field-buffer format's width for the four types above; 0 for a BLOB type.
int32_t FieldDataSize(const TKDXFieldDef& Field);
// Stores Source (field-buffer format) or NULL (Source nullptr, or an empty
// string). Raises 10004 "Invalid field number - FieldNo = %d, FieldCount =
// %d", 10003 without a record buffer.
void SetFieldData(int32_t FieldNo, const TKDXFieldDefs& FieldDefs, const void* Source, uint8_t* RecordBuffer);
// A typed value into field FieldNo at its offset, converted to the field's
// base type (conversion errors pass); NULL sets the bit and leaves the bytes.
// Texts longer than the field are cut and stay terminated.
void StoreFieldValue(const TKDXFieldDef& Field, int32_t FieldNo, const TKDXVariant& Value, uint8_t* RecordBuffer);
// The field as a typed value of its base type; NULL when its bit is set.
void LoadFieldValue(const TKDXFieldDef& Field, int32_t FieldNo, const uint8_t* RecordBuffer, TKDXVariant& Value);
// The same for a field not NULL whose Size bytes (its buffer size) lie at
// Source, for a reader that knows the field's place and type already.
void LoadFieldBytes(TKDXBaseFieldType Type, const uint8_t* Source, int32_t Size, TKDXVariant& Value);
// Bytewise equality of Count bytes; 10122 / 10123 "Nil pointer occured" for a
// missing first / second buffer.
bool BytesEqual(const void* Buffer1, const void* Buffer2, int32_t Count);

}  // namespace orrivane
