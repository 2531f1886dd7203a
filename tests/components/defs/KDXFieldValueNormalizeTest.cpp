// The default, minimum and maximum of a field definition as a table is
// created with them: values of the field's own type, empty texts as NULL,
// expression defaults kept as text.
#include "engine/components/defs/KDXDefConversion.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/components/session/KDXEngineError.h"

namespace orrivane {
namespace {

// A value as a case writes it: NULL (nullopt) or a text.
using Given = std::optional<std::string>;

void Put(TKDXAdvFieldDef& Def, void (TKDXAdvFieldDef::*Set)(const TKDXVariant&), const Given& Text) {
  TKDXVariant value;
  if (Text)
    value.SetAsString(*Text);
  else
    value.Clear();
  (Def.*Set)(value);
}

// What a normalized value holds: its type, whether NULL, and its text.
struct Held {
  TKDXBaseFieldType Type;
  bool Null;
  std::string Text;
};

void ExpectHeld(const TKDXVariant& Value, const Held& Expected, const char* What) {
  SCOPED_TRACE(What);
  EXPECT_EQ(Value.DataType(), Expected.Type);
  EXPECT_EQ(Value.IsNull(), Expected.Null);
  if (!Expected.Null) {
    EXPECT_EQ(Value.GetAsString(), Expected.Text);
  }
}

TEST(FieldValueNormalize, ValuesTakeTheFieldsTypeAndEmptyTextsBecomeNull) {
  TKDXEngineScope engine;  // the expression services judge defaults
  struct Case {
    TKDXAdvancedFieldType Type;
    Given Default, Min, Max;
    Held WantDefault, WantMin, WantMax;
  } cases[] = {
      {aftInteger, "42", "1", "100",
       {bftInteger, false, "42"}, {bftInteger, false, "1"}, {bftInteger, false, "100"}},
      {aftInteger, "", "", std::nullopt,
       {bftInteger, true, ""}, {bftInteger, true, ""}, {bftInteger, true, ""}},
      {aftFloat, std::nullopt, "1.5", "", {bftFloat, true, ""}, {bftFloat, false, "1.5"}, {bftFloat, true, ""}},
      {aftLargeInt, "2+3", std::nullopt, std::nullopt,
       {bftString, false, "2+3"}, {bftLargeInt, true, ""}, {bftLargeInt, true, ""}},
      {aftString, "abc", "a", "m", {bftString, false, "abc"}, {bftString, false, "a"}, {bftString, false, "m"}},
      {aftLogical, "", std::nullopt, std::nullopt, {bftLogical, true, ""}, {bftLogical, true, ""}, {bftLogical, true, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << int(c.Type) << " default " << c.Default.value_or("NULL"));
    TKDXAdvFieldDef def;
    def.SetName("F");
    def.SetAdvancedType(c.Type);
    Put(def, &TKDXAdvFieldDef::SetDefaultValue, c.Default);
    Put(def, &TKDXAdvFieldDef::SetMinValue, c.Min);
    Put(def, &TKDXAdvFieldDef::SetMaxValue, c.Max);
    NormalizeAdvFieldValues(def);
    ExpectHeld(def.DefaultValue(), c.WantDefault, "default");
    ExpectHeld(def.MinValue(), c.WantMin, "minimum");
    ExpectHeld(def.MaxValue(), c.WantMax, "maximum");
  }
}

// A table created from advanced definitions whose bounds and default are
// texts keeps them as values of the field's type, and enforces them.
TEST(FieldValueNormalize, CreateTableStoresTheConvertedValues) {
  TKDXEngineScope engine;
  TKDXTable table;
  table.SetDatabaseName("MEMORY");
  table.SetTableName("SCORES");
  TKDXAdvFieldDef& score = table.AdvFieldDefs().Add();
  score.SetName("SCORE");
  score.SetAdvancedType(aftInteger);
  Put(score, &TKDXAdvFieldDef::SetDefaultValue, "5");
  Put(score, &TKDXAdvFieldDef::SetMinValue, "1");
  Put(score, &TKDXAdvFieldDef::SetMaxValue, "");
  table.CreateTable();
  table.Open();

  const TKDXAdvFieldDef* read = table.AdvFieldDefs().Find("SCORE");
  ASSERT_NE(read, nullptr);
  ExpectHeld(read->DefaultValue(), {bftInteger, false, "5"}, "default read back");
  ExpectHeld(read->MinValue(), {bftInteger, false, "1"}, "minimum read back");
  EXPECT_TRUE(read->MaxValue().IsNull());
  table.Append();
  table.Post();
  EXPECT_EQ(table.FieldByName("SCORE").AsInteger(), 5) << "the default applies";
  table.Append();
  table.FieldByName("SCORE").SetAsInteger(0);
  int32_t code = 0;
  std::string message;
  try {
    table.Post();
  } catch (const EKDXEngineError& e) {
    code = e.ErrorCode();
    message = e.Message();
  }
  EXPECT_EQ(code, -8) << "below the minimum";
  EXPECT_EQ(message,
            "Kadexo Engine Error # -8 Constraint '$C_Check$SCORES$SCORE' violated. Value in field 'SCORE' cannot be "
            "lower than '1' - Native error: 30029");
  table.Cancel();
  EXPECT_EQ(table.RecordCount(), 1);
}

}  // namespace
}  // namespace orrivane
