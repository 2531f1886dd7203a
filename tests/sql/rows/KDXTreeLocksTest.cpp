// The read locks a SELECT takes on its leaf tables while the tree opens,
// against a second process that holds a write lock on one of them: the
// wait of 900 attempts runs on a manual clock, ends with 20225 and leaves
// nothing locked; when the peer lets go during the wait, the tree opens.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/query/expr/KDXExpression.h"
#include "engine/sql/operator/KDXAOJoin.h"
#include "engine/sql/operator/KDXAOTable.h"
#include "engine/sql/operator/KDXAOTableExpr.h"
#include "engine/sql/rows/KDXTableRows.h"
#include "engine/sql/rows/KDXTableStore.h"
#include "engine/sql/rows/KDXTreeLocks.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "platform/os/Clock.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/components/dataset/PeerDatabase.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

constexpr uint8_t kWrite = 4;

// A manual clock that counts the lock loop's waits and may act on one.
class TLoopClock : public ManualClock {
 public:
  void Sleep(uint32_t Ms) override {
    ManualClock::Sleep(Ms);
    if (Ms != AttemptDelayMs) return;
    ++LoopWaits;
    if (OnLoopWait) OnLoopWait(LoopWaits);
  }
  int32_t LoopWaits = 0;
  std::function<void(int32_t)> OnLoopWait;
};

// Tables U and T (one row each) in the multi-user database "Q"; a peer
// process that can hold a write lock on either.
class TreeLocks : public ::testing::Test {
 protected:
  TreeLocks() : Engine(TEnv::System().WithClock(Time)) {}

  void SetUp() override {
    Database = testing::NewDatabase("Q", Dir.File("q.kdx"));
    Database->SetMultiUser(true);
    for (const char* name : {"U", "T"}) {
      TKDXTable table;
      table.SetDatabaseName("Q");
      table.SetTableName(name);
      TKDXAdvFieldDef& field = table.AdvFieldDefs().Add();
      field.SetName(std::string("c") + name);
      field.SetAdvancedType(aftInteger);
      table.CreateTable();
      table.Open();
      table.Append();
      table.Fields()[0].SetAsInteger(1);
      table.Post();
    }
    // The peer must not inherit an open database of the file.
    Database->Close();
    const std::string file = Dir.File("q.kdx");
    Peer = std::make_unique<testing::PeerProcess>([file](char Op, int64_t Arg) -> char {
      static std::unique_ptr<testing::TPeerDatabase> peer;
      try {
        if (Op == 'o') {  // opens the database and both tables
          peer = std::make_unique<testing::TPeerDatabase>("PeerQ", file, std::vector<std::string>{"U", "T"});
          return 'y';
        }
        TKDXCursor& cursor = *peer->Table(static_cast<size_t>(Arg)).Cursor();
        if (Op == 'w') return cursor.LockTable(kWrite, 1, 0, false) ? 'y' : 'n';  // takes a write lock
        if (Op == 'r') return cursor.UnlockTable(kWrite, false) ? 'y' : 'n';      // lets it go
        if (Op == 't') return peer->CouldWriteLock(static_cast<size_t>(Arg)) ? 'y' : 'n';
      } catch (const std::exception& e) {
        fprintf(stderr, "peer: %s\n", e.what());
        return 'e';
      }
      return '?';
    });
    Database->Open();
    EXPECT_EQ(Peer->Ask('o'), 'y');
  }
  void TearDown() override { Peer.reset(); }

  std::unique_ptr<TKDXAONode> Leaf(const std::string& Name) {
    auto table = std::make_unique<TKDXTable>();
    table->SetDatabaseName("Q");
    table->SetTableName(Name);
    return std::make_unique<TKDXAOTable>(Store, Name, "", std::make_unique<TKDXTableRows>(std::move(table)));
  }
  // U x T, U first: U is locked before T is asked for.
  std::unique_ptr<TKDXAOJoin> Cross() {
    auto join = std::make_unique<TKDXAOJoin>(Leaf("U"), Leaf("T"), TKDXJoinSpec{.Kind = jtCross});
    std::vector<TKDXSelectListItem> items(2);
    items[0].FieldName = "cU";
    items[1].FieldName = "cT";
    join->SetSelectList(items, false);
    return join;
  }

