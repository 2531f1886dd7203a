// What one statement costs beyond its rows: a query component given an SQL
// text, opened, its first row read and closed, against SQLite preparing,
// stepping once and finalising the same text, on the same data.
//
// Two tables: T1 with one row and TN with N rows (ID LARGEINT with an index,
// A INTEGER, B VARCHAR(20); ID 5 is in both). Each statement runs
//   text      a new query component for every run (set SQL, Open, read,
//             Close), against sqlite3_prepare_v2 / step / finalize;
//   prepared  one query component opened and closed again and again (with a
//             new parameter value each time where it has one), against one
//             prepared statement reset, bound and stepped.
// Both sides read the first column of the first row; the sums must agree.
//
// Usage: bench_sql_fixed_cost [--rows N] [--sqlite-tuned] [--only TEXT]
//                             [--min-seconds S] [--profile TEXT COUNT]
//   --rows          rows of TN (100000)
//   --sqlite-tuned  SQLite with PRAGMA mmap_size=1073741824 and
//                   cache_size=-65536 instead of its defaults
//   --only          only the works whose name contains TEXT
//   --min-seconds   each side repeats a work until this long (0.3)
//   --profile       only our side of the first work whose name contains
//                   TEXT, COUNT times, for perf or callgrind
// Prints per work the seconds per statement of each side and the ratio.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/SqliteCheck.h"
#include "bench/WallClock.h"
#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "engine/sql/query/KDXQuery.h"
#include "engine/sql/rows/KDXTableRows.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// The rows of a table of Count rows: ID 5 comes first, so that a one-row
// table holds it too.
int64_t IdOf(int64_t I) { return I == 0 ? 5 : I == 5 ? 0 : I; }
int64_t AOf(int64_t I) { return (I * 7919) % 1000003; }
std::string BOf(int64_t I) { return "B" + std::to_string(I * 31 % 100000); }

// One statement: its text for us and for SQLite (the same but for the
// parameter's spelling), and whether it takes the parameter.
struct TStatement {
  std::string Ours;
  std::string Sqlite;
  bool Parameter = false;
};

std::vector<TStatement> Statements(const std::string& Table) {
  return {{"SELECT * FROM " + Table + " WHERE ID = 5", "SELECT * FROM " + Table + " WHERE ID = 5", false},
          {"SELECT COUNT(*) FROM " + Table, "SELECT COUNT(*) FROM " + Table, false},
          {"SELECT A FROM " + Table, "SELECT A FROM " + Table, false},
          {"SELECT * FROM " + Table + " WHERE ID = :id", "SELECT * FROM " + Table + " WHERE ID = ?1", true},
          {"SELECT A FROM " + Table + " WHERE A > :id", "SELECT A FROM " + Table + " WHERE A > ?1", true}};
}

// The value the parameter takes at run Run of a table of Rows rows.
int64_t ParameterAt(int64_t Run, int64_t Rows) {
  return Rows == 1 ? 5 : (Run * 7) % Rows;
}

// ---- ours ----

class TOurs {
 public:
  explicit TOurs(const std::string& File) {
    FDatabase.SetDatabaseName("B");
    FDatabase.SetDatabaseFileName(File);
    FDatabase.CreateDatabase();
  }

  void Make(const std::string& Name, int64_t Rows) {
    auto table = std::make_unique<TKDXTable>();
    table->SetDatabaseName("B");
    table->SetTableName(Name);
    const std::pair<const char*, TKDXAdvancedFieldType> columns[] = {
        {"ID", aftLargeInt}, {"A", aftInteger}, {"B", aftString}};
    for (const auto& [name, type] : columns) {
      TKDXAdvFieldDef& field = table->AdvFieldDefs().Add();
      field.SetName(name);
      field.SetAdvancedType(type);
      if (type == aftString) field.SetSize(20);
    }
    TKDXAdvIndexDef& index = table->AdvIndexDefs().Add();
    index.Name = "BY_ID";
    index.Fields = "ID";
    table->CreateTable();
    TKDXTableRows rows(std::move(table));
    FDatabase.StartTransaction();
    for (int64_t i = 0; i < Rows; ++i) {
      rows.BeginRow();
      // A value keeps its type once set: one per column.
      TKDXVariant id, a, b;
      id.SetAsLargeInt(IdOf(i));
      rows.WriteFieldValue(0, id);
      a.SetAsInteger(static_cast<int32_t>(AOf(i)));
      rows.WriteFieldValue(1, a);
      b.SetAsString(BOf(i));
      rows.WriteFieldValue(2, b);
      Check(rows.PostRow(), "insert");
    }
    FDatabase.Commit(true);
  }

