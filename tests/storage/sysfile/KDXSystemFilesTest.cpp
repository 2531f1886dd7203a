// The system directory and the table list.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>

#include "engine/storage/sysfile/KDXActiveSessionsFile.h"
#include "engine/storage/file/KDXRetryCall.h"
#include "engine/storage/sysfile/KDXSystemDirectory.h"
#include "engine/storage/sysfile/KDXTableListFile.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/storage/TestDatabase.h"
#include "tests/support/Hex.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using testing::FaultyFileSystem;
using testing::HexToBytes;
using testing::PageFileOffset;
using testing::PatchFile;
using testing::RunInChild;
using testing::TestDatabase;

// The first data bytes of a stored page.
std::vector<uint8_t> DataBytes(const TestDatabase& Db, int32_t PageNo, size_t Count) {
  std::vector<uint8_t> page = Db.Page(PageNo);
  return std::vector<uint8_t>(page.begin() + 40, page.begin() + 40 + static_cast<std::ptrdiff_t>(Count));
}

// Lays out a new database as the engine makes one: directory, sessions
// file of 500 slots, table list, committed by a page manager that is closed
// again.
struct Catalogue {
  int32_t Sessions = -1, TableList = -1;
};

Catalogue MakeCatalogue(const TestDatabase& Db) {
  auto pm = Db.Open({.MultiUser = false});
  Catalogue made;
  TKDXSystemDirectory directory(*pm);
  directory.CreateSystemDirectory();
  made.Sessions = TKDXActiveSessionsFile(*pm).CreateSessionsFile(500);
  directory.AddEntry(TKDXSystemDirectory::SessionsFile, made.Sessions);
  TKDXTableListFile list(*pm);
  made.TableList = list.CreateTableListFile();
  directory.AddEntry(TKDXSystemDirectory::TableListFile, made.TableList);
  directory.SaveSystemDirectory();
  pm->CommitSession(SystemSessionID);
  return made;
}

TEST(KDXSystemFilesTest, DirectoryOnPageTwoListsTheSessionsFileAndTheTableList) {
  TestDatabase db({.PageSize = 4096});
  const Catalogue made = MakeCatalogue(db);
  const int32_t sessions = made.Sessions, list = made.TableList;
  std::vector<uint8_t> want = HexToBytes("0A 0A000000 0A000000 00  02 00000000  01 00000000");
  PutInt32(&want[11], sessions);
  PutInt32(&want[16], list);
  EXPECT_EQ(DataBytes(db, 2, want.size()), want);
  EXPECT_EQ(GetUInt16(&db.Page(2)[8]), ptFileSystemDirectory);

  auto pm = db.Open({.MultiUser = true});
  TKDXSystemDirectory directory(*pm);
  directory.OpenSystemDirectory();
  EXPECT_EQ(directory.FindEntry(TKDXSystemDirectory::SessionsFile), sessions);
  EXPECT_EQ(directory.FindEntry(TKDXSystemDirectory::TableListFile), list);
  EXPECT_EQ(directory.FindEntry(7), -1);
  // The sessions file of 500 slots fits one page.
  TKDXActiveSessionsFile sessionsFile(*pm);
  sessionsFile.OpenSessionsFile(sessions);
  EXPECT_EQ(sessionsFile.MaxConnections(), 500);

  // Page 2 is taken: a second directory cannot be made.
  TKDXSystemDirectory second(*pm);
  try {
    second.CreateSystemDirectory();
    ADD_FAILURE() << "no exception";
  } catch (const EKDXException& e) {
    EXPECT_EQ(e.NativeError(), 30392);
    EXPECT_TRUE(e.Message().starts_with("Error Creating SystemDirectory. SystemDirectoryPageNo="));
    EXPECT_TRUE(e.Message().ends_with(". Real PageNo=2. - Native error: 30392")) << e.Message();
  }
  pm->RollbackSession(SystemSessionID);
}

