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
// Both sides keep their tables in a database file in a scratch folder and
// run the same query as SQL text: ours through a query component (parsing, planning
// and the operator tree included), SQLite through a prepared statement.
// Each side's answer is the count of rows and the sum of every value read;
// the two must agree.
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
#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "engine/sql/query/KDXQuery.h"
#include "engine/sql/rows/KDXTableRows.h"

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

// What a side read of a query's result: its rows and the sum of every value.
struct TAnswer {
  int64_t Rows = 0;
  int64_t Sum = 0;
};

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
      field.SetName(column.Name);
      field.SetAdvancedType(aftLargeInt);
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

  // Runs Sql through a query component and reads every value of every
  // output column of its result, so that the reading cannot be left out
  // and the two sides can be compared.
  TAnswer Sum(const char* Sql) {
    TKDXQuery query;
    query.SetDatabaseName("B");
    query.SetSQL(Sql);
    query.ExecSQL();
    TKDXTableRows* result = query.ResultRows();
    Check(result != nullptr, Sql);
    TKDXTable& table = result->Table();
    std::vector<const TField*> fields;
    for (const std::string& name : result->ProjectionNames()) fields.push_back(&table.FieldByName(name));
    for (int32_t i = 0; fields.empty() && i < table.FieldCount(); ++i) fields.push_back(&table.Fields()[i]);
    TAnswer answer;
    for (table.First(); !table.Eof(); table.Next()) {
      ++answer.Rows;
      for (const TField* field : fields) answer.Sum += field->AsLargeInt();
    }
    return answer;
  }

 private:
  TKDXEngineScope FEngine;
  TKDXDatabase FDatabase;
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

  // Steps Sql to its end, reading every value.
  TAnswer Sum(const char* Sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(FDb, Sql, -1, &statement, nullptr) == SQLITE_OK, Sql);
    TAnswer answer;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      ++answer.Rows;
      for (int c = 0; c < sqlite3_column_count(statement); ++c) answer.Sum += sqlite3_column_int64(statement, c);
    }
    sqlite3_finalize(statement);
    return answer;
  }

 private:
  sqlite3* FDb = nullptr;
};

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
    struct TComparison {
      const char* Name;  // the word that runs only this one
      const char* What;
      const char* Ours;
      const char* Sqlite;
    };
    const TComparison comparisons[] = {
        {"join", "join N x N on an indexed key", "SELECT J1.v, J2.w FROM J1 JOIN J2 ON J1.k = J2.k",
         "SELECT J1.v, J2.w FROM J1 JOIN J2 ON J1.k = J2.k"},
        {"top", "ORDER BY x DESC, TOP 10 of 10 N", "SELECT TOP 10 x FROM G ORDER BY x DESC",
         "SELECT x FROM G ORDER BY x DESC LIMIT 10"},
        {"group", "GROUP BY g (1000 groups) of 10 N", "SELECT g, COUNT(*), SUM(x) FROM G GROUP BY g",
         "SELECT g, COUNT(*), SUM(x) FROM G GROUP BY g"},
    };
    for (const TComparison& c : comparisons) {
      if (!runs(c.Name)) continue;
      TAnswer a, b;
      const double t1 = Timed([&] { a = ours.Sum(c.Ours); });
      const double t2 = Timed([&] { b = sqlite.Sum(c.Sqlite); });
      Check(a.Rows == b.Rows, c.What);
      Check(a.Sum == b.Sum, c.What);
      PrintComparison(c.What, t1, t2);
    }
  }
  FinalizeFoundation();
  return 0;
}
