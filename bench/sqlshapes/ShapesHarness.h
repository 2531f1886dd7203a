// The shapes benchmark: the same tables built in our engine and in SQLite,
// every shape's SQL text run through our query component and through a
// prepared SQLite statement, the answers compared, and per table size our
// time, SQLite's, their ratio, the growth from one size to the next ten times
// larger, and (for sorts and groupings) the peak memory each side added.
//
// The tables (N rows each unless said):
//   T    ID LARGEINT, C_INT INTEGER, C_BIG LARGEINT, C_DBL DOUBLE,
//        C_STR VARCHAR(20) (1,000 values), C_NAME VARCHAR(20) (nearly unique),
//        C_DATE DATE, C_TS TIMESTAMP, C_WORD WORD, C_GRP INTEGER (1,000
//        values); every typed column NULL now and then; no index
//   TX   the same rows with an index on ID and on each typed column
//   B    ID, FK (a T.ID), V: no index;  BX the same with an index on FK
//   X    ten rows (ID), for cross joins
// SQLite keeps a DATE as its day number and a TIMESTAMP as milliseconds,
// which order as ours do, so both sides give the same numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orrivane::sqlshapes {

// One query shape. Sql is the statement without its row limit; Top, when
// not -1, is added as TOP k for us and LIMIT k for SQLite.
struct TShape {
  std::string Name;
  std::string Sql;
  int64_t Top = -1;
  // How many leading output columns must come in the same order on both
  // sides (0: the rows' order is free). Ties beyond them may differ.
  int32_t OrderedColumns = 0;
  // A sort or a grouping: its peak memory is measured.
  bool Memory = false;
};

// The shapes of the in-memory sort, grouping, DISTINCT, UNION, counting
// over joins and the fixed cost of a statement.
std::vector<TShape> SortShapes();
// The shapes of scan choice, index order, joins by index and sub-selects.
std::vector<TShape> PlanShapes();

// What a side answered: its rows, a checksum of the leading ordered
// columns in row order, and a checksum of all values that ignores the
// rows' order.
struct TAnswer {
  int64_t Rows = 0;
  uint64_t Ordered = 0;
  uint64_t Unordered = 0;
  bool operator==(const TAnswer& Other) const {
    return Rows == Other.Rows && Ordered == Other.Ordered && Unordered == Other.Unordered;
  }
};

// How a run goes, from the command line.
struct TOptions {
  std::vector<int64_t> Sizes{10000, 100000, 1000000};
  std::string Only;            // run only the shapes whose name contains one of these ('|' between)
  bool SqliteTuned = false;    // SQLite with a 1 GB mapping and a 64 MB cache
  bool MeasureMemory = true;   // a process per side for the marked shapes
  double MinSeconds = 0.2;     // a short shape is repeated until this long
  // A shape whose time at a smaller size, grown with the rows, passes this
  // is left out at the larger sizes.
  double MaxSeconds = 30;
};

// Builds the tables of each size and runs the shapes over them; prints one
// comparison line per shape and size and a summary table. Answers 0 when
// every answer agreed, 1 otherwise.
int RunShapes(const TOptions& Options, const std::vector<TShape>& Shapes);

// The child process of a memory measurement: opens the tables left in
// Folder, runs Shape once on Side ("ours" or "sqlite") and prints the peak
// resident memory it added, in KB.
int MeasureOneShape(const std::string& Folder, const TShape& Shape, const std::string& Side, bool SqliteTuned);

}  // namespace orrivane::sqlshapes
