// A database on a machine that loses power: it is created and worked on
// through an environment whose file system drops unflushed writes, and is
// opened again through the same environment after the cut.
#include "engine/storage/page/KDXDiskPageManager.h"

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

constexpr int32_t Session = 1;

// The bytes on disk, read past any share mode the engine holds.
std::vector<uint8_t> DiskBytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int32_t AddPageOf(TKDXDiskPageManager& Pm, uint8_t Fill) {
  auto page = Pm.AddPage(Session, ptTableRecord);
  std::memset(page->GetData(), Fill, static_cast<size_t>(page->GetDataSize()));
  return page->PageNo;
}

void Rewrite(TKDXDiskPageManager& Pm, int32_t PageNo, uint8_t Fill) {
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
    Rewrite(pm, page, 0x22);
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

}  // namespace
}  // namespace orrivane
