// A value held by TKDXTypedRow reads back as a result table gives it: the
// same type, the same bytes, NULL alike, and the same error where the
// conversion fails. A streaming root reads its computed columns from such a
// row instead of copying them into a result table, so the two must never
// differ.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/sql/operator/KDXTypedRow.h"
#include "engine/sql/rows/KDXTableStore.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

struct TTypedCase {
  const char* Name;
  TKDXAdvancedFieldType Type;
  int32_t Size;
  std::function<void(TKDXVariant&)> Set;  // the value stored; NULL when it sets none
};

// What a read gives: the type, the bytes, or the error it raised.
std::string Outcome(const std::function<void(TKDXVariant&)>& Read) {
  try {
    TKDXVariant value;
    Read(value);
    if (value.IsNull()) return "NULL of type " + std::to_string(value.DataType());
    return "type " + std::to_string(value.DataType()) + ": " +
           std::string(reinterpret_cast<const char*>(value.Data()), static_cast<size_t>(value.Size()));
  } catch (const Exception& e) {
    return std::string("error: ") + e.what();
  }
}

class TypedRow : public ::testing::Test {
 protected:
  void SetUp() override { Database = testing::NewDatabase("Q", Dir.File("q.kdx")); }
  void TearDown() override { Database.reset(); }

  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
};

TEST_F(TypedRow, AHeldValueReadsAsAResultTableGivesIt) {
  const std::vector<TTypedCase> cases = {
      {"text cut to its declared length", aftString, 4, [](TKDXVariant& V) { V.SetAsString("abcdefgh"); }},
      {"text within its length", aftString, 10, [](TKDXVariant& V) { V.SetAsString("abc"); }},
      {"empty text", aftString, 10, [](TKDXVariant& V) { V.SetAsString(""); }},
      {"text NULL", aftString, 10, [](TKDXVariant&) {}},
      {"wide text cut", aftWideString, 3, [](TKDXVariant& V) { V.SetAsWideString(u"abcdef"); }},
      {"integer from a large integer", aftInteger, 0, [](TKDXVariant& V) { V.SetAsLargeInt(7); }},
      {"integer from a double", aftInteger, 0, [](TKDXVariant& V) { V.SetAsDouble(2.75); }},
      {"integer from text", aftInteger, 0, [](TKDXVariant& V) { V.SetAsString("12"); }},
      {"integer from text that is no number", aftInteger, 0, [](TKDXVariant& V) { V.SetAsString("x"); }},
      {"integer NULL", aftInteger, 0, [](TKDXVariant&) {}},
      {"integer declared with a length", aftInteger, 12, [](TKDXVariant& V) { V.SetAsInteger(9); }},
      {"large integer from an integer", aftLargeInt, 0, [](TKDXVariant& V) { V.SetAsInteger(-5); }},
      {"large integer beyond 32 bits", aftLargeInt, 0, [](TKDXVariant& V) { V.SetAsLargeInt(6000000000LL); }},
      {"float from an integer", aftFloat, 0, [](TKDXVariant& V) { V.SetAsInteger(3); }},
      {"float keeps its digits", aftFloat, 0, [](TKDXVariant& V) { V.SetAsDouble(200.5 / 3); }},
      {"word from an integer", aftWord, 0, [](TKDXVariant& V) { V.SetAsInteger(65535); }},
      {"small integer from an integer", aftSmallInt, 0, [](TKDXVariant& V) { V.SetAsInteger(-300); }},
      {"date from a date", aftDate, 0, [](TKDXVariant& V) { V.SetAsDate(738000); }},
      {"date NULL", aftDate, 0, [](TKDXVariant&) {}},
      {"timestamp from a date", aftTimeStamp, 0, [](TKDXVariant& V) { V.SetAsDate(738000); }},
      {"currency from a double", aftCurrency, 0, [](TKDXVariant& V) { V.SetAsDouble(1.23456); }},
  };
  TKDXTableStore store("", "Q", true);
  for (const TTypedCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKDXVariant stored;
    c.Set(stored);
    const std::vector<TKDXAOColumnDef> columns = {{"x", c.Type, c.Size, 0, 0, 0, 0}};
    ASSERT_TRUE(TKDXTypedRow::Holds(columns[0].DataType, columns[0].Size));
    auto table = store.NewResultTable();
    TKDXAOResultDef def;
    def.Columns = columns;
    table->Create(def);
    const std::string copied = Outcome([&](TKDXVariant& Value) {
      table->BeginRow();
      table->WriteFieldValue(0, stored);
      table->PostRow();
      table->First();
      table->ReadFieldValue(0, Value);
    });
    TKDXTypedRow row;
    row.Define(columns);
    const std::string held = Outcome([&](TKDXVariant& Value) {
      row.Store(0, stored);
      row.Load(0, Value);
    });
    EXPECT_EQ(held, copied);
  }
}

// Columns a result table keeps outside its record, or refuses to be made
// with, are not held: a root showing one copies its rows, and the table
// raises its error as before.
TEST(TypedRowTypes, OnlyColumnsAResultTableStoresInItsRecordAreHeld) {
  const struct {
    TKDXAdvancedFieldType Type;
    int32_t Size;
    bool Held;
  } cases[] = {
      {aftBlob, 0, false},     {aftMemo, 0, false},      {aftNone, 0, false},    {aftGuid, 38, false},
      {aftString, 0, false},   {aftString, -1, false},   {aftString, 70000, false}, {aftWideString, 40000, false},
      {aftString, 1, true},    {aftWideString, 10, true}, {aftInteger, 0, true},  {aftInteger, 12, true},
      {aftLargeInt, 0, true},  {aftFloat, 0, true},      {aftDate, 0, true},     {aftTimeStamp, 0, true},
      {aftWord, 0, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TKDXTypedRow::Holds(c.Type, c.Size), c.Held) << c.Type << "(" << c.Size << ")";
}

// A row defined again with other columns lays its buffer out for them: a
// longer text after a shorter one is cut to the new length only.
TEST(TypedRowTypes, ADefinitionOfOtherColumnsTakesTheirSizes) {
  TKDXTypedRow row;
  TKDXVariant text, read;
  text.SetAsString("abcdefghij");
  row.Define({{"x", aftString, 3, 0, 0, 0, 0}});
  row.Store(0, text);
  row.Load(0, read);
  EXPECT_EQ(read.GetAsString(), "abc");
  row.Define({{"x", aftInteger, 0, 0, 0, 0, 0}, {"y", aftString, 8, 0, 0, 0, 0}});
  row.Store(1, text);
  row.Load(1, read);
  EXPECT_EQ(read.GetAsString(), "abcdefgh");
}

}  // namespace
}  // namespace orrivane
