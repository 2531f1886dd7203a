// The shapes benchmark's tables, its two sides and its report
// (ShapesHarness.h).
#include "bench/sqlshapes/ShapesHarness.h"

#include <sqlite3.h>
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "bench/SqliteCheck.h"
#include "bench/WallClock.h"
#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "engine/sql/query/KDXQuery.h"
#include "engine/sql/rows/KDXTableRows.h"
#include "tests/support/TempDir.h"

namespace orrivane::sqlshapes {
namespace {

// ---- the data, the same for both sides ----

enum class TKind { Int, Big, Double, Text, Date, TimeStamp, Word };

// One value of a column: NULL, a number (integers, days and milliseconds
// too), a double or a text.
struct TValue {
  // True means NULL, and a default-built TValue is NULL, which is all Null() returns; only the
  // member that fits the column's kind is read.
  bool Null = true;
  int64_t Integer = 0;
  double Double = 0;
  std::string Text;
};

struct TColumn {
  const char* Name;
  TKind Kind;
  const char* IndexName;  // the index of the indexed copy; empty: none
  std::function<TValue(int64_t I, int64_t N)> Value;
};

TValue Int(int64_t V) { return TValue{false, V, 0, {}}; }
TValue Null() { return TValue{}; }
// Upper-case letters only, so that every text collation orders them as
// bytes do.
std::string Letters(int64_t V, int Count) {
  std::string text(static_cast<size_t>(Count), 'A');
  // Writes V's last Count base-26 digits from the right, A for 0: Letters(27, 2) is 'BB' and
  // Letters(1, 2) is 'AB'. Higher digits are dropped and short values pad with A.
  for (int i = Count - 1; i >= 0; --i, V /= 26) text[static_cast<size_t>(i)] = static_cast<char>('A' + V % 26);
  return text;
}
// A timestamp is carried as day * kMsPerDay + milliseconds into that day.
constexpr int64_t kMsPerDay = 86400000;

const std::vector<TColumn>& MainColumns() {
  static const std::vector<TColumn> columns = {
      {"ID", TKind::Big, "BY_ID", [](int64_t I, int64_t) { return Int(I); }},
      {"C_INT", TKind::Int, "BY_INT",
       [](int64_t I, int64_t N) { return I % 101 == 7 ? Null() : Int((I * 7919) % N); }},
      {"C_BIG", TKind::Big, "BY_BIG",
       [](int64_t I, int64_t) {
         // The middle term lies from -500000 to 500002 and is scaled by 1000000007; I = 0 gives
         // -500000003500000. Only remainders 500000 to 500009 land in [0, 1e10), so that range
         // shape reads few rows.
         return I % 103 == 5 ? Null() : Int(((I * 2654435761LL) % 1000003 - 500000) * 1000000007LL);
       }},
      {"C_DBL", TKind::Double, "BY_DBL",
       [](int64_t I, int64_t) {
         TValue v;
         if (I % 107 == 3) return v;
         v.Null = false;
         // The remainder times 0.25 gives exact quarters from -100000 to 150000.5, so both sides
         // store and hash the same double.
         v.Double = static_cast<double>((I * 48271) % 1000003) * 0.25 - 100000.0;
         return v;
       }},
      {"C_STR", TKind::Text, "BY_STR",
       [](int64_t I, int64_t) {
         TValue v;
         if (I % 109 == 2) return v;
         v.Null = false;
         // 1000 distinct texts: I = 1 gives 31 and 'SABF'.
         v.Text = "S" + Letters((I * 31) % 1000, 3);
         return v;
       }},
      {"C_NAME", TKind::Text, "BY_NAME",
       [](int64_t I, int64_t N) {
         TValue v;
         if (I % 113 == 1) return v;
         v.Null = false;
         // Five letters from a spread of I, then I % 26 written in one to three letters, so
         // lengths run from 6 to 8. For example, I = 1 and N = 10000 gives 'AALSP' + 'AB'.
         v.Text = Letters((I * 7919) % N, 5) + Letters(I % 26, I % 3 + 1);
         return v;
       }},
      {"C_DATE", TKind::Date, "BY_DATE",
       [](int64_t I, int64_t) { return I % 127 == 4 ? Null() : Int(700000 + (I * 13) % 20000); }},
      {"C_TS", TKind::TimeStamp, "BY_TS",
       [](int64_t I, int64_t) {
         // Day 730000 plus up to 3649, then a second of the day in milliseconds plus I % 1000. The
         // time part peaks at 86399999, below kMsPerDay, so Set's division recovers exactly this
         // day and time.
         return I % 131 == 6 ? Null()
                             : Int((730000 + (I * 7) % 3650) * kMsPerDay + ((I * 7919) % 86400) * 1000 + I % 1000);
       }},
      {"C_WORD", TKind::Word, "BY_WORD", [](int64_t I, int64_t) { return I % 137 == 8 ? Null() : Int((I * 17) % 65536); }},
      {"C_GRP", TKind::Int, "", [](int64_t I, int64_t) { return Int((I * 37) % 997); }},
  };
  return columns;
}

// FK = I * 13 % N is always an ID of T, so every child row joins one T row; V cycles through 0 to
// 999.
const std::vector<TColumn>& ChildColumns() {
  static const std::vector<TColumn> columns = {
      {"ID", TKind::Big, "", [](int64_t I, int64_t) { return Int(I); }},
      {"FK", TKind::Big, "BY_FK", [](int64_t I, int64_t N) { return Int((I * 13) % N); }},
      {"V", TKind::Int, "", [](int64_t I, int64_t) { return Int(I % 1000); }},
  };
  return columns;
}

const std::vector<TColumn>& SmallColumns() {
  static const std::vector<TColumn> columns = {{"ID", TKind::Big, "", [](int64_t I, int64_t) { return Int(I); }}};
  return columns;
}

// Every table: its name, columns, rows and whether it has its indexes.
struct TTableSpec {
  const char* Name;
  const std::vector<TColumn>* Columns;
  // Only TX and BX set this, and even then only columns with a non-empty IndexName get an index.
  bool Indexed;
  bool Small;  // ten rows whatever the size
};
// Both sides build these in this order, each table with all its rows before the next.
const TTableSpec kTables[] = {{"T", &MainColumns(), false, false},
                              {"TX", &MainColumns(), true, false},
                              {"B", &ChildColumns(), false, false},
                              {"BX", &ChildColumns(), true, false},
                              {"X", &SmallColumns(), false, true}};

// ---- checksums ----

uint64_t Mix(uint64_t H) {
  // Scrambles all 64 bits so that nearby inputs give unrelated hashes; column, row and order
  // hashes all pass through it.
  H ^= H >> 33;
  H *= 0xff51afd7ed558ccdULL;
  H ^= H >> 33;
  H *= 0xc4ceb9fe1a85ec53ULL;
  return H ^ (H >> 33);
}
uint64_t HashNumber(double V) {
  // An integral double within int64 range hashes as that integer, so 3.0 on one side and 3 on the
  // other agree. NaN fails the first test and infinities the second, so both use the bit path.
  if (V == std::floor(V) && std::fabs(V) < 9e18) return Mix(static_cast<uint64_t>(static_cast<int64_t>(V)));
  uint64_t bits = 0;
  std::memcpy(&bits, &V, sizeof bits);
  return Mix(bits ^ 0x5bd1e995ULL);
}
uint64_t HashInteger(int64_t V) { return Mix(static_cast<uint64_t>(V)); }
uint64_t HashText(const char* Bytes, size_t Size) {
  uint64_t h = 1469598103934665603ULL;
  // Hashes the bytes in order, so texts match only if both sides return the same bytes.
  for (size_t i = 0; i < Size; ++i) h = (h ^ static_cast<uint8_t>(Bytes[i])) * 1099511628211ULL;
  return Mix(h ^ 0x7a3c);
}
constexpr uint64_t kNullHash = 0x9e3779b97f4a7c15ULL;

// Adds one row's column hashes to Answer.
void AddRow(TAnswer& Answer, const std::vector<uint64_t>& Hashes, int32_t OrderedColumns) {
  // The row hash chains its column hashes in column order, and Unordered sums the row hashes, so
  // it ignores row order but not which rows come back. Ordered chains the first OrderedColumns
  // hashes of each row in turn, so it changes when those rows come in another order; with 0 it is
  // never touched.
  ++Answer.Rows;
  uint64_t row = 0;
  for (size_t c = 0; c < Hashes.size(); ++c) {
    row = Mix(row * 31 + Hashes[c]);
    if (static_cast<int32_t>(c) < OrderedColumns) Answer.Ordered = Mix(Answer.Ordered * 1099511628211ULL + Hashes[c]);
  }
  Answer.Unordered += row;
}

// ---- ours ----

class TOurs {
 public:
  // Create makes a new file, and false opens one a parent run built, as MeasureOneShape does. "B"
  // is the database name the tables and queries below refer to.
  TOurs(const std::string& File, bool Create) {
    FDatabase.SetDatabaseName("B");
    FDatabase.SetDatabaseFileName(File);
    if (Create)
      FDatabase.CreateDatabase();
    else
      FDatabase.Open();
  }

