// SELECT work of the SQL layer against SQLite on the same data, side by
// side in one program:
//
//   Join   two tables of N rows (id, k, v) and (id, k, w), k a permutation
//          of 0 .. N-1 with an index on the second table's k; every joined
//          row is read.
//   Top    ORDER BY x DESC with TOP 10 over a table of 10 N rows.
//   Group  GROUP BY g with COUNT(*) and SUM(x) over the same table (1000
//          groups).
//
// Both sides keep their tables in a database file in a scratch folder. Ours
// run through the operator tree over table components (the leaves read
// through TKDXTableRows, result tables made by TKDXTableStore).
//
// Usage: bench_sql_vs_sqlite [N [join|top|group]]   (N defaults to 100,000;
// naming one comparison runs only that one, for a profile of it)
// Prints each system's wall-clock seconds and the ratio ours / SQLite.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ScratchFile.h"
#include "bench/SqliteCheck.h"
#include "bench/WallClock.h"
#include "engine/components/dataset/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "engine/query/expr/KDXExpression.h"
#include "engine/query/lexer/KDXLexer.h"
#include "engine/sql/operator/KDXAOGroupBy.h"
#include "engine/sql/operator/KDXAOJoin.h"
#include "engine/sql/operator/KDXAOTable.h"
#include "engine/sql/operator/KDXAOTopRowCount.h"
#include "engine/sql/rows/KDXTableRows.h"
#include "engine/sql/rows/KDXTableStore.h"

namespace orrivane {
namespace {

// The data, the same for both systems.
int64_t KeyOf(int64_t I, int64_t N) { return (I * 7919) % N; }  // a permutation while N is not a multiple of 7919
int64_t GroupOf(int64_t I) { return (I * 31) % 1000; }
int64_t XOf(int64_t I) { return (I * 2654435761LL) % 1000003; }

struct TColumnSpec {
  const char* Name;
  int64_t (*Value)(int64_t I, int64_t N);
};

const std::vector<TColumnSpec> kJoinLeft = {
    {"id", [](int64_t I, int64_t) { return I; }}, {"k", KeyOf}, {"v", [](int64_t I, int64_t) { return I * 3; }}};
const std::vector<TColumnSpec> kJoinRight = {{"id", [](int64_t I, int64_t) { return I; }},
                                             {"k", [](int64_t I, int64_t N) { return KeyOf(N - 1 - I, N); }},
                                             {"w", [](int64_t I, int64_t) { return I * 5; }}};
const std::vector<TColumnSpec> kBig = {{"id", [](int64_t I, int64_t) { return I; }},
                                       {"g", [](int64_t I, int64_t) { return GroupOf(I); }},
                                       {"x", [](int64_t I, int64_t) { return XOf(I); }}};

// ---- ours ----

class TOurs {
 public:
  explicit TOurs(const std::string& File) {
    FDatabase.SetDatabaseName("B");
    FDatabase.SetDatabaseFileName(File);
    FDatabase.CreateDatabase();
  }

  // Creates Name with integer Columns (an index over IndexField unless
  // empty) and Rows rows, in one transaction.
  void Make(const char* Name, const std::vector<TColumnSpec>& Columns, int64_t Rows, int64_t N,
            const char* IndexField) {
    auto table = std::make_unique<TKDXTable>();
    table->SetDatabaseName("B");
    table->SetTableName(Name);
    for (const TColumnSpec& column : Columns) {
      TKDXAdvFieldDef& field = table->AdvFieldDefs().Add();
      field.Name = column.Name;
      field.AdvancedType = aftLargeInt;
    }
    if (*IndexField) {
      TKDXAdvIndexDef& index = table->AdvIndexDefs().Add();
      index.Name = std::string("BY_") + IndexField;
      index.Fields = IndexField;
    }
    table->CreateTable();
    TKDXTableRows rows(std::move(table));
    FDatabase.StartTransaction();
    TKDXVariant value;
    for (int64_t i = 0; i < Rows; ++i) {
      rows.BeginRow();
      for (size_t c = 0; c < Columns.size(); ++c) {
        value.SetAsLargeInt(Columns[c].Value(i, N));
        rows.WriteFieldValue(static_cast<int32_t>(c), value);
      }
      Check(rows.PostRow(), "insert");
    }
    FDatabase.Commit(true);
  }

