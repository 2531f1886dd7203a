// The power-loss file system of the crash tests: what a cut keeps, what it
// drops, and that the files can be opened again afterwards.
#include "tests/support/PowerLossFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

using testing::PowerLossFileSystem;
using Drop = PowerLossFileSystem::Drop;

std::vector<uint8_t> Bytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::unique_ptr<File> OpenRW(FileSystem& Files, const std::string& Name, FileCreation Creation = FileCreation::OpenExisting) {
  std::unique_ptr<File> f;
  EXPECT_EQ(Files.Open(Name, FileAccess::ReadWrite, FileShareNone, Creation, f), 0);
  return f;
}

void Write(File& F, int64_t At, uint8_t Value, int64_t Count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(Count), Value);
  ASSERT_EQ(F.WriteAt(bytes.data(), At, Count), 0);
}

// A file of 16 KiB of 0x11, flushed, then four writes of 0x22 that are not:
// one inside a page, one across a page border, one at the end that grows
// the file, one over the first.
struct Scene {
  explicit Scene(const PowerLossFileSystem::Policy& P) : Files(P) {
    auto f = OpenRW(Files, Name, FileCreation::CreateAlways);
    Write(*f, 0, 0x11, 16384);
    EXPECT_EQ(f->Flush(), 0);
    Write(*f, 100, 0x22, 50);
    Write(*f, 4000, 0x22, 200);
    Write(*f, 16384, 0x22, 1000);
    Write(*f, 120, 0x33, 10);
    Files.PowerCut();
  }
  ::orrivane::testing::TempDir Dir;
  std::string Name = Dir.File("f.bin");
  PowerLossFileSystem Files;
};

// For every policy: flushed bytes always survive, and each stretch of
// volatile bytes survives in the shape the policy allows.
TEST(PowerLossFileSystem, ACutKeepsFlushedBytesAndDropsVolatileOnesAsThePolicySays) {
  for (Drop what : {Drop::Nothing, Drop::Everything, Drop::WholeWrites, Drop::Pages, Drop::Tails}) {
    for (uint32_t seed = 0; seed < 8; ++seed) {
      SCOPED_TRACE(::testing::Message() << "policy " << static_cast<int>(what) << " seed " << seed);
      Scene s({.What = what, .Seed = seed, .PageSize = 4096});
      const std::vector<uint8_t> after = Bytes(s.Name);
      ASSERT_GE(after.size(), 16384u);
      // Bytes no write touched are the flushed ones.
      for (int64_t i : {0, 99, 150, 3999, 4200, 8000, 16383}) EXPECT_EQ(after[i], 0x11) << i;
      EXPECT_EQ(s.Files.LastCut().VolatileChanges, 4);
      EXPECT_EQ(s.Files.LastCut().KeptBytes + s.Files.LastCut().DroppedBytes, 50 + 200 + 1000 + 10);
      auto region = [&](int64_t From, int64_t To) {
        return std::vector<uint8_t>(after.begin() + From, after.begin() + To);
      };
      auto all = [](const std::vector<uint8_t>& R, uint8_t V) {
        return std::all_of(R.begin(), R.end(), [V](uint8_t B) { return B == V; });
      };
      const auto across = region(4000, 4200);
      switch (what) {
        case Drop::Nothing:
          // A process that dies leaves every write it made.
          EXPECT_EQ(s.Files.LastCut().DroppedBytes, 0);
          break;
        case Drop::Everything:
          EXPECT_EQ(after, std::vector<uint8_t>(16384, 0x11));
          break;
        case Drop::WholeWrites:
          EXPECT_TRUE(all(across, 0x11) || all(across, 0x22));
          EXPECT_TRUE(after.size() == 16384u || after.size() == 17384u);
          break;
        case Drop::Pages:
          // Each side of the page border on its own.
          EXPECT_TRUE(all(region(4000, 4096), 0x11) || all(region(4000, 4096), 0x22));
          EXPECT_TRUE(all(region(4096, 4200), 0x11) || all(region(4096, 4200), 0x22));
          break;
        case Drop::Tails: {
          // What survives of a write is a prefix of it.
          auto firstOld = std::find(across.begin(), across.end(), 0x11);
          EXPECT_TRUE(std::all_of(firstOld, across.end(), [](uint8_t B) { return B == 0x11; }));
          break;
        }
      }
    }
  }
}

