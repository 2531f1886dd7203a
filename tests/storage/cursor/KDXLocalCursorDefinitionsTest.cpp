// The table definitions a cursor shows: the cursors that open a table share
// one read-only copy of its field definitions, and each still sees what
// was true when it opened it. A rename of the table's field (by this
// process, or by another one in the same database file) is seen by the
// cursors that open it afterwards; a rename of a cursor's own copy stays
// its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/cursor/KDXDatabaseDataRegistry.h"
#include "engine/storage/cursor/KDXLocalCursor.h"
#include "engine/storage/cursor/KDXLocalSession.h"
#include "engine/storage/disk/KDXDiskDatabaseData.h"
#include "engine/storage/memory/KDXMemoryDatabaseData.h"
#include "engine/storage/table/data/KDXTableData.h"
#include "engine/storage/table/record/KDXFieldManager.h"
#include "engine/storage/temporary/KDXTemporaryDatabaseData.h"
#include "tests/storage/cursor/LocalCursorTestSupport.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {
namespace local_cursor_definitions {

using testing::MakeFields;
using testing::OpenCursor;

using Registry = testing::StorageRegistry;

// Disk databases are opened for several processes.
std::unique_ptr<TKDXLocalSession> Connect(const std::string& DatabaseName, const std::string& File) {
  return testing::ConnectSession(DatabaseName, File, DatabaseName == "DISK");
}

void MakeDatabase(const std::string& File) {
  TKDXLocalSession creator;
  creator.SetDatabaseName("DISK");
  creator.SetDatabaseFileName(File);
  creator.CreateDatabase();
}

// Table T of fields A (integer) and S (string).
void CreateTable(TKDXLocalSession& Session) {
  TKDXFieldDefs fields;
  MakeFields(fields, {{"A", aftInteger}, {"S", aftString, 10}});
  TKDXLocalCursor creator;
  creator.SetTable(&Session, "T");
  creator.CreateTable(fields, TKDXIndexDefs(), TKDXConstraintDefs());
}

// The names of the table fields a cursor shows.
std::vector<std::string> Names(const TKDXCursor& Cursor) {
  std::vector<std::string> names;
  const TKDXFieldDefs& defs = Cursor.TableFieldDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i) names.push_back(defs.GetFieldDef(i)->Name());
  return names;
}

const std::vector<std::string> kBefore{"A", "S"};
const std::vector<std::string> kAfter{"A", "TITLE"};

TEST(KDXLocalCursorDefinitions, CursorsShareTheDefinitionsAndSeeARenameAtTheirNextOpening) {
  for (const std::string database : {"MEMORY", "TEMP", "DISK"}) {
    SCOPED_TRACE(database);
    testing::TempDir dir;
    Registry registry;
    const std::string file = dir.File("help.db");
    if (database == "DISK") MakeDatabase(file);
    auto session = Connect(database, file);
    CreateTable(*session);
    OpenCursor first(*session, "T"), second(*session, "T");
    first.Open();
    second.Open();
    // One copy for both, laid out as the table's.
    EXPECT_EQ(&first.Cursor.TableFieldDefs(), &second.Cursor.TableFieldDefs());
    EXPECT_EQ(first.Cursor.TableFieldDefs().GetRecordBufferSize(),
              first.Cursor.TableData()->FieldManager()->FieldDefs().GetRecordBufferSize());
    EXPECT_EQ(Names(first.Cursor), kBefore);
    // The table's field renamed: the open cursors keep what they were
    // opened with, a cursor opened now and one reading its definitions
    // again see the new name.
    first.Cursor.RenameField("S", "TITLE");
    EXPECT_EQ(Names(first.Cursor), kBefore);
    EXPECT_EQ(Names(second.Cursor), kBefore);
    OpenCursor third(*session, "T");
    third.Open();
    EXPECT_EQ(Names(third.Cursor), kAfter);
    first.Cursor.InitFieldDefs();
    EXPECT_EQ(Names(first.Cursor), kAfter);
    EXPECT_EQ(Names(second.Cursor), kBefore);
    // A rename refused leaves the definitions as they were.
    EXPECT_TRUE(RaisesKDXError([&] { third.Cursor.RenameField("NONE", "X"); }, 30343,
                               "Field 'NONE' not found - Native error: 30343"));
    OpenCursor fourth(*session, "T");
    fourth.Open();
    EXPECT_EQ(Names(fourth.Cursor), kAfter);
  }
}

TEST(KDXLocalCursorDefinitions, ACursorRenamingItsOwnDefinitionsLeavesTheOthersAlone) {
  testing::TempDir dir;
  Registry registry;
  auto session = Connect("MEMORY", "");
  CreateTable(*session);
  OpenCursor first(*session, "T"), second(*session, "T");
  first.Open();
  second.Open();
  first.Cursor.TKDXCursor::RenameField("S", "TITLE");
  EXPECT_EQ(Names(first.Cursor), kAfter);
  EXPECT_EQ(Names(second.Cursor), kBefore);
  OpenCursor third(*session, "T");
  third.Open();
  EXPECT_EQ(Names(third.Cursor), kBefore);
  EXPECT_EQ(first.Cursor.TableFieldDefs().GetRecordBufferSize(), second.Cursor.TableFieldDefs().GetRecordBufferSize());
}

// Another process renames the field of a table this process has opened
// and closed again (its table data kept): the next opening here sees it.
TEST(KDXLocalCursorDefinitions, AnotherProcesssRenameIsSeenAtTheNextOpening) {
  testing::TempDir dir;
  Registry registry;
  const std::string file = dir.File("help.db");
  MakeDatabase(file);
  auto session = Connect("DISK", file);
  CreateTable(*session);
  {
    OpenCursor before(*session, "T");
    before.Open();
    EXPECT_EQ(Names(before.Cursor), kBefore);
  }
  testing::PeerProcess peer([file](char Op, int64_t) -> char {
    if (Op != 'R') return '?';
    try {
      // A process of its own: its own registry, database data and file.
      Registry own;
      auto other = Connect("DISK", file);
      OpenCursor renamer(*other, "T");
      renamer.Open();
      renamer.Cursor.RenameField("S", "TITLE");
      return 'Y';
    } catch (const std::exception&) {
      return 'E';
    }
  });
  ASSERT_EQ(peer.Ask('R'), 'Y');
  OpenCursor after(*session, "T");
  after.Open();
  EXPECT_EQ(Names(after.Cursor), kAfter);
}

}  // namespace local_cursor_definitions
}  // namespace
}  // namespace orrivane