  void Make(const TTableSpec& Spec, int64_t N) {
    auto table = std::make_unique<TKDXTable>();
    table->SetDatabaseName("B");
    table->SetTableName(Spec.Name);
    for (const TColumn& column : *Spec.Columns) {
      TKDXAdvFieldDef& field = table->AdvFieldDefs().Add();
      field.SetName(column.Name);
      field.SetAdvancedType(TypeOf(column.Kind));
      // 20 holds the longest generated text, C_NAME's eight letters.
      if (column.Kind == TKind::Text) field.SetSize(20);
      if (Spec.Indexed && *column.IndexName) {
        TKDXAdvIndexDef& index = table->AdvIndexDefs().Add();
        index.Name = column.IndexName;
        index.Fields = column.Name;
      }
    }
    table->CreateTable();
    TKDXTableRows rows(std::move(table));
    // All rows go into one transaction, committed once after the last.
    FDatabase.StartTransaction();
    const int64_t count = Spec.Small ? 10 : N;
    TKDXVariant value;
    for (int64_t i = 0; i < count; ++i) {
      rows.BeginRow();
      for (size_t c = 0; c < Spec.Columns->size(); ++c) {
        const TColumn& column = (*Spec.Columns)[c];
        // value is reused for every field; Set clears it first, so a NULL keeps nothing of the
        // previous field.
        Set(value, column.Kind, column.Value(i, N));
        rows.WriteFieldValue(static_cast<int32_t>(c), value);
      }
      Check(rows.PostRow(), "insert");
    }
    FDatabase.Commit(true);
  }

