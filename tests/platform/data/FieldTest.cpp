/*
 * Tests the field classes that the dataset base creates for each field type, over a TVectorDataSet
 * holding one column of every supported type. The fixture fixes the date and time formats, opens
 * the dataset and appends a record, so each test starts in insert mode on an empty record. Stored
 * reads a field's raw bytes from the first posted row, walking the layout of a presence byte
 * before each field's data, so tests can compare native record formats byte for byte. The tests
 * cover sizes, round trips through Variant, cutting of text, range and parse errors, nulls, byte
 * arrays, BLOB streams and SQL time stamps.
 */
#include "platform/data/Field.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/data/BinaryFields.h"
#include "platform/data/DateTimeFields.h"
#include "platform/data/NumberFields.h"
#include "platform/data/TextFields.h"
#include "tests/platform/data/ErrorText.h"
#include "tests/platform/data/VectorDataSet.h"
#include "tests/support/FormatSettingsGuard.h"

namespace orrivane {
namespace {

// One column of every field type the base serves.
std::vector<TColumn> AllTypes() {
  // S holds 5 bytes, W 3 UTF-16 units, G 38 characters, and BY and VB 4 bytes each. Types given no
  // size take their fixed width.
  return {{"S", ftString, 5},     {"W", ftWideString, 3}, {"G", ftGuid, 38},   {"I", ftInteger},
          {"SI", ftSmallint},     {"WO", ftWord},         {"AI", ftAutoInc},   {"L", ftLargeint},
          {"B", ftBoolean},       {"F", ftFloat},         {"C", ftCurrency},   {"D", ftDate},
          {"T", ftTime},          {"DT", ftDateTime},     {"TS", ftTimeStamp}, {"BY", ftBytes, 4},
          {"VB", ftVarBytes, 4},  {"BL", ftBlob},         {"M", ftMemo},       {"WM", ftWideMemo}};
}

class FieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixed formats keep the date and time texts in the tables independent of the machine's
    // settings.
    FormatSettings().ShortDateFormat = "yyyy-mm-dd";
    FormatSettings().DateSeparator = '-';
    FormatSettings().LongTimeFormat = "hh:nn:ss";
    FormatSettings().TimeSeparator = ':';
    // Open then Append leaves an empty record in insert mode, which every test writes into and
    // some then Post.
    Data.Open();
    Data.Append();
  }
  // The stored bytes of a field's record format in the first row.
  std::vector<uint8_t> Stored(const char* Name) {
    int32_t offset = 0;
    for (int32_t i = 0; i < Data.FieldDefs().Count(); ++i) {
      TField& field = Data.Fields()[i];
      if (SameName(field.FieldName(), Name)) {
        auto begin = Data.Rows[0].Data.begin() + offset + 1;
        return std::vector<uint8_t>(begin, begin + field.DataSize());
      }
      offset += 1 + field.DataSize();
    }
    return {};
  }
  template <typename T>
  static std::vector<uint8_t> Bytes(T Value) {
    // The value's native in-memory bytes, the form the record format is expected to hold.
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &Value, sizeof(T));
    return bytes;
  }

  // Declared before Data, so it is constructed before the dataset and destroyed after it.
  FormatSettingsGuard Guard;
  TVectorDataSet Data{AllTypes()};
};

TEST_F(FieldTest, DefaultFieldsHaveTheClassOfTheirType) {
  struct Case {
    const char* Name;
    int32_t DataSize;
    bool Blob;
  } cases[] = {{"S", 6, false},  {"W", 8, false},  {"G", 39, false}, {"I", 4, false}, {"SI", 2, false},
               {"WO", 2, false}, {"AI", 4, false}, {"L", 8, false},  {"B", 2, false}, {"F", 8, false},
               {"C", 8, false},  {"D", 4, false},  {"T", 4, false},  {"DT", 8, false}, {"TS", 16, false},
               {"BY", 4, false}, {"VB", 6, false}, {"BL", 0, true},  {"M", 0, true},   {"WM", 0, true}};
  // S takes one byte more than its size (6). W takes one unit more than its size, at two bytes
  // each (8). VB adds a 2-byte length to its 4 bytes (6). BLOB types take 0 because their contents
  // are kept outside the record.
  for (const Case& c : cases) {
    TField& field = Data.FieldByName(c.Name);
    EXPECT_EQ(field.DataSize(), c.DataSize) << c.Name;
    EXPECT_EQ(field.IsBlob(), c.Blob) << c.Name;
    EXPECT_TRUE(field.IsNull()) << c.Name;
    EXPECT_TRUE(field.Value().IsNull()) << c.Name;
    EXPECT_EQ(field.AsString(), "") << c.Name;
  }
  // ftADT has no field class, so creating a field of that type raises.
  EXPECT_EQ(DatabaseErrorOf([] { CreateFieldOfType(ftADT, 0); }), "Field type 26 is not supported");
}

