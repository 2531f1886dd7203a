// The type catalogue's constant rows and the routines that read them.
#include "engine/foundation/value/KDXTypes.h"

#include <cstring>
#include <string>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXMemory.h"
#include "platform/rtl/CheckedMath.h"

namespace orrivane {

// The order is part of the contract: lookups answer from the first matching
// row (FLOAT before DOUBLE, BLOB/ftBlob before WIDEMEMO/ftBlob, ...).
const std::array<TSQLFieldType, SQLFieldTypeCount> SQLFieldTypes{{
    {"CHAR", aftChar, bftChar, ftFixedChar},
    {"FIXEDCHAR", aftChar, bftChar, ftFixedChar},
    {"STRING", aftString, bftString, ftString},
    {"VARCHAR", aftString, bftString, ftString},
    {"VARCHAR2", aftString, bftString, ftString},
    {"WIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"FIXEDWIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"WIDESTRING", aftWideString, bftWideString, ftWideString},
    {"WIDEVARCHAR", aftWideString, bftWideString, ftWideString},
    {"SMALLINT", aftSmallInt, bftSmallInt, ftSmallint},
    {"SIGNEDINT16", aftSmallInt, bftSmallInt, ftSmallint},
    {"SHORTINT", aftShortInt, bftShortInt, ftSmallint},
    {"SIGNEDINT8", aftShortInt, bftShortInt, ftSmallint},
    {"INTEGER", aftInteger, bftInteger, ftInteger},
    {"SIGNEDINT32", aftInteger, bftInteger, ftInteger},
    {"LARGEINT", aftLargeInt, bftLargeInt, ftLargeint},
    {"INT64", aftLargeInt, bftLargeInt, ftLargeint},
    {"SIGNEDINT64", aftLargeInt, bftLargeInt, ftLargeint},
    {"WORD", aftWord, bftWord, ftWord},
    {"UNSIGNEDINT16", aftWord, bftWord, ftWord},
    {"BYTE", aftByte, bftByte, ftWord},
    {"UNSIGNEDINT8", aftByte, bftByte, ftWord},
    {"CARDINAL", aftCardinal, bftCardinal, ftLargeint},
    {"UNSIGNEDINT32", aftCardinal, bftCardinal, ftLargeint},
    {"AUTOINC", aftAutoInc, bftInteger, ftAutoInc},
    {"AUTOINCSHORTINT", aftAutoIncShortInt, bftShortInt, ftAutoInc},
    {"AUTOINCSMALLINT", aftAutoIncSmallInt, bftSmallInt, ftAutoInc},
    {"AUTOINCINTEGER", aftAutoIncInteger, bftInteger, ftAutoInc},
    {"AUTOINCLARGEINT", aftAutoIncLargeInt, bftLargeInt, ftLargeint},
    {"AUTOINCBYTE", aftAutoIncByte, bftByte, ftAutoInc},
    {"AUTOINCWORD", aftAutoIncWord, bftWord, ftAutoInc},
    {"AUTOINCCARDINAL", aftAutoIncCardinal, bftCardinal, ftAutoInc},
    {"FLOAT", aftFloat, bftFloat, ftFloat},
    {"FLOAT", aftFloat, bftFloat, ftBCD},
    {"SINGLE", aftSingle, bftSingle, ftFloat},
    {"DOUBLE", aftFloat, bftFloat, ftFloat},
    {"EXTENDED", aftExtended, bftExtended, ftFloat},
    {"LOGICAL", aftLogical, bftLogical, ftBoolean},
    {"BOOLEAN", aftLogical, bftLogical, ftBoolean},
    {"BOOL", aftLogical, bftLogical, ftBoolean},
    {"BIT", aftLogical, bftLogical, ftBoolean},
    {"CURRENCY", aftCurrency, bftCurrency, ftCurrency},
    {"MONEY", aftCurrency, bftCurrency, ftCurrency},
    {"DATE", aftDate, bftDate, ftDate},
    {"TIME", aftTime, bftTime, ftTime},
    {"DATETIME", aftDateTime, bftDateTime, ftDateTime},
    {"TIMESTAMP", aftTimeStamp, bftDateTime, ftTimeStamp},
    {"BYTES", aftBytes, bftBytes, ftBytes},
    {"VARBYTES", aftVarBytes, bftVarBytes, ftVarBytes},
    {"BLOB", aftBlob, bftBlob, ftBlob},
    {"BLOB", aftBlob, bftBlob, ftParadoxOle},
    {"BLOB", aftBlob, bftBlob, ftTypedBinary},
    {"BLOB", aftBlob, bftBlob, ftDBaseOle},
    {"BLOB", aftBlob, bftBlob, ftOraBlob},
    {"BLOB", aftBlob, bftBlob, ftOraClob},
    {"GRAPHIC", aftGraphic, bftBlob, ftGraphic},
    {"MEMO", aftMemo, bftMemo, ftMemo},
    {"CLOB", aftMemo, bftMemo, ftMemo},
    {"FORMATTEDMEMO", aftFormattedMemo, bftMemo, ftFmtMemo},
    {"WIDEMEMO", aftWideMemo, bftWideMemo, ftBlob},
    {"WIDECLOB", aftWideMemo, bftWideMemo, ftMemo},
    {"GUID", aftGuid, bftChar, ftGuid},
}};

namespace {

// Returned as the name of any type that has no row; it has static storage, so the returned view
// stays valid.
constexpr std::string_view UnknownName = "Unknown";

// The first row that satisfies Match, or nullptr.
template <typename Pred>
const TSQLFieldType* FirstRow(Pred Match) {
  // The rows are searched linearly in table order, so the earliest match decides; for example,
  // bftInteger finds INTEGER before AUTOINC.
  for (const TSQLFieldType& row : SQLFieldTypes)
    if (Match(row)) return &row;
  return nullptr;
}

// aftFloat finds the row FLOAT/ftFloat, so its name is "FLOAT", not "DOUBLE", and its field type
// is ftFloat, not ftBCD.
const TSQLFieldType* RowOfAdvanced(TKDXAdvancedFieldType T) {
  return FirstRow([T](const TSQLFieldType& r) { return r.AdvancedType == T; });
}

// bftBlob finds BLOB before GRAPHIC, and bftChar finds CHAR before GUID, so
// BaseFieldTypeName(bftChar) is "CHAR".
const TSQLFieldType* RowOfBase(TKDXBaseFieldType T) {
  return FirstRow([T](const TSQLFieldType& r) { return r.BaseType == T; });
}

// Both ends are inclusive, and enum values are compared as numbers, so each range test below
// covers every enumerator whose value lies between its two ends.
bool InRange(int T, int Low, int High) { return T >= Low && T <= High; }

}  // namespace

TKDXBaseFieldType AdvancedToBaseFieldType(TKDXAdvancedFieldType AdvancedType) {
  const TSQLFieldType* row = RowOfAdvanced(AdvancedType);
  return row ? row->BaseType : bftNone;
}

// bftShortInt gives aftShortInt, because the SHORTINT row comes before AUTOINCSHORTINT; a base
// type without a row gives aftNone.
TKDXAdvancedFieldType BaseToAdvancedFieldType(TKDXBaseFieldType BaseType) {
  const TSQLFieldType* row = RowOfBase(BaseType);
  return row ? row->AdvancedType : aftNone;
}

// The field type is that of the first row, so aftByte gives ftWord and aftCardinal gives
// ftLargeint.
TFieldType AdvancedToFieldType(TKDXAdvancedFieldType AdvancedType) {
  const TSQLFieldType* row = RowOfAdvanced(AdvancedType);
  return row ? row->FieldType : ftUnknown;
}

std::string_view AdvancedFieldTypeName(TKDXAdvancedFieldType AdvancedType) {
  const TSQLFieldType* row = RowOfAdvanced(AdvancedType);
  return row ? row->Name : UnknownName;
}

std::string_view BaseFieldTypeName(TKDXBaseFieldType BaseType) {
  const TSQLFieldType* row = RowOfBase(BaseType);
  return row ? row->Name : UnknownName;
}

// Several rows share field types, so the first one decides: ftBlob gives aftBlob (not WIDEMEMO),
// ftMemo gives aftMemo (not WIDECLOB), ftWideString gives aftWideChar and ftAutoInc gives
// aftAutoInc. A field type with no row raises 30289, naming it by its number.
TKDXAdvancedFieldType FieldTypeToAdvancedFieldType(TFieldType FieldType) {
  const TSQLFieldType* row = FirstRow([FieldType](const TSQLFieldType& r) { return r.FieldType == FieldType; });
  if (!row)
    throw EKDXException::CreateFmt(30289, "Unknown DataType: '%s'", {std::to_string(static_cast<int>(FieldType))});
  return row->AdvancedType;
}

// Only the case is folded; the name must otherwise match exactly, so "varchar2" gives aftString,
// "double" gives aftFloat, and " INTEGER" with a leading space gives aftNone.
TKDXAdvancedFieldType FindSqlTypeByName(std::string_view Name) {
  // Type names are ASCII; other bytes are left as they are and match no row.
  std::string upper(Name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const TSQLFieldType* row = FirstRow([&upper](const TSQLFieldType& r) { return r.Name == upper; });
  return row ? row->AdvancedType : aftNone;
}

bool IsBlobBaseType(TKDXBaseFieldType T) { return InRange(T, bftBlob, bftWideMemo); }
bool IsBlobAdvancedType(TKDXAdvancedFieldType T) { return InRange(T, aftBlob, aftWideMemo); }
bool IsStringBaseType(TKDXBaseFieldType T) { return InRange(T, bftChar, bftWideString); }
// aftGuid counts as a string here even though it lies outside the range.
bool IsStringAdvancedType(TKDXAdvancedFieldType T) { return InRange(T, aftChar, aftWideString) || T == aftGuid; }
bool IsWideStringBaseType(TKDXBaseFieldType T) { return T == bftWideChar || T == bftWideString; }
bool IsWideStringAdvancedType(TKDXAdvancedFieldType T) { return T == aftWideChar || T == aftWideString; }
bool IsBytesAdvancedType(TKDXAdvancedFieldType T) { return T == aftBytes || T == aftVarBytes; }
bool IsAutoincAdvancedType(TKDXAdvancedFieldType T) { return InRange(T, aftAutoInc, aftAutoIncCardinal); }
bool IsNumericBaseType(TKDXBaseFieldType T) { return InRange(T, bftShortInt, bftExtended) || T == bftCurrency; }
bool IsDateTimeBaseType(TKDXBaseFieldType T) { return InRange(T, bftDate, bftDateTime); }
// Date, time and datetime count as whole-number types alongside the integers.
bool IsWholeBaseType(TKDXBaseFieldType T) { return InRange(T, bftShortInt, bftCardinal) || IsDateTimeBaseType(T); }
bool IsFixedSizeBaseType(TKDXBaseFieldType T) {
  // bftLogical and bftCurrency lie outside the range and are added by hand.
  return InRange(T, bftShortInt, bftDateTime) || T == bftLogical || T == bftCurrency;
}
bool IsSizedAdvancedType(TKDXAdvancedFieldType T) { return InRange(T, aftChar, aftWideString) || IsBytesAdvancedType(T); }
bool IsConvertibleAdvancedType(TKDXAdvancedFieldType T) {
  return InRange(T, aftChar, aftTimeStamp) || InRange(T, aftMemo, aftWideMemo);
}

// Byte sizes in a value buffer. Character and byte types take one byte more than Length, so
// CHAR(10) needs 11. Wide types take (Length + 1) * 2, so WIDESTRING(10) needs 22. Fixed-size
// types ignore Length.
int32_t GetValueSize(TKDXBaseFieldType BaseType, int32_t Length) {
  switch (BaseType) {
    case bftChar:
    case bftString:
    case bftBytes:
    case bftVarBytes:
      return CheckedAdd(Length, int32_t{1});
    case bftWideChar:
    case bftWideString:
      return CheckedMul(CheckedAdd(Length, int32_t{1}), int32_t{2});
    case bftShortInt:
    case bftByte:
      return 1;
    case bftSmallInt:
    case bftWord:
    case bftLogical:
      return 2;
    case bftInteger:
    case bftCardinal:
    case bftSingle:
    case bftDate:
    case bftTime:
      return 4;
    case bftLargeInt:
    case bftFloat:
    case bftDateTime:
    case bftCurrency:
      return 8;
    case bftExtended:
    case bftBlob:
    case bftMemo:
    case bftWideMemo:
      return 10;
    default:
      // This is reached by bftNone and by any other type without a case; the message names the
      // type, or says "Unknown" when it has no row.
      throw EKDXException::CreateFmt(30050, "Unknown DataType: '%s'", {BaseFieldTypeName(BaseType)});
  }
}

// The size comes from the value itself, not from a declared length: "abc" as bftChar gives 4 bytes
// including its terminator, and u"abc" as a wide type gives 8 bytes. A null Source raises 30054.
void CopyValueToNewMemory(TKDXBaseFieldType BaseType, const void* Source, void*& Dest, int32_t& Size) {
  if (!Source) throw EKDXException(30054, "Cannot copy data into new memory");
  int32_t size;
  if (BaseType == bftChar || BaseType == bftString) {
    size = GetValueSize(BaseType, CheckedCast<int32_t>(std::strlen(static_cast<const char*>(Source))));
  } else if (IsWideStringBaseType(BaseType)) {
    size = GetValueSize(BaseType, CheckedCast<int32_t>(std::char_traits<char16_t>::length(static_cast<const char16_t*>(Source))));
  } else {
    // Every other type is measured by its fixed size, and GetValueSize raises 30050 for types it
    // does not know.
    size = GetValueSize(BaseType, 0);
  }
  // Dest and Size are set only after the copy succeeds, so a failure leaves the caller's values
  // unchanged; the caller receives the memory-manager block.
  void* block = KDXMemoryManager->GetMem(size);
  std::memcpy(block, Source, static_cast<size_t>(size));
  Dest = block;
  Size = size;
}

}  // namespace orrivane
