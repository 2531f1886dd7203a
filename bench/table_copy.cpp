// Whole-table copy and database repair by copy, printed as a comparison:
//   copy    TKDXTable::CopyTable of a table of N rows (ID INTEGER primary
//           key, NAME STRING(20), VAL INTEGER, NOTE STRING(40)) into a new
//           database file, in rows per second, against SQLite's INSERT INTO
//           ... SELECT of the same rows into an attached new database;
//   repair  the repair by copy that Open runs for a file left by an
//           interrupted commit, of a database of M rows.
// Usage: bench_table_copy [N = 1000000] [M = 100000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "bench/CursorBenchTable.h"
#include "bench/ScratchFile.h"
#include "bench/SqliteCheck.h"
#include "engine/components/dataset/KDXDatabaseRepair.h"
#include "engine/foundation/base/KDXFoundation.h"

namespace orrivane {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point Start) { return std::chrono::duration<double>(Clock::now() - Start).count(); }

// A database file named File holding the table ITEMS of Rows rows.
void MakeDatabase(const std::string& Name, const std::string& File, int32_t Rows) {
  TKDXDatabase database;
  database.SetDatabaseName(Name);
  database.SetDatabaseFileName(File);
  database.CreateDatabase();
  database.Open();
  TKDXTable table;
  table.SetDatabaseName(Name);
  table.SetTableName("ITEMS");
  table.FieldDefs().Add("ID", ftInteger, 0, true);
  table.FieldDefs().Add("NAME", ftString, 20);
  table.FieldDefs().Add("VAL", ftInteger);
  table.FieldDefs().Add("NOTE", ftString, 40);
  table.IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
  table.CreateTable();
  table.Open();
  database.StartTransaction();
  for (int32_t i = 0; i < Rows; ++i)
    table.AppendRecord({Variant(i), Variant(BenchNameOf(i)), Variant(i * 3), Variant(BenchNoteOf(i))});
  database.Commit(false);
}

double CopyTableSeconds(int32_t Rows) {
  MakeDatabase("Source", ScratchFile("source.kdx"), Rows);
  TKDXDatabase target;
  target.SetDatabaseName("Target");
  target.SetDatabaseFileName(ScratchFile("target.kdx"));
  target.CreateDatabase();
  TKDXDatabase source;
  source.SetDatabaseName("Source");
  source.SetDatabaseFileName(ScratchFile("source.kdx"));
  source.SetSilentMode(true);
  TKDXTable table;
  table.SetDatabaseName("Source");
  table.SetTableName("ITEMS");
  std::string log;
  bool proceed = true;
  Clock::time_point start = Clock::now();
  bool copied = table.CopyTable("ITEMS", log, {.TargetDatabaseFile = ScratchFile("target.kdx")}, proceed);
  double seconds = SecondsSince(start);
  Check(copied && log.empty(), "CopyTable");
  return seconds;
}

double SqliteSeconds(int32_t Rows) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(ScratchFile("source.db").c_str(), &db) == SQLITE_OK, "sqlite open");
  Exec(db, "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, val INTEGER, note TEXT)");
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO items VALUES(?, ?, ?, ?)", -1, &insert, nullptr) == SQLITE_OK, "prepare");
  for (int32_t i = 0; i < Rows; ++i) {
    std::string name = BenchNameOf(i), note = BenchNoteOf(i);
    sqlite3_bind_int(insert, 1, i);
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 3, i * 3);
    sqlite3_bind_text(insert, 4, note.c_str(), -1, SQLITE_TRANSIENT);
    Check(sqlite3_step(insert) == SQLITE_DONE, "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  std::string attach = "ATTACH DATABASE '" + ScratchFile("target.db") + "' AS target";
  Exec(db, attach.c_str());
  Clock::time_point start = Clock::now();
  Exec(db, "BEGIN");
  Exec(db, "CREATE TABLE target.items(id INTEGER PRIMARY KEY, name TEXT, val INTEGER, note TEXT)");
  Exec(db, "INSERT INTO target.items SELECT * FROM main.items");
  Exec(db, "COMMIT");
  double seconds = SecondsSince(start);
  sqlite3_close(db);
  return seconds;
}

double RepairSeconds(int32_t Rows) {
  const std::string file = ScratchFile("repair.kdx");
  MakeDatabase("Damaged", file, Rows);
  {
    // The State byte of the main header: 1 as a commit cut short leaves it.
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(42);
    bytes.put(1);
  }
  TKDXDatabase database;
  database.SetDatabaseName("Damaged");
  database.SetDatabaseFileName(file);
  database.SetOnNeedRepair([](TKDXDatabase&, bool& DoRepair) { DoRepair = true; });
  Clock::time_point start = Clock::now();
  database.Open();
  double seconds = SecondsSince(start);
  Check(database.Connected(), "repair");
  return seconds;
}

int Run(int32_t Rows, int32_t RepairRows) {
  TKDXEngineScope engine;
  double copy = CopyTableSeconds(Rows);
  double sqlite = SqliteSeconds(Rows);
  double repair = RepairSeconds(RepairRows);
  std::printf("CopyTable into a new file, %d rows:        %8.2f s  %10.0f rows/s\n", Rows, copy, Rows / copy);
  std::printf("SQLite INSERT INTO ... SELECT, attached db: %8.2f s  %10.0f rows/s\n", sqlite, Rows / sqlite);
  std::printf("ratio (CopyTable time / SQLite time):       %8.2f\n", copy / sqlite);
  std::printf("repair by copy, %d rows:                   %8.2f s  %10.0f rows/s\n", RepairRows, repair,
              RepairRows / repair);
  return 0;
}

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) {
  int32_t rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  int32_t repairRows = argc > 2 ? std::atoi(argv[2]) : 100000;
  if (rows <= 0 || repairRows <= 0) {
    std::fprintf(stderr, "usage: %s [rows > 0] [repair rows > 0]\n", argv[0]);
    return 2;
  }
  orrivane::InitializeFoundation();
  int result = orrivane::Run(rows, repairRows);
  orrivane::FinalizeFoundation();
  return result;
}
