// A read beside the writer that spans the writer's death in its commit and
// another process's undo of that commit. The viewer (this process) reads the
// table read-only beside the manager (a forked writer that holds the file);
// in the middle of one of the viewer's record reads, after its first look at
// the header, the writer commits and dies at a chosen write of the commit;
// just before the read's second look at the header, a third process opens
// the file and undoes the commit. The read must give the row exactly as it
// was before the commit (not the dead commit's row, not a mix, no failure),
// and so must every read after it. Each write of the commit is tried in
// turn, up to the commit that ends: then the reads give the new rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/disk/KDXDiskTableData.h"
#include "platform/os/Clock.h"
#include "platform/os/MemoryStatus.h"
#include "tests/storage/DiskTableTestSupport.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {
namespace reader_across_undo {

using testing::DiskCursor;
using testing::ExpectedItem;
using testing::FaultyFileSystem;
using testing::ItemRow;
using testing::OpenDatabase;

constexpr int32_t Rows = 12;
// The commit under test gives rows 1..Rows the notes of version 1, but
// deletes row Deleted and inserts row Rows + 1.
constexpr int32_t Deleted = 5, Inserted = Rows + 1;
// The read the writer dies in: the read of row 2 (its note spans pages),
// the first record read after the cursor stands on row 1.
constexpr int32_t SpanningRow = 2;

std::vector<ItemRow> Before() {
  std::vector<ItemRow> rows;
  for (int32_t id = 1; id <= Rows; ++id) rows.push_back(ExpectedItem(id, 0));
  return rows;
}

std::vector<ItemRow> After() {
  std::vector<ItemRow> rows;
  for (int32_t id = 1; id <= Inserted; ++id)
    if (id != Deleted) rows.push_back(ExpectedItem(id, 1));
  return rows;
}

bool IsMainHeader(int64_t Position, int64_t Count) { return Position == 0 && Count == MainHeaderSize; }

// The commit under test, in the writer's process: dies at its write CutAt
// (counted from the start of the commit), or ends when it has fewer writes.
void CommitAndDie(OpenDatabase& Db, const TKDXFieldDefs& Fields, FaultyFileSystem& Files, int64_t CutAt) {
  DiskCursor cursor(&Db.Session, "Items", Fields);
  TKDXDiskTableData& table = Db.Open(cursor);
  Db.Session.EnterTransaction();
  cursor.MoveToBof();
  while (table.GetRecord(cursor, grmNext) == nrFound) {
    const int32_t id = testing::CurrentItem(table, cursor).ID;
    if (id != Deleted && !testing::UpdateItem(table, cursor, id, 1)) throw std::runtime_error("update answered false");
  }
  // Deleted last: a delete moves the cursor on.
  cursor.MoveToBof();
  while (table.GetRecord(cursor, grmNext) == nrFound)
    if (testing::CurrentItem(table, cursor).ID == Deleted) {
      if (!table.DeleteRecord(cursor)) throw std::runtime_error("delete answered false");
      break;
    }
  testing::InsertItem(table, cursor, Inserted, 1);
  Files.FaultAfterWrites(CutAt, FaultyFileSystem::FaultKind::Exit);
  Db.Db.Commit(Db.Session.SessionID(), false);
  Db.Session.LeaveTransaction();
}

class KDXDiskReaderAcrossUndo : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    testing::MakeItemDefs(FFields, FIndexes);
    if (GetParam()) FPassword = {"secret", 1};
    testing::CreateItemsDatabase(FEnv, FBase, FPassword, Rows);
  }

  // One round: the writer dies at write CutAt of its commit. Answers
  // whether the writer lived (the commit had no more than CutAt writes).
  bool Round(int64_t CutAt);

  testing::TempDir FDir;
  const std::string FBase = FDir.File("base.db"), FName = FDir.File("round.db");
  FaultyFileSystem FFiles;
  // The system clock: its random page versions keep two processes' new
  // pages apart.
  const TEnv FEnv{FFiles, SystemClock(), SystemMemoryStatus()};
  TKDXPassword FPassword;
  TKDXFieldDefs FFields;
  TKDXIndexDefs FIndexes;
};

