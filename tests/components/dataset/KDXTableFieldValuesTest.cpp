// Every stored field type read back through a table's fields: the value or
// NULL, the same through each accessor, and the field's record buffer as the
// dataset fills it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/dataset/KDXTable.h"
#include "platform/data/Field.h"
#include "platform/data/FieldNames.h"
#include "platform/rtl/DateTime.h"
#include "tests/components/dataset/HelpDatabaseTest.h"

namespace orrivane {
namespace {

// A column and the values its rows hold: NULL, the low bound, the high
// bound, a value in between.
struct Column {
  const char* Name;
  TKDXAdvancedFieldType Type;
  int32_t Size;
  std::vector<Variant> Values;
};

std::vector<Column> Columns() {
  const std::string longText(300, 'x');
  const std::u16string longWide(200, u'\x00e9');
  return {
      {"F_SHORT", aftShortInt, 0,
       {Variant::Null(), Variant(int16_t{-128}), Variant(int16_t{127}), Variant(int16_t{-5})}},
      {"F_SMALL", aftSmallInt, 0,
       {Variant::Null(), Variant(int16_t{-32768}), Variant(int16_t{32767}), Variant(int16_t{7})}},
      {"F_INT", aftInteger, 0,
       {Variant::Null(), Variant(std::numeric_limits<int32_t>::min()), Variant(std::numeric_limits<int32_t>::max()),
        Variant(int32_t{-1})}},
      {"F_LARGE", aftLargeInt, 0,
       {Variant::Null(), Variant(std::numeric_limits<int64_t>::min()), Variant(std::numeric_limits<int64_t>::max()),
        Variant(int64_t{-1})}},
      {"F_BYTE", aftByte, 0, {Variant::Null(), Variant(uint16_t{0}), Variant(uint16_t{255}), Variant(uint16_t{128})}},
      {"F_WORD", aftWord, 0,
       {Variant::Null(), Variant(uint16_t{0}), Variant(uint16_t{65535}), Variant(uint16_t{32768})}},
      {"F_CARD", aftCardinal, 0,
       {Variant::Null(), Variant(int64_t{0}), Variant(int64_t{4294967295}), Variant(int64_t{2147483648})}},
      {"F_SINGLE", aftSingle, 0, {Variant::Null(), Variant(-3.5), Variant(std::ldexp(1.0, 127)), Variant(0.25)}},
      {"F_FLOAT", aftFloat, 0,
       {Variant::Null(), Variant(std::numeric_limits<double>::lowest()), Variant(std::numeric_limits<double>::max()),
        Variant(-0.1)}},
      {"F_EXT", aftExtended, 0, {Variant::Null(), Variant(-1.5e300), Variant(1e300), Variant(0.1)}},
      {"F_BOOL", aftLogical, 0, {Variant::Null(), Variant(false), Variant(true), Variant(true)}},
      {"F_DATE", aftDate, 0,
       {Variant::Null(), Variant::FromDateTime(-693593), Variant::FromDateTime(2958465), Variant::FromDateTime(36526)}},
      {"F_TIME", aftTime, 0,
       {Variant::Null(), Variant::FromDateTime(0), Variant::FromDateTime(86399999 / 86400000.0),
        Variant::FromDateTime(0.5)}},
      {"F_WHEN", aftDateTime, 0,
       {Variant::Null(), Variant::FromDateTime(-693593), Variant::FromDateTime(2958465 + 86399999 / 86400000.0),
        Variant::FromDateTime(36526.5)}},
      {"F_STAMP", aftTimeStamp, 0,
       {Variant::Null(), Variant::FromDateTime(-693593), Variant::FromDateTime(2958465.5),
        Variant::FromDateTime(36526.25)}},
      {"F_CHAR", aftChar, 10, {Variant::Null(), Variant("a"), Variant("zzzzzzzzzz"), Variant("mid")}},
      {"F_STR", aftString, 20,
       {Variant::Null(), Variant("!"), Variant("~~~~~~~~~~~~~~~~~~~~"), Variant("h\xc3\xa9llo")}},
      {"F_LONG", aftString, 300, {Variant::Null(), Variant("a"), Variant(longText), Variant("b")}},
      {"F_WIDE", aftWideString, 20,
       {Variant::Null(), Variant(u"a"), Variant(std::u16string(20, u'\xffff')), Variant(u"\x00c4rger")}},
      {"F_WLONG", aftWideString, 200, {Variant::Null(), Variant(u"a"), Variant(longWide), Variant(u"b")}},
  };
}

// Whether Read holds Expected: NULL as NULL, texts as texts, numbers and
// dates as the same number.
void ExpectSameValue(const Variant& Expected, const Variant& Read, const std::string& What) {
  SCOPED_TRACE(What);
  ASSERT_EQ(Read.IsNull(), Expected.IsNull());
  if (Expected.IsNull()) return;
  if (Expected.VarType() == varOleStr) {
    EXPECT_EQ(Read.AsWideString(), Expected.AsWideString());
  } else if (Expected.VarType() == varString) {
    EXPECT_EQ(Read.AsString(), Expected.AsString());
  } else if (Expected.VarType() == varInt64) {
    EXPECT_EQ(Read.AsInt64(), Expected.AsInt64());
  } else {
    EXPECT_EQ(Read.AsDouble(), Expected.AsDouble());
  }
}

// An INTEGER column named First, then one column of each case; with
// Defaults each of these declares its in-between value as its default.
void AddColumns(TKDXTable& Table, const char* First, bool Defaults) {
  TKDXAdvFieldDef& first = Table.AdvFieldDefs().Add();
  first.SetName(First);
  first.SetAdvancedType(aftInteger);
  for (const Column& c : Columns()) {
    TKDXAdvFieldDef& def = Table.AdvFieldDefs().Add();
    def.SetName(c.Name);
    def.SetAdvancedType(c.Type);
    def.SetSize(c.Size);
    if (!Defaults) continue;
    TKDXVariant value;
    value.SetAsVariant(c.Values[3]);
    def.SetDefaultValue(value);
  }
}

class TableFieldValuesTest : public testing::HelpDatabaseTest {
 protected:
  void SetUp() override {
    HelpDatabaseTest::SetUp();
    Database->CreateDatabase();
    Values = Table("VALS");
    AddColumns(*Values, "ID", false);
    Values->CreateTable();
    Values->Open();
    for (int32_t row = 0; row < 4; ++row) {
      Values->Append();
      Values->FieldByName("ID").SetAsInteger(row);
      for (const Column& c : Columns())
        Values->FieldByName(c.Name).SetAsVariant(c.Values[static_cast<size_t>(row)]);
      Values->Post();
    }
    // Read back from the stored records, not from what the inserts left.
    Values->Close();
    Values->SetIndexFieldNames("");
    Values->Open();
  }