  std::unique_ptr<TKDXAONode> Leaf(const char* Name) {
    auto table = std::make_unique<TKDXTable>();
    table->SetDatabaseName("B");
    table->SetTableName(Name);
    return std::make_unique<TKDXAOTable>(FStore, Name, "", std::make_unique<TKDXTableRows>(std::move(table)));
  }

  int64_t Join() {
    TKDXAOJoin join(Leaf("J1"), Leaf("J2"), jtInner, false, TKDXFields({{"J1", "k"}}), TKDXFields({{"J2", "k"}}),
                    nullptr);
    auto items = Select({"v", "w"});
    join.SetSelectList(items, false);
    return ReadAll(join, 2);
  }

  int64_t Top() {
    auto leaf = Leaf("G");
    auto items = Select({"x"});
    leaf->SetSelectList(items, false);
    leaf->SetOrderBy("x", "x", "");
    TKDXAOSQLTopRowCount top(std::move(leaf));
    top.SetTop(1, 10);
    return ReadAll(top, 1);
  }

  int64_t Group() {
    std::vector<TKDXSelectListItem> items = Select({"g"});
    items.push_back(Aggregate("COUNT(*)"));
    items.push_back(Aggregate("SUM(x)"));
    const TKDXFields fields = {{"", "g"}};
    TKDXAOGroupBy group(Leaf("G"), items, &fields);
    group.SetSelectList(items, false);
    return ReadAll(group, 3);
  }

 private:
  static std::vector<TKDXSelectListItem> Select(std::initializer_list<const char*> Names) {
    std::vector<TKDXSelectListItem> items;
    for (const char* name : Names) {
      TKDXSelectListItem item;
      item.FieldName = name;
      items.push_back(item);
    }
    return items;
  }
  static TKDXSelectListItem Aggregate(const std::string& Text) {
    TKDXLexer lexer(Text, nullptr);
    lexer.NextCommand();
    TKDXSelectListItem item;
    item.IsExpression = true;
    item.Expression = std::make_shared<TKDXExpression>();
    item.Expression->ParseValueExpression(nullptr, lexer);
    return item;
  }
  // Opens Node and reads every row's Columns columns; answers the sum of
  // the values so that the reading cannot be left out.
  static int64_t ReadAll(TKDXAONode& Node, int Columns) {
    Node.Open(true, nullptr, nullptr);
    // A node without a select list of its own shows every column not hidden.
    std::vector<int32_t> columns = Node.VisibleFields();
    for (int32_t i = 0; columns.empty() && i < Node.FieldLinkCount(); ++i) {
      if (!Node.FieldLink(i).Hidden) columns.push_back(i);
    }
    Check(static_cast<int>(columns.size()) == Columns, "columns");
    int64_t sum = 0;
    TKDXVariant value;
    for (Node.First(); !Node.Eof(); Node.Next()) {
      for (int32_t column : columns) {
        Node.GetFieldValue(value, column, false);
        sum += value.GetAsLargeInt();
      }
    }
    return sum;
  }

  TKDXEngineScope FEngine;
  TKDXDatabase FDatabase;
  TKDXTableStore FStore{"", "B", false};
};

// ---- SQLite ----

class TSqlite {
 public:
  explicit TSqlite(const std::string& File) { Check(sqlite3_open(File.c_str(), &FDb) == SQLITE_OK, "sqlite open"); }
  ~TSqlite() { sqlite3_close(FDb); }