// One table-list entry, byte for byte.
TEST(KDXSystemFilesTest, TableListEntryBytes) {
  TestDatabase db({.PageSize = 4096});
  auto pm = db.Open({.MultiUser = false});
  TKDXTableListFile list(*pm);
  const int32_t start = list.CreateTableListFile();
  list.AddTable(0x01020304, "Items", 11, 12, 0x0D0C0B0A);
  pm->CommitSession(SystemSessionID);
  std::vector<uint8_t> want = HexToBytes("0A 10010000 10010000 00  05 49 74 65 6D 73");  // 272 bytes, "Items"
  want.resize(10 + 256, 0);
  const std::vector<uint8_t> tail = HexToBytes("04030201 0B000000 0C000000 0A0B0C0D");
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(DataBytes(db, start, want.size()), want);
}

TEST(KDXSystemFilesTest, NamesAreCaseInsensitiveAndCutTo255Bytes) {
  TestDatabase db({.PageSize = 4096});
  auto pm = db.Open({.MultiUser = false});
  TKDXTableListFile list(*pm);
  list.CreateTableListFile();
  const std::string longName(300, 'q');
  // 254 ASCII bytes and a two-byte character: the character does not fit.
  const std::string wideEnd = std::string(254, 'w') + "\xC3\xA9" + "tail";
  list.AddTable(1, "Customers", 10, 11, 12);
  list.AddTable(2, longName, 20, 21, 22);
  list.AddTable(3, wideEnd, 30, 31, 32);
  list.AddTable(4, "\xC3\xA9t\xC3\xA9", 40, 41, 42);  // "été"

  struct Case {
    std::string Lookup;
    int32_t ObjectID;
  } cases[] = {
      {"CUSTOMERS", 1},
      {"customers", 1},
      {longName, 2},
      {std::string(255, 'Q'), 2},
      {std::string(254, 'W'), 3},
      {"\xC3\x89T\xC3\x89", 4},  // "ÉTÉ"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Lookup.substr(0, 20));
    int32_t id = 0, a = 0, b = 0, l = 0;
    list.GetTable(c.Lookup, id, a, b, l);
    EXPECT_EQ(id, c.ObjectID);
    EXPECT_TRUE(list.TableExists(c.Lookup));
  }
  std::vector<std::string> names;
  list.GetTablesList(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Customers", std::string(255, 'q'), std::string(254, 'w'),
                                             "\xC3\xA9t\xC3\xA9"}));
  EXPECT_TRUE(RaisesKDXError([&] { list.AddTable(5, "CUSTOMERS", 0, 0, 0); }, 30395,
              "Cannot create table. Table 'CUSTOMERS' already exists - Native error: 30395"));
  EXPECT_TRUE(RaisesKDXError([&] { list.AddTable(5, longName + "different tail", 0, 0, 0); }, 30395,
              "Cannot create table. Table '" + longName + "different tail' already exists - Native error: 30395"));
  pm->RollbackSession(SystemSessionID);
}

