// INSERT, UPDATE and DELETE statements against SQLite, side by side in one
// program, each side parsing every statement from its text:
//
//   Insert  N rows (INTEGER key, INTEGER, CHAR(20)), one INSERT ... VALUES
//           statement per row, in one transaction.
//   Update  P% of M rows (the lowest keys), one UPDATE whose WHERE is a
//           range of the key.
//   Delete  P% of the M rows (the highest keys), one DELETE with a key range.
//
// Usage: bench_sql_dml_vs_sqlite [N [M [P]]]
//   (N defaults to 100,000, M to 1,000,000, P to 10; N = 0 skips INSERT)
// Prints each system's wall-clock seconds and the ratio ours / SQLite.
// Running P = 1, 10 and 100 shows how UPDATE and DELETE grow with the rows
// they change in a table of one size.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/ScratchFile.h"
#include "bench/SqliteCheck.h"
#include "bench/WallClock.h"
#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "engine/query/lexer/KDXLexer.h"
#include "engine/sql/statements/KDXDDLTableStatements.h"
#include "engine/sql/statements/KDXSQLDelete.h"
#include "engine/sql/statements/KDXSQLInsert.h"
#include "engine/sql/statements/KDXSQLUpdate.h"

namespace orrivane {
namespace {

std::string InsertText(int64_t I) {
  return "INSERT INTO T (ID, A, S) VALUES (" + std::to_string(I) + ", " + std::to_string(I * 3) + ", 'name" +
         std::to_string(I % 1000) + "')";
}
// The rows of M that an UPDATE and a DELETE change: P percent.
int64_t Changed(int64_t Rows, int64_t Percent) { return Rows * Percent / 100; }

std::string UpdateText(int64_t Rows, int64_t Percent) {
  return "UPDATE T SET A = A + 1 WHERE ID >= 0 AND ID < " + std::to_string(Changed(Rows, Percent));
}
std::string DeleteText(int64_t Rows, int64_t Percent) {
  return "DELETE FROM T WHERE ID >= " + std::to_string(Rows - Changed(Rows, Percent)) + " AND ID < " +
         std::to_string(Rows);
}

// ---- ours ----

class Ours {
 public:
  explicit Ours(const std::string& File) {
    FDatabase.SetDatabaseName("Bench");
    FDatabase.SetDatabaseFileName(File);
    FDatabase.CreateDatabase();
    FQuery.SetDatabaseName("Bench");
    Run<TKDXDDLCreateTable>("CREATE TABLE T (ID INTEGER NOT NULL, A INTEGER, S CHAR(20), PRIMARY KEY (ID))");
  }

  template <typename T>
  int32_t Run(const std::string& Text) {
    TKDXLexer lexer(Text, nullptr);
    lexer.NextCommand();
    auto statement = TKDXSQLCommand::Create<T>(lexer, nullptr);
    statement->Run(FQuery);
    return statement->RowsAffected();
  }

  double Insert(int64_t Rows) {
    return Timed([&] {
      FDatabase.StartTransaction();
      for (int64_t i = 0; i < Rows; ++i) Check(Run<TKDXSQLInsert>(InsertText(i)) == 1, "insert");
      FDatabase.Commit(true);
    });
  }
  // The rows of the update and delete runs, filled without SQL.
  void Fill(int64_t Rows) {
    TKDXTable table;
    table.SetDatabaseName("Bench");
    table.SetTableName("T");
    table.Open();
    FDatabase.StartTransaction();
    for (int64_t i = 0; i < Rows; ++i) {
      table.Append();
      table.Fields()[0].SetAsInteger(static_cast<int32_t>(i));
      table.Fields()[1].SetAsInteger(static_cast<int32_t>(i * 3));
      table.Fields()[2].SetAsString("name" + std::to_string(i % 1000));
      table.Post();
    }
    FDatabase.Commit(true);
  }
  double Update(int64_t Rows, int64_t Percent) {
    return Timed([&] { Check(Run<TKDXSQLUpdate>(UpdateText(Rows, Percent)) == Changed(Rows, Percent), "update"); });
  }
  double Delete(int64_t Rows, int64_t Percent) {
    return Timed([&] { Check(Run<TKDXSQLDelete>(DeleteText(Rows, Percent)) == Changed(Rows, Percent), "delete"); });
  }

