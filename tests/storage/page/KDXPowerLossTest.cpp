// A database on a machine that loses power: it is created and worked on
// through an environment whose file system drops unflushed writes, and is
// opened again through the same environment after the cut.
#include "engine/storage/page/KDXDiskPageManager.h"
#include "tests/support/StorageTestIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/base/KDXExcept.h"
#include "platform/os/Env.h"
#include "tests/storage/TestDatabase.h"
#include "tests/support/PowerLossFileSystem.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

using testing::OpenDatabaseFile;
using testing::PowerLossDrop;
using testing::PowerLossFileSystem;
using testing::ReadStoredCounters;
using testing::TestDatabase;

using testing::Session;

// The bytes on disk, read past any share mode the engine holds.
std::vector<uint8_t> DiskBytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int32_t AddPageOf(TKDXDiskPageManager& Pm, uint8_t Fill) {
  auto page = Pm.AddPage(Session, ptTableRecord);
  std::memset(page->GetData(), Fill, static_cast<size_t>(page->GetDataSize()));
  return page->PageNo();
}

void FillPage(TKDXDiskPageManager& Pm, int32_t PageNo, uint8_t Fill) {
  auto page = Pm.GetPage(Session, PageNo, false, ptTableRecord);
  std::memset(page->GetData(), Fill, static_cast<size_t>(page->GetDataSize()));
  page->MarkModified();
}

struct Reopened {
  bool RepairNeeded = false;
  uint8_t First = 0, Last = 0;  // the first and last data byte of the page
};

// Creates a database through Env, commits one page of 0x11 and flushes,
// then rewrites the page with 0x22 and commits without flushing while the
// power goes as Arm says (at the end when Arm arms nothing); once the power
// is back, opens the file again through Env.
Reopened CutWhileCommitting(const TEnv& Env, PowerLossFileSystem& Files, const std::string& Name,
                            const std::function<void()>& Arm) {
  int32_t page = -1;
  {
    TKDXDiskPageManager pm(Env);
    pm.CreateDatabaseFile(Name, {}, 8, 4096);
    page = AddPageOf(pm, 0x11);
    pm.CommitSession(Session);
    pm.FlushFileBuffers();
    FillPage(pm, page, 0x22);
    const int64_t cuts = Files.CutCount();
    Arm();
    try {
      pm.CommitSession(Session);
    } catch (const EKDXException&) {
      // The write the power took fails; the machine is gone anyway.
    }
    if (Files.CutCount() == cuts) Files.PowerCut();
  }
  Files.Restart();
  TKDXDiskPageManager pm(Env);
  Reopened r;
  r.RepairNeeded = OpenDatabaseFile(pm, Name, {}, false);
  auto read = pm.GetPage(Session, page, false, ptTableRecord);
  r.First = read->GetData()[0];
  r.Last = read->GetData()[read->GetDataSize() - 1];
  return r;
}

// Nothing unflushed survives: the file opens again as it was at the flush.
TEST(KDXPowerLossTest, ADatabaseOpensAgainAfterACutAsItWasFlushed) {
  ::orrivane::testing::TempDir dir;
  PowerLossFileSystem files({.What = PowerLossDrop::Everything});
  // The engine's reopen attempts after the cut wait on this clock, not really.
  ManualClock clock;
  const TEnv env = TEnv::System().WithFiles(files).WithClock(clock);
  const std::string name = dir.File("cut.db");
  for (int64_t write : {0, 1, 2, 3}) {
    SCOPED_TRACE(write);
    std::vector<uint8_t> flushed;
    Reopened r = CutWhileCommitting(env, files, name, [&] {
      flushed = DiskBytes(name);
      // 0: a cut after the commit; otherwise at its first, second or third write.
      if (write > 0) files.CutAtWrite(write);
    });
    EXPECT_FALSE(r.RepairNeeded);
    EXPECT_EQ(r.First, 0x11);
    EXPECT_EQ(r.Last, 0x11);
    EXPECT_EQ(DiskBytes(name), flushed);
  }
}

// Whatever part of the commit survives, the file opens again through the
// environment, and the page holds one of the two versions in each of its
// surviving pieces.
TEST(KDXPowerLossTest, ADatabaseOpensAgainWhateverPartOfACommitSurvives) {
  ::orrivane::testing::TempDir dir;
  for (PowerLossDrop what : {PowerLossDrop::WholeWrites, PowerLossDrop::Pages, PowerLossDrop::Tails}) {
    for (uint32_t seed = 0; seed < 6; ++seed) {
      SCOPED_TRACE(::testing::Message() << "policy " << static_cast<int>(what) << " seed " << seed);
      PowerLossFileSystem files({.What = what, .Seed = seed, .PageSize = 512});
      ManualClock clock;
      const TEnv env = TEnv::System().WithFiles(files).WithClock(clock);
      Reopened r = CutWhileCommitting(env, files, dir.File("cut.db"), [] {});
      EXPECT_TRUE(r.First == 0x11 || r.First == 0x22) << int{r.First};
      EXPECT_TRUE(r.Last == 0x11 || r.Last == 0x22) << int{r.Last};
      EXPECT_GT(files.LastCut().VolatileChanges, 0);
    }
  }
}

