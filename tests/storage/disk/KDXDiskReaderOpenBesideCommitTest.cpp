// A table opened read-only beside a writer whose commit is caught half
// done. The viewer (this process) opens the database read-only beside the
// manager (a forked writer that holds the file); the writer commits a new
// row (its counters change) or a new index (its definitions change) and
// stops in the middle of one write of its commit, half the bytes on disk,
// until the viewer's wait lets it go on. While it is stopped, the
// viewer opens the table: the open must not take the half-written page
// (on an enciphered file its check fails), it waits for the commit and
// then reads the table as the commit left it. Each write of the commit is
// caught in turn, up to the commit that has no more.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/storage/disk/KDXDiskTableData.h"
#include "platform/os/Clock.h"
#include "platform/os/MemoryStatus.h"
#include "tests/storage/DiskTableTestSupport.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/support/CallbackClock.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {
namespace reader_open_beside_commit {

using testing::DiskCursor;
using testing::ExpectedItem;
using testing::FaultyFileSystem;
using testing::ItemRow;
using testing::OpenDatabase;

constexpr int32_t Rows = 12;

// What the writer commits.
enum class Change { Row, Index };
constexpr const char* AddedIndex = "BY_ID_DOWN";

std::vector<ItemRow> Items(int32_t Count) {
  std::vector<ItemRow> rows;
  for (int32_t id = 1; id <= Count; ++id) rows.push_back(ExpectedItem(id));
  return rows;
}

// One byte through a pipe, both ways; '!' when the other end is gone.
void Put(int Fd, char Byte) {
  if (write(Fd, &Byte, 1) != 1) std::abort();
}
char Take(int Fd) {
  char byte;
  return read(Fd, &byte, 1) == 1 ? byte : '!';
}

// The two pipes the writer's stop speaks through: 'S' (stopped half way
// through a write) or 'D' (the commit ended) to the viewer, 'G' (go on)
// from it.
struct StopPipes {
  StopPipes() {
    if (pipe(ToViewer) != 0 || pipe(ToWriter) != 0) std::abort();
  }
  ~StopPipes() {
    for (int fd : {ToViewer[0], ToViewer[1], ToWriter[0], ToWriter[1]}) close(fd);
  }
  int ToViewer[2], ToWriter[2];
};

class KDXDiskReaderOpenBesideCommit : public ::testing::TestWithParam<std::tuple<bool, Change>> {
 protected:
  void SetUp() override {
    testing::MakeItemDefs(FFields, FIndexes);
    if (std::get<0>(GetParam())) FPassword = {"secret", 1};
    testing::CreateItemsDatabase(FWriterEnv, FBase, FPassword, Rows);
  }

  // The writer's commit, in the writer's process.
  void Commit(OpenDatabase& Db, TKDXDiskTableData& Table, DiskCursor& Cursor) {
    if (std::get<1>(GetParam()) == Change::Index) {
      TKDXIndexDef index;
      index.SetName(AddedIndex);
      index.SetColumnsFromLists({"ID"}, {"ID"}, {""});
      Table.AddIndex(index, &Cursor);
      return;
    }
    Db.Session.EnterTransaction();
    testing::InsertItem(Table, Cursor, Rows + 1);
    Db.Db.Commit(Db.Session.SessionID(), false);
    Db.Session.LeaveTransaction();
  }

  // One round: the writer's commit stops in its write StopAt (counted from
  // the commit's start). Answers whether the commit had that many writes.
  bool Round(int64_t StopAt);

