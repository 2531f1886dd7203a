// Shapes of stored-table work as the programs do it, through the dataset
// components, side by side with SQLite in one program. SQLite runs twice:
// with its defaults, and mapped (mmap_size 1 GB, cache_size 64 MB), since our
// file layer reads through a mapping.
//
//   append          N rows (INTEGER key, STRING(20) with a secondary index,
//                   INTEGER) through TKDXTable::AppendRecord in one
//                   transaction, committed with flush
//   append BLOB R   R rows of an INTEGER key and a 2 KB BLOB, likewise, at
//                   R = 10,000, 50,000 and 100,000 (not beyond N); the times
//                   should grow with R, not faster
//   append 3 idx    N rows with three secondary indexes beside the key
//   append typed    N rows of a FLOAT, a DATETIME, a WIDESTRING(20) and a
//                   LARGEINT (every seventh row NULL in each) under three
//                   secondary indexes: FLOAT; WIDESTRING ignoring case;
//                   LARGEINT and DATETIME descending
//   append no idx   the same rows without any index (not even a key)
//   range first     100-row ranges on the first field of a two-field index
//   range both      50-row ranges on both fields of that index
//   range ends      100-row ranges on the first field, on the first and the
//                   last group of the index by turns
//   empty range     ranges on both fields that hold no row (SUB 100..199)
//   W3              100-row ranges through a STRING index
//   range FLOAT     ranges of 100 consecutive values on the typed table's
//                   FLOAT index, the rows with NULL dropping out, every
//                   column of every type read
// The ranges run on tables of N rows whose index order is not their
// storage order, each range a different key, every column read.
//
// Usage: bench_storage_shapes_vs_sqlite [N [shapes]]   (N defaults to
// 1,000,000; shapes: words of "append blob indexed typed plain ranges
// typedranges")
// Prints, per shape and SQLite setting, both times and the ratio ours / SQLite.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bench/ScratchFile.h"
#include "bench/SqliteCheck.h"
#include "bench/WallClock.h"
#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXFoundation.h"

namespace orrivane {
namespace {

constexpr int32_t RangeRepeats = 2000;
constexpr int32_t BlobBytes = 2048;

// The row at index position I of a table of Rows rows: a permutation, so the
// index order is not the order of storage.
int32_t Scattered(int32_t I, int32_t Rows) { return static_cast<int32_t>((int64_t{I} * 1000003) % Rows); }

// 20 bytes that sort like I.
std::string NameOf(int32_t I) {
  char text[24];
  std::snprintf(text, sizeof text, "n%019d", I);
  return text;
}

std::string BlobOf(int32_t I) {
  std::string data(BlobBytes, '\0');
  for (int32_t k = 0; k < BlobBytes; ++k) data[static_cast<size_t>(k)] = static_cast<char>((I * 31 + k * 7) & 0xff);
  return data;
}

// ---- ours ------------------------------------------------------------------

// One database file of ours and a table in it.
struct OursTable {
  std::unique_ptr<TKDXDatabase> Database = std::make_unique<TKDXDatabase>();
  std::unique_ptr<TKDXTable> Table = std::make_unique<TKDXTable>();