  std::unique_ptr<TKDXTable> Values;
};

TEST_F(TableFieldValuesTest, EveryTypeReadsBackItsValueOrNullThroughEachAccessor) {
  int32_t rows = 0;
  for (Values->First(); !Values->Eof(); Values->Next(), ++rows) {
    const int32_t row = Values->FieldByName("ID").AsInteger();
    ASSERT_EQ(row, rows) << "storage order is the order of the inserts";
    for (const Column& c : Columns()) {
      const std::string what = std::string(c.Name) + " row " + std::to_string(row);
      const Variant& expected = c.Values[static_cast<size_t>(row)];
      const TField& field = Values->FieldByName(c.Name);
      EXPECT_EQ(field.IsNull(), expected.IsNull()) << what;
      ExpectSameValue(expected, field.GetAsVariant(), what + " GetAsVariant");
      // The text accessors agree with the value, and give "" for NULL.
      if (c.Type == aftWideString) {
        EXPECT_EQ(field.AsWideString(), expected.IsNull() ? u"" : expected.AsWideString()) << what;
      } else if (c.Type == aftChar || c.Type == aftString) {
        EXPECT_EQ(field.AsString(), expected.IsNull() ? "" : expected.AsString()) << what;
      } else if (expected.IsNull()) {
        EXPECT_EQ(field.AsString(), "") << what;
      } else if (c.Type == aftDate || c.Type == aftTime || c.Type == aftDateTime || c.Type == aftTimeStamp) {
        // Dates and times are shown in their own form.
        const double value = expected.AsDouble();
        EXPECT_EQ(field.AsString(), c.Type == aftDate ? DateToStr(value)
                                    : c.Type == aftTime ? TimeToStr(value)
                                                        : DateTimeToStr(value))
            << what;
      } else {
        EXPECT_EQ(field.AsString(), field.GetAsVariant().AsString()) << what;
      }
    }
  }
  EXPECT_EQ(rows, 4);
}

// The dataset fills all of a field's DataSize bytes: what the stored value
// does not take is zero, whatever the buffer held before.
TEST_F(TableFieldValuesTest, AFieldsBufferHoldsItsValueAndZerosBehindIt) {
  Values->First();
  Values->Next();  // the low bounds
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;  // the field's record, little-endian
  } cases[] = {
      {"F_BYTE", {0, 0}},
      {"F_SHORT", {0x80, 0xFF}},
      {"F_CARD", {0, 0, 0, 0, 0, 0, 0, 0}},
      {"F_INT", {0, 0, 0, 0x80}},
      {"F_CHAR", {'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TField& field = Values->FieldByName(c.Name);
    ASSERT_EQ(static_cast<size_t>(field.DataSize()), c.Bytes.size()) << c.Name;
    std::vector<uint8_t> buffer(c.Bytes.size(), 0xAA);
    ASSERT_TRUE(Values->GetFieldData(field, buffer.data())) << c.Name;
    EXPECT_EQ(buffer, c.Bytes) << c.Name;
  }
  Values->First();  // the NULL row: false, whatever the buffer
  std::vector<uint8_t> buffer(8, 0xAA);
  EXPECT_FALSE(Values->GetFieldData(Values->FieldByName("F_CARD"), buffer.data()));
}

// A column's declared default fills a new record of a table in the file or
// in "MEMORY"; a table in the temporary database "TEMP" holds intermediate
// rows, whose new records take no defaults. Each type's default is its
// in-between value; a column without one stays NULL everywhere.
TEST_F(TableFieldValuesTest, ANewRecordTakesEveryDeclaredDefaultOutsideTheTemporaryDatabase) {
  for (const char* databaseName : {"Help", "MEMORY", "TEMP", "temp"}) {
    SCOPED_TRACE(databaseName);
    const bool defaults = !SameName(databaseName, "TEMP");
    std::unique_ptr<TKDXTable> table = Table("DEFAULTS", databaseName);
    AddColumns(*table, "F_NONE", true);
    table->CreateTable();
    table->Open();
    table->Append();
    table->Post();
    table->First();
    ASSERT_FALSE(table->Eof());
    EXPECT_TRUE(table->FieldByName("F_NONE").IsNull());
    for (const Column& c : Columns()) {
      if (defaults) {
        ExpectSameValue(c.Values[3], table->FieldByName(c.Name).GetAsVariant(), c.Name);
      } else {
        EXPECT_TRUE(table->FieldByName(c.Name).IsNull()) << c.Name;
      }
    }
    table->Close();
    table->DeleteTable();
  }
}

// The one-call append (AppendRecord) stores what the field setters store,
// for every type, BLOB kinds included, on a table in the file and one in
// "MEMORY": a value, NULL, and Empty for the declared default. The BLOB
// kinds take their value as bytes (with zero bytes), as a number turned to
// text, as a narrow text for a wide memo and a wide one for a plain memo.
TEST_F(TableFieldValuesTest, AppendRecordStoresWhatTheSettersStoreForEveryTypeNullAndDefault) {
  struct Blob {
    const char* Name;
    TKDXAdvancedFieldType Type;
  };
  const Blob blobs[] = {{"B_BLOB", aftBlob}, {"B_MEMO", aftMemo}, {"B_GRAPHIC", aftGraphic}, {"B_WIDE", aftWideMemo}};
  const std::string bytes = std::string("\0\1\2", 3) + std::string(5000, '\xfe');
  // Per row, the variant each BLOB column is given.
  auto blobValue = [&](int32_t Row, const Blob& B) -> Variant {
    switch (Row) {
      case 0: return Variant::Null();
      case 1: return B.Type == aftWideMemo ? Variant(std::u16string(3000, u'\x00e9')) : Variant(bytes);
      case 2: return Variant(int32_t{12345});
      default: return B.Type == aftWideMemo ? Variant("narrow") : Variant(u"wide");
    }
  };
  for (const char* databaseName : {"Help", "MEMORY"}) {
    SCOPED_TRACE(databaseName);
    std::unique_ptr<TKDXTable> byCall = Table("BY_CALL", databaseName);
    std::unique_ptr<TKDXTable> bySetters = Table("BY_SETTERS", databaseName);
    for (TKDXTable* t : {byCall.get(), bySetters.get()}) {
      AddColumns(*t, "ID", true);
      for (const Blob& b : blobs) {
        TKDXAdvFieldDef& def = t->AdvFieldDefs().Add();
        def.SetName(b.Name);
        def.SetAdvancedType(b.Type);
      }
      t->CreateTable();
      t->Open();
    }
    // Rows 0-3 hold the columns' values; row 4 gives Empty for every column
    // but ID, which leaves each its default (the BLOBs have none).
    for (int32_t row = 0; row < 5; ++row) {
      std::vector<Variant> values{Variant(row)};
      bySetters->Append();
      bySetters->FieldByName("ID").SetAsInteger(row);
      for (const Column& c : Columns()) {
        values.push_back(row < 4 ? c.Values[static_cast<size_t>(row)] : Variant());
        if (row < 4) bySetters->FieldByName(c.Name).SetAsVariant(c.Values[static_cast<size_t>(row)]);
      }
      for (const Blob& b : blobs) {
        values.push_back(row < 4 ? blobValue(row, b) : Variant());
        if (row < 4) bySetters->FieldByName(b.Name).SetAsVariant(blobValue(row, b));
      }
      bySetters->Post();
      byCall->AppendRecord(values);
    }
    for (TKDXTable* t : {byCall.get(), bySetters.get()}) {
      t->Close();
      t->Open();
      t->First();
    }
    for (int32_t row = 0; row < 5; ++row, byCall->Next(), bySetters->Next()) {
      ASSERT_FALSE(byCall->Eof());
      ASSERT_FALSE(bySetters->Eof());
      ASSERT_EQ(byCall->FieldByName("ID").AsInteger(), row);
      for (const Column& c : Columns()) {
        const std::string what = std::string(c.Name) + " row " + std::to_string(row);
        TField& field = byCall->FieldByName(c.Name);
        ExpectSameValue(c.Values[row < 4 ? static_cast<size_t>(row) : 3], field.GetAsVariant(), what);
        // Byte for byte what the setters stored.
        std::vector<uint8_t> called(static_cast<size_t>(field.DataSize()), 0xAA), set(called.size(), 0x55);
        const bool calledHolds = byCall->GetFieldData(field, called.data());
        ASSERT_EQ(calledHolds, bySetters->GetFieldData(bySetters->FieldByName(c.Name), set.data())) << what;
        if (calledHolds) {
          EXPECT_EQ(called, set) << what;
        }
      }
      for (const Blob& b : blobs) {
        const std::string what = std::string(b.Name) + " row " + std::to_string(row);
        TField& field = byCall->FieldByName(b.Name);
        const bool null = row == 0 || row == 4;
        EXPECT_EQ(field.IsNull(), null) << what;
        EXPECT_EQ(field.AsString(), bySetters->FieldByName(b.Name).AsString()) << what;
        if (null) continue;
        const Variant given = blobValue(row, b);
        if (b.Type == aftWideMemo) {
          EXPECT_EQ(field.AsWideString(), given.AsWideString()) << what;
        } else {
          EXPECT_EQ(field.AsString(), given.AsString()) << what;
        }
      }
    }
    EXPECT_TRUE(byCall->Eof());
    for (TKDXTable* t : {byCall.get(), bySetters.get()}) {
      t->Close();
      t->DeleteTable();
    }
  }
}

// A row appended in a transaction shows, right after its post, the bytes
// of every field that a read of its stored record gives once committed; the
// autoinc values and the record count stay exact across the commit, a
// rolled-back transaction and the appends after it.
TEST_F(TableFieldValuesTest, AnAppendedRowShowsTheBytesItsStoredRecordReadsBack) {
  std::unique_ptr<TKDXTable> t = Table("POSTED");
  AddColumns(*t, "ID", false);
  TKDXAdvFieldDef& sequence = t->AdvFieldDefs().Add();
  sequence.SetName("SEQ");
  sequence.SetAdvancedType(aftAutoInc);
  t->CreateTable();
  t->Open();
  // Per row, per field: whether it holds a value, and its bytes.
  using Shown = std::vector<std::pair<bool, std::vector<uint8_t>>>;
  auto shown = [&] {
    Shown fields;
    for (int32_t i = 0; i < t->FieldCount(); ++i) {
      TField& field = t->Fields()[i];
      std::vector<uint8_t> bytes(static_cast<size_t>(field.DataSize()), 0xAA);
      const bool holds = t->GetFieldData(field, bytes.data());
      fields.emplace_back(holds, holds ? bytes : std::vector<uint8_t>{});
    }
    return fields;
  };
  auto append = [&](int32_t Id, size_t Row) {
    std::vector<Variant> values{Variant(Id)};
    for (const Column& c : Columns()) values.push_back(c.Values[Row % 4]);
    values.push_back(Variant());
    t->AppendRecord(values);
    return shown();
  };
  std::vector<Shown> posted;
  Database->StartTransaction();
  for (int32_t row = 0; row < 6; ++row) posted.push_back(append(row, static_cast<size_t>(row)));
  Database->Commit(true);
  Database->StartTransaction();
  append(100, 1);
  append(101, 2);
  EXPECT_EQ(t->RecordCount(), 8);
  Database->Rollback();
  t->Refresh();
  EXPECT_EQ(t->RecordCount(), 6);
  posted.push_back(append(6, 3));
  EXPECT_EQ(t->FieldByName("SEQ").AsInteger(), 7) << "the rolled-back appends' values are given again";
  EXPECT_EQ(t->RecordCount(), 7);

  t->Close();
  t->Open();
  EXPECT_EQ(t->RecordCount(), 7);
  size_t rows = 0;
  for (t->First(); !t->Eof(); t->Next(), ++rows) {
    const int32_t id = t->FieldByName("ID").AsInteger();
    ASSERT_EQ(id, static_cast<int32_t>(rows));
    EXPECT_EQ(t->FieldByName("SEQ").AsInteger(), id + 1);
    const Shown read = shown();
    ASSERT_EQ(read.size(), posted[rows].size());
    for (size_t i = 0; i < read.size(); ++i)
      EXPECT_EQ(read[i], posted[rows][i]) << t->Fields()[static_cast<int32_t>(i)].FieldName() << " row " << id;
  }
  EXPECT_EQ(rows, 7u);
}

}  // namespace
}  // namespace orrivane