  // A new query component for the text: SQL set, opened, first row read,
  // closed.
  static int64_t RunText(const TStatement& Statement, int64_t Parameter) {
    TKDXQuery query;
    query.SetDatabaseName("B");
    query.SetSQL(Statement.Ours);
    return OpenReadClose(query, Statement, Parameter);
  }

  // The same through a query prepared once.
  int64_t RunPrepared(const TStatement& Statement, int64_t Parameter) {
    if (!FPrepared || FPrepared->SQL() != Statement.Ours) {
      FPrepared = std::make_unique<TKDXQuery>();
      FPrepared->SetDatabaseName("B");
      FPrepared->SetSQL(Statement.Ours);
      FPrepared->SetPrepared(true);
    }
    return OpenReadClose(*FPrepared, Statement, Parameter);
  }

 private:
  static int64_t OpenReadClose(TKDXQuery& Query, const TStatement& Statement, int64_t Parameter) {
    if (Statement.Parameter) Query.Params().FindParam("id")->SetAsLargeInt(Parameter);
    Query.Open();
    const int64_t value = Query.Eof() || Query.Fields()[0].IsNull() ? -1 : Query.Fields()[0].AsLargeInt();
    Query.Close();
    return value;
  }

  TKDXDatabase FDatabase;
  std::unique_ptr<TKDXQuery> FPrepared;
};

// ---- SQLite ----

class TSqlite {
 public:
  TSqlite(const std::string& File, bool Tuned) : FDb(OpenSqlite(File, Tuned)) {}
  ~TSqlite() {
    sqlite3_finalize(FPrepared);
    sqlite3_close(FDb);
  }
  TSqlite(const TSqlite&) = delete;
  TSqlite& operator=(const TSqlite&) = delete;

  void Make(const std::string& Name, int64_t Rows) {
    Exec(FDb, ("CREATE TABLE " + Name + "(ID INTEGER, A INTEGER, B TEXT)").c_str());
    Exec(FDb, ("CREATE INDEX " + Name + "_BY_ID ON " + Name + "(ID)").c_str());
    Exec(FDb, "BEGIN");
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(FDb, ("INSERT INTO " + Name + " VALUES(?, ?, ?)").c_str(), -1, &statement, nullptr) ==
              SQLITE_OK,
          "prepare");
    for (int64_t i = 0; i < Rows; ++i) {
      const std::string b = BOf(i);
      sqlite3_bind_int64(statement, 1, IdOf(i));
      sqlite3_bind_int64(statement, 2, AOf(i));
      sqlite3_bind_text(statement, 3, b.c_str(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
      Check(sqlite3_step(statement) == SQLITE_DONE, "insert");
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    Exec(FDb, "COMMIT");
  }

  int64_t RunText(const TStatement& Statement, int64_t Parameter) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(FDb, Statement.Sqlite.c_str(), -1, &statement, nullptr) == SQLITE_OK,
          Statement.Sqlite.c_str());
    const int64_t value = Step(statement, Statement, Parameter);
    sqlite3_finalize(statement);
    return value;
  }

  int64_t RunPrepared(const TStatement& Statement, int64_t Parameter) {
    if (FPrepared == nullptr || Statement.Sqlite != sqlite3_sql(FPrepared)) {
      sqlite3_finalize(FPrepared);
      FPrepared = nullptr;
      Check(sqlite3_prepare_v2(FDb, Statement.Sqlite.c_str(), -1, &FPrepared, nullptr) == SQLITE_OK,
            Statement.Sqlite.c_str());
    }
    const int64_t value = Step(FPrepared, Statement, Parameter);
    // Reset at once, as our side closes: a statement left stepped would keep
    // its read transaction open across the runs.
    sqlite3_reset(FPrepared);
    return value;
  }

 private:
  static int64_t Step(sqlite3_stmt* Statement, const TStatement& Spec, int64_t Parameter) {
    if (Spec.Parameter) sqlite3_bind_int64(Statement, 1, Parameter);
    if (sqlite3_step(Statement) != SQLITE_ROW || sqlite3_column_type(Statement, 0) == SQLITE_NULL) return -1;
    return sqlite3_column_int64(Statement, 0);
  }

  sqlite3* FDb = nullptr;
  sqlite3_stmt* FPrepared = nullptr;
};

// ---- timing ----