  explicit OursTable(const std::string& File) {
    static int32_t counter = 0;
    const std::string name = "Shapes" + std::to_string(++counter);
    Database->SetDatabaseName(name);
    Database->SetDatabaseFileName(ScratchFile(File.c_str()));
    Database->CreateDatabase();
    Database->Open();
    Table->SetDatabaseName(name);
    Table->SetTableName("T");
  }
  void Create() {
    Table->CreateTable(true);
    Table->Open();
  }
  ~OursTable() {
    Table.reset();
    Database.reset();
  }
  // Appends Rows rows made by Row(i) in one transaction, committed with flush.
  template <typename TRow>
  double Append(int32_t Rows, TRow Row) {
    return Timed([&] {
      Database->StartTransaction();
      for (int32_t i = 0; i < Rows; ++i) Table->AppendRecord(Row(i));
      Database->Commit(true);
    });
  }
};

double OursAppend(int32_t Rows) {
  OursTable t("append.kdx");
  t.Table->FieldDefs().Add("ID", ftInteger, 0, true);
  t.Table->FieldDefs().Add("NAME", ftString, 20);
  t.Table->FieldDefs().Add("VAL", ftInteger);
  t.Table->IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
  t.Table->IndexDefs().Add("BY_NAME", "NAME", 0);
  t.Create();
  return t.Append(Rows, [&](int32_t i) {
    return std::vector<Variant>{Variant(i), Variant(NameOf(Scattered(i, Rows))), Variant(i * 3)};
  });
}

double OursAppendBlob(int32_t Rows) {
  OursTable t("blob" + std::to_string(Rows) + ".kdx");
  t.Table->FieldDefs().Add("ID", ftInteger, 0, true);
  t.Table->FieldDefs().Add("DATA", ftBlob);
  t.Table->IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
  t.Create();
  return t.Append(Rows, [&](int32_t i) { return std::vector<Variant>{Variant(i), Variant(BlobOf(i))}; });
}

double OursAppendIndexed(int32_t Rows) {
  OursTable t("indexed.kdx");
  t.Table->FieldDefs().Add("ID", ftInteger, 0, true);
  t.Table->FieldDefs().Add("A", ftInteger);
  t.Table->FieldDefs().Add("B", ftString, 20);
  t.Table->FieldDefs().Add("C", ftInteger);
  t.Table->IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
  t.Table->IndexDefs().Add("BY_A", "A", 0);
  t.Table->IndexDefs().Add("BY_B", "B", 0);
  t.Table->IndexDefs().Add("BY_C", "C", 0);
  t.Create();
  return t.Append(Rows, [&](int32_t i) {
    const int32_t j = Scattered(i, Rows);
    return std::vector<Variant>{Variant(i), Variant(j), Variant(NameOf(Rows - j)), Variant(j % 1000)};
  });
}

// Row I of the typed shapes: scattered values, NULL in every seventh row of
// each column (each column at another phase).
struct TypedRow {
  std::optional<double> Real;
  std::optional<double> When;  // days since 1899-12-30
  std::optional<std::u16string> Text;
  std::optional<int64_t> Big;
};

TypedRow TypedRowOf(int32_t I, int32_t Rows) {
  const int32_t j = Scattered(I, Rows);
  TypedRow row;
  if (I % 7 != 0) row.Real = (j - Rows / 2) * 0.25;
  if (I % 7 != 1) row.When = 40000.0 + j / 10 + (j % 10) / 10.0;
  if (I % 7 != 2) {
    const std::string name = NameOf(Rows - j);
    std::u16string wide(name.begin(), name.end());
    if (j % 2) wide[0] = u'N';  // case differs between rows
    row.Text = wide;
  }
  if (I % 7 != 3) row.Big = (int64_t{j} << 20) - (int64_t{Rows} << 19);
  return row;
}

template <typename T>
Variant OrNull(const std::optional<T>& Value) {
  return Value ? Variant(*Value) : Variant::Null();
}

// Makes the typed table in T (see the usage) and appends Rows rows; the
// append's time.
double MakeTyped(OursTable& t, int32_t Rows, bool Indexed) {
  t.Table->FieldDefs().Add("ID", ftInteger, 0, Indexed);
  t.Table->FieldDefs().Add("F", ftFloat);
  t.Table->FieldDefs().Add("D", ftDateTime);
  t.Table->FieldDefs().Add("W", ftWideString, 20);
  t.Table->FieldDefs().Add("L", ftLargeint);
  if (Indexed) {
    t.Table->IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    t.Table->IndexDefs().Add("BY_F", "F", 0);
    t.Table->IndexDefs().Add("BY_W", "W", ixCaseInsensitive);
    t.Table->IndexDefs().Add("BY_LD", "L;D", ixDescending);
  }
  t.Create();
  return t.Append(Rows, [&](int32_t i) {
    const TypedRow row = TypedRowOf(i, Rows);
    return std::vector<Variant>{Variant(i), OrNull(row.Real),
                                row.When ? Variant::FromDateTime(*row.When) : Variant::Null(), OrNull(row.Text),
                                OrNull(row.Big)};
  });
}

double OursAppendTyped(int32_t Rows, bool Indexed) {
  OursTable t(Indexed ? "typed.kdx" : "plain.kdx");
  return MakeTyped(t, Rows, Indexed);
}

// The row numbers I whose scattered value Scattered(I, Rows) is J, by J.
std::vector<int32_t> RowsByScattered(int32_t Rows) {
  std::vector<int32_t> rows(static_cast<size_t>(Rows));
  for (int32_t i = 0; i < Rows; ++i) rows[static_cast<size_t>(Scattered(i, Rows))] = i;
  return rows;
}

// The FLOAT ranges: 100 consecutive scattered values J..J+99 on the FLOAT
// index (the rows whose F is NULL drop out); every column read, NULLs
// included. (The WIDESTRING's values share their first ten characters, all
// that its key holds, so a range on it measures the ties, not the steps.)
struct TypedRange {
  int32_t First;  // the first J
  int32_t Count;  // the rows in the range
  double Low() const { return First * 0.25; }
  double High() const { return (First + 99) * 0.25; }
};

std::vector<TypedRange> TypedRanges(int32_t Rows) {
  const std::vector<int32_t> byJ = RowsByScattered(Rows);
  std::vector<TypedRange> ranges;
  for (int32_t r = 0; r < RangeRepeats; ++r) {
    const int32_t first = Scattered(r, Rows - 100);
    int32_t count = 0;
    for (int32_t j = first; j < first + 100; ++j)
      count += TypedRowOf(byJ[static_cast<size_t>(j)], Rows).Real.has_value();
    // F is (J - Rows / 2) / 4: the ends as offsets from the lowest F.
    ranges.push_back({first - Rows / 2, count});
  }
  return ranges;
}

struct OursTyped {
  OursTable T{"typed-ranges.kdx"};