bool KDXDiskReaderAcrossUndo::Round(int64_t CutAt) {
  std::filesystem::copy_file(FBase, FName, std::filesystem::copy_options::overwrite_existing);
  testing::PeerProcess writer([&](char Op, int64_t Arg) -> char {
    static std::unique_ptr<OpenDatabase> db;
    try {
      if (Op == 'O') {
        db = std::make_unique<OpenDatabase>(FEnv, FName, false, FPassword);
        return db->Db.OwnsAllSlots() && !db->Db.ReadOnly() ? 'Y' : 'N';
      }
      CommitAndDie(*db, FFields, FFiles, Arg);
      return 'Y';
    } catch (const std::exception& e) {
      std::fprintf(stderr, "writer: %s\n", e.what());
      return 'X';
    }
  });
  EXPECT_EQ(writer.Ask('O'), 'Y');

  OpenDatabase viewer(FEnv, FName, false, FPassword);
  EXPECT_TRUE(viewer.Db.ReadOnly() && !viewer.Db.OwnsAllSlots()) << "the viewer reads beside the writer";
  DiskCursor cursor(&viewer.Session, "Items", FFields);
  TKDXDiskTableData& table = viewer.Open(cursor);
  EXPECT_EQ(testing::ReadItems(table, cursor), Before()) << "read before the commit, and cached";

  cursor.MoveToBof();
  EXPECT_EQ(table.GetRecord(cursor, grmNext), nrFound);
  EXPECT_EQ(testing::CurrentItem(table, cursor), ExpectedItem(1, 0));
  // The spanning read: after its first look at the header, the writer's
  // commit; before its next look, the undo.
  enum class Step { HeaderToCome, CommitToCome, UndoToCome, Done } step = Step::HeaderToCome;
  char answer = 0;
  bool marked = false;  // the writer died with its commit marked in the header
  FFiles.BeforeEachRead([&](const std::string& Name, int64_t Position, int64_t Count) {
    if (Name != FName) return;
    const bool header = IsMainHeader(Position, Count);
    if (step == Step::HeaderToCome && header) {
      step = Step::CommitToCome;
    } else if (step == Step::CommitToCome && !header) {
      step = Step::UndoToCome;
      answer = writer.Ask('C', CutAt);
    } else if (step == Step::UndoToCome && header) {
      step = Step::Done;
      marked = testing::ReadStoredCounters(FName).State == 1;
      EXPECT_EQ(testing::RunInChild([&] { OpenDatabase undoer(TEnv::System(), FName, false, FPassword); }), 0);
      EXPECT_NE(testing::ReadStoredCounters(FName).State, 1) << "no commit is left marked";
    }
  });
  const int64_t repeatedBefore = table.RepeatedReads();
  std::vector<ItemRow> spanning;
  try {
    while (table.GetRecord(cursor, grmNext) == nrFound) spanning.push_back(testing::CurrentItem(table, cursor));
  } catch (const EKDXException& e) {
    ADD_FAILURE() << "the spanning read failed: " << e.Message();
  }
  FFiles.BeforeEachRead({});
  EXPECT_EQ(step, Step::Done) << "the writer and the undoer ran inside the read";
  const bool lived = answer == 'Y';
  EXPECT_EQ(writer.Finish(), lived ? 0 : FaultyFileSystem::ExitCode);
  if (marked || lived) {
    EXPECT_GT(table.RepeatedReads(), repeatedBefore) << "the read overlapped a commit and ran again";
  }

  const std::vector<ItemRow> then = lived ? After() : Before();
  if (!spanning.empty()) {
    EXPECT_EQ(spanning.front(), ExpectedItem(SpanningRow, lived ? 1 : 0)) << "the row read across the commit";
  }
  if (!lived) {
    EXPECT_EQ(spanning, std::vector<ItemRow>(then.begin() + 1, then.end())) << "the rest of the walk";
  }
  EXPECT_EQ(testing::ById(testing::ReadItems(table, cursor)), then) << "the next walk";
  cursor.SetIndexID(table.IndexManager()->IndexDefs().FindIndexByName("BY_NAME")->ObjectID());
  EXPECT_EQ(testing::ById(testing::ReadItems(table, cursor)), then) << "the next walk by name";
  EXPECT_EQ(table.GetRecordCount(cursor), static_cast<int64_t>(then.size()));
  return lived;
}

TEST_P(KDXDiskReaderAcrossUndo, AReadSpanningAWritersDeathAndAnUndoGivesTheStateBeforeTheCommit) {
  int64_t cut = 0;
  for (; cut < 1000; ++cut) {
    SCOPED_TRACE(::testing::Message() << "the writer dies at write " << cut << " of its commit");
    if (Round(cut) || HasFatalFailure()) break;
  }
  EXPECT_GE(cut, 6) << "a commit of that many writes ended";
}

INSTANTIATE_TEST_SUITE_P(PlainAndEnciphered, KDXDiskReaderAcrossUndo, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "Enciphered" : "Plain");
                         });

}  // namespace reader_across_undo
}  // namespace
}  // namespace orrivane
