/*
 * Checks the rules of lock modes and the per-session lock list on their own, with no file or page
 * manager involved: which mode covers which, how the edit-upgrade flag widens compatibility, how
 * repeated requests are counted, and which errors removal and the final check raise.
 */
#include "engine/storage/lock/KDXTableLockList.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/storage/StorageTestSupport.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {


// The modes are listed in enum order, because the covering test indexes its strings by the enum
// values.
const TKDXTableLockMode AllModes[] = {tlmOpen,  tlmRead,   tlmEdit,     tlmTransactionEdit,
                                      tlmWrite, tlmRecord, tlmExclusive};

// Row A: which modes B it covers, in mode order (Open .. Exclusive), worked
// out by hand from the matrix rows.
TEST(KDXTableLockModeTest, CoveringFollowsTheRowsOfTheMatrix) {
  // covers[a][b] is '1' when mode a covers mode b, with both indexed by enum value. For example,
  // Write's row "1110110" marks every mode except TransactionEdit and Exclusive.
  const char* covers[TableLockModeCount] = {
      "1000010",  // Open: itself and Record (same row)
      "1100010",  // Read
      "1010010",  // Edit
      "1111010",  // TransactionEdit: Open, Read, Edit, itself, Record
      "1110110",  // Write: Open, Read, Edit, itself, Record; not TransactionEdit
      "1000010",  // Record
      "1111111",  // Exclusive: every mode
  };
  for (TKDXTableLockMode a : AllModes)
    for (TKDXTableLockMode b : AllModes)
      EXPECT_EQ(TableLockCovers(a, b), covers[a][b] == '1') << int(a) << " covers " << int(b);
}

// The upgrade flag changes exactly one pair: a transaction edit asked for beside a held edit.
// Every other pair stays the same as TableLockCompatible.
TEST(KDXTableLockModeTest, EditUpgradeOnlyLetsATransactionEditPassAnEdit) {
  for (TKDXTableLockMode held : AllModes)
    for (TKDXTableLockMode asked : AllModes) {
      bool widened = held == tlmEdit && asked == tlmTransactionEdit;
      EXPECT_EQ(TableLockAllowed(held, asked, false), TableLockCompatible(held, asked));
      EXPECT_EQ(TableLockAllowed(held, asked, true), TableLockCompatible(held, asked) || widened);
    }
  EXPECT_FALSE(TableLockCompatible(tlmEdit, tlmTransactionEdit));
  EXPECT_FALSE(TableLockAllowed(tlmTransactionEdit, tlmEdit, true)) << "the exception is one-way";
}

// The second request only raises Count. ByteLocked keeps its first value, true, and the fourth
// argument also keeps its first value, false.
TEST(KDXTableLockListTest, RepeatedRequestsCountAndKeepTheFirstFlags) {
  TKDXTableLockList list;
  list.AddLock(tlmRead, 7, true, false);
  list.AddLock(tlmRead, 7, false, true);
  ASSERT_EQ(list.Entries().size(), 1u);
  EXPECT_EQ(list.Entries()[0].Count, 2);
  EXPECT_TRUE(list.Entries()[0].ByteLocked);
  EXPECT_TRUE(list.HasLockWithFlag(tlmRead, 7, false));
  EXPECT_FALSE(list.HasLockWithFlag(tlmRead, 7, true));

  bool was = true;
  // was reports whether the removed entry took its byte with it. It stays false while the count
  // has not yet reached zero.
  list.RemoveLock(tlmRead, 7, was, false);
  EXPECT_FALSE(was) << "a counted-down entry keeps its byte";
  EXPECT_TRUE(list.HasLock(tlmRead, 7));
  list.RemoveLock(tlmRead, 7, was, false);
  EXPECT_TRUE(was);
  EXPECT_TRUE(list.Empty());
}

TEST(KDXTableLockListTest, ForceRemovesWhateverTheCount) {
  TKDXTableLockList list;
  for (int i = 0; i < 3; ++i) list.AddLock(tlmWrite, 7, true, true);
  bool was = false;
  // With force set, one removal drops all three counts at once.
  list.RemoveLock(tlmWrite, 7, was, true);
  EXPECT_TRUE(was);
  EXPECT_FALSE(list.HasLock(tlmWrite, 7));
}

// Only a stronger mode held on the same table counts as covering. The same mode, or a mode that
// Write does not cover, does not count.
TEST(KDXTableLockListTest, CoveringLocksAreOnTheSameTableAndOfAnotherMode) {
  TKDXTableLockList list;
  list.AddLock(tlmWrite, 7, true, true);
  EXPECT_TRUE(list.HasCoveringLock(tlmRead, 7));
  EXPECT_FALSE(list.HasCoveringLock(tlmRead, 8)) << "another table";
  EXPECT_FALSE(list.HasCoveringLock(tlmWrite, 7)) << "the mode itself is not a covering lock";
  EXPECT_FALSE(list.HasCoveringLock(tlmTransactionEdit, 7));
}

// Removing a lock that was never added, or that was added on another table, raises 20202.
// CheckNoLocks raises 20201 until the list is empty.
TEST(KDXTableLockListTest, Errors) {
  TKDXTableLockList list;
  bool was = false;
  EXPECT_TRUE(RaisesKDXError([&] { list.RemoveLock(tlmOpen, 7, was, false); }, 20202,
              "Cannot remove table lock. Lock not found - Native error: 20202"));
  list.AddLock(tlmOpen, 7, true, true);
  EXPECT_TRUE(RaisesKDXError([&] { list.RemoveLock(tlmOpen, 8, was, false); }, 20202,
              "Cannot remove table lock. Lock not found - Native error: 20202"));
  EXPECT_TRUE(RaisesKDXError([&] { list.CheckNoLocks(); }, 20201, "Some table locks still exist - Native error: 20201"));
  list.RemoveLock(tlmOpen, 7, was, false);
  list.CheckNoLocks();
}

}  // namespace
}  // namespace orrivane
