// The engine's local cursor against SQLite, side by side in one program, on
// the same rows in both (see CursorBenchTable; SQLite: the same schema in a
// file database, NAME indexed):
//   W2  point lookup by the indexed NAME, and by the primary key ID
//   W3  a range of 100 rows through the NAME index
//   W4  a full scan with a LIKE-prefix filter on the unindexed NOTE, in
//       storage order on both sides
// Each lookup and each row read fetches every column. The ratios printed at
// the end are ours / SQLite.
//
// Usage: bench_cursor_vs_sqlite [benchmark flags]   (rows: ORRIVANE_BENCH_ROWS,
// 1,000,000 by default; ORRIVANE_BENCH_SQLITE=mapped runs SQLite with
// mmap_size 1 GB and cache_size 64 MB instead of its defaults)
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/BenchMain.h"
#include "bench/CursorBenchTable.h"
#include "bench/ScratchFile.h"
#include "bench/SqliteCheck.h"

namespace orrivane {
namespace {

int32_t Rows() {
  static const int32_t rows = [] {
    const char* text = std::getenv("ORRIVANE_BENCH_ROWS");
    return text ? std::atoi(text) : 1000000;
  }();
  return rows;
}

// ---- the SQLite side ----

// Whether SQLite runs mapped (see the usage above).
bool Mapped() {
  const char* setting = std::getenv("ORRIVANE_BENCH_SQLITE");
  return setting && std::string(setting) == "mapped";
}

struct SqliteTable {
  sqlite3* Db = nullptr;

