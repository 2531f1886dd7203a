// INSERT ... SELECT through the query component: where the columns of the
// SELECT go, that a SELECT from the target reads the rows as they were,
// MEMORY targets, transactions, and that a failed copy leaves the target
// as it was, with no table lock held and no temporary table left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/sql/statements/StatementDatabase.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using TRows = std::vector<std::string>;
constexpr const char* kCopy = "TmpTableForInsert";

class InsertSelect : public testing::StatementDatabase {};

TEST_F(InsertSelect, CopiesTheRowsOfTheSelectByColumnListOrPosition) {
  struct TCase {
    const char* Sql;
    int64_t Affected;
    const char* Table;
    bool InMemory;
    TRows After;
  };
  const TRows u = {"1|u1", "2|u2", "3|u3"};
  const std::vector<TCase> cases = {
      // Named columns take the values in the list's order; A stays NULL.
      {"INSERT INTO T (S, ID) SELECT S, ID + 100 FROM U", 3, "T", false,
       {"1|10|s1", "101|-|u1", "102|-|u2", "103|-|u3", "2|20|s2", "3|30|s3", "4|40|s4", "5|50|s5"}},
      // Without a list the i-th column goes to the i-th field.
      {"INSERT INTO T SELECT ID + 10, A + 1, S FROM T WHERE ID <= 2", 2, "T", false,
       {"1|10|s1", "11|11|s1", "12|21|s2", "2|20|s2", "3|30|s3", "4|40|s4", "5|50|s5"}},
      // The SELECT reads the target as it was: the table doubles.
      {"INSERT INTO D SELECT * FROM D", 3, "D", false, {"1|d1", "1|d1", "2|d2", "2|d2", "3|d3", "3|d3"}},
      {"INSERT INTO D (SELECT ID, S FROM U WHERE ID = 2)", 1, "D", false, {"1|d1", "2|d2", "2|u2", "3|d3"}},
      // A column the select list does not show (the ORDER BY's) is not copied.
      {"INSERT INTO D SELECT ID * 7, S FROM U ORDER BY S DESC", 3, "D", false,
       {"1|d1", "14|u2", "2|d2", "21|u3", "3|d3", "7|u1"}},
      {"INSERT INTO MEMORY M SELECT ID, S FROM U", 3, "M", true, u},
      {"INSERT INTO T SELECT * FROM T WHERE 1 = 0", 0, "T", false,
       {"1|10|s1", "2|20|s2", "3|30|s3", "4|40|s4", "5|50|s5"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    TearDown();
    SetUp();
    TKDXTable memory;
    memory.SetInMemory(true);
    memory.SetTableName("M");
    if (c.InMemory) {
      memory.FieldDefs().Add("N", ftInteger);
      memory.FieldDefs().Add("S", ftString, 20);
      memory.CreateTable();
    }
    EXPECT_EQ(Exec(c.Sql), c.Affected);
    TRows after = c.After;
    std::sort(after.begin(), after.end());
    EXPECT_EQ(Rows(c.Table, c.InMemory), after);
    EXPECT_EQ(TemporaryTables(kCopy), 0);
    if (c.InMemory) memory.DeleteTable();
  }
}

TEST_F(InsertSelect, ASelectWithAnotherNumberOfColumnsCopiesNothing) {
  struct TCase {
    const char* Sql;
    const char* Message;
  };
  const std::vector<TCase> cases = {
      {"INSERT INTO T (ID, A) SELECT ID FROM U",
       "Number of field names does not equal the number of field values: 2 <> 1. Found at line 1, column 23 - Native error: 20259"},
      {"INSERT INTO D SELECT * FROM T",
       "Number of field names does not equal the number of field values: 2 <> 3. Found at line 1, column 15 - Native error: 20259"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_TRUE(RaisesKDXError([&] { Exec(c.Sql); }, 20259, c.Message));
    EXPECT_EQ(TemporaryTables(kCopy), 0);
  }
  EXPECT_EQ(Rows("D"), (TRows{"1|d1", "2|d2", "3|d3"}));
  EXPECT_EQ(Rows("T").size(), 5u);
}

// 9 - ID gives 8, 7, 6 and then 5, which T holds: the fourth row fails,
// the batch rolls back the three before it, and the table locks are given
// back (a second process can write-lock the table at once).
TEST_F(InsertSelect, AFailedRowRollsTheCopyBackAndGivesTheLocksBack) {
  StartPeer("T");
  const TRows before = Rows("T");
  EXPECT_EQ(testing::EngineErrorOf([&] { Exec("INSERT INTO T SELECT 9 - ID, A, S FROM T"); }),
            (Raised{-8,
                    "Kadexo Engine Error # -8 Primary Key constraint 'C_PK$ID' violated. Duplicate found. - Native error: 30319"}));
  EXPECT_EQ(Rows("T"), before);
  EXPECT_EQ(TemporaryTables(kCopy), 0);
  EXPECT_EQ(Peer->Ask('w'), 'y');
}

// The peer's read lock keeps a write lock from being granted: outside a
// transaction the statement waits 1125 tries (on the manual clock) and
// gives up with 20224; inside one it takes no table lock and the rows go in.
TEST_F(InsertSelect, WaitsForTheWriteLockOnlyOutsideATransaction) {
  StartPeer("T");
  ASSERT_EQ(Peer->Ask('l', 1), 'y');
  Time.SetRandom(7);
  Time.Counted = 40 + 7;  // half the delay of 80 plus the random part
  EXPECT_TRUE(RaisesKDXError([&] { Exec("INSERT INTO T (ID, S) SELECT ID + 10, S FROM U"); }, 20224,
                             "Table is locked - Native error: 20224"));
  EXPECT_EQ(Time.Count, 1124);
  EXPECT_EQ(TemporaryTables(kCopy), 0);

  Database->StartTransaction();
  EXPECT_EQ(Exec("INSERT INTO T (ID, S) SELECT ID + 10, S FROM U"), 3);
  EXPECT_EQ(Rows("T").size(), 8u);
  Database->Rollback();
  EXPECT_EQ(Rows("T").size(), 5u);
  EXPECT_EQ(Peer->Ask('u', 1), 'y');
}

}  // namespace
}  // namespace orrivane
