// A writer that dies in the middle of a commit: every write it made stays
// in the file (the system keeps it), none after. The commit replaces notes
// of committed rows (small by large, large by small, small by small, a
// note by none) and deletes a row; the process dies at each write of the
// commit in turn. Opened again, the file gives every row of the committed
// state with all its values, and the rows of the dying commit all as they
// were or all as they became, each with its own note, plain and enciphered.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/storage/disk/KDXDiskTableData.h"
#include "platform/os/Clock.h"
#include "tests/storage/DiskTableTestSupport.h"
#include "tests/support/PowerLossFileSystem.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {
namespace commit_death {

using testing::DiskCursor;
using testing::ItemRow;
using testing::OpenDatabase;
using testing::PowerLossDrop;
using testing::PowerLossFileSystem;

constexpr int32_t Rows = 14;
// The dying commit: rows 1-4 get the notes of version 1 (row 4 none), row 5
// goes.
constexpr int32_t Changed = 4, Deleted = 5;

std::vector<uint8_t> NewNote(int32_t ID) { return ID == Changed ? std::vector<uint8_t>() : testing::ItemNoteOf(ID, 1); }

class CommitDeath {
 public:
  explicit CommitDeath(bool Encrypted) {
    testing::MakeItemDefs(FFields, FIndexes);
    if (Encrypted) FPassword = {"secret", 1};
  }

  // The committed rows, then the commit with the process's death at its
  // CutAt-th write (0: it lives). Answers the writes the commit made.
  int64_t Run(int64_t CutAt) {
    {
      TKDXDiskDatabaseData creator(FEnv);
      creator.SetDatabaseFileName(FName);
      creator.SetPassword(FPassword);
      creator.CreateDatabase();
    }
    int64_t writes = 0;
    {
      OpenDatabase db(FEnv, FName, false, FPassword);
      testing::CreateItems(db);
      DiskCursor cursor(&db.Session, "Items", FFields);
      TKDXDiskTableData& table = db.Open(cursor);
      for (int32_t id = 1; id <= Rows; ++id) testing::InsertItem(table, cursor, id);
      db.Session.EnterTransaction();
      cursor.MoveToBof();
      while (table.GetRecord(cursor, grmNext) == nrFound) {
        const int32_t id = testing::CurrentItem(table, cursor).ID;
        if (id < Changed) {
          EXPECT_TRUE(testing::UpdateItem(table, cursor, id, 1));
        }
        if (id == Changed) {
          // As UpdateItem, with no note.
          cursor.Old.assign(cursor.CurrentRecordBuffer(), cursor.CurrentRecordBuffer() + cursor.RecordBufferSize());
          bool updated = false;
          {
            const TKDXCursorBufferSwap old(cursor, cursor.Old.data(), TKDXCursorBuffer::Old);
            testing::PutItem(table, cursor, id, testing::ItemNameOf(id), {});
            SetBufferRecordID(cursor.CurrentRecordBuffer(), cursor.RecordDataSize(), cursor.CurrentRecordID());
            updated = table.UpdateRecord(cursor);
          }
          EXPECT_TRUE(updated);
        }
        if (id == Deleted) {
          const bool deleted = table.DeleteRecord(cursor);
          EXPECT_TRUE(deleted);
          break;
        }
      }
      const int64_t before = FFiles.WriteCount();
      if (CutAt > 0) FFiles.CutAtWrite(CutAt);
      try {
        db.Db.Commit(db.Session.SessionID(), false);
      } catch (const EKDXException&) {
        // The write the death took fails; the process is gone anyway.
      }
      db.Session.LeaveTransaction();
      writes = FFiles.WriteCount() - before;
      if (!FFiles.Down()) FFiles.PowerCut();
    }
    FFiles.Restart();
    return writes;
  }

  // What the file holds now: empty when every committed row is whole and
  // the dying commit's rows are all old or all new; else what is wrong.
  std::string Check() {
    OpenDatabase db(FEnv, FName, false, FPassword);
    DiskCursor cursor(&db.Session, "Items", FFields);
    TKDXDiskTableData& table = db.Open(cursor);
    std::map<int32_t, ItemRow> rows;
    cursor.MoveToBof();
    try {
      while (table.GetRecord(cursor, grmNext) == nrFound) {
        const ItemRow row = testing::CurrentItem(table, cursor);
        rows[row.ID] = row;
      }
    } catch (const EKDXException& e) {
      return "a read failed: " + e.Message();
    }
    int32_t olds = 0, news = 0;
    for (int32_t id = 1; id <= Rows; ++id) {
      const auto found = rows.find(id);
      const bool changes = id <= Deleted;
      if (found == rows.end()) {
        if (id != Deleted) return "row " + std::to_string(id) + " is gone";
        ++news;
        continue;
      }
      const ItemRow& row = found->second;
      if (row.Name != testing::ItemNameOf(id)) return "row " + std::to_string(id) + " has another name";
      if (row.Note == testing::ItemNoteOf(id, 0)) {
        olds += changes;
        continue;
      }
      if (changes && id != Deleted && row.Note == NewNote(id)) {
        ++news;
        continue;
      }
      return "row " + std::to_string(id) + " has a note of " + std::to_string(row.Note.size()) +
             " bytes that is neither its committed nor its new one";
    }
    if (olds != 0 && news != 0)
      return std::to_string(olds) + " rows of the dying commit as they were, " + std::to_string(news) + " as they became";
    return {};
  }

 private:
  testing::TempDir FDir;
  std::string FName = FDir.File("death.db");
  PowerLossFileSystem FFiles{{.What = PowerLossDrop::Nothing}};
  ManualClock FClock;  // the engine's reopen attempts wait on it
  const TEnv FEnv = TEnv::System().WithFiles(FFiles).WithClock(FClock);
  TKDXPassword FPassword;
  TKDXFieldDefs FFields;
  TKDXIndexDefs FIndexes;
};

class KDXDiskTableCommitDeath : public ::testing::TestWithParam<bool> {};

TEST_P(KDXDiskTableCommitDeath, AWriterDeadAtAnyWriteOfACommitLeavesTheCommittedRowsWhole) {
  const bool encrypted = GetParam();
  CommitDeath whole(encrypted);
  const int64_t writes = whole.Run(0);
  EXPECT_EQ(whole.Check(), "");
  ASSERT_GE(writes, 6);
  for (int64_t cut = 1; cut <= writes; ++cut) {
    SCOPED_TRACE(::testing::Message() << "dead at write " << cut << " of " << writes);
    CommitDeath death(encrypted);
    death.Run(cut);
    EXPECT_EQ(death.Check(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndEnciphered, KDXDiskTableCommitDeath, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "Enciphered" : "Plain");
                         });

}  // namespace commit_death
}  // namespace
}  // namespace orrivane