// Seconds per run of Work (given the run's number), repeated until
// MinSeconds passed; Sum adds up what the runs answered.
template <typename TWork>
double SecondsPerRun(double MinSeconds, int64_t& Sum, TWork Work) {
  int64_t runs = 0;
  Sum = 0;
  double spent = 0;
  // Batches that double, so that the clock is read seldom.
  while (spent < MinSeconds || runs < 3) {
    const int64_t batch = std::max<int64_t>(1, runs);
    spent += Timed([&] {
      for (int64_t i = 0; i < batch; ++i) Sum += Work(runs + i);
    });
    runs += batch;
  }
  return spent / static_cast<double>(runs);
}

struct TOptions {
  int64_t Rows = 100000;
  bool SqliteTuned = false;
  std::string Only;
  double MinSeconds = 0.3;
  std::string Profile;
  int64_t ProfileCount = 0;
};

std::string SizeName(int64_t N) {
  return N % 1000 == 0 && N >= 1000 ? std::to_string(N / 1000) + "k" : std::to_string(N);
}

int Run(const TOptions& Options) {
  testing::TempDir folder;
  TOurs ours(folder.File("ours.kdx"));
  TSqlite sqlite(folder.File("sqlite.db"), Options.SqliteTuned);
  const std::pair<std::string, int64_t> tables[] = {{"T1", 1}, {"TN", Options.Rows}};
  for (const auto& [name, rows] : tables) {
    ours.Make(name, rows);
    sqlite.Make(name, rows);
  }
  int failures = 0;
  for (const auto& [name, rows] : tables) {
    const int64_t n = rows;
    for (const TStatement& statement : Statements(name)) {
      for (const bool prepared : {false, true}) {
        std::string work = std::string(prepared ? "prepared: " : "text: ") + statement.Ours;
        work.replace(work.find(name), name.size(), "T");
        work += " @" + SizeName(rows);
        if (work.find(Options.Only) == std::string::npos) continue;
        auto oursRun = [&](int64_t Run) {
          return prepared ? ours.RunPrepared(statement, ParameterAt(Run, n))
                          : TOurs::RunText(statement, ParameterAt(Run, n));
        };
        if (!Options.Profile.empty()) {
          if (work.find(Options.Profile) == std::string::npos) continue;
          int64_t sum = 0;
          const double seconds = Timed([&] {
            for (int64_t i = 0; i < Options.ProfileCount; ++i) sum += oursRun(i);
          });
          std::printf("%s: %lld runs, %.3f us each (sum %lld)\n", work.c_str(),
                      static_cast<long long>(Options.ProfileCount), seconds * 1e6 / Options.ProfileCount,
                      static_cast<long long>(sum));
          return 0;
        }
        int64_t oursSum = 0, sqliteSum = 0;
        const double oursSeconds = SecondsPerRun(Options.MinSeconds, oursSum, oursRun);
        const double sqliteSeconds = SecondsPerRun(Options.MinSeconds, sqliteSum, [&](int64_t Run) {
          return prepared ? sqlite.RunPrepared(statement, ParameterAt(Run, n))
                          : sqlite.RunText(statement, ParameterAt(Run, n));
        });
        // The sides ran different numbers of times: compare one run each.
        const bool agree = ours.RunPrepared(statement, ParameterAt(3, n)) == sqlite.RunPrepared(statement, ParameterAt(3, n)) &&
                           TOurs::RunText(statement, ParameterAt(4, n)) == sqlite.RunText(statement, ParameterAt(4, n));
        if (!agree) ++failures;
        std::printf("%-60s ours %.9f s   sqlite %.9f s   ours/sqlite %.2f%s\n", work.c_str(), oursSeconds,
                    sqliteSeconds, oursSeconds / sqliteSeconds, agree ? "" : "   ANSWERS DIFFER");
        std::fflush(stdout);
      }
    }
  }
  if (failures) std::printf("\n%d answers differ\n", failures);
  return failures ? 1 : 0;
}

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) {
  using namespace orrivane;
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--rows" && hasValue) {
      options.Rows = std::atoll(argv[++i]);
    } else if (arg == "--only" && hasValue) {
      options.Only = argv[++i];
    } else if (arg == "--min-seconds" && hasValue) {
      options.MinSeconds = std::atof(argv[++i]);
    } else if (arg == "--sqlite-tuned") {
      options.SqliteTuned = true;
    } else if (arg == "--profile" && i + 2 < argc) {
      options.Profile = argv[++i];
      options.ProfileCount = std::atoll(argv[++i]);
    } else {
      std::fprintf(stderr, "unknown argument %s (see the program's head comment)\n", arg.c_str());
      return 2;
    }
  }
  InitializeFoundation();
  int result = 0;
  {
    TKDXEngineScope engine;
    result = Run(options);
  }
  FinalizeFoundation();
  return result;
}
