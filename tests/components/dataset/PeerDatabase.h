// What a forked peer process opens to work on the test's database file as a
// second program would: an engine of its own, a multi-user database
// component and the tables it names, open. The fork copied the parent's
// components, so the peer's database goes by a name of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/storage/table/cursor/KDXCursor.h"

namespace orrivane::testing {

class TPeerDatabase {
 public:
  TPeerDatabase(const std::string& Name, const std::string& File, const std::vector<std::string>& Tables) {
    FDatabase.SetDatabaseName(Name);
    FDatabase.SetDatabaseFileName(File);
    FDatabase.SetMultiUser(true);
    FDatabase.Open();
    for (const std::string& name : Tables) {
      auto table = std::make_unique<TKDXTable>();
      table->SetDatabaseName(Name);
      table->SetTableName(name);
      table->Open();
      FTables.push_back(std::move(table));
    }
  }

  // The open database, for what a peer does beside its tables
  // (transactions, statements under its name).
  TKDXDatabase& Database() { return FDatabase; }

  // The I-th of the tables named, in their order.
  TKDXTable& Table(size_t I) { return *FTables.at(I); }

  // Whether a write lock on the I-th table could be had now: takes one in a
  // single try and gives it back.
  bool CouldWriteLock(size_t I) {
    constexpr uint8_t kWriteLock = 4;
    TKDXCursor& cursor = *Table(I).Cursor();
    return cursor.LockTable(kWriteLock, 1, 0, false) && cursor.UnlockTable(kWriteLock, false);
  }

 private:
  // Declared in the order they are made: they go in the reverse one.
  TKDXEngineScope FEngine;
  TKDXDatabase FDatabase;
  std::vector<std::unique_ptr<TKDXTable>> FTables;
};

}  // namespace orrivane::testing
