// The table locks of UPDATE and DELETE against a second process: a read
// lock held there keeps the statement's write lock from being granted for
// 1125 tries 80 ms apart (on the manual clock) and ends in 20223; an
// UPDATE that fails 15 times passes the last error on, and between two
// attempts and afterwards the other process can write-lock the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/statements/KDXRowChanges.h"
#include "engine/sql/statements/KDXStatementLocks.h"
#include "tests/sql/statements/StatementDatabase.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using TRows = std::vector<std::string>;

class StatementLocks : public testing::StatementDatabase {};

TEST_F(StatementLocks, AReadLockOfAnotherProcessRefusesTheWriteLockAfterEveryTry) {
  StartPeer("T");
  ASSERT_EQ(Peer->Ask('l', 1), 'y');
  const TRows before = Rows("T");
  for (const char* sql : {"UPDATE T SET A = 0 WHERE ID > 2", "DELETE FROM T WHERE ID > 2"}) {
    SCOPED_TRACE(sql);
    Time.Counted = TKDXStatementLocks::LockDelayMs;
    Time.Count = 0;
    EXPECT_TRUE(RaisesKDXError([&] { Exec(sql); }, 20223, "Table is locked - Native error: 20223"));
    EXPECT_EQ(Time.Count, TKDXStatementLocks::LockTries - 1);
    EXPECT_EQ(Rows("T"), before);
  }
  // Once the peer lets go, the same statement runs.
  EXPECT_EQ(Peer->Ask('u', 1), 'y');
  EXPECT_EQ(Exec("UPDATE T SET A = 0 WHERE ID > 2"), 3);
  EXPECT_EQ(Peer->Ask('w'), 'y');
}

// What a lock of each mode held by the other process does to an UPDATE,
// as the compatibility of table lock modes has it: open and edit locks
// leave writing free; read and transaction-edit locks refuse the write
// lock (20223 after 1125 tries); a write lock stops the statement's first
// read already (20212).
TEST_F(StatementLocks, ALockOfAnotherProcessStopsAnUpdateAsItsModeSays) {
  StartPeer("T");
  struct TCase {
    int64_t Mode;
    int32_t Code;  // 0: the update runs
    const char* Message;
  };
  const std::vector<TCase> cases = {
      {0, 0, ""},
      {1, 20223, "Table is locked - Native error: 20223"},
      {2, 0, ""},
      {3, 20223, "Table is locked - Native error: 20223"},
      {4, 20212, "Table is locked - Native error: 20212"},
  };
  Time.Counted = TKDXStatementLocks::LockDelayMs;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mode);
    ASSERT_EQ(Peer->Ask('l', c.Mode), 'y');
    const Raised raised = RaisedBy([&] { EXPECT_EQ(Exec("UPDATE T SET A = A + 1 WHERE ID > 2"), 3); });
    EXPECT_EQ(raised, (Raised{c.Code, c.Message}));
    ASSERT_EQ(Peer->Ask('u', c.Mode), 'y');
  }
  // Two updates ran (modes 0 and 2).
  EXPECT_EQ(Rows("T"), (TRows{"1|10|s1", "2|20|s2", "3|32|s3", "4|42|s4", "5|52|s5"}));
}

// ID + 1 gives row 1 the key of row 2, at every attempt.
TEST_F(StatementLocks, TheFifteenthFailedAttemptPassesItsErrorOnAndLeavesNoLock) {
  StartPeer("T");
  const TRows before = Rows("T");
  Time.Counted = TKDXRowChanges::RetryDelayMs;
  std::vector<char> peerBetweenAttempts;
  Time.OnSleep = [&](uint32_t Ms, int64_t) {
    if (Ms == Time.Counted) peerBetweenAttempts.push_back(Peer->Ask('w'));
  };
  EXPECT_EQ(testing::EngineErrorOf([&] { Exec("UPDATE T SET ID = ID + 1"); }),
            (Raised{-8,
                    "Kadexo Engine Error # -8 Primary Key constraint 'C_PK$ID' violated. Duplicate found. - Native error: 30319"}));
  EXPECT_EQ(peerBetweenAttempts, std::vector<char>(TKDXRowChanges::UpdateAttempts - 1, 'y'));
  EXPECT_EQ(Rows("T"), before);
  EXPECT_EQ(Peer->Ask('w'), 'y');
}

}  // namespace
}  // namespace orrivane