  explicit OursTyped(int32_t Rows) { MakeTyped(T, Rows, true); }

  double Ranges(const std::vector<TypedRange>& Ranges) {
    TKDXTable& table = *T.Table;
    table.SetIndexFieldNames("F");
    return Timed([&] {
      for (const TypedRange& range : Ranges) {
        table.SetRangeStart();
        table.FieldByName("F").SetAsFloat(range.Low());
        table.Post();
        table.SetRangeEnd();
        table.FieldByName("F").SetAsFloat(range.High());
        table.Post();
        table.ApplyRange();
        int32_t n = 0;
        for (table.First(); !table.Eof(); table.Next(), ++n)
          for (int32_t f = 0; f < table.FieldCount(); ++f) (void)table.Fields()[f].GetAsVariant();
        Check(n == range.Count, "ours: typed range rows");
      }
      table.CancelRange();
    });
  }
};

// A range on the two-field index BY_GS: GRP alone (SubLow -1), or GRP and SUB
// SubLow..SubHigh; AtEnds takes the first and the last group by turns
// instead of scattered ones; Rows, the rows each range holds.
struct GroupShape {
  int32_t SubLow = -1, SubHigh = -1;
  bool AtEnds = false;
  int32_t Rows = 100;
  bool Both() const { return SubLow >= 0; }
  int32_t Group(int32_t Repeat, int32_t Groups) const {
    return AtEnds ? (Repeat % 2 == 0 ? 0 : Groups - 1) : Scattered(Repeat, Groups);
  }
};

// The range table: ID key, GRP and SUB under the two-field index BY_GS
// (100 rows per GRP), NAME under BY_NAME, VAL.
struct OursRanges {
  OursTable T{"ranges.kdx"};