  TAnswer Run(const TShape& Shape) {
    std::string sql = Shape.Sql;
    // Offset 7 is just past "SELECT ", giving e.g. "SELECT TOP 10 C_INT FROM TX ...".
    if (Shape.Top >= 0) sql.insert(7, "TOP " + std::to_string(Shape.Top) + " ");
    TKDXQuery query;
    query.SetDatabaseName("B");
    query.SetSQL(sql);
    query.ExecSQL();
    TKDXTableRows* result = query.ResultRows();
    Check(result != nullptr, Shape.Name.c_str());
    std::vector<int32_t> columns;
    // Each projected name maps, ignoring case, to the first field of that name, so columns are
    // hashed in projection order; a name with no field adds nothing.
    for (const std::string& name : result->ProjectionNames()) {
      for (int32_t i = 0; i < result->FieldCount(); ++i)
        if (strcasecmp(result->FieldDef(i).Name.c_str(), name.c_str()) == 0) {
          columns.push_back(i);
          break;
        }
    }
    // If no name matched, every field is hashed in field order instead.
    for (int32_t i = 0; columns.empty() && i < result->FieldCount(); ++i) columns.push_back(i);
    TAnswer answer;
    std::vector<uint64_t> hashes(columns.size());
    TKDXVariant value;
    for (result->First(); !result->Eof(); result->Next()) {
      for (size_t c = 0; c < columns.size(); ++c) {
        result->ReadFieldValue(columns[c], value);
        hashes[c] = Hash(value);
      }
      AddRow(answer, hashes, Shape.OrderedColumns);
    }
    return answer;
  }

 private:
  static TKDXAdvancedFieldType TypeOf(TKind Kind) {
    switch (Kind) {
      case TKind::Int: return aftInteger;
      case TKind::Big: return aftLargeInt;
      case TKind::Double: return aftFloat;
      case TKind::Text: return aftString;
      case TKind::Date: return aftDate;
      case TKind::TimeStamp: return aftTimeStamp;
      case TKind::Word: return aftWord;
    }
    return aftNone;
  }

