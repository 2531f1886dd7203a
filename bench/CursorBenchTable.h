// The disk table the cursor benchmarks share: ID INTEGER primary key, NAME
// STRING(20) with the secondary index BY_NAME, VAL INTEGER, NOTE STRING(40)
// without an index. Every tenth row's NOTE starts with "match", so a
// LIKE-prefix filter on NOTE keeps Rows / 10 rows. Built once, in a private
// temporary folder removed with the table.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "tests/support/TempDir.h"

namespace orrivane {

// The NAME of row I: sorts like I, so a NAME range of 100 names is 100 rows.
inline std::string BenchNameOf(int32_t I) {
  char text[16];
  std::snprintf(text, sizeof text, "N%07d", I);
  return text;
}

// The NOTE of row I.
inline std::string BenchNoteOf(int32_t I) { return I % 10 == 0 ? "match " + BenchNameOf(I) : BenchNameOf(I); }

struct CursorBenchTable {
  testing::TempDir Dir;
  std::unique_ptr<TKDXEngineScope> Engine = std::make_unique<TKDXEngineScope>();
  std::unique_ptr<TKDXDatabase> Database = std::make_unique<TKDXDatabase>();
  std::unique_ptr<TKDXTable> Table = std::make_unique<TKDXTable>();

  explicit CursorBenchTable(int32_t Rows) {
    Database->SetDatabaseName("Bench");
    Database->SetDatabaseFileName(Dir.File("bench.kdx"));
    Database->CreateDatabase();
    Database->Open();
    Table->SetDatabaseName("Bench");
    Table->SetTableName("BENCH");
    Table->FieldDefs().Add("ID", ftInteger, 0, true);
    Table->FieldDefs().Add("NAME", ftString, 20);
    Table->FieldDefs().Add("VAL", ftInteger);
    Table->FieldDefs().Add("NOTE", ftString, 40);
    Table->IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    Table->IndexDefs().Add("BY_NAME", "NAME", 0);
    Table->CreateTable(true);
    Table->Open();
    Database->StartTransaction();
    for (int32_t i = 0; i < Rows; ++i)
      Table->AppendRecord({Variant(i), Variant(BenchNameOf(i)), Variant(i * 3), Variant(BenchNoteOf(i))});
    Database->Commit(false);
    Table->SetIndexFieldNames("NAME");
  }
  // The table and the database close before the engine goes.
  ~CursorBenchTable() {
    Table.reset();
    Database.reset();
  }
};

}  // namespace orrivane