  explicit SqliteTable(int32_t Rows) {
    Db = OpenSqlite(ScratchFile("bench.sqlite"), Mapped());
    Exec(Db, "CREATE TABLE BENCH (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), VAL INTEGER, NOTE VARCHAR(40))");
    Exec(Db, "CREATE INDEX BY_NAME ON BENCH (NAME)");
    Exec(Db, "BEGIN");
    sqlite3_stmt* insert = Prepare("INSERT INTO BENCH VALUES (?, ?, ?, ?)");
    for (int32_t i = 0; i < Rows; ++i) {
      const std::string name = BenchNameOf(i), note = BenchNoteOf(i);
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_text(insert, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 3, i * 3);
      sqlite3_bind_text(insert, 4, note.data(), static_cast<int>(note.size()), SQLITE_TRANSIENT);
      Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(Db, "COMMIT");
  }
  ~SqliteTable() { sqlite3_close(Db); }

  sqlite3_stmt* Prepare(const char* Sql) const {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(Db, Sql, -1, &statement, nullptr) == SQLITE_OK, "sqlite prepare");
    return statement;
  }
};

// A prepared statement, finalized at the end of the benchmark.
struct Statement {
  sqlite3_stmt* Handle;
  ~Statement() { sqlite3_finalize(Handle); }
};

// Steps Query to its end reading every column of each row; the row count.
int32_t ReadRows(sqlite3_stmt* Query) {
  int32_t n = 0;
  while (sqlite3_step(Query) == SQLITE_ROW) {
    benchmark::DoNotOptimize(sqlite3_column_int(Query, 0));
    benchmark::DoNotOptimize(sqlite3_column_text(Query, 1));
    benchmark::DoNotOptimize(sqlite3_column_int(Query, 2));
    benchmark::DoNotOptimize(sqlite3_column_text(Query, 3));
    ++n;
  }
  sqlite3_reset(Query);
  return n;
}

// ---- both tables, made once for every benchmark of the program ----

struct Data {
  CursorBenchTable Ours{Rows()};
  SqliteTable Theirs{Rows()};
};

// Freed before the foundation finishes (see main).
std::unique_ptr<Data>& Holder() {
  static std::unique_ptr<Data> data;
  return data;
}

Data& Shared() {
  if (!Holder()) Holder() = std::make_unique<Data>();
  return *Holder();
}

// The table's cursor reading into a buffer of the benchmark's own for the
// time of one benchmark.
struct OwnRecord {
  TKDXCursor& Cursor = *Shared().Ours.Table->Cursor();
  std::unique_ptr<uint8_t[]> Record{new uint8_t[static_cast<size_t>(Cursor.RecordBufferSize())]()};
  TKDXCursorBufferSwap Lent{Cursor, Record.get()};
};

// The row each lookup asks for: a stride prime to the row count walks them all.
int32_t NextRow(int32_t& I, int32_t Count) { return I = static_cast<int32_t>((I + 7919LL) % Count); }

void BM_W2_Name_Ours(benchmark::State& State) {
  OwnRecord own;
  int32_t i = 0;
  for (auto _ : State)
    Check(own.Cursor.Locate("NAME", Variant(BenchNameOf(NextRow(i, Rows()))), false, false), "locate");
}

void BM_W2_Name_SQLite(benchmark::State& State) {
  Statement query{Shared().Theirs.Prepare("SELECT ID, NAME, VAL, NOTE FROM BENCH WHERE NAME = ?")};
  int32_t i = 0;
  for (auto _ : State) {
    const std::string name = BenchNameOf(NextRow(i, Rows()));
    sqlite3_bind_text(query.Handle, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    Check(ReadRows(query.Handle) == 1, "sqlite lookup");
  }
}

void BM_W2_Key_Ours(benchmark::State& State) {
  OwnRecord own;
  int32_t i = 0;
  for (auto _ : State) Check(own.Cursor.Locate("ID", Variant(NextRow(i, Rows())), false, false), "locate");
}

void BM_W2_Key_SQLite(benchmark::State& State) {
  Statement query{Shared().Theirs.Prepare("SELECT ID, NAME, VAL, NOTE FROM BENCH WHERE ID = ?")};
  int32_t i = 0;
  for (auto _ : State) {
    sqlite3_bind_int(query.Handle, 1, NextRow(i, Rows()));
    Check(ReadRows(query.Handle) == 1, "sqlite lookup");
  }
}

void BM_W3_Ours(benchmark::State& State) {
  OwnRecord own;
  TKDXCursor& cursor = own.Cursor;
  std::unique_ptr<uint8_t[]> start(new uint8_t[static_cast<size_t>(cursor.RecordBufferSize())]());
  std::unique_ptr<uint8_t[]> end(new uint8_t[static_cast<size_t>(cursor.RecordBufferSize())]());
  int32_t i = 0;
  for (auto _ : State) {
    const int32_t first = NextRow(i, Rows() - 100);
    cursor.ClearRecordBuffer(start.get());
    cursor.ClearRecordBuffer(end.get());
    cursor.SetFieldData(1, BenchNameOf(first).c_str(), start.get());
    cursor.SetFieldData(1, BenchNameOf(first + 99).c_str(), end.get());
    cursor.SetRange(start.get(), end.get(), 1, 1, false, false);
    cursor.First();
    int32_t n = 0;
    while (cursor.GetRecord(grmNext) == nrFound) ++n;
    Check(n == 100, "range of 100 rows");
    cursor.CancelRange();
  }
}

void BM_W3_SQLite(benchmark::State& State) {
  Statement query{Shared().Theirs.Prepare("SELECT ID, NAME, VAL, NOTE FROM BENCH WHERE NAME BETWEEN ? AND ?")};
  int32_t i = 0;
  for (auto _ : State) {
    const int32_t first = NextRow(i, Rows() - 100);
    const std::string from = BenchNameOf(first), to = BenchNameOf(first + 99);
    sqlite3_bind_text(query.Handle, 1, from.data(), static_cast<int>(from.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(query.Handle, 2, to.data(), static_cast<int>(to.size()), SQLITE_TRANSIENT);
    Check(ReadRows(query.Handle) == 100, "sqlite range of 100 rows");
  }
}

// Like SQLite's scan, which gives the rows in storage order, the cursor
// walks the table without an index for the time of the benchmark.
struct StorageOrder {
  StorageOrder() { Shared().Ours.Table->SetIndexFieldNames(""); }
  ~StorageOrder() { Shared().Ours.Table->SetIndexFieldNames("NAME"); }
};

void BM_W4_Ours(benchmark::State& State) {
  StorageOrder order;
  OwnRecord own;
  TKDXCursor& cursor = own.Cursor;
  for (auto _ : State) {
    cursor.SetFilter("NOTE LIKE 'match%'", false, true);
    cursor.First();
    int32_t n = 0;
    while (cursor.GetRecord(grmNext) == nrFound) ++n;
    Check(n == (Rows() + 9) / 10, "filtered rows");
    cursor.CancelFilter();
  }
}

void BM_W4_SQLite(benchmark::State& State) {
  Statement query{Shared().Theirs.Prepare("SELECT ID, NAME, VAL, NOTE FROM BENCH WHERE NOTE LIKE 'match%'")};
  for (auto _ : State) Check(ReadRows(query.Handle) == (Rows() + 9) / 10, "sqlite filtered rows");
}

BENCHMARK(BM_W2_Name_Ours);
BENCHMARK(BM_W2_Name_SQLite);
BENCHMARK(BM_W2_Key_Ours);
BENCHMARK(BM_W2_Key_SQLite);
BENCHMARK(BM_W3_Ours);
BENCHMARK(BM_W3_SQLite);
BENCHMARK(BM_W4_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_W4_SQLite)->Unit(benchmark::kMillisecond);

// The ratios, then both tables go while the foundation lives.
void PrintAndFree(const RatioReporter& R) {
  R.PrintRatio("BM_W2_Name_Ours", "BM_W2_Name_SQLite");
  R.PrintRatio("BM_W2_Key_Ours", "BM_W2_Key_SQLite");
  R.PrintRatio("BM_W3_Ours", "BM_W3_SQLite");
  R.PrintRatio("BM_W4_Ours", "BM_W4_SQLite");
  Holder().reset();
}

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) { return orrivane::RunBenchmarks(argc, argv, orrivane::PrintAndFree); }