// Each value is written as a Variant, often as text. It is read back after Post and First,
// checking both its text and the Variant type the field reports. For example, AI written as a
// 64-bit 7 reads back as varInteger, and C holding Scaled 12345 reads as 1.2345.
TEST_F(FieldTest, ValuesRoundTripThroughEveryType) {
  struct Case {
    const char* Name;
    Variant Written;
    std::string Text;
    TVarType Type;
  } cases[] = {
      {"S", Variant("abc"), "abc", varString},
      {"W", Variant(u"\u017E\u00E1k"), "\xC5\xBE\xC3\xA1k", varOleStr},
      {"G", Variant("{00000000-0000-0000-0000-000000000001}"), "{00000000-0000-0000-0000-000000000001}", varString},
      {"I", Variant("-17"), "-17", varInteger},
      {"SI", Variant(int32_t{-300}), "-300", varSmallint},
      {"WO", Variant(int32_t{65535}), "65535", varWord},
      {"AI", Variant(int64_t{7}), "7", varInteger},
      {"L", Variant(int64_t{1} << 40), "1099511627776", varInt64},
      {"B", Variant("true"), "True", varBoolean},
      {"F", Variant(2.5), "2.5", varDouble},
      {"C", Variant(Currency{12345}), "1.2345", varCurrency},
      {"D", Variant("2024-01-31"), "2024-01-31", varDate},
      {"T", Variant("13:45:10"), "13:45:10", varDate},
      {"DT", Variant("2024-01-31 13:45:10"), "2024-01-31 13:45:10", varDate},
      {"TS", Variant("2024-01-31 13:45:10"), "2024-01-31 13:45:10", varDate},
      {"BL", Variant(std::string("\x01\x00\x02", 3)), std::string("\x01\x00\x02", 3), varString},
      {"M", Variant("memo text"), "memo text", varString},
      {"WM", Variant(u"wide \u20AC"), "wide \xE2\x82\xAC", varOleStr},
  };
  // Every field is written into the one inserted record before a single Post.
  for (const Case& c : cases) Data.FieldByName(c.Name).SetValue(c.Written);
  Data.Post();
  Data.First();
  for (const Case& c : cases) {
    TField& field = Data.FieldByName(c.Name);
    EXPECT_FALSE(field.IsNull()) << c.Name;
    EXPECT_EQ(field.AsString(), c.Text) << c.Name;
    EXPECT_EQ(field.Value().VarType(), c.Type) << c.Name;
  }
  EXPECT_EQ(Data.FieldByName("WM").AsWideString(), u"wide \u20AC");
  EXPECT_EQ(Data.FieldByName("C").AsCurrency().Scaled, 12345);
  EXPECT_TRUE(Data.FieldByName("B").AsBoolean());
  EXPECT_EQ(Data.FieldByName("L").AsLargeInt(), int64_t{1} << 40);
  EXPECT_DOUBLE_EQ(Data.FieldByName("F").AsFloat(), 2.5);
}