  testing::TempDir FDir;
  const std::string FBase = FDir.File("base.db"), FName = FDir.File("round.db");
  FaultyFileSystem FFiles;
  // The writer's clock is the system's: its random page versions keep two
  // processes' new pages apart. The viewer's waits run on a test clock.
  const TEnv FWriterEnv{FFiles, SystemClock(), SystemMemoryStatus()};
  testing::CallbackClock FViewerClock;
  const TEnv FViewerEnv{FFiles, FViewerClock, SystemMemoryStatus()};
  TKDXPassword FPassword;
  TKDXFieldDefs FFields;
  TKDXIndexDefs FIndexes;
};

bool KDXDiskReaderOpenBesideCommit::Round(int64_t StopAt) {
  std::filesystem::copy_file(FBase, FName, std::filesystem::copy_options::overwrite_existing);
  StopPipes pipes;
  testing::PeerProcess writer([&](char Op, int64_t Arg) -> char {
    static std::unique_ptr<OpenDatabase> db;
    static std::unique_ptr<DiskCursor> cursor;
    static TKDXDiskTableData* table = nullptr;
    try {
      if (Op == 'O') {
        db = std::make_unique<OpenDatabase>(FWriterEnv, FName, false, FPassword);
        cursor = std::make_unique<DiskCursor>(&db->Session, "Items", FFields);
        table = &db->Open(*cursor);
        return db->Db.OwnsAllSlots() && !db->Db.ReadOnly() ? 'Y' : 'N';
      }
      int64_t writes = 0;
      FFiles.BeforeEachWrite([&](const std::string& Name, int64_t, int64_t Count, const FaultyFileSystem::WriteFirst& Part) {
        if (Name != FName || writes++ != Arg) return;
        Part(Count / 2);
        Put(pipes.ToViewer[1], 'S');
        if (Take(pipes.ToWriter[0]) != 'G') std::abort();
      });
      Commit(*db, *table, *cursor);
      FFiles.BeforeEachWrite({});
      Put(pipes.ToViewer[1], 'D');
      return 'Y';
    } catch (const std::exception& e) {
      std::fprintf(stderr, "writer: %s\n", e.what());
      Put(pipes.ToViewer[1], 'D');
      return 'X';
    }
  });
  EXPECT_EQ(writer.Ask('O'), 'Y');

  OpenDatabase viewer(FViewerEnv, FName, false, FPassword);
  EXPECT_TRUE(viewer.Db.ReadOnly() && !viewer.Db.OwnsAllSlots()) << "the viewer reads beside the writer";
  EXPECT_TRUE(writer.Send('C', StopAt));
  const char first = Take(pipes.ToViewer[0]);
  bool stopped = first == 'S';
  // The viewer's first wait lets the commit end.
  auto goOn = [&] {
    if (!stopped) return;
    stopped = false;
    Put(pipes.ToWriter[1], 'G');
    EXPECT_EQ(Take(pipes.ToViewer[0]), 'D');
  };
  FViewerClock.OnSleep = [&](uint32_t, int64_t) { goOn(); };
  DiskCursor cursor(&viewer.Session, "Items", FFields);
  try {
    TKDXDiskTableData& table = viewer.Open(cursor);
    FViewerClock.OnSleep = {};
    goOn();
    EXPECT_EQ(writer.Receive(), 'Y');
    const int32_t rows = std::get<1>(GetParam()) == Change::Row ? Rows + 1 : Rows;
    EXPECT_EQ(testing::ReadItems(table, cursor), Items(rows)) << "read after the commit";
    EXPECT_EQ(table.GetRecordCount(cursor), rows);
    if (std::get<1>(GetParam()) == Change::Index) {
      // The open may come before the commit as readers see it (the header
      // not yet marked), and then has the definitions before the index.
      const TKDXIndexDef* index = table.IndexManager()->IndexDefs().FindIndexByName(AddedIndex);
      if (first == 'D') EXPECT_NE(index, nullptr) << "an open after the commit has the index";
      if (index) {
        cursor.SetIndexID(index->ObjectID());
        EXPECT_EQ(testing::ById(testing::ReadItems(table, cursor)), Items(Rows)) << "read through the new index";
      }
    }
  } catch (const EKDXException& e) {
    ADD_FAILURE() << "the open failed: " << e.Message();
    FViewerClock.OnSleep = {};
    goOn();
    writer.Receive();
  }
  EXPECT_EQ(writer.Finish(), 0);
  // A commit of no more than StopAt writes ended without stopping.
  return first == 'D';
}

TEST_P(KDXDiskReaderOpenBesideCommit, AnOpenMeetingAHalfWrittenCommitWaitsForItAndSeesItsRows) {
  int64_t stop = 0;
  for (; stop < 1000; ++stop) {
    SCOPED_TRACE(::testing::Message() << "the writer stops in write " << stop << " of its commit");
    if (Round(stop) || HasFailure()) break;
  }
  EXPECT_GE(stop, 4) << "a commit of that many writes ended";
  EXPECT_GT(FViewerClock.SleepCount(), 0u) << "an open waited for a commit";
}

INSTANTIATE_TEST_SUITE_P(PlainAndEnciphered, KDXDiskReaderOpenBesideCommit,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(Change::Row, Change::Index)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, Change>>& Info) {
                           return std::string(std::get<0>(Info.param) ? "Enciphered" : "Plain") +
                                  (std::get<1>(Info.param) == Change::Row ? "Row" : "Index");
                         });

}  // namespace reader_open_beside_commit
}  // namespace
}  // namespace orrivane
