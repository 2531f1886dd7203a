// The type catalogue: its rows in order, the lookups that read them, the
// predicates, value sizes and copying a value into engine memory.
#include "engine/foundation/value/KDXTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXMemory.h"
#include "platform/rtl/Exception.h"

namespace orrivane {
namespace {

// Runs F and returns "code: message" of the EKDXException it raises ("" for none).
template <typename F>
std::string RaisedBy(F f) {
  // Only EKDXException is caught; other exception types pass through to the caller.
  try {
    f();
  } catch (const EKDXException& e) {
    // The code comes first, so a caller can match just its prefix, as the memory-limit check does
    // with "30004:".
    return std::to_string(e.NativeError()) + ": " + e.Message();
  }
  return "";
}

TEST(KDXTypes, CatalogueRowsAreInTheirFixedOrder) {
  // Name, advanced, base, dataset ordinal; row order decides every lookup.
  const char* expected =
      "CHAR 1 1 23|FIXEDCHAR 1 1 23|STRING 2 3 1|VARCHAR 2 3 1|VARCHAR2 2 3 1|WIDECHAR 3 2 24|"
      "FIXEDWIDECHAR 3 2 24|WIDESTRING 4 4 24|WIDEVARCHAR 4 4 24|SMALLINT 6 6 2|SIGNEDINT16 6 6 2|"
      "SHORTINT 5 5 2|SIGNEDINT8 5 5 2|INTEGER 7 7 3|SIGNEDINT32 7 7 3|LARGEINT 8 8 25|INT64 8 8 25|"
      "SIGNEDINT64 8 8 25|WORD 10 10 4|UNSIGNEDINT16 10 10 4|BYTE 9 9 4|UNSIGNEDINT8 9 9 4|"
      "CARDINAL 11 11 25|UNSIGNEDINT32 11 11 25|AUTOINC 12 7 14|AUTOINCSHORTINT 13 5 14|"
      "AUTOINCSMALLINT 14 6 14|AUTOINCINTEGER 15 7 14|AUTOINCLARGEINT 16 8 25|AUTOINCBYTE 17 9 14|"
      "AUTOINCWORD 18 10 14|AUTOINCCARDINAL 19 11 14|FLOAT 21 13 6|FLOAT 21 13 8|SINGLE 20 12 6|"
      "DOUBLE 21 13 6|EXTENDED 22 14 6|LOGICAL 23 21 5|BOOLEAN 23 21 5|BOOL 23 21 5|BIT 23 21 5|"
      "CURRENCY 24 22 7|MONEY 24 22 7|DATE 25 15 9|TIME 26 16 10|DATETIME 27 17 11|TIMESTAMP 28 17 36|"
      "BYTES 29 23 12|VARBYTES 30 24 13|BLOB 31 18 15|BLOB 31 18 19|BLOB 31 18 21|BLOB 31 18 20|"
      "BLOB 31 18 30|BLOB 31 18 31|GRAPHIC 32 18 17|MEMO 33 19 16|CLOB 33 19 16|FORMATTEDMEMO 34 19 18|"
      "WIDEMEMO 35 20 15|WIDECLOB 35 20 16|GUID 36 1 35|";
  // Rows print as name, advanced code, base code and dataset ordinal, joined by '|'. Names repeat,
  // FLOAT twice and BLOB six times, each with a different dataset ordinal, which is why the first
  // matching row decides each lookup.
  std::ostringstream actual;
  for (const TSQLFieldType& r : SQLFieldTypes)
    actual << r.Name << ' ' << int{r.AdvancedType} << ' ' << int{r.BaseType} << ' ' << int{r.FieldType} << '|';
  EXPECT_EQ(actual.str(), expected);
}

TEST(KDXTypes, AdvancedTypesMapThroughTheirFirstRow) {
  struct Case {
    int Advanced;
    int Base;
    TFieldType Field;
    const char* Name;
  };
  // Where an advanced code has several rows, the first one wins. Code 31 takes ftBlob from the
  // first BLOB row, and 35 takes WIDEMEMO's row, not WIDECLOB's. Code 0 and codes above 36 give 0,
  // ftUnknown and "Unknown".
  const Case cases[] = {
      {0, 0, ftUnknown, "Unknown"},       {1, 1, ftFixedChar, "CHAR"},     {2, 3, ftString, "STRING"},
      {3, 2, ftWideString, "WIDECHAR"},   {11, 11, ftLargeint, "CARDINAL"}, {12, 7, ftAutoInc, "AUTOINC"},
      {16, 8, ftLargeint, "AUTOINCLARGEINT"}, {21, 13, ftFloat, "FLOAT"}, {28, 17, ftTimeStamp, "TIMESTAMP"},
      {31, 18, ftBlob, "BLOB"},           {35, 20, ftBlob, "WIDEMEMO"},    {36, 1, ftGuid, "GUID"},
      {37, 0, ftUnknown, "Unknown"},      {40, 0, ftUnknown, "Unknown"},   {255, 0, ftUnknown, "Unknown"},
  };
  for (const Case& c : cases) {
    auto a = static_cast<TKDXAdvancedFieldType>(c.Advanced);
    SCOPED_TRACE(c.Advanced);
    EXPECT_EQ(AdvancedToBaseFieldType(a), c.Base);
    EXPECT_EQ(AdvancedToFieldType(a), c.Field);
    EXPECT_EQ(AdvancedFieldTypeName(a), c.Name);
  }
}

TEST(KDXTypes, BaseTypesMapToTheFirstRowWithThatBase) {
  // Base 1..24 -> advanced type and name of the first row with that base.
  const int advanced[] = {0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 20, 21, 22, 25, 26, 27, 31, 33, 35, 23, 24, 29, 30};
  const char* names[] = {"Unknown", "CHAR",     "WIDECHAR", "STRING",   "WIDESTRING", "SHORTINT", "SMALLINT",
                         "INTEGER", "LARGEINT", "BYTE",     "WORD",     "CARDINAL",   "SINGLE",   "FLOAT",
                         "EXTENDED", "DATE",    "TIME",     "DATETIME", "BLOB",       "MEMO",     "WIDEMEMO",
                         "LOGICAL", "CURRENCY", "BYTES",    "VARBYTES"};
  for (int b = 0; b <= 24; ++b) {
    auto base = static_cast<TKDXBaseFieldType>(b);
    SCOPED_TRACE(b);
    EXPECT_EQ(BaseToAdvancedFieldType(base), advanced[b]);
    // The name is that of the first row with the base, not of the advanced type.
    EXPECT_EQ(BaseFieldTypeName(base), names[b]);
  }
  // One past the last base code has no row.
  EXPECT_EQ(BaseFieldTypeName(static_cast<TKDXBaseFieldType>(25)), "Unknown");
}

TEST(KDXTypes, DatasetTypesMapToTheFirstRowOrRaise30289) {
  // ftFloat and ftBCD both reach 21 through the two FLOAT rows, and every BLOB dataset type
  // reaches 31. ftLargeint gives LARGEINT's 8 rather than the code of a later row with the same
  // ordinal.
  const std::pair<TFieldType, int> known[] = {
      {ftString, 2},     {ftSmallint, 6},  {ftInteger, 7},    {ftWord, 10},     {ftBoolean, 23},
      {ftFloat, 21},     {ftBCD, 21},      {ftCurrency, 24},  {ftDate, 25},     {ftTime, 26},
      {ftDateTime, 27},  {ftTimeStamp, 28}, {ftBytes, 29},    {ftVarBytes, 30}, {ftAutoInc, 12},
      {ftBlob, 31},      {ftParadoxOle, 31}, {ftDBaseOle, 31}, {ftTypedBinary, 31}, {ftOraBlob, 31},
      {ftOraClob, 31},   {ftGraphic, 32},  {ftMemo, 33},      {ftFmtMemo, 34},  {ftFixedChar, 1},
      {ftWideString, 3}, {ftLargeint, 8},  {ftGuid, 36},
  };
  for (auto [field, advanced] : known) EXPECT_EQ(FieldTypeToAdvancedFieldType(field), advanced) << int{field};
  const TFieldType unknown[] = {ftUnknown,   ftCursor, ftADT,         ftArray,        ftReference,
                                ftDataSet,   ftVariant, ftInterface,  ftIDispatch,    ftFMTBcd,
                                ftFixedWideChar, ftWideMemo, ftOraTimeStamp, ftOraInterval};
  for (TFieldType field : unknown) {
    // The message carries the dataset type's ordinal, not a name.
    std::string ordinal = std::to_string(int{field});
    EXPECT_EQ(RaisedBy([&] { FieldTypeToAdvancedFieldType(field); }),
              "30289: Unknown DataType: '" + ordinal + "' - Native error: 30289");
  }
}

TEST(KDXTypes, SqlNamesAreFoundInAnyCase) {
  // The match ignores case but not spacing. "char " with a trailing space fails, as do "int" and
  // "NUMBER", which are not row names, and any miss gives 0.
  const std::pair<const char*, int> cases[] = {
      {"double", 21}, {"clob", 33},     {"Float", 21},  {"VARCHAR2", 2}, {"WideClob", 35},
      {"guid", 36},   {"timestamp", 28}, {"bit", 23},   {"", 0},         {"NUMBER", 0},
      {"char ", 0},   {"int", 0},
  };
  for (auto [name, advanced] : cases) EXPECT_EQ(FindSqlTypeByName(name), advanced) << name;
}

TEST(KDXTypes, PredicatesCoverTheirCodesOnly) {
  // For each predicate, the codes 0..40 for which it holds.
  auto holds = [](auto pred, auto cast) {
    std::string s;
    for (int t = 0; t <= 40; ++t)
      if (pred(cast(t))) s += std::to_string(t) + " ";
    return s;
  };
  auto a = [](int t) { return static_cast<TKDXAdvancedFieldType>(t); };
  auto b = [](int t) { return static_cast<TKDXBaseFieldType>(t); };
  EXPECT_EQ(holds(IsBlobBaseType, b), "18 19 20 ");
  EXPECT_EQ(holds(IsBlobAdvancedType, a), "31 32 33 34 35 ");
  EXPECT_EQ(holds(IsStringBaseType, b), "1 2 3 4 ");
  // GUID's 36 counts as a string type here, and its catalogue base is CHAR's 1.
  EXPECT_EQ(holds(IsStringAdvancedType, a), "1 2 3 4 36 ");
  EXPECT_EQ(holds(IsWideStringBaseType, b), "2 4 ");
  EXPECT_EQ(holds(IsWideStringAdvancedType, a), "3 4 ");
  EXPECT_EQ(holds(IsBytesAdvancedType, a), "29 30 ");
  EXPECT_EQ(holds(IsAutoincAdvancedType, a), "12 13 14 15 16 17 18 19 ");
  EXPECT_EQ(holds(IsNumericBaseType, b), "5 6 7 8 9 10 11 12 13 14 22 ");
  EXPECT_EQ(holds(IsDateTimeBaseType, b), "15 16 17 ");
  EXPECT_EQ(holds(IsSizedAdvancedType, a), "1 2 3 4 29 30 ");
  // Code 0, the bytes types 29 and 30, 31 and 32, and GUID's 36 are not convertible, while the
  // memo codes 33 to 35 are.
  EXPECT_EQ(holds(IsConvertibleAdvancedType, a),
            "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 33 34 35 ");
}

TEST(KDXTypes, ValueSizes) {
  // Base type 1..24 with length 10, then with length 0.
  const int withTen[] = {11, 22, 11, 22, 1, 2, 4, 8, 1, 2, 4, 4, 8, 10, 4, 4, 8, 10, 10, 10, 2, 8, 11, 11};
  const int withZero[] = {1, 2, 1, 2, 1, 2, 4, 8, 1, 2, 4, 4, 8, 10, 4, 4, 8, 10, 10, 10, 2, 8, 1, 1};
  for (int t = 1; t <= 24; ++t) {
    auto base = static_cast<TKDXBaseFieldType>(t);
    EXPECT_EQ(GetValueSize(base, 10), withTen[t - 1]) << t;
    EXPECT_EQ(GetValueSize(base, 0), withZero[t - 1]) << t;
  }
  for (int t : {0, 25, 255})
    EXPECT_EQ(RaisedBy([&] { GetValueSize(static_cast<TKDXBaseFieldType>(t), 0); }),
              "30050: Unknown DataType: 'Unknown' - Native error: 30050");
  // (INT32_MAX/2 + 1) * 2 passes INT32_MAX, so the wide size overflows; for narrow text, INT32_MAX
  // + 1 already does.
  EXPECT_THROW(GetValueSize(bftWideString, INT32_MAX / 2), EIntOverflow);
  EXPECT_THROW(GetValueSize(bftString, INT32_MAX), EIntOverflow);
}

TEST(KDXTypes, CopyValueToNewMemoryCopiesTextWithItsTerminator) {
  int64_t before = KDXMemoryManager->Allocated();
  void* dest = nullptr;
  int32_t size = 0;

  // The 9 letters take 13 bytes in UTF-8; the size and the block both add the terminator, giving
  // 14.
  CopyValueToNewMemory(bftString, "Žluťoučký", dest, size);  // 9 characters, 13 bytes of UTF-8
  ASSERT_NE(dest, nullptr);
  EXPECT_EQ(size, 14);
  EXPECT_EQ(KDXMemoryManager->GetMemSize(dest), 14);
  EXPECT_EQ(std::memcmp(dest, "Žluťoučký", 14), 0);
  KDXMemoryManager->FreeAndNillMem(dest);

  // Three UTF-16 units plus a two-byte terminator make 8 bytes.
  CopyValueToNewMemory(bftWideChar, u"kůň", dest, size);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(std::memcmp(dest, u"kůň", 8), 0);
  KDXMemoryManager->FreeAndNillMem(dest);

  const uint8_t stamp[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  CopyValueToNewMemory(bftDateTime, stamp, dest, size);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(std::memcmp(dest, stamp, 8), 0);
  KDXMemoryManager->FreeAndNillMem(dest);

  // The size matches GetValueSize for VARBYTES at length 0, which is 1, not the 8 bytes available
  // at the source.
  CopyValueToNewMemory(bftVarBytes, stamp, dest, size);  // one byte, as the size table says
  EXPECT_EQ(size, 1);
  KDXMemoryManager->FreeAndNillMem(dest);
  EXPECT_EQ(KDXMemoryManager->Allocated(), before);
}

TEST(KDXTypes, CopyValueToNewMemoryRaisesInsteadOfLeavingNothing) {
  int64_t before = KDXMemoryManager->Allocated();
  void* dest = nullptr;
  int32_t size = -1;
  EXPECT_EQ(RaisedBy([&] { CopyValueToNewMemory(bftString, nullptr, dest, size); }),
            "30054: Cannot copy data into new memory - Native error: 30054");
  EXPECT_EQ(RaisedBy([&] { CopyValueToNewMemory(bftInteger, nullptr, dest, size); }),
            "30054: Cannot copy data into new memory - Native error: 30054");
  const int32_t value = 7;
  EXPECT_EQ(RaisedBy([&] { CopyValueToNewMemory(static_cast<TKDXBaseFieldType>(30), &value, dest, size); }),
            "30050: Unknown DataType: 'Unknown' - Native error: 30050");
  int64_t limit = KDXMemoryManager->Limit();
  // A limit just two bytes above current use leaves no room for the INTEGER copy, so the
  // allocation fails with 30004. The old limit is restored straight after, so later checks run
  // unconstrained.
  KDXMemoryManager->SetLimit(before + 2);
  EXPECT_EQ(RaisedBy([&] { CopyValueToNewMemory(bftInteger, &value, dest, size); }).substr(0, 6), "30004:");
  KDXMemoryManager->SetLimit(limit);
  // None of the failures touches dest or size, and none leaves memory allocated.
  EXPECT_EQ(dest, nullptr);
  EXPECT_EQ(size, -1);
  EXPECT_EQ(KDXMemoryManager->Allocated(), before);
}

}  // namespace
}  // namespace orrivane