TEST(KDXSystemFilesTest, ChangesKeepCreationOrderAndErrorsCarryTheirMessages) {
  TestDatabase db({.PageSize = 256});  // 216-byte pages: every entry spans two
  auto pm = db.Open({.MultiUser = true});
  TKDXTableListFile list(*pm);
  const int32_t start = list.CreateTableListFile();
  for (int32_t i = 1; i <= 4; ++i) list.AddTable(i, "T" + std::to_string(i), i, i, i);
  list.DeleteTable("t2");
  list.RenameTable("T3", "Third");
  pm->CommitSession(SystemSessionID);

  auto other = db.Open({.MultiUser = true});
  TKDXTableListFile seen(*other);
  seen.OpenTableListFile(start);
  std::vector<std::string> names;
  seen.GetTablesList(names);
  EXPECT_EQ(names, (std::vector<std::string>{"T1", "Third", "T4"}));
  int32_t id = 0, meta = 0, most = 0, locks = 0;
  seen.GetTable("THIRD", id, meta, most, locks);
  EXPECT_EQ(id, 3);

  struct Case {
    std::function<void()> Call;
    int32_t Code;
    std::string Message;
  } cases[] = {
      {[&] { seen.OpenTableListFile(start); }, 30393, "Table list file already opened. - Native error: 30393"},
      {[&] { seen.GetTable("T3", id, meta, most, locks); }, 30396, "Table 'T3' not exists. - Native error: 30396"},
      {[&] { seen.DeleteTable("T2"); }, 30405, "Table 'T2' not exists. - Native error: 30405"},
      {[&] { seen.RenameTable("T9", "X"); }, 30397, "Table 'T9' not exists. - Native error: 30397"},
      {[&] { seen.RenameTable("T1", "third"); }, 30395,
       "Cannot create table. Table 'third' already exists - Native error: 30395"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    EXPECT_TRUE(RaisesKDXError(c.Call, c.Code, c.Message));
  }
  // A rename to the table's own name in other case is no clash.
  seen.RenameTable("t1", "T1_");
  seen.RenameTable("T1_", "t1_");
  other->CommitSession(SystemSessionID);

  // Deleting every table leaves an empty list: 0 bytes in one page.
  for (const char* name : {"t1_", "Third", "T4"}) seen.DeleteTable(name);
  other->CommitSession(SystemSessionID);
  EXPECT_EQ(DataBytes(db, start, 10), HexToBytes("0A 00000000 00000000 00"));
  EXPECT_EQ(GetInt32(&db.Page(start)[10]), -1);
  seen.GetTablesList(names);
  EXPECT_TRUE(names.empty());
}

// A damaged size in the catalogue's header fails the load before any buffer
// of that size is taken. The child runs with far less address space than
// the size names (not under the address sanitizer, which needs its own).
TEST(KDXSystemFilesTest, ADamagedCatalogueSizeTakesNoMemory) {
  TestDatabase db({.PageSize = 4096});
  const int32_t start = MakeCatalogue(db).TableList;
  // StoredSize and UncompressedSize of both files: nearly 2 GB.
  for (int32_t page : {start, TKDXSystemDirectory::SystemDirectoryPageNo})
    PatchFile(db.Name(), PageFileOffset(page, 4096) + 40 + 1, HexToBytes("F0FFFF7F F0FFFF7F"));
  const std::string message =
      "Cannot Read % bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d Arguments are invalid! - "
      "Native error: 30388";
  auto load = [&] {
    auto pm = db.Open({.MultiUser = true});
    TKDXTableListFile list(*pm);
    list.OpenTableListFile(start);
    EXPECT_TRUE(RaisesKDXError([&] { list.LoadTableList(); }, 30388, message));
    TKDXSystemDirectory directory(*pm);
    EXPECT_TRUE(RaisesKDXError([&] { directory.OpenSystemDirectory(); }, 30388, message));
  };
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(RunInChild([&] {
              const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
              setrlimit(RLIMIT_AS, &limit);
              load();
              if (::testing::Test::HasFailure()) _exit(3);
            }),
            0);
#endif
  load();
}

// A damaged entry without a table name is a coded format error, not a
// nameless table.
TEST(KDXSystemFilesTest, AnEntryWithoutANameIsAFormatError) {
  TestDatabase db({.PageSize = 4096});
  int32_t start = 0;
  {
    auto pm = db.Open({.MultiUser = false});
    TKDXTableListFile list(*pm);
    start = list.CreateTableListFile();
    list.AddTable(7, "Items", 11, 12, 13);
    pm->CommitSession(SystemSessionID);
  }
  // The name's length byte: the first byte of the first entry.
  PatchFile(db.Name(), PageFileOffset(start, 4096) + 40 + 10, HexToBytes("00"));
  auto pm = db.Open({.MultiUser = false});
  TKDXTableListFile list(*pm);
  list.OpenTableListFile(start);
  EXPECT_TRUE(RaisesKDXError([&] { list.LoadTableList(); }, 20237, "Invalid database format - Native error: 20237"));
}

// A change that cannot be written is not kept in memory either: lookups go
// on answering as the list stands in the file.
TEST(KDXSystemFilesTest, AChangeThatCannotBeWrittenIsNotKept) {
  TestDatabase db({.PageSize = 256});  // the first entry needs a second page
  const int32_t start = MakeCatalogue(db).TableList;
  FaultyFileSystem& files = db.Files();
  auto pm = db.Open({.MultiUser = true});
  TKDXTableListFile list(*pm);
  list.OpenTableListFile(start);
  files.FaultAfterWrites(0, FaultyFileSystem::FaultKind::Fail);
  // The chain's new page is taken in the maps, which are written at once.
  EXPECT_TRUE(RaisesKDXError([&] { list.AddTable(1, "Lost", 1, 1, 1); }, 10469,
              "Cannot Write to file: '" + db.Name() +
                  "' Position = 380, Count = 256, FilePosition = 380, FileSize = 3964, ErrorCode:5. "
                  "ErrorMessage: Input/output error - Native error: 10469"));
  EXPECT_FALSE(list.TableExists("Lost"));
  int32_t id = 0, meta = 0, most = 0, locks = 0;
  EXPECT_TRUE(RaisesKDXError([&] { list.GetTable("Lost", id, meta, most, locks); }, 30396,
              "Table 'Lost' not exists. - Native error: 30396"));
}

// Each change applies to the list as it stands in the file: a table another
// process added since this one loaded the list is kept.
TEST(KDXSystemFilesTest, AChangeKeepsTablesAnotherProcessAdded) {
  TestDatabase db({.PageSize = 4096});
  const int32_t start = MakeCatalogue(db).TableList;
  auto a = db.Open({.MultiUser = true});
  auto b = db.Open({.MultiUser = true});
  TKDXTableListFile listA(*a), listB(*b);
  listA.OpenTableListFile(start);
  listB.OpenTableListFile(start);
  listA.LoadTableList();
  listB.LoadTableList();
  listA.AddTable(1, "FromA", 1, 1, 1);
  a->CommitSession(SystemSessionID);
  listB.AddTable(2, "FromB", 2, 2, 2);
  b->CommitSession(SystemSessionID);
  listA.DeleteTable("FromB");
  a->CommitSession(SystemSessionID);
  std::vector<std::string> names;
  listB.GetTablesList(names);
  EXPECT_EQ(names, std::vector<std::string>{"FromA"});
}

// A list loaded once and loaded again after another process's change sees
// that change, whatever it altered: a name of the same length, only the
// case, only the object id and pages (a table dropped and made again), or
// the number of entries. A change of its own that is rolled back is gone
// at the next load.
TEST(KDXSystemFilesTest, ALoadAfterAnotherProcesssChangeSeesIt) {
  TestDatabase db({.PageSize = 256});  // entries span pages
  const int32_t start = MakeCatalogue(db).TableList;
  auto pm = db.Open({.MultiUser = true});
  TKDXTableListFile list(*pm);
  list.OpenTableListFile(start);
  list.AddTable(1, "Topics", 10, 11, 12);
  list.AddTable(2, "Links", 20, 21, 22);
  pm->CommitSession(SystemSessionID);

  struct Entry {
    std::string Name;
    int32_t ObjectID, MetaDataPage;
  };
  struct Step {
    const char* What;
    std::function<void(TKDXTableListFile&)> Change;
    std::vector<Entry> Expected;
  } steps[] = {
      {"rename, same length", [](TKDXTableListFile& L) { L.RenameTable("Links", "Words"); },
       {{"Topics", 1, 10}, {"Words", 2, 20}}},
      {"rename, case only", [](TKDXTableListFile& L) { L.RenameTable("Words", "WORDS"); },
       {{"Topics", 1, 10}, {"WORDS", 2, 20}}},
      {"dropped and made again",
       [](TKDXTableListFile& L) {
         L.DeleteTable("Topics");
         L.AddTable(3, "Topics", 30, 31, 32);
       },
       {{"WORDS", 2, 20}, {"Topics", 3, 30}}},
      {"added", [](TKDXTableListFile& L) { L.AddTable(4, "Index", 40, 41, 42); },
       {{"WORDS", 2, 20}, {"Topics", 3, 30}, {"Index", 4, 40}}},
      {"dropped", [](TKDXTableListFile& L) { L.DeleteTable("words"); }, {{"Topics", 3, 30}, {"Index", 4, 40}}},
  };
  auto check = [&](const std::vector<Entry>& Expected) {
    list.LoadTableList();
    std::vector<std::string> names;
    list.GetTablesList(names);
    std::vector<std::string> expectedNames;
    for (const Entry& e : Expected) {
      expectedNames.push_back(e.Name);
      int32_t id = 0, meta = 0, most = 0, locks = 0;
      list.GetTable(e.Name, id, meta, most, locks);
      EXPECT_EQ(id, e.ObjectID) << e.Name;
      EXPECT_EQ(meta, e.MetaDataPage) << e.Name;
    }
    EXPECT_EQ(names, expectedNames);
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.What);
    list.LoadTableList();
    EXPECT_EQ(RunInChild([&] {
                auto other = db.Open({.MultiUser = true});
                TKDXTableListFile theirs(*other);
                theirs.OpenTableListFile(start);
                step.Change(theirs);
                other->CommitSession(SystemSessionID);
              }),
              0);
    check(step.Expected);
  }

  list.AddTable(5, "Draft", 50, 51, 52);
  EXPECT_TRUE(list.TableExists("Draft"));
  pm->RollbackSession(SystemSessionID);
  check(steps[std::size(steps) - 1].Expected);
  EXPECT_FALSE(list.TableExists("Draft"));
}

