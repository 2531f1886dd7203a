// Disk tables against SQLite, side by side in one program:
//
//   W1    insert N rows (INTEGER key, a STRING(20) with a secondary index, an
//         INTEGER) in one transaction, then commit with flush; SQLite: the
//         same schema, one transaction, its default journal.
//   Open  open the database of N rows made by W1 and read its first record.
// SQLite runs twice: with its defaults, and mapped (mmap_size 1 GB,
// cache_size 64 MB), since our file layer reads through a mapping.
//
// Usage: bench_disk_table_vs_sqlite [N]   (N defaults to 1,000,000)
// Prints each system's wall-clock seconds and the ratio ours / SQLite.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/ScratchFile.h"
#include "bench/SqliteCheck.h"
#include "bench/WallClock.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "engine/storage/disk/KDXDiskTableData.h"
#include "tests/storage/DiskTableTestSupport.h"

namespace orrivane {
namespace {

// The name of row I: 20 bytes that do not sort like I.
std::string NameOf(int64_t I) {
  char name[21];
  std::snprintf(name, sizeof name, "n%08lld-%010lld", static_cast<long long>((I * 2654435761LL) % 100000000),
                static_cast<long long>(I));
  return std::string(name, 20);
}

void MakeDefs(TKDXFieldDefs& Fields, TKDXIndexDefs& Indexes) {
  testing::MakeFields(Fields, {{"ID", aftInteger}, {"NAME", aftString, 20}, {"VAL", aftInteger}});
  TKDXIndexDef* key = Indexes.AddIndexDef();
  key->Name = "PK";
  key->Primary = key->Unique = true;
  key->SetColumnsFromLists({"ID"}, {""}, {""});
  TKDXIndexDef* byName = Indexes.AddIndexDef();
  byName->Name = "BY_NAME";
  byName->SetColumnsFromLists({"NAME"}, {""}, {""});
}

// ---- ours ----

double OursW1(const std::string& Name, int64_t Rows) {
  {
    TKDXDiskDatabaseData creator(TEnv::System());
    creator.DatabaseFileName = Name;
    creator.CreateDatabase();
  }
  TKDXFieldDefs fields;
  TKDXIndexDefs indexes;
  MakeDefs(fields, indexes);
  testing::OpenDatabase db(TEnv::System(), Name, false);
  {
    testing::DiskCursor maker(&db.Session, "W1", fields);
    TKDXDiskTableData table(&db.Db, "W1");
    table.CreateTable(maker, fields, indexes, TKDXConstraintDefs());
  }
  testing::DiskCursor cursor(&db.Session, "W1", fields);
  TKDXDiskTableData& table = db.Open(cursor);
  return Timed([&] {
    db.Session.InTransaction = true;
    for (int64_t i = 0; i < Rows; ++i) {
      uint8_t* buffer = cursor.CurrentRecordBuffer();
      std::memset(buffer, 0, static_cast<size_t>(cursor.RecordBufferSize));
      const int32_t id = static_cast<int32_t>(i), val = static_cast<int32_t>(i * 3);
      const std::string name = NameOf(i);
      char text[21] = {};
      std::memcpy(text, name.data(), 20);
      SetFieldData(0, fields, &id, buffer);
      SetFieldData(1, fields, text, buffer);
      SetFieldData(2, fields, &val, buffer);
      Check(table.InsertRecord(cursor), "insert");
    }
    db.Db.Commit(db.Session.SessionID, true);
    db.Session.InTransaction = false;
  });
}

double OursOpenFirst(const std::string& Name) {
  TKDXFieldDefs fields;
  TKDXIndexDefs indexes;
  MakeDefs(fields, indexes);
  return Timed([&] {
    testing::OpenDatabase db(TEnv::System(), Name, false);
    testing::DiskCursor cursor(&db.Session, "W1", fields);
    TKDXDiskTableData& table = db.Open(cursor);
    cursor.MoveToBof();
    Check(table.GetRecord(cursor, grmNext) == nrFound, "first record");
  });
}

// ---- SQLite ----

double SqliteW1(const std::string& Name, int64_t Rows, bool Mapped) {
  sqlite3* db = OpenSqlite(Name, Mapped);
  Exec(db, "CREATE TABLE W1 (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), VAL INTEGER)");
  Exec(db, "CREATE INDEX BY_NAME ON W1 (NAME)");
  const double seconds = Timed([&] {
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO W1 VALUES (?, ?, ?)", -1, &insert, nullptr) == SQLITE_OK, "prepare");
    for (int64_t i = 0; i < Rows; ++i) {
      const std::string name = NameOf(i);
      sqlite3_bind_int(insert, 1, static_cast<int>(i));
      sqlite3_bind_text(insert, 2, name.data(), 20, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 3, static_cast<int>(i * 3));
      Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
  });
  sqlite3_close(db);
  return seconds;
}

double SqliteOpenFirst(const std::string& Name, bool Mapped) {
  return Timed([&] {
    sqlite3* db = OpenSqlite(Name, Mapped);
    sqlite3_stmt* first = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT ID, NAME, VAL FROM W1 LIMIT 1", -1, &first, nullptr) == SQLITE_OK,
          "prepare");
    Check(sqlite3_step(first) == SQLITE_ROW, "sqlite first row");
    sqlite3_finalize(first);
    sqlite3_close(db);
  });
}

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) {
  using namespace orrivane;
  const int64_t rows = argc > 1 ? std::atoll(argv[1]) : 1000000;
  InitializeFoundation();
  const std::string ours = ScratchFile("w1.kdx");
  std::printf("rows: %lld\n", static_cast<long long>(rows));
  const double oursW1 = OursW1(ours, rows);
  const double oursOpen = OursOpenFirst(ours);
  for (const bool mapped : {false, true}) {
    const std::string theirs = ScratchFile(mapped ? "w1.mapped.sqlite" : "w1.default.sqlite");
    const std::string setting = mapped ? " (sqlite mapped)" : " (sqlite default)";
    PrintComparison(("W1 insert + commit" + setting).c_str(), oursW1, SqliteW1(theirs, rows, mapped));
    PrintComparison(("open + first record" + setting).c_str(), oursOpen, SqliteOpenFirst(theirs, mapped));
  }
  FinalizeFoundation();
  return 0;
}