  static void Set(TKDXVariant& Value, TKind Kind, const TValue& V) {
    // Cleared to NULL first; a NULL value returns here and sets nothing more.
    Value.Clear(bftNone);
    if (V.Null) return;
    switch (Kind) {
      case TKind::Int: Value.SetAsInteger(static_cast<int32_t>(V.Integer)); break;
      case TKind::Big: Value.SetAsLargeInt(V.Integer); break;
      case TKind::Double: Value.SetAsDouble(V.Double); break;
      case TKind::Text: Value.SetAsString(V.Text); break;
      case TKind::Date: Value.SetAsDate(static_cast<int32_t>(V.Integer)); break;
      case TKind::TimeStamp:
        // Splits the carried milliseconds back: 730001 * kMsPerDay + 5000 gives day 730001 and
        // 5000 ms.
        Value.SetAsTimeStamp(TKDXTimeStamp{static_cast<int32_t>(V.Integer / kMsPerDay),
                                           static_cast<int32_t>(V.Integer % kMsPerDay)});
        break;
      case TKind::Word: Value.SetAsWord(static_cast<uint16_t>(V.Integer)); break;
    }
  }

  // Hashes a value as SQLite's side hashes the same stored value: texts by bytes, float types by
  // HashNumber, dates by day number, and timestamps rebuilt into the day * kMsPerDay + ms integer
  // SQLite stored. Every other type is hashed as a 64-bit integer.
  static uint64_t Hash(const TKDXVariant& Value) {
    if (Value.IsNull()) return kNullHash;
    switch (Value.DataType()) {
      case bftChar:
      case bftString:
      case bftWideChar:
      case bftWideString:
      case bftMemo:
      case bftWideMemo: {
        const std::string text = Value.GetAsString();
        return HashText(text.data(), text.size());
      }
      case bftSingle:
      case bftFloat:
      case bftExtended:
      case bftCurrency: return HashNumber(Value.GetAsDouble());
      case bftDate: return HashInteger(Value.GetAsDate());
      case bftDateTime: {
        const TKDXTimeStamp stamp = Value.GetAsTimeStamp();
        return HashInteger(stamp.Date * kMsPerDay + stamp.Time);
      }
      default: return HashInteger(Value.GetAsLargeInt());
    }
  }

  TKDXDatabase FDatabase;
};

// ---- SQLite ----

class TSqlite {
 public:
  TSqlite(const std::string& File, bool Tuned) : FDb(OpenSqlite(File, Tuned)) {}
  ~TSqlite() { sqlite3_close(FDb); }
  // The object owns FDb and closes it in the destructor, so a copy would close the same handle
  // twice.
  TSqlite(const TSqlite&) = delete;
  TSqlite& operator=(const TSqlite&) = delete;

  void Make(const TTableSpec& Spec, int64_t N) {
    std::string create = std::string("CREATE TABLE ") + Spec.Name + "(";
    std::string insert = std::string("INSERT INTO ") + Spec.Name + " VALUES(";
    for (size_t c = 0; c < Spec.Columns->size(); ++c) {
      const TColumn& column = (*Spec.Columns)[c];
      // Only three SQLite types are used: dates, timestamps and words are stored as the integers
      // Value produced.
      const char* type = column.Kind == TKind::Double ? " REAL" : column.Kind == TKind::Text ? " TEXT" : " INTEGER";
      create += std::string(c ? ", " : "") + column.Name + type;
      insert += c ? ", ?" : "?";
    }
    Exec(FDb, (create + ")").c_str());
    for (const TColumn& column : *Spec.Columns) {
      if (!Spec.Indexed || !*column.IndexName) continue;
      // Names get the table as prefix, e.g. TX_BY_INT, because SQLite index names share one
      // namespace per database.
      Exec(FDb, (std::string("CREATE INDEX ") + Spec.Name + "_" + column.IndexName + " ON " + Spec.Name + "(" +
                 column.Name + ")")
                    .c_str());
    }
    Exec(FDb, "BEGIN");
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(FDb, (insert + ")").c_str(), -1, &statement, nullptr) == SQLITE_OK, "prepare");
    const int64_t count = Spec.Small ? 10 : N;
    for (int64_t i = 0; i < count; ++i) {
      for (size_t c = 0; c < Spec.Columns->size(); ++c) {
        const TColumn& column = (*Spec.Columns)[c];
        const TValue v = column.Value(i, N);
        const int at = static_cast<int>(c + 1);
        if (v.Null)
          sqlite3_bind_null(statement, at);
        else if (column.Kind == TKind::Double)
          sqlite3_bind_double(statement, at, v.Double);
        else if (column.Kind == TKind::Text)
          sqlite3_bind_text(statement, at, v.Text.c_str(), static_cast<int>(v.Text.size()), SQLITE_TRANSIENT);
        else
          sqlite3_bind_int64(statement, at, v.Integer);
      }
      Check(sqlite3_step(statement) == SQLITE_DONE, "insert");
      // Reset lets the one prepared insert run again for the next row, whose values are all bound
      // anew.
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    Exec(FDb, "COMMIT");
  }

