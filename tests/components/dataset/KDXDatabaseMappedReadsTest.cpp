// Mapped reads of a database file can be turned off on the database
// component and on the environment: then the file is read through system
// calls only, and the process holds no mapping of it; otherwise a file large
// enough, opened so that no other process may write it, is mapped once pages
// are read. Either way every row reads back.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

constexpr int Rows = 2000;  // a file of several hundred KiB

void MakeLargeNotesFile(const std::string& Name) {
  testing::MakeNotesFile(Name, Rows, [](int I) { return std::string(90, static_cast<char>('a' + I % 26)); });
}

// Whether this process maps the file Name (its line in /proc/self/maps).
bool FileIsMapped(const std::string& Name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.size() >= Name.size() && line.compare(line.size() - Name.size(), Name.size(), Name) == 0) return true;
  return false;
}

TEST(KDXDatabaseMappedReads, TheComponentAndTheEnvironmentEachTurnThemOff) {
  struct Case {
    bool Component, Environment, Mapped;
  } cases[] = {{false, true, false}, {true, true, true}, {true, false, false}, {false, false, false}};
  testing::TempDir dir;
  const std::string name = dir.File("help.kdx");
  MakeLargeNotesFile(name);
  for (const Case& c : cases) {
    TKDXEngineScope engine{TEnv::System().WithMappedReads(c.Environment)};
    TKDXDatabase database;
    database.SetDatabaseName("Reader");
    database.SetDatabaseFileName(name);
    database.SetMappedReads(c.Component);
    // Only a file no other process may write is read through a mapping.
    database.SetExclusive(true);
    database.Open();
    TKDXTable notes;
    notes.SetDatabaseName("Reader");
    notes.SetTableName("NOTES");
    notes.SetIndexFieldNames("ID");
    notes.Open();
    int count = 0;
    for (int pass = 0; pass < 2; ++pass)
      for (notes.First(); !notes.Eof(); notes.Next()) count += notes.Fields()[0].AsInteger() > 0 ? 1 : 0;
    EXPECT_EQ(count, 2 * Rows);
    EXPECT_EQ(FileIsMapped(name), c.Mapped) << "component " << c.Component << ", environment " << c.Environment;
    notes.Close();
    database.Close();
  }
}

}  // namespace
}  // namespace orrivane
