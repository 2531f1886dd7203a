// Memory tables: inserting 1,000,000 rows (an Integer, a LargeInt and a
// 40-character String) into a table of the "MEMORY" database through its
// table data, and reading them all back in storage order, against the same
// record images in a std::vector (the in-memory limit) and against SQLite's
// in-memory database (":memory:", one transaction, a prepared statement).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchMain.h"
#include "engine/storage/memory/KDXMemoryDatabaseData.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "tests/storage/TableTestSupport.h"

namespace orrivane {
namespace {

constexpr int32_t RowCount = 1000000;

std::string TextOf(int32_t I) {
  char text[48];
  // %08d keeps every text at 40 characters for indexes from 0 to 99,999,999; TextOf(7) is "row
  // 00000007 of the benchmark table.....".
  std::snprintf(text, sizeof text, "row %08d of the benchmark table.....", I);
  return text;
}

// A memory table of the three fields with a cursor on it.
struct MemoryTable {
  MemoryTable() : Database(TEnv::System()) {
    // The fields must exist before CreateTable. The creator cursor only names and creates the
    // table; Cursor is then bound to the new table data.
    testing::MakeFields(Fields, {{"I", aftInteger}, {"L", aftLargeInt}, {"S", aftString, 40}});
    testing::TestCursor creator;
    creator.SetTable(creator.Session(), "BENCH");
    Table = Database.CreateTableData(creator);
    Table->CreateTable(creator, Fields, TKDXIndexDefs(), TKDXConstraintDefs());
    Cursor = std::make_unique<testing::TestCursor>(Table);
  }
  // Releases the cursor before the remaining members go.
  ~MemoryTable() { Cursor.reset(); }
  // The row's record image in the cursor's buffer.
  void Fill(int32_t I) {
    uint8_t* buffer = Cursor->CurrentRecordBuffer();
    Cursor->ClearRecordBuffer(buffer);
    // This is an int64_t because SetFieldData reads the L field as a LargeInt; row 999999 stores
    // 2999997.
    const int64_t l = int64_t{I} * 3;
    // A field takes its whole width from the source.
    char s[64] = {};
    const std::string text = TextOf(I);
    std::memcpy(s, text.data(), text.size());
    SetFieldData(0, Fields, &I, buffer);
    SetFieldData(1, Fields, &l, buffer);
    SetFieldData(2, Fields, s, buffer);
  }
  void InsertAll() {
    for (int32_t i = 0; i < RowCount; ++i) {
      Fill(i);
      if (!Table->InsertRecord(*Cursor)) std::abort();
    }
  }