  TAnswer Run(const TShape& Shape) {
    std::string sql = Shape.Sql;
    if (Shape.Top >= 0) sql += " LIMIT " + std::to_string(Shape.Top);
    sqlite3_stmt* statement = nullptr;
    // A statement SQLite can't prepare ends the program, since it leaves nothing to compare
    // against.
    if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s: %s\n", Shape.Name.c_str(), sqlite3_errmsg(FDb));
      std::exit(1);
    }
    TAnswer answer;
    const int count = sqlite3_column_count(statement);
    std::vector<uint64_t> hashes(static_cast<size_t>(count));
    while (sqlite3_step(statement) == SQLITE_ROW) {
      // Every result column is hashed in result order, matching our side's projection order.
      for (int c = 0; c < count; ++c) hashes[static_cast<size_t>(c)] = Hash(statement, c);
      AddRow(answer, hashes, Shape.OrderedColumns);
    }
    sqlite3_finalize(statement);
    return answer;
  }

 private:
  static uint64_t Hash(sqlite3_stmt* Statement, int Column) {
    switch (sqlite3_column_type(Statement, Column)) {
      case SQLITE_NULL: return kNullHash;
      case SQLITE_INTEGER: return HashInteger(sqlite3_column_int64(Statement, Column));
      case SQLITE_FLOAT: return HashNumber(sqlite3_column_double(Statement, Column));
      // Text and blob results both hash as their bytes.
      default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(Statement, Column));
        return HashText(text, static_cast<size_t>(sqlite3_column_bytes(Statement, Column)));
      }
    }
  }

  sqlite3* FDb = nullptr;
};

// ---- timing and memory ----

// Seconds per run of Work: short work is repeated until MinSeconds passed,
// so that a statement's fixed cost is measured and not the clock's grain.
template <typename TWork>
double SecondsPerRun(double MinSeconds, TWork Work) {
  const double first = Timed(Work);
  // If one run already lasted MinSeconds, it is the answer; otherwise it only sets how many runs
  // follow.
  if (first >= MinSeconds) return first;
  // The count is enough runs to pass MinSeconds, at most 10000, and the 1e-7 floor keeps the
  // division finite if the first run timed 0. For example, MinSeconds 0.5 and a first run of 0.002
  // s give 251 runs, whose mean is returned.
  const int64_t runs = std::min<int64_t>(10000, static_cast<int64_t>(MinSeconds / std::max(first, 1e-7)) + 1);
  return Timed([&] {
           for (int64_t i = 0; i < runs; ++i) Work();
         }) /
         static_cast<double>(runs);
}

// The process's highest resident size so far, in kilobytes on Linux. It only grows, so a
// difference shows how far a run raised the peak.
int64_t PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Whether Name contains one of the '|'-separated texts of Only.
bool NameMatches(const std::string& Name, const std::string& Only) {
  // An empty Only, or an empty piece between bars, matches every name, since finding an empty text
  // succeeds; "join|distinct" picks names containing either.
  for (size_t from = 0;;) {
    const size_t bar = Only.find('|', from);
    if (Name.find(Only.substr(from, bar - from)) != std::string::npos) return true;
    if (bar == std::string::npos) return false;
    from = bar + 1;
  }
}

// Runs this program again as the child of one memory measurement and reads
// the KB it printed; -1 when it failed.
int64_t ChildPeak(const std::string& Folder, const TShape& Shape, const char* Side, bool SqliteTuned) {
  char self[4096] = {};
  // readlink adds no terminator; the zeroed buffer and the size - 1 limit keep one.
  const ssize_t got = readlink("/proc/self/exe", self, sizeof self - 1);
  if (got <= 0) return -1;
  // The child gets the folder, the shape's name and the side, and must begin its output with
  // "peak_kb N", as MeasureOneShape prints.
  const std::string command = std::string("'") + self + "' --child '" + Folder + "' '" + Shape.Name + "' " + Side +
                              (SqliteTuned ? " --sqlite-tuned" : "");
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  long long kb = -1;
  if (std::fscanf(pipe, "peak_kb %lld", &kb) != 1) kb = -1;
  pclose(pipe);
  return kb;
}