  explicit OursRanges(int32_t Rows) {
    T.Table->FieldDefs().Add("ID", ftInteger, 0, true);
    T.Table->FieldDefs().Add("GRP", ftInteger);
    T.Table->FieldDefs().Add("SUB", ftInteger);
    T.Table->FieldDefs().Add("NAME", ftString, 20);
    T.Table->FieldDefs().Add("VAL", ftInteger);
    T.Table->IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    T.Table->IndexDefs().Add("BY_GS", "GRP;SUB", 0);
    T.Table->IndexDefs().Add("BY_NAME", "NAME", 0);
    T.Create();
    T.Append(Rows, [&](int32_t i) {
      const int32_t j = Scattered(i, Rows);
      return std::vector<Variant>{Variant(i), Variant(j / 100), Variant(j % 100), Variant(NameOf(j)), Variant(i)};
    });
  }

  // Reads every row of the applied range; the row count.
  int32_t ReadRange() {
    TKDXTable& table = *T.Table;
    table.ApplyRange();
    int32_t n = 0;
    for (table.First(); !table.Eof(); table.Next(), ++n)
      for (int32_t f = 0; f < table.FieldCount(); ++f) (void)table.Fields()[f].GetAsVariant();
    return n;
  }

  // Ranges of Shape, each on the group Shape picks for its repeat.
  double Groups(int32_t Rows, const GroupShape& Shape) {
    TKDXTable& table = *T.Table;
    table.SetIndexFieldNames("GRP;SUB");
    const int32_t groups = Rows / 100;
    const int32_t fields = Shape.Both() ? 2 : 1;
    return Timed([&] {
      for (int32_t r = 0; r < RangeRepeats; ++r) {
        const int32_t g = Shape.Group(r, groups);
        table.SetRangeStart();
        table.SetKeyFieldCount(fields);
        table.FieldByName("GRP").SetAsInteger(g);
        if (Shape.Both()) table.FieldByName("SUB").SetAsInteger(Shape.SubLow);
        table.Post();
        table.SetRangeEnd();
        table.SetKeyFieldCount(fields);
        table.FieldByName("GRP").SetAsInteger(g);
        if (Shape.Both()) table.FieldByName("SUB").SetAsInteger(Shape.SubHigh);
        table.Post();
        Check(ReadRange() == Shape.Rows, "ours: range rows");
      }
      table.CancelRange();
    });
  }

  double Names(int32_t Rows) {
    TKDXTable& table = *T.Table;
    table.SetIndexFieldNames("NAME");
    return Timed([&] {
      for (int32_t r = 0; r < RangeRepeats; ++r) {
        const int32_t first = Scattered(r, Rows - 100);
        table.SetRangeStart();
        table.FieldByName("NAME").SetAsString(NameOf(first));
        table.Post();
        table.SetRangeEnd();
        table.FieldByName("NAME").SetAsString(NameOf(first + 99));
        table.Post();
        Check(ReadRange() == 100, "ours: W3 rows");
      }
      table.CancelRange();
    });
  }
};

// ---- SQLite ------------------------------------------------------------------

struct Sqlite {
  sqlite3* Db = nullptr;

