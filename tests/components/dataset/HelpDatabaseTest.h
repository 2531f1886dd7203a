// A started engine and a database component "Help" on a new file, and table
// components of it: the fixture the table component's tests share. The
// engine works through a file system whose write faults a test may arm.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/TempDir.h"

namespace orrivane::testing {

class HelpDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Database = testing::NewDatabase("Help", Dir.File("help.kdx"));
  }
  void TearDown() override { Database.reset(); }

  // A table component of DatabaseName named Name.
  std::unique_ptr<TKDXTable> Table(const std::string& Name, const std::string& DatabaseName = "Help") {
    auto table = std::make_unique<TKDXTable>();
    table->SetDatabaseName(DatabaseName);
    table->SetTableName(Name);
    return table;
  }

  FaultyFileSystem Files;
  TKDXEngineScope Engine{TEnv::System().WithFiles(Files)};
  TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
};

}  // namespace orrivane::testing
