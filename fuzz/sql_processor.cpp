// Fuzz target: SQL texts parsed, planned and run by the query component over
// three small tables of the in-memory database (T1 (K, A), T2 (K, B),
// T3 (K, C), with repeated keys and NULLs so that joins, grouping and set
// operations have work to do), and every row of a result read. Its
// dictionary holds the dialect's reserved words (made from the lexer's
// table when the target is built) and the tables' names. Coded engine
// errors are the expected answer to most texts; a crash, a sanitizer
// report, a hang or a huge allocation is a finding.
//
// The tables are made again before every input, and tables a statement
// created are dropped, so that one input does not change what the next one
// sees. The run works in a private folder: a text may name a database file.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "engine/sql/query/KDXQuery.h"
#include "engine/sql/rows/KDXTableRows.h"
#include "platform/os/Clock.h"
#include "platform/rtl/Exception.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/support/TempDir.h"
#include "fuzz/SanitizerOptions.h"

namespace {

using namespace orrivane;

constexpr const char* Memory = "MEMORY";
constexpr size_t MaxText = 2048;
constexpr int32_t RowLimit = 1000;  // rows read of a result: a cross join may be large

struct TWorld {
  TWorld() {
    if (chdir(Folder.Path().c_str()) != 0) std::abort();
  }
  ManualClock Clock;  // lock waits and retries pass at once
  TKDXEngineScope Engine{TEnv::System().WithClock(Clock)};
  testing::TempDir Folder;
};

void MakeTables() {
  MakeKeyTextTable(Memory, "T1", "K", "A", {{"1", "a1"}, {"2", "a2"}, {"2", "a3"}, {std::nullopt, "a4"}});
  MakeKeyTextTable(Memory, "T2", "K", "B", {{"2", "b1"}, {"3", "b4"}, {std::nullopt, std::nullopt}, {"2", "b3"}});
  MakeKeyTextTable(Memory, "T3", "K", "C", {{"1", "c1"}, {"3", "c2"}});
}

void DropOtherTables() {
  TKDXDatabase database;
  database.SetDatabaseName(Memory);
  TKDXStringList names;
  database.GetTablesList(names);
  for (const std::string& name : names) {
    if (name == "T1" || name == "T2" || name == "T3") continue;
    try {
      TKDXTable table;
      table.SetDatabaseName(Memory);
      table.SetTableName(name);
      table.DeleteTable();
    } catch (const Exception&) {
    }
  }
}

void ReadResult(const TKDXQuery& Query) {
  TKDXTableRows* result = Query.ResultRows();
  if (result == nullptr) return;
  TKDXTable& table = result->Table();
  int32_t rows = 0;
  for (table.First(); !table.Eof() && rows < RowLimit; table.Next(), ++rows)
    for (int32_t i = 0; i < table.FieldCount(); ++i) table.Fields()[i].AsString();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeFoundation();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TWorld world;
  if (Size > MaxText) return 0;
  try {
    MakeTables();
    TKDXQuery query;
    query.SetDatabaseName(Memory);
    query.SetSQL(std::string(reinterpret_cast<const char*>(Data), Size));
    query.ExecSQL();
    ReadResult(query);
  } catch (const Exception&) {
  }
  DropOtherTables();
  return 0;
}