  Sqlite(const std::string& File, bool Mapped)
      : Db(OpenSqlite(ScratchFile((File + (Mapped ? ".mapped" : ".default")).c_str()), Mapped)) {}
  ~Sqlite() { sqlite3_close(Db); }
  sqlite3_stmt* Prepare(const char* Sql) const {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(Db, Sql, -1, &statement, nullptr) == SQLITE_OK, "sqlite prepare");
    return statement;
  }
  // Inserts Rows rows with Insert in one transaction; Bind(statement, i)
  // binds row i.
  template <typename TBind>
  double Append(const char* Insert, int32_t Rows, TBind Bind) {
    return Timed([&] {
      Exec(Db, "BEGIN");
      sqlite3_stmt* insert = Prepare(Insert);
      for (int32_t i = 0; i < Rows; ++i) {
        Bind(insert, i);
        Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
        sqlite3_reset(insert);
      }
      sqlite3_finalize(insert);
      Exec(Db, "COMMIT");
    });
  }
};

void BindText(sqlite3_stmt* S, int Column, const std::string& Text) {
  sqlite3_bind_text(S, Column, Text.data(), static_cast<int>(Text.size()), SQLITE_TRANSIENT);
}

double SqliteAppend(int32_t Rows, bool Mapped) {
  Sqlite s("append", Mapped);
  Exec(s.Db, "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), VAL INTEGER)");
  Exec(s.Db, "CREATE INDEX BY_NAME ON T (NAME)");
  return s.Append("INSERT INTO T VALUES (?, ?, ?)", Rows, [&](sqlite3_stmt* st, int32_t i) {
    sqlite3_bind_int(st, 1, i);
    BindText(st, 2, NameOf(Scattered(i, Rows)));
    sqlite3_bind_int(st, 3, i * 3);
  });
}

double SqliteAppendBlob(int32_t Rows, bool Mapped) {
  Sqlite s("blob" + std::to_string(Rows), Mapped);
  Exec(s.Db, "CREATE TABLE T (ID INTEGER PRIMARY KEY, DATA BLOB)");
  return s.Append("INSERT INTO T VALUES (?, ?)", Rows, [&](sqlite3_stmt* st, int32_t i) {
    const std::string data = BlobOf(i);
    sqlite3_bind_int(st, 1, i);
    sqlite3_bind_blob(st, 2, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
  });
}

double SqliteAppendIndexed(int32_t Rows, bool Mapped) {
  Sqlite s("indexed", Mapped);
  Exec(s.Db, "CREATE TABLE T (ID INTEGER PRIMARY KEY, A INTEGER, B VARCHAR(20), C INTEGER)");
  Exec(s.Db, "CREATE INDEX BY_A ON T (A)");
  Exec(s.Db, "CREATE INDEX BY_B ON T (B)");
  Exec(s.Db, "CREATE INDEX BY_C ON T (C)");
  return s.Append("INSERT INTO T VALUES (?, ?, ?, ?)", Rows, [&](sqlite3_stmt* st, int32_t i) {
    const int32_t j = Scattered(i, Rows);
    sqlite3_bind_int(st, 1, i);
    sqlite3_bind_int(st, 2, j);
    BindText(st, 3, NameOf(Rows - j));
    sqlite3_bind_int(st, 4, j % 1000);
  });
}

// Makes the typed table in S and appends Rows rows; the append's time.
double FillTyped(Sqlite& s, int32_t Rows, bool Indexed) {
  Exec(s.Db, Indexed ? "CREATE TABLE T (ID INTEGER PRIMARY KEY, F REAL, D REAL, W VARCHAR(20), L INTEGER)"
                     : "CREATE TABLE T (ID INTEGER, F REAL, D REAL, W VARCHAR(20), L INTEGER)");
  if (Indexed) {
    Exec(s.Db, "CREATE INDEX BY_F ON T (F)");
    Exec(s.Db, "CREATE INDEX BY_W ON T (W COLLATE NOCASE)");
    Exec(s.Db, "CREATE INDEX BY_LD ON T (L DESC, D DESC)");
  }
  return s.Append("INSERT INTO T VALUES (?, ?, ?, ?, ?)", Rows, [&](sqlite3_stmt* st, int32_t i) {
    const TypedRow row = TypedRowOf(i, Rows);
    sqlite3_bind_int(st, 1, i);
    if (row.Real) sqlite3_bind_double(st, 2, *row.Real); else sqlite3_bind_null(st, 2);
    if (row.When) sqlite3_bind_double(st, 3, *row.When); else sqlite3_bind_null(st, 3);
    if (row.Text) {
      sqlite3_bind_text16(st, 4, row.Text->data(), static_cast<int>(row.Text->size() * 2), SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(st, 4);
    }
    if (row.Big) sqlite3_bind_int64(st, 5, *row.Big); else sqlite3_bind_null(st, 5);
  });
}

double SqliteAppendTyped(int32_t Rows, bool Indexed, bool Mapped) {
  Sqlite s(Indexed ? "typed" : "plain", Mapped);
  return FillTyped(s, Rows, Indexed);
}

struct SqliteRanges {
  Sqlite S;

  SqliteRanges(int32_t Rows, bool Mapped) : S("ranges", Mapped) {
    Exec(S.Db, "CREATE TABLE T (ID INTEGER PRIMARY KEY, GRP INTEGER, SUB INTEGER, NAME VARCHAR(20), VAL INTEGER)");
    Exec(S.Db, "CREATE INDEX BY_GS ON T (GRP, SUB)");
    Exec(S.Db, "CREATE INDEX BY_NAME ON T (NAME)");
    S.Append("INSERT INTO T VALUES (?, ?, ?, ?, ?)", Rows, [&](sqlite3_stmt* st, int32_t i) {
      const int32_t j = Scattered(i, Rows);
      sqlite3_bind_int(st, 1, i);
      sqlite3_bind_int(st, 2, j / 100);
      sqlite3_bind_int(st, 3, j % 100);
      BindText(st, 4, NameOf(j));
      sqlite3_bind_int(st, 5, i);
    });
  }

  // Steps Query to its end reading every column; the row count.
  static int32_t ReadRows(sqlite3_stmt* Query) {
    int32_t n = 0;
    for (; sqlite3_step(Query) == SQLITE_ROW; ++n)
      for (int c = 0; c < sqlite3_column_count(Query); ++c) (void)sqlite3_column_text(Query, c);
    sqlite3_reset(Query);
    return n;
  }

  double Groups(int32_t Rows, const GroupShape& Shape) {
    sqlite3_stmt* query = S.Prepare(Shape.Both() ? "SELECT * FROM T WHERE GRP = ? AND SUB BETWEEN ? AND ?"
                                                 : "SELECT * FROM T WHERE GRP = ?");
    const int32_t groups = Rows / 100;
    const double seconds = Timed([&] {
      for (int32_t r = 0; r < RangeRepeats; ++r) {
        sqlite3_bind_int(query, 1, Shape.Group(r, groups));
        if (Shape.Both()) {
          sqlite3_bind_int(query, 2, Shape.SubLow);
          sqlite3_bind_int(query, 3, Shape.SubHigh);
        }
        Check(ReadRows(query) == Shape.Rows, "sqlite: range rows");
      }
    });
    sqlite3_finalize(query);
    return seconds;
  }

  double Names(int32_t Rows) {
    sqlite3_stmt* query = S.Prepare("SELECT * FROM T WHERE NAME BETWEEN ? AND ?");
    const double seconds = Timed([&] {
      for (int32_t r = 0; r < RangeRepeats; ++r) {
        const int32_t first = Scattered(r, Rows - 100);
        BindText(query, 1, NameOf(first));
        BindText(query, 2, NameOf(first + 99));
        Check(ReadRows(query) == 100, "sqlite: W3 rows");
      }
    });
    sqlite3_finalize(query);
    return seconds;
  }
};

struct SqliteTyped {
  Sqlite S;

  SqliteTyped(int32_t Rows, bool Mapped) : S("typed-ranges", Mapped) {
    Exec(S.Db, "DROP TABLE IF EXISTS T");
    FillTyped(S, Rows, true);
  }

  double Ranges(const std::vector<TypedRange>& Ranges) {
    sqlite3_stmt* query = S.Prepare("SELECT * FROM T WHERE F BETWEEN ? AND ?");
    const double seconds = Timed([&] {
      for (const TypedRange& range : Ranges) {
        sqlite3_bind_double(query, 1, range.Low());
        sqlite3_bind_double(query, 2, range.High());
        Check(SqliteRanges::ReadRows(query) == range.Count, "sqlite: typed range rows");
      }
    });
    sqlite3_finalize(query);
    return seconds;
  }
};

// Ours beside SQLite with its defaults and SQLite mapped.
template <typename TOurs, typename TSqlite>
void Compare(const std::string& What, TOurs Ours, TSqlite Theirs) {
  const double ours = Ours();
  const double byDefault = Theirs(false), mapped = Theirs(true);
  PrintComparison((What + " (sqlite default)").c_str(), ours, byDefault);
  PrintComparison((What + " (sqlite mapped)").c_str(), ours, mapped);
  std::fflush(stdout);
}

// The shapes named in Only, on tables of Rows rows; the engine goes before
// the foundation.
void Run(int32_t rows, const std::string& only) {
  const std::string words = " " + only + " ";
  auto wants = [&](const char* Shape) { return words.find(" " + std::string(Shape) + " ") != std::string::npos; };
  TKDXEngineScope engine;
  std::printf("rows: %d\n", rows);
  const std::string n = std::to_string(rows);
  if (wants("append"))
    Compare("append " + n, [&] { return OursAppend(rows); }, [&](bool m) { return SqliteAppend(rows, m); });
  if (wants("blob"))
    for (int32_t blobRows : {10000, 50000, 100000})
      if (blobRows <= rows)
        Compare("append 2 KB BLOB " + std::to_string(blobRows), [&] { return OursAppendBlob(blobRows); },
                [&](bool m) { return SqliteAppendBlob(blobRows, m); });
  if (wants("indexed"))
    Compare("append 3 indexes " + n, [&] { return OursAppendIndexed(rows); },
            [&](bool m) { return SqliteAppendIndexed(rows, m); });
  if (wants("typed"))
    Compare("append typed 3 indexes " + n, [&] { return OursAppendTyped(rows, true); },
            [&](bool m) { return SqliteAppendTyped(rows, true, m); });
  if (wants("plain"))
    Compare("append typed no index " + n, [&] { return OursAppendTyped(rows, false); },
            [&](bool m) { return SqliteAppendTyped(rows, false, m); });
  if (wants("ranges")) {
    OursRanges ours(rows);
    SqliteRanges byDefault(rows, false), mapped(rows, true);
    const std::pair<const char*, GroupShape> shapes[] = {
        {"range first of two fields ", {}},
        {"range both of two fields ", {25, 74, false, 50}},
        {"range first at the ends ", {-1, -1, true, 100}},
        {"empty range both fields ", {100, 199, false, 0}}};
    for (const auto& [what, shape] : shapes)
      Compare(what + n, [&] { return ours.Groups(rows, shape); },
              [&](bool m) { return (m ? mapped : byDefault).Groups(rows, shape); });
    Compare("W3 range " + n, [&] { return ours.Names(rows); },
            [&](bool m) { return (m ? mapped : byDefault).Names(rows); });
  }
  if (wants("typedranges")) {
    OursTyped ours(rows);
    SqliteTyped byDefault(rows, false), mapped(rows, true);
    const std::vector<TypedRange> ranges = TypedRanges(rows);
    Compare("range FLOAT " + n, [&] { return ours.Ranges(ranges); },
            [&](bool m) { return (m ? mapped : byDefault).Ranges(ranges); });
  }

}

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) {
  using namespace orrivane;
  const int32_t rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const std::string only = argc > 2 ? argv[2] : "append blob indexed typed plain ranges typedranges";
  InitializeFoundation();
  Run(rows, only);
  FinalizeFoundation();
  return 0;
}
