// The data-type catalogue: the one place that relates the engine's three type
// systems.
//
//  - TKDXAdvancedFieldType (1-36): the type a column is declared with (SQL,
//    field definitions); what users see.
//  - TKDXBaseFieldType (1-24): the storage and computation type; every value
//    buffer, typed value and record field holds one.
//  - TFieldType: the dataset library's field type (platform/FieldTypes.h).
//
// SQLFieldTypes, 62 constant rows, ties an SQL type name to one type of each
// system. Every lookup scans the rows in order and answers from the first row
// that matches, so the row order decides the answers and must not change.
//
// Value-buffer sizes (L = declared length in characters or bytes): 8-bit
// strings L + 1, wide strings (L + 1) * 2, BYTES/VARBYTES L + 1, BLOB and
// memos 10, DATETIME 8, the rest their native width (EXTENDED 10).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/data/FieldTypes.h"

namespace orrivane {

// One byte; 0 = none. Codes outside 1-36 are "Unknown" to every lookup.
enum TKDXAdvancedFieldType : uint8_t {
  aftNone = 0,
  aftChar = 1,
  aftString = 2,
  aftWideChar = 3,
  aftWideString = 4,
  aftShortInt = 5,
  aftSmallInt = 6,
  aftInteger = 7,
  aftLargeInt = 8,
  aftByte = 9,
  aftWord = 10,
  aftCardinal = 11,
  aftAutoInc = 12,
  aftAutoIncShortInt = 13,
  aftAutoIncSmallInt = 14,
  aftAutoIncInteger = 15,
  aftAutoIncLargeInt = 16,
  aftAutoIncByte = 17,
  aftAutoIncWord = 18,
  aftAutoIncCardinal = 19,
  aftSingle = 20,
  aftFloat = 21,
  aftExtended = 22,
  aftLogical = 23,
  aftCurrency = 24,
  aftDate = 25,
  aftTime = 26,
  aftDateTime = 27,
  aftTimeStamp = 28,
  aftBytes = 29,
  aftVarBytes = 30,
  aftBlob = 31,
  aftGraphic = 32,
  aftMemo = 33,
  aftFormattedMemo = 34,
  aftWideMemo = 35,
  aftGuid = 36,
};

// One byte; 0 = none (an untyped value). Codes outside 1-24 are unknown.
enum TKDXBaseFieldType : uint8_t {
  bftNone = 0,
  bftChar = 1,        // fixed-length 8-bit text, zero-terminated
  bftWideChar = 2,    // fixed-length UTF-16 text, zero-terminated
  bftString = 3,      // variable-length 8-bit text, zero-terminated
  bftWideString = 4,  // variable-length UTF-16 text, zero-terminated
  bftShortInt = 5,    // Int8
  bftSmallInt = 6,    // Int16
  bftInteger = 7,     // Int32
  bftLargeInt = 8,    // Int64
  bftByte = 9,        // UInt8
  bftWord = 10,       // UInt16
  bftCardinal = 11,   // UInt32
  bftSingle = 12,     // 32-bit float
  bftFloat = 13,      // 64-bit float
  bftExtended = 14,   // 80-bit float
  bftDate = 15,       // Int32 day number (KDXTimeStamp.h)
  bftTime = 16,       // Int32 milliseconds since midnight
  bftDateTime = 17,   // TKDXTimeStamp
  bftBlob = 18,       // bytes
  bftMemo = 19,       // 8-bit text BLOB
  bftWideMemo = 20,   // UTF-16 text BLOB
  bftLogical = 21,    // 16-bit, 0 false, anything else true
  bftCurrency = 22,   // 64-bit float amount
  bftBytes = 23,      // fixed-length bytes
  bftVarBytes = 24,   // variable-length bytes
};

// One catalogue row.
struct TSQLFieldType {
  std::string_view Name;  // upper-case SQL type name
  TKDXAdvancedFieldType AdvancedType;
  TKDXBaseFieldType BaseType;
  TFieldType FieldType;
};

inline constexpr int SQLFieldTypeCount = 62;
extern const std::array<TSQLFieldType, SQLFieldTypeCount> SQLFieldTypes;

// Lookups (first matching row). Not found: 0, ftUnknown or "Unknown".
TKDXBaseFieldType AdvancedToBaseFieldType(TKDXAdvancedFieldType AdvancedType);
TKDXAdvancedFieldType BaseToAdvancedFieldType(TKDXBaseFieldType BaseType);
TFieldType AdvancedToFieldType(TKDXAdvancedFieldType AdvancedType);
std::string_view AdvancedFieldTypeName(TKDXAdvancedFieldType AdvancedType);
std::string_view BaseFieldTypeName(TKDXBaseFieldType BaseType);
// Raises 30289 "Unknown DataType: '%s'" (the ordinal in decimal) for a
// dataset type without a catalogue row.
TKDXAdvancedFieldType FieldTypeToAdvancedFieldType(TFieldType FieldType);
// The advanced type of the first row whose name equals Name upper-cased
// (so "double" gives aftFloat); aftNone when no row has that name.
TKDXAdvancedFieldType FindSqlTypeByName(std::string_view Name);

// Type predicates.
bool IsBlobBaseType(TKDXBaseFieldType T);             // 18-20
bool IsBlobAdvancedType(TKDXAdvancedFieldType T);     // 31-35
bool IsStringBaseType(TKDXBaseFieldType T);           // 1-4
bool IsStringAdvancedType(TKDXAdvancedFieldType T);   // 1-4 and GUID
bool IsWideStringBaseType(TKDXBaseFieldType T);       // 2, 4
bool IsWideStringAdvancedType(TKDXAdvancedFieldType T);  // 3, 4
bool IsBytesAdvancedType(TKDXAdvancedFieldType T);    // 29, 30
bool IsAutoincAdvancedType(TKDXAdvancedFieldType T);  // 12-19
bool IsNumericBaseType(TKDXBaseFieldType T);          // 5-14 and currency
bool IsDateTimeBaseType(TKDXBaseFieldType T);         // 15-17
// Whole numbers, dates, times and timestamps (5-11, 15-17): two values are
// equal exactly when their bytes are (not so for floats, where -0 equals 0).
bool IsWholeBaseType(TKDXBaseFieldType T);
bool IsFixedSizeBaseType(TKDXBaseFieldType T);        // 5-17, logical, currency: one width each
// The definition carries a length: 1-4, BYTES, VARBYTES (not GUID).
bool IsSizedAdvancedType(TKDXAdvancedFieldType T);
// A value may be cast to it: 1-28 and 33-35.
bool IsConvertibleAdvancedType(TKDXAdvancedFieldType T);

// Bytes one value of BaseType takes in a value buffer, Length being the
// declared length for strings and bytes. Raises 30050 "Unknown DataType: '%s'"
// for a code outside 1-24, EIntOverflow for a length whose size does not fit.
int32_t GetValueSize(TKDXBaseFieldType BaseType, int32_t Length);

// Copies one value into a fresh block of KDXMemoryManager, owned by the
// caller. For 8-bit string types Source is zero-terminated 8-bit text, for
// wide string types zero-terminated UTF-16 text: Size counts the text and its
// terminator, both copied. For other types Source is the value itself and
// Size = GetValueSize(BaseType, 0). Raises 30054 "Cannot copy data into new
// memory" for a nil Source; size and allocation failures raise their own
// codes. Dest is set only on success.
void CopyValueToNewMemory(TKDXBaseFieldType BaseType, const void* Source, void*& Dest, int32_t& Size);

}  // namespace orrivane