  TKDXMemoryDatabaseData Database;
  TKDXFieldDefs Fields;
  TKDXTableData* Table;
  std::unique_ptr<testing::TestCursor> Cursor;
};

int64_t ScanMemoryTable(MemoryTable& T) {
  int64_t sum = 0;
  T.Cursor->MoveToBof();
  // Starting from MoveToBof, grmNext is asked until it no longer answers nrFound; each found row
  // is read from the cursor's buffer.
  while (T.Table->GetRecord(*T.Cursor, grmNext) == nrFound) {
    int32_t i = 0;
    GetFieldData(0, T.Fields, &i, T.Cursor->CurrentRecordBuffer());
    sum += i;
  }
  return sum;
}

void BM_MemoryTableInsert(benchmark::State& State) {
  for (auto _ : State) {
    MemoryTable t;
    t.InsertAll();
    benchmark::DoNotOptimize(t.Table->RecordManager()->RecordCount());
  }
}

void BM_MemoryTableScan(benchmark::State& State) {
  MemoryTable t;
  t.InsertAll();
  for (auto _ : State) benchmark::DoNotOptimize(ScanMemoryTable(t));
}

// The same record images in a vector.
struct VectorTable {
  // Shares Shape's fields and cursor buffer, so Shape must outlive it; each row takes Size bytes
  // of Rows.
  explicit VectorTable(MemoryTable& Shape) : Size(Shape.Fields.GetRecordBufferSize()), T(Shape) {}
  void InsertAll() {
    Rows.clear();
    for (int32_t i = 0; i < RowCount; ++i) {
      T.Fill(i);
      // Rows is one flat byte array, and row n starts at n * Size.
      Rows.insert(Rows.end(), T.Cursor->CurrentRecordBuffer(), T.Cursor->CurrentRecordBuffer() + Size);
    }
  }
  int64_t Scan() {
    int64_t sum = 0;
    uint8_t* buffer = T.Cursor->CurrentRecordBuffer();
    for (size_t at = 0; at < Rows.size(); at += Size) {
      // Each image is copied back into the cursor buffer and decoded with GetFieldData, as the
      // memory table scan does.
      std::memcpy(buffer, Rows.data() + at, Size);
      int32_t i = 0;
      GetFieldData(0, T.Fields, &i, buffer);
      sum += i;
    }
    return sum;
  }
  size_t Size;
  MemoryTable& T;
  std::vector<uint8_t> Rows;
};

void BM_VectorInsert(benchmark::State& State) {
  // Built outside the timed loop, so only filling the vector is timed, and it grows without a
  // reserve.
  MemoryTable shape;
  for (auto _ : State) {
    VectorTable v(shape);
    v.InsertAll();
    benchmark::DoNotOptimize(v.Rows.data());
  }
}

void BM_VectorScan(benchmark::State& State) {
  MemoryTable shape;
  VectorTable v(shape);
  v.InsertAll();
  for (auto _ : State) benchmark::DoNotOptimize(v.Scan());
}

// SQLite's in-memory database with the same rows.
struct SqliteTable {
  SqliteTable() {
    // Each SqliteTable opens its own private in-memory database, so BM_SqliteInsert times creating
    // it too.
    if (sqlite3_open(":memory:", &Db) != SQLITE_OK) std::abort();
    Exec("CREATE TABLE bench (i INTEGER, l INTEGER, s TEXT)");
  }
  ~SqliteTable() { sqlite3_close(Db); }
  void Exec(const char* Sql) {
    if (sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  void InsertAll() {
    // A single transaction surrounds all the inserts, rather than one per statement.
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO bench VALUES (?, ?, ?)", -1, &insert, nullptr);
    for (int32_t i = 0; i < RowCount; ++i) {
      const std::string s = TextOf(i);
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_int64(insert, 2, int64_t{i} * 3);
      // SQLITE_TRANSIENT makes SQLite copy the text, because s goes out of scope after the step.
      sqlite3_bind_text(insert, 3, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      // The reset lets the one prepared statement run again with the next bindings.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }
  int64_t Scan() {
    int64_t sum = 0;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(Db, "SELECT i, l, s FROM bench", -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW) {
      sum += sqlite3_column_int(select, 0);
      // Fetching l and s as well makes every row decode all three columns.
      benchmark::DoNotOptimize(sqlite3_column_int64(select, 1));
      benchmark::DoNotOptimize(sqlite3_column_text(select, 2));
    }
    sqlite3_finalize(select);
    return sum;
  }
  sqlite3* Db = nullptr;
};

void BM_SqliteInsert(benchmark::State& State) {
  for (auto _ : State) {
    SqliteTable t;
    t.InsertAll();
  }
}

void BM_SqliteScan(benchmark::State& State) {
  SqliteTable t;
  t.InsertAll();
  for (auto _ : State) benchmark::DoNotOptimize(t.Scan());
}

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) {
  using namespace orrivane;
  using TRun = void (*)(benchmark::State&);
  const std::pair<const char*, TRun> runs[] = {
      {"MemoryTableInsert", BM_MemoryTableInsert}, {"VectorInsert", BM_VectorInsert},
      {"SqliteInsert", BM_SqliteInsert},           {"MemoryTableScan", BM_MemoryTableScan},
      {"VectorScan", BM_VectorScan},               {"SqliteScan", BM_SqliteScan}};
  for (const auto& [name, run] : runs)
    benchmark::RegisterBenchmark(name, run)->Unit(benchmark::kMillisecond)->Iterations(3);
  return RunBenchmarks(argc, argv, [](const RatioReporter& reporter) {
    reporter.PrintRatio("MemoryTableInsert/iterations:3", "VectorInsert/iterations:3");
    reporter.PrintRatio("MemoryTableInsert/iterations:3", "SqliteInsert/iterations:3");
    reporter.PrintRatio("MemoryTableScan/iterations:3", "VectorScan/iterations:3");
    reporter.PrintRatio("MemoryTableScan/iterations:3", "SqliteScan/iterations:3");
  });
}