// 1000000 gives "1M", 10000 gives "10k", 2500 gives "2500" and 1500000 gives "1500k".
std::string SizeName(int64_t N) {
  return N % 1000000 == 0 ? std::to_string(N / 1000000) + "M"
         : N % 1000 == 0  ? std::to_string(N / 1000) + "k"
                          : std::to_string(N);
}

// What was measured of one shape at one size.
struct TMeasure {
  double Ours = 0;
  double Sqlite = 0;
  // -1 until a child reported a number, and also when it failed.
  int64_t OursKb = -1;
  int64_t SqliteKb = -1;
};

// Whether a shape that took Seconds at a smaller size would, growing as
// fast as the rows, take more than MaxSeconds at N.
bool TooSlow(const std::map<int64_t, TMeasure>& BySize, int64_t N, double MaxSeconds) {
  // Scales our time at each smaller measured size linearly: 2 s at 10k becomes 20 s at 100k, which
  // passes a MaxSeconds of 10. Sizes where the shape failed or was skipped hold no measure and
  // count for nothing.
  for (const auto& [size, measure] : BySize)
    if (size < N && measure.Ours * static_cast<double>(N) / static_cast<double>(size) > MaxSeconds) return true;
  return false;
}

void PrintSummary(const std::vector<TShape>& Shapes, const std::vector<int64_t>& Sizes,
                  const std::map<std::string, std::map<int64_t, TMeasure>>& Measures) {
  std::printf("\n%-44s", "shape (ours/sqlite)");
  for (int64_t n : Sizes) std::printf(" %8s", SizeName(n).c_str());
  // The growth columns appear only when the last size is ten times the one before. nlogn is the
  // growth an n log n cost would show over that step: 100k to 1M gives 10 * 13.82 / 11.51 = 12.0.
  const bool growth = Sizes.size() >= 2 && Sizes[Sizes.size() - 1] == 10 * Sizes[Sizes.size() - 2];
  const double nlogn = growth ? 10.0 * std::log(static_cast<double>(Sizes.back())) /
                                    std::log(static_cast<double>(Sizes[Sizes.size() - 2]))
                              : 0;
  if (growth) std::printf("  growth ours sqlite (n log n %.1f)", nlogn);
  std::printf("  peak MB ours sqlite\n");
  for (const TShape& shape : Shapes) {
    auto found = Measures.find(shape.Name);
    if (found == Measures.end()) continue;
    const auto& bySize = found->second;
    std::printf("%-44s", shape.Name.c_str());
    for (int64_t n : Sizes) {
      auto m = bySize.find(n);
      if (m == bySize.end())
        std::printf(" %8s", "-");
      else
        std::printf(" %8.2f", m->second.Ours / m->second.Sqlite);
    }
    auto a = bySize.find(Sizes[Sizes.size() - 2]), b = bySize.find(Sizes.back());
    if (growth && a != bySize.end() && b != bySize.end()) {
      const double ours = b->second.Ours / a->second.Ours, sqlite = b->second.Sqlite / a->second.Sqlite;
      // " !" marks our growth above the n log n figure.
      std::printf("  %6.1f %6.1f%s%*s", ours, sqlite, ours > nlogn ? " !" : "  ", 25, "");
    }
    // Memory is shown for the last size only, and only when both children reported a number.
    if (b != bySize.end() && b->second.OursKb >= 0 && b->second.SqliteKb >= 0)
      std::printf("  %7.1f %7.1f", b->second.OursKb / 1024.0, b->second.SqliteKb / 1024.0);
    std::printf("\n");
  }
}

}  // namespace