TEST_F(FieldTest, RecordFormatsAreTheNativeOnes) {
  Data.FieldByName("S").SetAsString("ab");
  Data.FieldByName("W").SetAsWideString(u"x");
  Data.FieldByName("SI").SetAsInteger(-2);
  Data.FieldByName("WO").SetAsInteger(0xBEEF);
  Data.FieldByName("B").SetAsBoolean(true);
  Data.FieldByName("F").SetAsFloat(0.25);
  Data.FieldByName("D").SetAsDateTime(EncodeDate(2000, 1, 1));
  Data.FieldByName("T").SetAsDateTime(EncodeTime(12, 0, 0, 1));
  Data.FieldByName("DT").SetAsDateTime(0.5);
  Data.FieldByName("VB").SetAsString("xy");
  Data.FieldByName("BY").SetAsString("xy");
  Data.Post();
  // S keeps the written bytes and pads them with zeros to its 6 bytes.
  EXPECT_EQ(Stored("S"), (std::vector<uint8_t>{'a', 'b', 0, 0, 0, 0}));
  EXPECT_EQ(Stored("W"), (std::vector<uint8_t>{'x', 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Stored("SI"), Bytes<int16_t>(-2));
  EXPECT_EQ(Stored("WO"), Bytes<uint16_t>(0xBEEF));
  // A boolean is stored as a 16-bit 1.
  EXPECT_EQ(Stored("B"), Bytes<int16_t>(1));
  EXPECT_EQ(Stored("F"), Bytes(0.25));
  EXPECT_EQ(Stored("D"), Bytes<int32_t>(36526 + 693594));      // days from 0001-01-01
  EXPECT_EQ(Stored("T"), Bytes<int32_t>(43200001));            // milliseconds since midnight
  EXPECT_EQ(Stored("DT"), Bytes((693594 + 0.5) * 86400000.0));  // milliseconds from 0001-01-01
  // VB stores a 2-byte length, here 2, before its bytes, while BY stores only the bytes. Both are
  // zero-padded to their size.
  EXPECT_EQ(Stored("VB"), (std::vector<uint8_t>{2, 0, 'x', 'y', 0, 0}));
  EXPECT_EQ(Stored("BY"), (std::vector<uint8_t>{'x', 'y', 0, 0}));
  // Reading converts back: the stored D bytes give 36526.0, the value that EncodeDate(2000, 1, 1)
  // produced when it was written.
  Data.First();
  EXPECT_EQ(Data.FieldByName("D").AsDateTime(), 36526.0);
  EXPECT_EQ(Data.FieldByName("DT").AsDateTime(), 0.5);
  EXPECT_EQ(Data.FieldByName("T").AsDateTime(), EncodeTime(12, 0, 0, 1));
}

TEST_F(FieldTest, TextIsCutAtTheSizeWithoutSplittingACharacter) {
  struct Case {
    const char* Name;
    std::string Written;
    std::string Read;
  } cases[] = {
      {"S", "abcdefg", "abcde"},
      {"S", "abcd\xC3\xA9", "abcd"},           // a two-byte character would end past byte 5
      {"W", "ab\xF0\x9F\x98\x80", "ab"},       // a surrogate pair would end past unit 3
      {"W", "a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80"},
      {"BY", "abcdef", "abcd"},
      {"VB", "abcdef", "abcd"},
  };
  // Each case writes and reads back in the same inserted record. The last W case keeps the
  // surrogate pair, because one unit plus the pair's two units fill exactly 3.
  for (const Case& c : cases) {
    Data.FieldByName(c.Name).SetAsString(c.Written);
    EXPECT_EQ(Data.FieldByName(c.Name).AsString(), c.Read) << c.Name << " " << c.Written;
  }
}

TEST_F(FieldTest, ValuesAFieldCannotHoldAreRefused) {
  struct Case {
    std::function<void()> Run;
    std::string Message;
  } cases[] = {
      {[&] { Data.FieldByName("SI").SetAsInteger(40000); }, "Value 40000 is out of range for field 'SI'"},
      {[&] { Data.FieldByName("WO").SetAsInteger(-1); }, "Value -1 is out of range for field 'WO'"},
      {[&] { Data.FieldByName("I").SetAsLargeInt(int64_t{1} << 31); }, "Value 2147483648 is out of range for field 'I'"},
      {[&] {
         // L holds a value wider than 32 bits, so reading it through AsInteger raises: the range
         // is checked on reading as well as on writing.
         Data.FieldByName("L").SetAsLargeInt(int64_t{1} << 40);
         Data.FieldByName("L").AsInteger();
       },
       "Value 1099511627776 is out of range for field 'L'"},
      {[&] { Data.FieldByName("I").SetAsString("12x"); }, "'12x' is not a valid value for field 'I'"},
      {[&] { Data.FieldByName("F").SetAsString("pi"); }, "'pi' is not a valid value for field 'F'"},
      {[&] { Data.FieldByName("B").SetAsString("maybe"); }, "'maybe' is not a valid value for field 'B'"},
      {[&] { Data.FieldByName("D").SetAsString("2024-13-01"); }, "'2024-13-01' is not a valid value for field 'D'"},
      {[&] { Data.FieldByName("S").SetAsDateTime(0); Data.FieldByName("S").SetAsString("x"); Data.FieldByName("S").AsDateTime(); },
       "'x' is not a valid value for field 'S'"},
      {[&] {
         // A one-element array holding 256, which does not fit in a byte, is written to the byte
         // field BY.
         Variant bytes = Variant::CreateArray(0, 0);
         bytes.PutElement(0, Variant(int32_t{256}));
         Data.FieldByName("BY").SetValue(bytes);
       },
       "Value 256 is out of range for field 'BY'"},
  };
  for (const Case& c : cases) EXPECT_EQ(DatabaseErrorOf(c.Run), c.Message);
  // A field created on its own and never bound to a dataset raises as soon as it is read.
  TStringField orphan;
  orphan.SetFieldName("LOOSE");
  EXPECT_EQ(DatabaseErrorOf([&] { orphan.AsString(); }), "Field 'LOOSE' has no dataset");
}

TEST_F(FieldTest, EmptyTextAndNullClearAField) {
  struct Case {
    const char* Name;
    const char* Text;
  } cases[] = {{"S", "1"},  {"W", "1"},          {"I", "1"},     {"B", "True"},       {"F", "1"},  {"D", "2024-01-31"},
               {"T", "10:00"}, {"DT", "2024-01-31"}, {"TS", "2024-01-31"}, {"BY", "1"}, {"M", "1"}, {"WM", "1"}};
  for (const Case& c : cases) {
    TField& field = Data.FieldByName(c.Name);
    field.SetAsString(c.Text);
    EXPECT_FALSE(field.IsNull()) << c.Name;
    // Text and byte fields keep an empty value (the engine stores it as
    // NULL); the others read an empty text as NULL.
    if (field.DataType() == ftString || field.DataType() == ftWideString || field.DataType() == ftBytes ||
        field.IsBlob())
      field.Clear();
    else
      field.SetAsString("");
    EXPECT_TRUE(field.IsNull()) << c.Name;
    field.SetAsString(c.Text);
    field.SetValue(Variant::Null());
    EXPECT_TRUE(field.IsNull()) << c.Name;
  }
  // A null field reads as the zero value of its type: 0, false and 0.0.
  EXPECT_EQ(Data.FieldByName("I").AsInteger(), 0);
  EXPECT_FALSE(Data.FieldByName("B").AsBoolean());
  EXPECT_EQ(Data.FieldByName("D").AsDateTime(), 0.0);
}

TEST_F(FieldTest, BytesReadAsAnArrayOfBytes) {
  auto& bytes = static_cast<TBytesField&>(Data.FieldByName("VB"));
  // Writes three bytes to VB. Its Value is a Variant array with bounds 0 to 2 whose elements are
  // varByte.
  bytes.SetAsBytes({1, 2, 3});
  Variant value = bytes.Value();
  ASSERT_TRUE(value.IsArray());
  EXPECT_EQ(value.ArrayHighBound(), 2);
  EXPECT_EQ(value.Element(2).VarType(), varByte);
  EXPECT_EQ(value.Element(2).AsInt64(), 3);
  // The same array written to the 4-byte BY is padded with one zero byte.
  Data.FieldByName("BY").SetValue(value);
  EXPECT_EQ(static_cast<TBytesField&>(Data.FieldByName("BY")).AsBytes(), (std::vector<uint8_t>{1, 2, 3, 0}));
}

TEST_F(FieldTest, BlobsAreWrittenThroughStreamsAndMarkedModified) {
  auto& memo = static_cast<TBlobField&>(Data.FieldByName("M"));
  EXPECT_FALSE(memo.Modified());
  memo.SetAsString("first");
  // Writing through the BLOB stream marks both the field and the dataset as modified.
  EXPECT_TRUE(memo.Modified());
  EXPECT_TRUE(Data.Modified());
  Data.Post();
  Data.First();
  EXPECT_EQ(memo.AsString(), "first");
  // After Post the dataset is back in browse mode, so writing raises until Edit.
  EXPECT_EQ(DatabaseErrorOf([&] { memo.SetAsString("x"); }), "Dataset not in edit or insert mode");
  Data.Edit();
  memo.SetAsString("second");
  // Cancel discards the pending BLOB copy, so the posted "first" remains.
  Data.Cancel();
  EXPECT_EQ(memo.AsString(), "first");
  Data.Edit();
  Data.FieldByName("WM").SetAsWideString(u"\u00FF\u0100");
  Data.Post();
  // Blobs is keyed by field number, and WM is the 20th column.
  EXPECT_EQ(Data.Rows[0].Blobs[20], std::string("\xFF\x00\x00\x01", 4));  // UTF-16, no terminator
}

TEST_F(FieldTest, TimeStampsPassThroughTheDatasetsConversion) {
  auto& stamp = static_cast<TSQLTimeStampField&>(Data.FieldByName("TS"));
  TSQLTimeStamp value;
  value.Year = 2024;
  value.Month = 2;
  value.Day = 29;
  value.Hour = 23;
  value.Minute = 59;
  value.Second = 58;
  value.Fractions = 999;
  // The time stamp is stored through the dataset's conversion. AsDateTime gives the matching
  // TDateTime, with Fractions 999 read as 999 milliseconds.
  stamp.SetAsSQLTimeStamp(value);
  TDateTime expected = EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 58, 999);
  EXPECT_DOUBLE_EQ(stamp.AsDateTime(), expected);
  // Converting back from a date alone gives hour 0.
  stamp.SetAsDateTime(EncodeDate(1999, 12, 31));
  TSQLTimeStamp back = stamp.AsSQLTimeStamp();
  EXPECT_EQ(back.Year, 1999);
  EXPECT_EQ(back.Month, 12);
  EXPECT_EQ(back.Day, 31);
  EXPECT_EQ(back.Hour, 0);
}

}  // namespace
}  // namespace orrivane
