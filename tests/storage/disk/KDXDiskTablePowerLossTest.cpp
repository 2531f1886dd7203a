// A transaction of table changes (inserts with small and large values, an
// update, a delete) committed with flush, and the power cut at each write and
// each flush of that commit, whatever part of the unflushed bytes survives:
// the table opens again with all of the transaction or none of it, in
// storage and index order, or the file reports that it needs repair.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/disk/KDXDiskTableData.h"
#include "platform/os/Clock.h"
#include "tests/storage/DiskTableTestSupport.h"
#include "tests/support/PowerLossFileSystem.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

using testing::ById;
using testing::DiskCursor;
using testing::ExpectedItem;
using testing::ItemRow;
using testing::OpenDatabase;
using testing::PowerLossDrop;
using testing::PowerLossFileSystem;

class TableCommitCut {
 public:
  explicit TableCommitCut(const PowerLossFileSystem::Policy& Drop) : FFiles(Drop) {
    testing::MakeItemDefs(FFields, FIndexes);
  }

  // Rows 1-6 made durable, then the transaction with Arm armed just before
  // its flushed commit.
  void Run(const std::function<void(PowerLossFileSystem&)>& Arm) {
    {
      TKDXDiskDatabaseData creator(FEnv);
      creator.SetDatabaseFileName(FName);
      creator.CreateDatabase();
    }
    {
      OpenDatabase db(FEnv, FName, false);
      testing::CreateItems(db);
      DiskCursor cursor(&db.Session, "Items", FFields);
      TKDXDiskTableData& table = db.Open(cursor);
      for (int32_t id = 1; id <= 6; ++id) testing::InsertItem(table, cursor, id);
      db.Db.FlushBuffers();

      db.Session.EnterTransaction();
      for (int32_t id : {7, 8, 11}) testing::InsertItem(table, cursor, id);  // 8 and 11: large values
      cursor.MoveToBof();
      while (table.GetRecord(cursor, grmNext) == nrFound) {
        const int32_t id = testing::CurrentItem(table, cursor).ID;
        if (id == 2) {
          ASSERT_TRUE(testing::UpdateItem(table, cursor, 2, 1));
        }
        if (id == 5) {
          ASSERT_TRUE(table.DeleteRecord(cursor));
          break;
        }
      }
      const int64_t writes = FFiles.WriteCount(), flushes = FFiles.FlushCount();
      Arm(FFiles);
      try {
        db.Db.Commit(db.Session.SessionID(), true);
      } catch (const EKDXException&) {
        // The write or flush the power took fails; the machine is gone anyway.
      }
      db.Session.LeaveTransaction();
      FCommitWrites = FFiles.WriteCount() - writes;
      FCommitFlushes = FFiles.FlushCount() - flushes;
      if (!FFiles.Down()) FFiles.PowerCut();
    }
    FFiles.Restart();
  }

  enum class Outcome { Old, New, Repair, Mixed };
  Outcome Reopen() {
    OpenDatabase db(FEnv, FName, false);
    if (db.Session.RepairNeeded()) return Outcome::Repair;
    DiskCursor cursor(&db.Session, "Items", FFields);
    TKDXDiskTableData& table = db.Open(cursor);
    const std::vector<ItemRow> stored = ById(testing::ReadItems(table, cursor));
    cursor.SetIndexID(table.IndexManager()->IndexDefs().FindIndexByName("BY_NAME")->ObjectID());
    const std::vector<ItemRow> indexed = ById(testing::ReadItems(table, cursor));
    cursor.SetIndexID(-1);
    const int64_t count = table.GetRecordCount(cursor);
    if (stored != indexed || count != static_cast<int64_t>(stored.size())) return Outcome::Mixed;
    if (stored == Rows({1, 2, 3, 4, 5, 6}, false)) return Outcome::Old;
    if (stored == Rows({1, 2, 3, 4, 6, 7, 8, 11}, true)) return Outcome::New;
    return Outcome::Mixed;
  }

  int64_t CommitWrites() const { return FCommitWrites; }
  int64_t CommitFlushes() const { return FCommitFlushes; }

 private:
  static std::vector<ItemRow> Rows(std::initializer_list<int32_t> IDs, bool Updated) {
    std::vector<ItemRow> rows;
    for (int32_t id : IDs) rows.push_back(ExpectedItem(id, Updated && id == 2 ? 1 : 0));
    return rows;
  }

  testing::TempDir FDir;
  std::string FName = FDir.File("cut.db");
  PowerLossFileSystem FFiles;
  ManualClock FClock;  // the engine's reopen attempts after the cut wait on it
  const TEnv FEnv = TEnv::System().WithFiles(FFiles).WithClock(FClock);
  TKDXFieldDefs FFields;
  TKDXIndexDefs FIndexes;
  int64_t FCommitWrites = 0, FCommitFlushes = 0;
};

TEST(KDXDiskTablePowerLoss, AFlushedTransactionCutAnywhereLeavesAllOfItNoneOfItOrARepairMarker) {
  TableCommitCut probe({});
  probe.Run([](PowerLossFileSystem&) {});
  EXPECT_EQ(probe.Reopen(), TableCommitCut::Outcome::New) << "a flushed commit survives the cut after it";
  ASSERT_GE(probe.CommitWrites(), 8);
  ASSERT_GE(probe.CommitFlushes(), 2);
  int32_t old = 0;
  testing::ForEachPowerCut(probe.CommitWrites(), probe.CommitFlushes(), 1,
                           [&](PowerLossDrop What, uint32_t Seed, const testing::PowerCutPoint& Point) {
                             TableCommitCut cut({.What = What, .Seed = Seed});
                             cut.Run([&](PowerLossFileSystem& Files) { Point.Arm(Files); });
                             const TableCommitCut::Outcome outcome = cut.Reopen();
                             EXPECT_NE(outcome, TableCommitCut::Outcome::Mixed);
                             old += outcome == TableCommitCut::Outcome::Old;
                           });
  EXPECT_GT(old, 0) << "a cut before the commit's first page leaves the old rows";
}

}  // namespace
}  // namespace orrivane
