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

// Index names a cursor of the session shows at its opening.
std::vector<std::string> IndexNames(TKDXLocalSession& Session) {
  OpenCursor c(Session, "T");
  c.Open();
  const TKDXIndexDefs& defs = c.Cursor.IndexDefs();
  std::vector<std::string> names;
  for (int32_t i = 0; i < defs.GetCount(); ++i) names.push_back(defs.GetIndexDef(i)->Name());
  return names;
}

void AddIndexOnA(TKDXLocalSession& Session) {
  OpenCursor c(Session, "T");
  c.Open();
  TKDXIndexDef index;
  index.SetName("BY_A");
  index.SetColumnsFromLists({"A"}, {""}, {""});
  c.Cursor.AddIndex(index);
}

// Table T in a new database file, without indexes, and a session on it
// that has opened and closed it (its table data kept).
struct TTableKept {
  explicit TTableKept(bool MultiUser) : File(Dir.File("help.db")) {
    MakeDatabase(File);
    Session = testing::ConnectSession("DISK", File, MultiUser);
    CreateTable(*Session);
    EXPECT_EQ(IndexNames(*Session), std::vector<std::string>{});
  }
  // A second session of this process on the file, multi-user.
  TKDXLocalSession& Other() {
    OtherSession = std::make_unique<TKDXLocalSession>();
    OtherSession->SetMultiUser(true);
    OtherSession->SetDatabaseName("DISK");
    OtherSession->SetDatabaseFileName(File);
    OtherSession->SetSessionName("Other");
    OtherSession->SetConnected(true);
    return *OtherSession;
  }
  testing::TempDir Dir;
  Registry Items;
  std::string File;
  std::unique_ptr<TKDXLocalSession> Session;
  std::unique_ptr<TKDXLocalSession> OtherSession;
};

// The session's own transaction adds an index and opens the table again
// (its kept table data then holds definitions only its transaction sees):
// after the rollback the next opening shows the table as stored.
TEST(KDXLocalCursorDefinitions, AnIndexAddedInATransactionIsGoneAfterItsRollback) {
  for (const bool multiUser : {false, true}) {
    SCOPED_TRACE(multiUser ? "multi-user" : "single-user");
    TTableKept t(multiUser);
    t.Session->StartTransaction();
    AddIndexOnA(*t.Session);
    EXPECT_EQ(IndexNames(*t.Session), std::vector<std::string>{"BY_A"});
    t.Session->Rollback();
    EXPECT_EQ(IndexNames(*t.Session), std::vector<std::string>{});
  }
}

// Another session of this process adds an index in its transaction: a
// session opening the table meanwhile sees the table as stored, whether or
// not the transaction's own session opened it again after the change.
TEST(KDXLocalCursorDefinitions, AnIndexAnotherSessionHasNotCommittedIsNotSeen) {
  for (const bool ownLookFirst : {false, true}) {
    SCOPED_TRACE(ownLookFirst ? "the transaction's session looks first" : "only the other session looks");
    TTableKept t(true);
    TKDXLocalSession& other = t.Other();
    other.StartTransaction();
    AddIndexOnA(other);
    if (ownLookFirst) EXPECT_EQ(IndexNames(other), std::vector<std::string>{"BY_A"});
    EXPECT_EQ(IndexNames(*t.Session), std::vector<std::string>{});
    other.Rollback();
    EXPECT_EQ(IndexNames(*t.Session), std::vector<std::string>{});
    EXPECT_EQ(IndexNames(other), std::vector<std::string>{});
  }
}

// Another session of this process drops a stored index in its
// transaction and opens the table again: a session opening it meanwhile
// still has the index, and after the rollback both have it.
TEST(KDXLocalCursorDefinitions, AnIndexAnotherSessionDropsWithoutCommitStaysForTheOthers) {
  TTableKept t(true);
  AddIndexOnA(*t.Session);
  EXPECT_EQ(IndexNames(*t.Session), std::vector<std::string>{"BY_A"});
  TKDXLocalSession& other = t.Other();
  other.StartTransaction();
  {
    OpenCursor c(other, "T");
    c.Open();
    c.Cursor.DeleteIndex("BY_A");
  }
  EXPECT_EQ(IndexNames(other), std::vector<std::string>{});
  EXPECT_EQ(IndexNames(*t.Session), std::vector<std::string>{"BY_A"});
  other.Rollback();
  EXPECT_EQ(IndexNames(*t.Session), std::vector<std::string>{"BY_A"});
  EXPECT_EQ(IndexNames(other), std::vector<std::string>{"BY_A"});
}

}  // namespace local_cursor_definitions
}  // namespace
}  // namespace orrivane