// A flushed commit under a power cut. A database of three pages filled with
// Old is committed and flushed; then two pages are rewritten with New, the
// third is deleted and one is added with New, and that is committed with
// flush while the power goes at one of its writes or flushes. Once the power
// is back the file opens through the same environment.
class FlushedCommitCut {
 public:
  static constexpr uint8_t Old = 0x11, New = 0x22;
  static constexpr int32_t PageSize = 512;

  explicit FlushedCommitCut(const PowerLossFileSystem::Policy& Drop) : FFiles(Drop) {}

  // Commits with flush; Arm arms the cut just before the commit starts.
  void Commit(const std::function<void(PowerLossFileSystem&)>& Arm) {
    {
      auto pm = FDb.Open({.MultiUser = false, .Env = &FEnv});
      for (int i = 0; i < 3; ++i) FPages.push_back(AddPageOf(*pm, Old));
      pm->CommitSession(Session, true);
      FCommitCount = ReadStoredCounters(FDb.Name()).CommitCount;
      FillPage(*pm, FPages[0], New);
      FillPage(*pm, FPages[1], New);
      pm->DeletePage(Session, FPages[2]);
      FAdded = AddPageOf(*pm, New);
      const int64_t writes = FFiles.WriteCount(), flushes = FFiles.FlushCount();
      Arm(FFiles);
      try {
        pm->CommitSession(Session, true);
      } catch (const EKDXException&) {
        // The write or flush the power took fails; the machine is gone anyway.
      }
      FCommitWrites = FFiles.WriteCount() - writes;
      FCommitFlushes = FFiles.FlushCount() - flushes;
      if (!FFiles.Down()) FFiles.PowerCut();
    }
    FFiles.Restart();
  }

  enum class Outcome { Old, New, Repair };
  // What the file holds now: the commit entirely, nothing of it, or a
  // repair marker; the pages are checked against the state the header
  // claims. Never a consistent header over pages of both states.
  Outcome Reopen() {
    bool repairNeeded = false;
    auto pm = FDb.Open({.MultiUser = false, .Env = &FEnv, .RepairNeeded = &repairNeeded});
    if (repairNeeded) return Outcome::Repair;
    const int32_t count = ReadStoredCounters(FDb.Name()).CommitCount;
    const bool committed = count == FCommitCount + 1;
    // Not committed: the header as the commit found it, or moved on by two
    // by the open that undid the commit (which also freed the added page).
    if (!committed) {
      EXPECT_TRUE(count == FCommitCount || count == FCommitCount + 2) << count;
    }
    if (count == FCommitCount + 2) {
      EXPECT_FALSE(pm->FreeSpace().IsPageUsed(FAdded));
    }
    const uint8_t expected = committed ? New : Old;
    EXPECT_EQ(DataOf(*pm, FPages[0]), std::vector<uint8_t>(PageSize - 40, expected));
    EXPECT_EQ(DataOf(*pm, FPages[1]), std::vector<uint8_t>(PageSize - 40, expected));
    EXPECT_EQ(pm->FreeSpace().IsPageUsed(FPages[2]), !committed);
    if (committed) {
      EXPECT_EQ(DataOf(*pm, FAdded), std::vector<uint8_t>(PageSize - 40, New));
    }
    return committed ? Outcome::New : Outcome::Old;
  }

  int64_t CommitWrites() const { return FCommitWrites; }
  int64_t CommitFlushes() const { return FCommitFlushes; }

 private:
  static std::vector<uint8_t> DataOf(TKDXDiskPageManager& Pm, int32_t PageNo) {
    auto page = Pm.GetPage(Session, PageNo, false, ptTableRecord);
    return std::vector<uint8_t>(page->GetData(), page->GetData() + page->GetDataSize());
  }

  TestDatabase FDb{{.PageSize = PageSize}};
  PowerLossFileSystem FFiles;
  ManualClock FClock;  // the engine's reopen attempts after the cut wait on it
  const TEnv FEnv = FDb.Env().WithFiles(FFiles).WithClock(FClock);
  std::vector<int32_t> FPages;
  int32_t FAdded = -1;
  int32_t FCommitCount = 0;
  int64_t FCommitWrites = 0, FCommitFlushes = 0;
};

// A commit asked to flush is durable once it returns, and a cut at any of its
// writes or flushes, whatever part of the unflushed bytes survives, leaves
// the old state, the new state, or a file that reports it needs repair.
TEST(KDXPowerLossTest, AFlushedCommitCutAnywhereLeavesTheOldStateTheNewOneOrARepairMarker) {
  FlushedCommitCut probe({});
  probe.Commit([](PowerLossFileSystem&) {});
  EXPECT_EQ(probe.Reopen(), FlushedCommitCut::Outcome::New) << "nothing unflushed survived that cut";
  ASSERT_GE(probe.CommitWrites(), 5);
  ASSERT_GE(probe.CommitFlushes(), 2);
  // Every write and every flush of the commit, in turn.
  testing::ForEachPowerCut(probe.CommitWrites(), probe.CommitFlushes(), 3,
                           [](PowerLossDrop What, uint32_t Seed, const testing::PowerCutPoint& Point) {
                             FlushedCommitCut cut({.What = What, .Seed = Seed, .PageSize = FlushedCommitCut::PageSize});
                             cut.Commit([&](PowerLossFileSystem& Files) { Point.Arm(Files); });
                             cut.Reopen();
                           });
}

}  // namespace
}  // namespace orrivane