// For each size, builds all tables on both sides in a fresh temporary folder, then times each
// chosen shape on both sides and compares the answers. Our exceptions and differing answers both
// count as failures, and any failure makes the result 1.
int RunShapes(const TOptions& Options, const std::vector<TShape>& Shapes) {
  InitializeFoundation();
  int failures = 0;
  std::map<std::string, std::map<int64_t, TMeasure>> measures;
  {
    TKDXEngineScope engine;
    for (int64_t n : Options.Sizes) {
      testing::TempDir folder;
      std::vector<const TShape*> chosen;
      for (const TShape& shape : Shapes)
        if (NameMatches(shape.Name, Options.Only)) chosen.push_back(&shape);
      {
        TOurs ours(folder.File("ours.kdx"), true);
        TSqlite sqlite(folder.File("sqlite.db"), Options.SqliteTuned);
        const double oursMake = Timed([&] {
          for (const TTableSpec& spec : kTables) ours.Make(spec, n);
        });
        const double sqliteMake = Timed([&] {
          for (const TTableSpec& spec : kTables) sqlite.Make(spec, n);
        });
        std::printf("%-44s ours %.6f s   sqlite %.6f s   ours/sqlite %.2f\n",
                    ("tables built @" + SizeName(n)).c_str(), oursMake, sqliteMake, oursMake / sqliteMake);
        std::fflush(stdout);
        for (const TShape* shape : chosen) {
          // The first lookup creates an empty entry, which TooSlow never flags.
          if (TooSlow(measures[shape->Name], n, Options.MaxSeconds)) {
            std::printf("%-44s skipped: it would pass %.0f s\n", (shape->Name + " @" + SizeName(n)).c_str(),
                        Options.MaxSeconds);
            continue;
          }
          TAnswer a, b;
          TMeasure m;
          try {
            // a and b keep the last run's answers. If our side fails, SQLite's run is skipped and
            // no measure is recorded, so later sizes don't extrapolate from it.
            m.Ours = SecondsPerRun(Options.MinSeconds, [&] { a = ours.Run(*shape); });
          } catch (const Exception& E) {
            std::printf("%-44s ours failed: %s\n", (shape->Name + " @" + SizeName(n)).c_str(), E.Message().c_str());
            ++failures;
            continue;
          }
          m.Sqlite = SecondsPerRun(Options.MinSeconds, [&] { b = sqlite.Run(*shape); });
          measures[shape->Name][n] = m;
          const std::string work = shape->Name + " @" + SizeName(n);
          std::printf("%-44s ours %.6f s   sqlite %.6f s   ours/sqlite %.2f%s\n", work.c_str(), m.Ours, m.Sqlite,
                      m.Ours / m.Sqlite, a == b ? "" : "   ANSWERS DIFFER");
          if (!(a == b)) {
            ++failures;
            std::printf("  ours %lld rows, sqlite %lld rows\n", static_cast<long long>(a.Rows),
                        static_cast<long long>(b.Rows));
          }
          std::fflush(stdout);
        }
      }
      // Each side in a process of its own, once this one closed the files.
      if (!Options.MeasureMemory) continue;
      for (const TShape* shape : chosen) {
        // Only shapes marked for memory and measured at this size; skipped and failed shapes are
        // left out.
        if (!shape->Memory || !measures[shape->Name].count(n)) continue;
        TMeasure& m = measures[shape->Name][n];
        m.OursKb = ChildPeak(folder.Path(), *shape, "ours", Options.SqliteTuned);
        m.SqliteKb = ChildPeak(folder.Path(), *shape, "sqlite", Options.SqliteTuned);
        std::printf("%-44s ours %.1f MB   sqlite %.1f MB (peak added)\n", (shape->Name + " @" + SizeName(n)).c_str(),
                    m.OursKb / 1024.0, m.SqliteKb / 1024.0);
        std::fflush(stdout);
      }
    }
  }
  PrintSummary(Shapes, Options.Sizes, measures);
  FinalizeFoundation();
  if (failures) std::printf("\n%d answers differ\n", failures);
  return failures ? 1 : 0;
}

int MeasureOneShape(const std::string& Folder, const TShape& Shape, const std::string& Side, bool SqliteTuned) {
  // The child side of a memory measurement opens the files the parent built without creating them,
  // and runs the shape once.
  InitializeFoundation();
  int64_t added = 0;
  {
    TKDXEngineScope engine;
    if (Side == "ours") {
      TOurs ours(Folder + "/ours.kdx", false);
      // The baseline is read after opening, so only the run counts; a run staying below the peak
      // that opening reached shows 0.
      const int64_t before = PeakKilobytes();
      ours.Run(Shape);
      added = PeakKilobytes() - before;
    } else {
      TSqlite sqlite(Folder + "/sqlite.db", SqliteTuned);
      const int64_t before = PeakKilobytes();
      sqlite.Run(Shape);
      added = PeakKilobytes() - before;
    }
  }
  std::printf("peak_kb %lld\n", static_cast<long long>(added));
  FinalizeFoundation();
  return 0;
}

}  // namespace orrivane::sqlshapes