 private:
  TKDXEngineScope FEngine;
  TKDXDatabase FDatabase;
  TKDXTable FQuery;  // the dataset side of a query: database and session
};

// ---- SQLite ----

class Sqlite {
 public:
  explicit Sqlite(const std::string& File) {
    Check(sqlite3_open(File.c_str(), &FDb) == SQLITE_OK, "sqlite open");
    Exec(FDb, "CREATE TABLE T (ID INTEGER PRIMARY KEY, A INTEGER, S VARCHAR(20))");
  }
  ~Sqlite() { sqlite3_close(FDb); }

  double Insert(int64_t Rows) {
    return Timed([&] {
      Exec(FDb, "BEGIN");
      for (int64_t i = 0; i < Rows; ++i) Exec(FDb, InsertText(i).c_str());
      Exec(FDb, "COMMIT");
    });
  }
  void Fill(int64_t Rows) {
    Exec(FDb, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(FDb, "INSERT INTO T VALUES (?, ?, ?)", -1, &insert, nullptr) == SQLITE_OK, "prepare");
    for (int64_t i = 0; i < Rows; ++i) {
      const std::string name = "name" + std::to_string(i % 1000);
      sqlite3_bind_int64(insert, 1, i);
      sqlite3_bind_int64(insert, 2, i * 3);
      sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(FDb, "COMMIT");
  }
  double Update(int64_t Rows, int64_t Percent) {
    return Timed([&] {
      Exec(FDb, UpdateText(Rows, Percent).c_str());
      Check(sqlite3_changes(FDb) == Changed(Rows, Percent), "sqlite update");
    });
  }
  double Delete(int64_t Rows, int64_t Percent) {
    return Timed([&] {
      Exec(FDb, DeleteText(Rows, Percent).c_str());
      Check(sqlite3_changes(FDb) == Changed(Rows, Percent), "sqlite delete");
    });
  }

 private:
  sqlite3* FDb = nullptr;
};

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) {
  using namespace orrivane;
  const int64_t inserts = argc > 1 ? std::atoll(argv[1]) : 100000;
  const int64_t rows = argc > 2 ? std::atoll(argv[2]) : 1000000;
  const int64_t percent = argc > 3 ? std::atoll(argv[3]) : 10;
  const std::string oursInsert = ScratchFile("dml_insert.kdx"), sqliteInsert = ScratchFile("dml_insert.db");
  const std::string oursRows = ScratchFile("dml_rows.kdx"), sqliteRows = ScratchFile("dml_rows.db");
  InitializeFoundation();
  if (inserts > 0) {
    double mine = 0, theirs = 0;
    {
      Ours ours(oursInsert);
      mine = ours.Insert(inserts);
    }
    {
      Sqlite sqlite(sqliteInsert);
      theirs = sqlite.Insert(inserts);
    }
    PrintComparison(("INSERT x " + std::to_string(inserts) + " (one transaction)").c_str(), mine, theirs);
  }
  Ours ours(oursRows);
  ours.Fill(rows);
  Sqlite sqlite(sqliteRows);
  sqlite.Fill(rows);
  const std::string share = std::to_string(Changed(rows, percent)) + " of " + std::to_string(rows);
  PrintComparison(("UPDATE " + share).c_str(), ours.Update(rows, percent), sqlite.Update(rows, percent));
  PrintComparison(("DELETE " + share).c_str(), ours.Delete(rows, percent), sqlite.Delete(rows, percent));
  return 0;  // the engine and the foundation stay up until the process ends
}