  void Make(const char* Name, const std::vector<TColumnSpec>& Columns, int64_t Rows, int64_t N,
            const char* IndexField) {
    std::string create = std::string("CREATE TABLE ") + Name + "(";
    std::string insert = std::string("INSERT INTO ") + Name + " VALUES(";
    for (size_t c = 0; c < Columns.size(); ++c) {
      create += std::string(c ? ", " : "") + Columns[c].Name + " INTEGER";
      insert += c ? ", ?" : "?";
    }
    Exec(FDb, (create + ")").c_str());
    if (*IndexField)
      Exec(
          FDb,
          (std::string("CREATE INDEX BY_") + IndexField + "_" + Name + " ON " + Name + "(" + IndexField + ")").c_str());
    Exec(FDb, "BEGIN");
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(FDb, (insert + ")").c_str(), -1, &statement, nullptr) == SQLITE_OK, "prepare");
    for (int64_t i = 0; i < Rows; ++i) {
      for (size_t c = 0; c < Columns.size(); ++c)
        sqlite3_bind_int64(statement, static_cast<int>(c + 1), Columns[c].Value(i, N));
      Check(sqlite3_step(statement) == SQLITE_DONE, "insert");
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    Exec(FDb, "COMMIT");
  }

  // Steps Sql to its end; the sum of every value read.
  int64_t Sum(const char* Sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(FDb, Sql, -1, &statement, nullptr) == SQLITE_OK, Sql);
    int64_t sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(statement); ++c) sum += sqlite3_column_int64(statement, c);
    }
    sqlite3_finalize(statement);
    return sum;
  }

 private:
  sqlite3* FDb = nullptr;
};

void Report(const char* What, double Ours, double Sqlite, int64_t OurSum, int64_t SqliteSum) {
  Check(OurSum == SqliteSum, What);
  PrintComparison(What, Ours, Sqlite);
}

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) {
  using namespace orrivane;
  const int64_t n = argc > 1 ? std::atoll(argv[1]) : 100000;
  const char* only = argc > 2 ? argv[2] : "";
  auto runs = [&](const char* Name) { return !*only || std::strcmp(only, Name) == 0; };
  InitializeFoundation();
  {
    TOurs ours(ScratchFile("ours.kdx"));
    TSqlite sqlite(ScratchFile("sqlite.db"));
    double oursMake = Timed([&] {
      ours.Make("J1", kJoinLeft, n, n, "");
      ours.Make("J2", kJoinRight, n, n, "k");
      ours.Make("G", kBig, 10 * n, n, "");
    });
    double sqliteMake = Timed([&] {
      sqlite.Make("J1", kJoinLeft, n, n, "");
      sqlite.Make("J2", kJoinRight, n, n, "k");
      sqlite.Make("G", kBig, 10 * n, n, "");
    });
    PrintComparison("fixture (inserts)", oursMake, sqliteMake);
    int64_t a = 0, b = 0;
    double t1 = 0, t2 = 0;
    if (runs("join")) {
      t1 = Timed([&] { a = ours.Join(); });
      t2 = Timed([&] { b = sqlite.Sum("SELECT J1.v, J2.w FROM J1 JOIN J2 ON J1.k = J2.k"); });
      Report("join N x N on an indexed key", t1, t2, a, b);
    }
    if (runs("top")) {
      t1 = Timed([&] { a = ours.Top(); });
      t2 = Timed([&] { b = sqlite.Sum("SELECT x FROM G ORDER BY x DESC LIMIT 10"); });
      Report("ORDER BY x DESC, TOP 10 of 10 N", t1, t2, a, b);
    }
    if (runs("group")) {
      t1 = Timed([&] { a = ours.Group(); });
      t2 = Timed([&] { b = sqlite.Sum("SELECT g, COUNT(*), SUM(x) FROM G GROUP BY g"); });
      Report("GROUP BY g (1000 groups) of 10 N", t1, t2, a, b);
    }
  }
  FinalizeFoundation();
  return 0;
}
