// Disk tables against SQLite, side by side in one program:
//
//   W1    insert N rows (INTEGER key, a STRING(20) with a secondary index, an
//         INTEGER) in one transaction, then commit with flush; SQLite: the
//         same schema, one transaction, its default journal.
//   Open  open the database of N rows made by W1 and read its first record,
//         50 times over (the total); ours also on an enciphered copy of W1
//         (its time beside the same SQLite times).
//   Small many small transactions (1, 2, 3, 1, 2, 3... rows) into the table W1
//         made, each committed, once without flush (SQLite: synchronous OFF)
//         and once with flush (SQLite: its default synchronous FULL); SQLite
//         also with its mapping and a 64 MB cache.
// SQLite runs twice: with its defaults, and mapped (mmap_size 1 GB,
// cache_size 64 MB), since our file layer reads through a mapping.
//
// Usage: bench_disk_table_vs_sqlite [N [T]]   (N defaults to 1,000,000; T, the
// small transactions without flush, to 2,000; a tenth of them are flushed)
// Prints each system's wall-clock seconds and the ratio ours / SQLite.
#include <sqlite3.h>

#include <algorithm>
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
  char name[32];
  std::snprintf(name, sizeof name, "n%08lld-%010lld", static_cast<long long>((I * 2654435761LL) % 100000000),
                static_cast<long long>(I));
  return std::string(name, 20);
}

void MakeDefs(TKDXFieldDefs& Fields, TKDXIndexDefs& Indexes) {
  testing::MakeFields(Fields, {{"ID", aftInteger}, {"NAME", aftString, 20}, {"VAL", aftInteger}});
  TKDXIndexDef* key = Indexes.AddIndexDef();
  key->SetName("PK");
  key->SetPrimary(true);
  key->SetUnique(true);
  key->SetColumnsFromLists({"ID"}, {""}, {""});
  TKDXIndexDef* byName = Indexes.AddIndexDef();
  byName->SetName("BY_NAME");
  byName->SetColumnsFromLists({"NAME"}, {""}, {""});
}

// ---- ours ----

// Inserts row I (ID I, NAME NameOf(I), VAL 3 x I).
void InsertRow(TKDXDiskTableData& Table, testing::DiskCursor& Cursor, const TKDXFieldDefs& Fields, int64_t I) {
  uint8_t* buffer = Cursor.CurrentRecordBuffer();
  std::memset(buffer, 0, static_cast<size_t>(Cursor.RecordBufferSize()));
  const int32_t id = static_cast<int32_t>(I), val = static_cast<int32_t>(I * 3);
  char text[21] = {};
  std::memcpy(text, NameOf(I).data(), 20);
  SetFieldData(0, Fields, &id, buffer);
  SetFieldData(1, Fields, text, buffer);
  SetFieldData(2, Fields, &val, buffer);
  Check(Table.InsertRecord(Cursor), "insert");
}

constexpr int32_t OpenRepeats = 50;

double OursW1(const std::string& Name, int64_t Rows, const TKDXPassword& Password = {}) {
  {
    TKDXDiskDatabaseData creator(TEnv::System());
    creator.SetDatabaseFileName(Name);
    creator.SetPassword(Password);
    creator.CreateDatabase();
  }
  TKDXFieldDefs fields;
  TKDXIndexDefs indexes;
  MakeDefs(fields, indexes);
  testing::OpenDatabase db(TEnv::System(), Name, false, Password);
  {
    testing::DiskCursor maker(&db.Session, "W1", fields);
    TKDXDiskTableData table(&db.Db, "W1");
    table.CreateTable(maker, fields, indexes, TKDXConstraintDefs());
  }
  testing::DiskCursor cursor(&db.Session, "W1", fields);
  TKDXDiskTableData& table = db.Open(cursor);
  return Timed([&] {
    db.Session.EnterTransaction();
    for (int64_t i = 0; i < Rows; ++i) InsertRow(table, cursor, fields, i);
    db.Db.Commit(db.Session.SessionID(), true);
    db.Session.LeaveTransaction();
  });
}

// The rows of small transaction T: 1, 2, 3, 1, 2, 3...
int64_t SmallRows(int64_t T) { return 1 + T % 3; }

// T small transactions appended from key NextID on (moved past them), each
// committed (with Flush or not).
double OursSmall(const std::string& Name, int64_t& NextID, int64_t Transactions, bool Flush) {
  TKDXFieldDefs fields;
  TKDXIndexDefs indexes;
  MakeDefs(fields, indexes);
  testing::OpenDatabase db(TEnv::System(), Name, false);
  testing::DiskCursor cursor(&db.Session, "W1", fields);
  TKDXDiskTableData& table = db.Open(cursor);
  int64_t& id = NextID;
  return Timed([&] {
    for (int64_t t = 0; t < Transactions; ++t) {
      db.Session.EnterTransaction();
      for (int64_t r = 0; r < SmallRows(t); ++r, ++id) InsertRow(table, cursor, fields, id);
      db.Db.Commit(db.Session.SessionID(), Flush);
      db.Session.LeaveTransaction();
    }
  });
}