// Two processes create tables at the same time, each change under the
// catalogue lock and committed before the lock goes: none is lost.
TEST(KDXSystemFilesTest, TwoProcessesCreatingTablesLoseNothing) {
  TestDatabase db({.PageSize = 512});  // 472-byte pages: the list grows over many pages
  const int32_t start = MakeCatalogue(db).TableList;
  constexpr int Tables = 25;
  auto creator = [&](char Prefix) {
    return [&db, start, Prefix] {
      auto pm = db.Open({.MultiUser = true});
      TKDXTableListFile list(*pm);
      list.OpenTableListFile(start);
      list.LoadTableList();
      TKDXDatabaseHeader& header = pm->Header();
      for (int i = 0; i < Tables; ++i) {
        if (!RetryCall(SystemClock(), FileAreaLockTries, FileAreaLockSleepMs, [&] { return header.LockTablesByte(); })) _exit(3);
        list.AddTable(i, std::string(1, Prefix) + std::to_string(i), i, i, i);
        list.SaveTableList();
        pm->CommitSession(SystemSessionID);
        header.UnlockTablesByte();
      }
    };
  };
  pid_t first = fork();
  if (first == 0) {
    int code = 0;
    try {
      creator('a')();
    } catch (...) {
      code = 2;
    }
    _exit(code);
  }
  EXPECT_EQ(RunInChild(creator('b')), 0);
  int status = 0;
  waitpid(first, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  auto pm = db.Open({.MultiUser = false});
  TKDXTableListFile list(*pm);
  list.OpenTableListFile(start);
  std::vector<std::string> names;
  list.GetTablesList(names);
  ASSERT_EQ(names.size(), 2u * Tables);
  for (char prefix : {'a', 'b'})
    for (int i = 0; i < Tables; ++i)
      EXPECT_TRUE(list.TableExists(std::string(1, prefix) + std::to_string(i))) << prefix << i;
}

// The manager and the viewer open one help database single-user: the first
// owns every slot, the second finds them taken and works read-only, reading
// the catalogue and getting object ids that do not repeat.
TEST(KDXSystemFilesTest, ASecondSingleUserProcessWorksReadOnly) {
  TestDatabase db({.PageSize = 4096});
  const Catalogue made = MakeCatalogue(db);
  const int32_t sessions = made.Sessions, start = made.TableList;
  auto manager = db.Open({.MultiUser = false});
  TKDXActiveSessionsFile slots(*manager);
  slots.OpenSessionsFile(sessions);
  ASSERT_TRUE(slots.LockAllSessions());
  TKDXTableListFile list(*manager);
  list.OpenTableListFile(start);
  list.AddTable(manager->Header().GetNextObjectID(), "Topics", 1, 2, 3);
  manager->CommitSession(SystemSessionID);

  EXPECT_EQ(RunInChild([&] {
              TKDXDiskPageManager viewer(db.Env());
              TKDXDatabaseOpenMode mode;
              viewer.OpenDatabaseFile(db.Name(), {}, mode);
              TKDXActiveSessionsFile viewerSlots(viewer);
              viewerSlots.OpenSessionsFile(sessions);
              if (!mode.ReadOnly || viewerSlots.LockAllSessions()) _exit(3);
              TKDXTableListFile viewerList(viewer);
              viewerList.OpenTableListFile(start);
              std::vector<std::string> names;
              viewerList.GetTablesList(names);
              if (names != std::vector<std::string>{"Topics"}) _exit(4);
              const int32_t first = viewer.Header().GetNextObjectID();
              if (viewer.Header().GetNextObjectID() != first + 1) _exit(5);
            }),
            0);
  slots.UnlockAllSessions();
}

}  // namespace
}  // namespace orrivane