  TLoopClock Time;
  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
  TKDXTableStore Store{"", "Q", false};
  std::unique_ptr<testing::PeerProcess> Peer;
};

TEST_F(TreeLocks, AWriteLockHeldElsewhereEndsTheWaitWithTableIsLocked) {
  auto root = Cross();  // the leaves open their tables while nobody writes
  ASSERT_EQ(Peer->Ask('w', 1), 'y');
  bool opened = false;
  EXPECT_TRUE(RaisesKDXError([&] { OpenWithTablesLocked(*root, [&] { opened = true; }); }, 20225,
                             "Table is locked - Native error: 20225"));
  EXPECT_FALSE(opened);
  // 900 attempts, a wait between each two.
  EXPECT_EQ(Time.LoopWaits, MaxAttempts - 1);
  // Each failed attempt gave back the lock on U it had taken.
  EXPECT_EQ(Peer->Ask('t', 0), 'y');
}

TEST_F(TreeLocks, TheTreeOpensOnceThePeerLetsGoAndLeavesNothingLocked) {
  auto root = Cross();
  ASSERT_EQ(Peer->Ask('w', 1), 'y');
  Time.OnLoopWait = [&](int32_t Waits) {
    if (Waits == 3) {
      EXPECT_EQ(Peer->Ask('r', 1), 'y');
    }
  };
  int64_t rows = -1;
  OpenWithTablesLocked(*root, [&] {
    root->Open(true, nullptr, nullptr);
    rows = root->RecordCount();
  });
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(Time.LoopWaits, 3);
  EXPECT_EQ(Peer->Ask('t', 0), 'y');
  EXPECT_EQ(Peer->Ask('t', 1), 'y');
}

TEST_F(TreeLocks, LocksAreReleasedWhenOpeningFails) {
  auto root = Cross();
  EXPECT_EQ(Peer->Ask('t', 0), 'y');
  ASSERT_TRUE(LockAllTables(*root));
  EXPECT_EQ(Peer->Ask('t', 0), 'n');
  ASSERT_TRUE(UnlockTables(*root));
  EXPECT_EQ(Peer->Ask('t', 0), 'y');
  EXPECT_TRUE(
      RaisesKDXError([&] { OpenWithTablesLocked(*root, [] { throw EKDXException(10308, "Nil pointer occured"); }); },
                     10308, "Nil pointer occured - Native error: 10308"));
  EXPECT_EQ(Peer->Ask('t', 0), 'y');
  EXPECT_EQ(Peer->Ask('t', 1), 'y');
}

// A tree kept for opening again sets aside the children of a node that
// copies its rows (here for DISTINCT), leaves and their locks with them,
// until the next opening: each opening must give back the lock it took on
// them, whether the leaves are gathered for each opening or once.
TEST_F(TreeLocks, AKeptTreeGivesBackTheLocksOfTheLeavesItsOpeningSetsAside) {
  for (const bool gatheredOnce : {false, true}) {
    SCOPED_TRACE(gatheredOnce ? "leaves gathered once" : "leaves gathered for each opening");
    auto root = std::make_unique<TKDXAOTableExpr>(Leaf("U"));
    std::vector<TKDXSelectListItem> items(1);
    items[0].FieldName = "cU";
    root->SetSelectList(items, true);
    ASSERT_TRUE(root->KeepForReopen());
    const std::vector<TKDXTableRows*> leaves = TreeLeaves(*root);
    ASSERT_EQ(leaves.size(), 1u);
    for (int opening = 0; opening < 2; ++opening) {
      if (opening > 0) root->RestoreForReopen();
      int64_t rows = -1;
      auto open = [&] {
        root->Open(true, nullptr, nullptr);
        rows = root->RecordCount();
      };
      if (gatheredOnce)
        OpenWithLeavesLocked(leaves, open);
      else
        OpenWithTablesLocked(*root, open);
      EXPECT_EQ(rows, 1);
      EXPECT_EQ(Peer->Ask('t', 0), 'y') << "opening " << opening;
    }
  }
}

}  // namespace
}  // namespace orrivane
