// The engine half of UPDATE and DELETE over real tables: which rows change,
// that every SET value comes from the row as it was, the batch and its
// retries, and the table locks given back on every path.
#include "engine/sql/statements/KDXRowChanges.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/components/session/KDXEngineError.h"
#include "engine/query/lexer/KDXLexer.h"
#include "platform/os/Clock.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// An expression parsed from Text: a condition, or a value.
struct TParsedExpression {
  TParsedExpression(const std::string& Text, bool Condition) : Lexer(Text, nullptr) {
    Lexer.NextCommand();
    if (Condition) {
      Expression.ParseSearchCondition(nullptr, Lexer);
    } else {
      Expression.ParseValueExpression(nullptr, Lexer);
    }
  }
  TKDXLexer Lexer;
  TKDXExpression Expression;
};

// T<n> (ID integer primary, A integer, B integer) with rows
// ID 1..5, A = ID, B = 10 * ID, in a disk database or in memory.
class RowChanges : public ::testing::TestWithParam<bool> {
 protected:
  RowChanges() : Engine(TEnv::System().WithClock(Time)) {}

  void SetUp() override {
    Database = testing::NewDatabase("Db", Dir.File("rows.kdx"));
    Fill();
  }
  void TearDown() override { Database.reset(); }

  // A new table T<n> with the five rows; the tests then work on it.
  void Fill() {
    TableName = "T" + std::to_string(++Tables);
    auto table = Table();
    table->FieldDefs().Add("ID", ftInteger, 0, true);
    table->FieldDefs().Add("A", ftInteger);
    table->FieldDefs().Add("B", ftInteger);
    table->IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    table->CreateTable();
    table->Open();
    for (int32_t id = 1; id <= 5; ++id) {
      table->Append();
      table->FieldByName("ID").SetAsInteger(id);
      table->FieldByName("A").SetAsInteger(id);
      table->FieldByName("B").SetAsInteger(10 * id);
      table->Post();
    }
  }

  std::unique_ptr<TKDXTable> Table() {
    auto table = std::make_unique<TKDXTable>();
    if (GetParam()) {
      table->SetInMemory(true);
    } else {
      table->SetDatabaseName("Db");
    }
    table->SetTableName(TableName);
    return table;
  }
  // ID -> "A/B" of every row.
  std::map<int32_t, std::string> Rows() {
    auto table = Table();
    table->Open();
    std::map<int32_t, std::string> rows;
    for (table->First(); !table->Eof(); table->Next()) {
      rows[table->FieldByName("ID").AsInteger()] =
          table->FieldByName("A").AsString() + "/" + table->FieldByName("B").AsString();
    }
    return rows;
  }
  int32_t Update(const char* Where, std::vector<std::pair<std::string, std::string>> Sets) {
    auto source = Table();
    auto target = Table();
    source->Open();
    target->Open();
    std::unique_ptr<TParsedExpression> condition;
    if (Where != nullptr) condition = std::make_unique<TParsedExpression>(Where, true);
    std::vector<std::unique_ptr<TParsedExpression>> values;
    std::vector<TKDXSetColumn> columns;
    for (auto& [name, text] : Sets) {
      values.push_back(std::make_unique<TParsedExpression>(text, false));
      columns.push_back({name, &values.back()->Expression});
    }
    TKDXRowChanges changes(*source, *target, condition ? &condition->Expression : nullptr);
    return changes.Update(columns);
  }
  int32_t Delete(const char* Where) {
    auto source = Table();
    auto target = Table();
    source->Open();
    target->Open();
    TParsedExpression condition(Where, true);
    TKDXRowChanges changes(*source, *target, &condition.Expression);
    return changes.Delete();
  }

  std::string TableName;
  int32_t Tables = 0;
  ManualClock Time;
  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
};

TEST_P(RowChanges, UpdateChangesTheSelectedRowsFromTheirOldValues) {
  struct TCase {
    const char* Where;
    std::vector<std::pair<std::string, std::string>> Sets;
    int32_t Affected;
    std::map<int32_t, std::string> After;
  };
  const std::vector<TCase> cases = {
      {"1 = 0", {{"A", "99"}}, 0, {{1, "1/10"}, {2, "2/20"}, {3, "3/30"}, {4, "4/40"}, {5, "5/50"}}},
      {"ID >= 4", {{"A", "A + 100"}}, 2, {{1, "1/10"}, {2, "2/20"}, {3, "3/30"}, {4, "104/40"}, {5, "105/50"}}},
      // Each SET value comes from the row as it was: the two swap.
      {"ID = 2", {{"A", "B"}, {"B", "A"}}, 1, {{1, "1/10"}, {2, "20/2"}, {3, "3/30"}, {4, "4/40"}, {5, "5/50"}}},
      // Changing the key the scan runs on moves no row into the scan again.
      {"ID > 0", {{"ID", "ID + 10"}}, 5, {{11, "1/10"}, {12, "2/20"}, {13, "3/30"}, {14, "4/40"}, {15, "5/50"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Where);
    Fill();
    EXPECT_EQ(Update(c.Where, c.Sets), c.Affected);
    EXPECT_EQ(Rows(), c.After);
  }
}

TEST_P(RowChanges, DeleteRemovesTheSelectedRows) {
  EXPECT_EQ(Delete("1 = 0"), 0);
  EXPECT_EQ(Delete("A = 2 OR B = 40"), 2);
  EXPECT_EQ(Rows(), (std::map<int32_t, std::string>{{1, "1/10"}, {3, "3/30"}, {5, "5/50"}}));
}

// A failure on the fourth row: A must stay unique, and a sixth row holds
// the value the fourth would get. Where the batch rolls back (disk) every
// attempt starts from the original rows and the last error passes on; in
// memory nothing rolls back, so the first error passes on at once and the
// rows changed before it are changed exactly once.
TEST_P(RowChanges, AFailedUpdateNeverChangesARowTwice) {
  Fill();
  {
    auto table = Table();
    table->AddIndex("UA", "A", ixUnique);
    table->Open();
    table->AppendRecord({Variant(int32_t{6}), Variant(int32_t{14}), Variant(int32_t{60})});
  }
  const uint64_t sleepsBefore = Time.SleepCount();
  try {
    Update("ID <> 3 AND ID < 6", {{"A", "A + 10"}});
    ADD_FAILURE() << "the duplicate was posted";
  } catch (const EKDXEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), -8);
    EXPECT_EQ(e.Message(),
              "Kadexo Engine Error # -8 Constraint unique 'C_Unique$A' violated. Duplicate found. - Native error: 30320");
  }
  if (GetParam()) {
    EXPECT_EQ(Rows(), (std::map<int32_t, std::string>{
                          {1, "11/10"}, {2, "12/20"}, {3, "3/30"}, {4, "4/40"}, {5, "5/50"}, {6, "14/60"}}));
    EXPECT_EQ(Time.SleepCount(), sleepsBefore);
  } else {
    EXPECT_EQ(Rows(), (std::map<int32_t, std::string>{
                          {1, "1/10"}, {2, "2/20"}, {3, "3/30"}, {4, "4/40"}, {5, "5/50"}, {6, "14/60"}}));
    EXPECT_EQ(Time.SleepCount(), sleepsBefore + TKDXRowChanges::UpdateAttempts - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, RowChanges, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& P) { return P.param ? "Memory" : "Disk"; });

}  // namespace
}  // namespace orrivane