double OursOpenFirst(const std::string& Name, const TKDXPassword& Password = {}) {
  TKDXFieldDefs fields;
  TKDXIndexDefs indexes;
  MakeDefs(fields, indexes);
  return Timed([&] {
    for (int32_t r = 0; r < OpenRepeats; ++r) {
      testing::OpenDatabase db(TEnv::System(), Name, false, Password);
      testing::DiskCursor cursor(&db.Session, "W1", fields);
      TKDXDiskTableData& table = db.Open(cursor);
      cursor.MoveToBof();
      Check(table.GetRecord(cursor, grmNext) == nrFound, "first record");
    }
  });
}

// ---- SQLite ----

// Row I through the prepared "INSERT INTO W1 VALUES (?, ?, ?)".
void SqliteInsertRow(sqlite3_stmt* Insert, int64_t I) {
  const std::string name = NameOf(I);
  sqlite3_bind_int(Insert, 1, static_cast<int>(I));
  sqlite3_bind_text(Insert, 2, name.data(), 20, SQLITE_TRANSIENT);
  sqlite3_bind_int(Insert, 3, static_cast<int>(I * 3));
  Check(sqlite3_step(Insert) == SQLITE_DONE, "sqlite insert");
  sqlite3_reset(Insert);
}

double SqliteW1(const std::string& Name, int64_t Rows, bool Mapped) {
  sqlite3* db = OpenSqlite(Name, Mapped);
  Exec(db, "CREATE TABLE W1 (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), VAL INTEGER)");
  Exec(db, "CREATE INDEX BY_NAME ON W1 (NAME)");
  const double seconds = Timed([&] {
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO W1 VALUES (?, ?, ?)", -1, &insert, nullptr) == SQLITE_OK, "prepare");
    for (int64_t i = 0; i < Rows; ++i) SqliteInsertRow(insert, i);
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
  });
  sqlite3_close(db);
  return seconds;
}

// As OursSmall; Flush keeps SQLite's default synchronous FULL, else OFF.
double SqliteSmall(const std::string& Name, int64_t Rows, int64_t Transactions, bool Flush, bool Mapped) {
  sqlite3* db = OpenSqlite(Name, Mapped);
  if (!Flush) Exec(db, "PRAGMA synchronous=OFF");
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO W1 VALUES (?, ?, ?)", -1, &insert, nullptr) == SQLITE_OK, "prepare");
  // Each run appends after the rows the runs before it added.
  sqlite3_stmt* last = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT MAX(ID) FROM W1", -1, &last, nullptr) == SQLITE_OK, "prepare");
  Check(sqlite3_step(last) == SQLITE_ROW, "sqlite max");
  int64_t id = std::max<int64_t>(Rows, sqlite3_column_int64(last, 0) + 1);
  sqlite3_finalize(last);
  const double seconds = Timed([&] {
    for (int64_t t = 0; t < Transactions; ++t) {
      Exec(db, "BEGIN");
      for (int64_t r = 0; r < SmallRows(t); ++r, ++id) SqliteInsertRow(insert, id);
      Exec(db, "COMMIT");
    }
  });
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return seconds;
}

double SqliteOpenFirst(const std::string& Name, bool Mapped) {
  return Timed([&] {
    for (int32_t r = 0; r < OpenRepeats; ++r) {
      sqlite3* db = OpenSqlite(Name, Mapped);
      sqlite3_stmt* first = nullptr;
      Check(sqlite3_prepare_v2(db, "SELECT ID, NAME, VAL FROM W1 LIMIT 1", -1, &first, nullptr) == SQLITE_OK,
            "prepare");
      Check(sqlite3_step(first) == SQLITE_ROW, "sqlite first row");
      sqlite3_finalize(first);
      sqlite3_close(db);
    }
  });
}

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) {
  using namespace orrivane;
  const int64_t rows = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const int64_t small = argc > 2 ? std::atoll(argv[2]) : 2000;
  const int64_t flushed = std::max<int64_t>(small / 10, 1);
  InitializeFoundation();
  const std::string ours = ScratchFile("w1.kdx");
  std::printf("rows: %lld\n", static_cast<long long>(rows));
  const double oursW1 = OursW1(ours, rows);
  const double oursOpen = OursOpenFirst(ours);
  const std::string enciphered = ScratchFile("w1.enciphered.kdx");
  const TKDXPassword password{"bench password", 0};
  OursW1(enciphered, rows, password);
  const double oursOpenEnciphered = OursOpenFirst(enciphered, password);
  int64_t nextID = rows;
  const double oursSmall = OursSmall(ours, nextID, small, false);
  const double oursFlushed = OursSmall(ours, nextID, flushed, true);
  for (const bool mapped : {false, true}) {
    const std::string theirs = ScratchFile(mapped ? "w1.mapped.sqlite" : "w1.default.sqlite");
    const std::string setting = mapped ? " (sqlite mapped)" : " (sqlite default)";
    PrintComparison(("W1 insert + commit" + setting).c_str(), oursW1, SqliteW1(theirs, rows, mapped));
    const double theirsOpen = SqliteOpenFirst(theirs, mapped);
    PrintComparison(("open + first record" + setting).c_str(), oursOpen, theirsOpen);
    PrintComparison(("open enciphered + first" + setting).c_str(), oursOpenEnciphered, theirsOpen);
    PrintComparison(("small commits" + setting).c_str(), oursSmall, SqliteSmall(theirs, rows, small, false, mapped));
    PrintComparison(("small commits flushed" + setting).c_str(), oursFlushed,
                    SqliteSmall(theirs, rows, flushed, true, mapped));
  }
  FinalizeFoundation();
  return 0;
}
