// INSERT, UPDATE and DELETE statements against SQLite, side by side in one
// program, each side parsing every statement from its text:
//
//   Insert  N rows (INTEGER key, INTEGER, CHAR(20)), one INSERT ... VALUES
//           statement per row, in one transaction.
//   Update  10% of M rows, one UPDATE whose WHERE is a range of the key.
//   Delete  the next 10% of the M rows, one DELETE with a key range.
//
// Usage: bench_sql_dml_vs_sqlite [N [M]]   (N defaults to 100,000, M to 1,000,000)
// Prints each system's wall-clock seconds and the ratio ours / SQLite.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/ScratchFile.h"
#include "bench/SqliteCheck.h"
#include "bench/WallClock.h"
#include "engine/components/dataset/KDXDatabase.h"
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
std::string UpdateText(int64_t Rows) {
  return "UPDATE T SET A = A + 1 WHERE ID >= " + std::to_string(Rows / 10) + " AND ID < " + std::to_string(Rows / 5);
}
std::string DeleteText(int64_t Rows) {
  return "DELETE FROM T WHERE ID >= " + std::to_string(Rows / 5) + " AND ID < " + std::to_string(3 * Rows / 10);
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
  double Update(int64_t Rows) {
    return Timed([&] { Check(Run<TKDXSQLUpdate>(UpdateText(Rows)) == Rows / 10, "update"); });
  }
  double Delete(int64_t Rows) {
    return Timed([&] { Check(Run<TKDXSQLDelete>(DeleteText(Rows)) == Rows / 10, "delete"); });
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
  double Update(int64_t Rows) {
    return Timed([&] {
      Exec(FDb, UpdateText(Rows).c_str());
      Check(sqlite3_changes(FDb) == Rows / 10, "sqlite update");
    });
  }
  double Delete(int64_t Rows) {
    return Timed([&] {
      Exec(FDb, DeleteText(Rows).c_str());
      Check(sqlite3_changes(FDb) == Rows / 10, "sqlite delete");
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
  const std::string oursInsert = ScratchFile("dml_insert.kdx"), sqliteInsert = ScratchFile("dml_insert.db");
  const std::string oursRows = ScratchFile("dml_rows.kdx"), sqliteRows = ScratchFile("dml_rows.db");
  InitializeFoundation();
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
  Ours ours(oursRows);
  ours.Fill(rows);
  Sqlite sqlite(sqliteRows);
  sqlite.Fill(rows);
  PrintComparison(("UPDATE 10% of " + std::to_string(rows)).c_str(), ours.Update(rows), sqlite.Update(rows));
  PrintComparison(("DELETE 10% of " + std::to_string(rows)).c_str(), ours.Delete(rows), sqlite.Delete(rows));
  return 0;  // the engine and the foundation stay up until the process ends
}