// The same seed loses the same bytes; some seed loses some and keeps others.
TEST(PowerLossFileSystem, TheSameSeedDropsTheSameBytes) {
  for (Drop what : {Drop::WholeWrites, Drop::Pages, Drop::Tails}) {
    SCOPED_TRACE(static_cast<int>(what));
    bool mixed = false;
    for (uint32_t seed = 0; seed < 8; ++seed) {
      Scene a({.What = what, .Seed = seed}), b({.What = what, .Seed = seed});
      EXPECT_EQ(Bytes(a.Name), Bytes(b.Name));
      mixed = mixed || (a.Files.LastCut().KeptBytes > 0 && a.Files.LastCut().DroppedBytes > 0);
    }
    EXPECT_TRUE(mixed) << "no seed kept part of the volatile bytes";
  }
}

// An armed cut replaces the N-th write or flush: it fails, every handle of
// before the cut is dead and has lost its locks, and a new open sees what
// the cut left.
TEST(PowerLossFileSystem, AnArmedCutFailsTheCallAndKillsTheOpenHandles) {
  ::orrivane::testing::TempDir dir;
  const std::string name = dir.File("f.bin");
  PowerLossFileSystem files;
  auto f = OpenRW(files, name, FileCreation::CreateAlways);
  Write(*f, 0, 0x11, 10);
  ASSERT_EQ(f->Flush(), 0);
  ASSERT_EQ(f->Lock(5, 1), 0);
  files.CutAtWrite(2);
  Write(*f, 0, 0x22, 4);
  const uint8_t late[2] = {0x44, 0x44};
  EXPECT_EQ(f->WriteAt(late, 8, 2), EIO) << "the second write is where the power went";
  EXPECT_EQ(files.CutCount(), 1);
  int64_t done = 0;
  uint8_t buffer[10];
  EXPECT_EQ(f->ReadAt(buffer, 0, 10, done), EIO);
  EXPECT_EQ(f->Flush(), EIO);
  EXPECT_EQ(Bytes(name), std::vector<uint8_t>(10, 0x11));

  // Nothing opens until the power is back; then, without sharing: the dead
  // handle holds nothing any more.
  std::unique_ptr<File> refused;
  EXPECT_EQ(files.Open(name, FileAccess::Read, FileShareReadWrite, FileCreation::OpenExisting, refused), EIO);
  EXPECT_EQ(files.OpenTemporary(refused), EIO);
  files.Restart();
  auto again = OpenRW(files, name);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Lock(5, 1), 0);
  ASSERT_EQ(again->ReadAt(buffer, 0, 10, done), 0);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 10), std::vector<uint8_t>(10, 0x11));

  // A cut at a flush: the flush does not happen, its writes stay volatile.
  Write(*again, 0, 0x55, 10);
  files.CutAtFlush(1);
  EXPECT_EQ(again->Flush(), EIO);
  EXPECT_EQ(Bytes(name), std::vector<uint8_t>(10, 0x11));
  EXPECT_EQ(files.CutCount(), 2);
  EXPECT_EQ(f->Close(), 0);
  EXPECT_EQ(again->Close(), 0);
}

// Emptying a file on create is volatile too, and a size change survives
// only as a whole.
TEST(PowerLossFileSystem, ACreateThatEmptiesAFileIsUndoneByACut) {
  ::orrivane::testing::TempDir dir;
  const std::string name = dir.File("f.bin");
  PowerLossFileSystem files;
  {
    auto f = OpenRW(files, name, FileCreation::CreateAlways);
    Write(*f, 0, 0x11, 100);
    ASSERT_EQ(f->Flush(), 0);
  }
  auto f = OpenRW(files, name, FileCreation::CreateAlways);
  ASSERT_EQ(f->SetSize(5000), 0);
  files.PowerCut();
  EXPECT_TRUE(files.Down());
  EXPECT_EQ(Bytes(name), std::vector<uint8_t>(100, 0x11));
}

}  // namespace
}  // namespace orrivane
