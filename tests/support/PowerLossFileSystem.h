// A file system for crash tests that loses power: the real one, except that
// bytes written but not yet flushed are volatile, and a power cut throws an
// arbitrary (seeded, reproducible) part of them away.
//
// Every named file it opens has a durable image (its bytes when this file
// system first opened it, then whatever a Flush made durable) and a volatile
// list of the writes and size changes since the last Flush of that file.
// Writes reach the real file at once, so reads, sizes and byte locks behave
// as with the page cache of a running system. At a power cut each file
// becomes its durable image plus the part of its volatile changes that the
// drop policy keeps, applied in their order:
//
//   Nothing      every volatile change survives: not a power loss but the
//                death of the writing process, whose writes the system
//                keeps (the writes after the cut are never made)
//   Everything   nothing volatile survives
//   WholeWrites  each write or size change survives whole or not at all
//   Pages        each write is cut at file offsets that are multiples of
//                PageSize; each piece survives or not (a torn page write
//                spanning pages, or pages written out of order)
//   Tails        each write keeps a prefix of random length and loses the
//                rest (a write torn in the middle); size changes survive
//
// Which parts survive is drawn from a generator seeded with Seed at each cut,
// in the order of file names and then of the changes: the same run with the
// same seed loses the same bytes.
//
// A cut happens when the test calls PowerCut, or when an armed count of
// writes or flushes runs out: the write or flush that would pass it is not
// made, the cut happens instead, and the call fails with EIO. Handles opened
// before a cut are dead from then on: their locks are gone (the real handles
// are closed) and every call fails with EIO, as in a process that died with
// the machine. Until the test calls Restart, opens fail with EIO too, so
// that nothing of the old run (the engine reopens a failing handle by name)
// can write behind the cut. Files opened after Restart, through the same file
// system (and so through the same environment), see the files as the cut
// left them:
//
//   PowerLossFileSystem files({.What = PowerLossDrop::Pages, .Seed = 7});
//   TEnv env = TEnv::System().WithFiles(files);
//   ... work through env; files.CutAtWrite(3); ... the third write fails ...
//   ... let the objects of the old run go; files.Restart(); ...
//   ... open the database again through env ...
//
// Temporary files are passed through untracked: nothing of them outlives a
// cut anyway. Not for use by several threads at once.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/File.h"
#include "tests/support/ForwardingFileSystem.h"
#include "tests/support/MemoryFileSystem.h"

namespace orrivane::testing {

// What a power cut drops (see above).
enum class PowerLossDrop { Everything, WholeWrites, Pages, Tails, Nothing };
struct PowerLossPolicy {
  PowerLossDrop What = PowerLossDrop::Everything;
  uint32_t Seed = 0;
  int64_t PageSize = 4096;  // the unit of PowerLossDrop::Pages
};

class PowerLossFileSystem : public ForwardingFileSystem {
 public:
  using Drop = PowerLossDrop;
  using Policy = PowerLossPolicy;
  // What the last cut did with the volatile bytes.
  struct CutReport {
    int64_t VolatileChanges = 0;  // writes and size changes not yet flushed
    int64_t KeptBytes = 0;        // written bytes that survived
    int64_t DroppedBytes = 0;     // written bytes that were lost
  };

  explicit PowerLossFileSystem(const Policy& DropPolicy = {}) : FPolicy(DropPolicy) {}
  ~PowerLossFileSystem() override {
    for (PowerLossFile* file : FLive) file->Detach();
  }

  void SetPolicy(const Policy& DropPolicy) { FPolicy = DropPolicy; }
  // The power goes instead of the Count-th write (1 = the next one) or
  // flush from now on; 0 disarms.
  void CutAtWrite(int64_t Count) { FWritesLeft = Count; }
  void CutAtFlush(int64_t Count) { FFlushesLeft = Count; }
  // Cuts the power now.
  void PowerCut() {
    FWritesLeft = FFlushesLeft = 0;
    FReport = {};
    std::mt19937 random(FPolicy.Seed);
    int64_t written = 0;
    for (auto& [name, tracked] : FFiles) {
      FReport.VolatileChanges += static_cast<int64_t>(tracked.Volatile.size());
      for (const Change& change : tracked.Volatile) {
        written += static_cast<int64_t>(change.Bytes.size());
        Survive(change, tracked.Durable, random);
      }
      tracked.Volatile.clear();
    }
    FReport.DroppedBytes = written - FReport.KeptBytes;
    // The machine stops: no handle of before the cut does anything more.
    for (PowerLossFile* file : FLive) file->Kill();
    FLive.clear();
    for (const auto& [name, tracked] : FFiles) WriteWholeFile(name, tracked.Durable);
    ++FCuts;
    FDown = true;
  }
  // The power comes back: files can be opened again.
  void Restart() { FDown = false; }
  bool Down() const { return FDown; }

  int64_t CutCount() const { return FCuts; }
  const CutReport& LastCut() const { return FReport; }
  int64_t WriteCount() const { return FWrites; }
  int64_t FlushCount() const { return FFlushes; }

  int Open(const std::string& Name, FileAccess Access, FileShare Share, FileCreation Creation,
           std::unique_ptr<File>& Out) override {
    if (FDown) return EIO;
    if (FFiles.find(Name) == FFiles.end()) FFiles[Name].Durable = ReadWholeFile(Name);
    std::unique_ptr<File> inner;
    if (int e = PosixFileSystem().Open(Name, Access, Share, Creation, inner)) return e;
    // Emptying an existing file is a size change like any other.
    if (Creation == FileCreation::CreateAlways) FFiles[Name].Volatile.push_back(Change{0, {}, true, 0});
    auto file = std::make_unique<PowerLossFile>(*this, std::move(inner), Name);
    FLive.insert(file.get());
    Out = std::move(file);
    return 0;
  }
  int OpenTemporary(std::unique_ptr<File>& Out) override {
    return FDown ? EIO : ForwardingFileSystem::OpenTemporary(Out);
  }

 private:
  struct Change {
    int64_t Offset;
    std::vector<uint8_t> Bytes;
    bool Resize;
    int64_t Size;  // the new size of a Resize
  };
  struct Tracked {
    std::vector<uint8_t> Durable;
    std::vector<Change> Volatile;
  };

  class PowerLossFile : public ForwardingFile {
   public:
    PowerLossFile(PowerLossFileSystem& Owner, std::unique_ptr<File> Inner, std::string Name)
        : ForwardingFile(std::move(Inner)), FOwner(&Owner), FName(std::move(Name)) {}
    ~PowerLossFile() override {
      if (FOwner && !FDead) FOwner->FLive.erase(this);
    }

    int ReadAt(void* Buffer, int64_t Position, int64_t Count, int64_t& Done) override {
      Done = 0;
      return FDead ? EIO : ForwardingFile::ReadAt(Buffer, Position, Count, Done);
    }
    int WriteAt(const void* Buffer, int64_t Position, int64_t Count) override {
      if (FDead) return EIO;
      ++FOwner->FWrites;
      if (FOwner->RunsOut(FOwner->FWritesLeft)) return EIO;
      if (int e = ForwardingFile::WriteAt(Buffer, Position, Count)) return e;
      const auto* bytes = static_cast<const uint8_t*>(Buffer);
      Volatile().push_back(Change{Position, std::vector<uint8_t>(bytes, bytes + Count), false, 0});
      return 0;
    }
    int GetSize(int64_t& Size) override { return FDead ? EIO : ForwardingFile::GetSize(Size); }
    int SetSize(int64_t Size) override {
      if (FDead) return EIO;
      if (int e = ForwardingFile::SetSize(Size)) return e;
      Volatile().push_back(Change{0, {}, true, Size});
      return 0;
    }
    int Flush() override {
      if (FDead) return EIO;
      ++FOwner->FFlushes;
      if (FOwner->RunsOut(FOwner->FFlushesLeft)) return EIO;
      if (int e = ForwardingFile::Flush()) return e;
      Tracked& tracked = FOwner->FFiles[FName];
      for (const Change& change : tracked.Volatile)
        Apply(change, 0, static_cast<int64_t>(change.Bytes.size()), tracked.Durable);
      tracked.Volatile.clear();
      return 0;
    }
    int Lock(int64_t Offset, int64_t Count) override { return FDead ? EIO : ForwardingFile::Lock(Offset, Count); }
    int Unlock(int64_t Offset, int64_t Count) override { return FDead ? EIO : ForwardingFile::Unlock(Offset, Count); }
    int IsLocked(int64_t Offset, int64_t Count, bool& Locked) override {
      return FDead ? EIO : ForwardingFile::IsLocked(Offset, Count, Locked);
    }
    int Close() override {
      if (FDead) return 0;
      if (FOwner) FOwner->FLive.erase(this);
      FDead = true;
      return ForwardingFile::Close();
    }

    // The power went: the real handle goes with its locks.
    void Kill() {
      if (FDead) return;
      FDead = true;
      ForwardingFile::Close();
    }
    // The file system goes before the handle.
    void Detach() { FOwner = nullptr; }

   private:
    std::vector<Change>& Volatile() { return FOwner->FFiles[FName].Volatile; }

    PowerLossFileSystem* FOwner;  // not owned; null once it is gone
    std::string FName;
    bool FDead = false;
  };

  // Uses one call of an armed allowance; true (after cutting the power) when
  // the call is the one the cut replaces.
  bool RunsOut(int64_t& Left) {
    if (Left <= 0) return false;
    if (--Left > 0) return false;
    PowerCut();
    return true;
  }

  // Bytes [From, To) of a change applied to Image.
  static void Apply(const Change& C, int64_t From, int64_t To, std::vector<uint8_t>& Image) {
    if (C.Resize) {
      Image.resize(static_cast<size_t>(C.Size));
      return;
    }
    WriteIntoImage(Image, C.Offset + From, C.Bytes.data() + From, To - From);
  }

  // Applies the part of a volatile change that survives the cut.
  void Survive(const Change& C, std::vector<uint8_t>& Image, std::mt19937& Random) {
    const int64_t size = static_cast<int64_t>(C.Bytes.size());
    auto keep = [&](int64_t From, int64_t To) {
      Apply(C, From, To, Image);
      FReport.KeptBytes += To - From;
    };
    auto coin = [&Random] { return std::bernoulli_distribution(0.5)(Random); };
    switch (FPolicy.What) {
      case Drop::Nothing:
        keep(0, size);
        break;
      case Drop::Everything:
        break;
      case Drop::WholeWrites:
        if (coin()) keep(0, size);
        break;
      case Drop::Pages:
        if (C.Resize) {
          if (coin()) keep(0, 0);
          break;
        }
        for (int64_t from = 0; from < size;) {
          const int64_t pageEnd = ((C.Offset + from) / FPolicy.PageSize + 1) * FPolicy.PageSize;
          const int64_t to = std::min(size, pageEnd - C.Offset);
          if (coin()) keep(from, to);
          from = to;
        }
        break;
      case Drop::Tails:
        keep(0, C.Resize ? 0 : std::uniform_int_distribution<int64_t>(0, size)(Random));
        break;
    }
  }

  static std::vector<uint8_t> ReadWholeFile(const std::string& Name) {
    std::ifstream in(Name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WriteWholeFile(const std::string& Name, const std::vector<uint8_t>& Bytes) {
    std::ofstream out(Name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  }

  Policy FPolicy;
  std::map<std::string, Tracked> FFiles;  // by the name they were opened by
  std::set<PowerLossFile*> FLive;         // handles opened since the last cut
  int64_t FWritesLeft = 0, FFlushesLeft = 0;
  int64_t FWrites = 0, FFlushes = 0, FCuts = 0;
  bool FDown = false;  // between a cut and Restart
  CutReport FReport;
};

// Where a crash test cuts the power: at the Count-th write or flush from the
// moment it is armed.
struct PowerCutPoint {
  bool AtFlush = false;
  int64_t Count = 0;
  void Arm(PowerLossFileSystem& Files) const {
    if (AtFlush)
      Files.CutAtFlush(Count);
    else
      Files.CutAtWrite(Count);
  }
};

// Runs Cut for every drop policy (Seeds seeds each; dropping everything
// draws nothing, so one seed serves it) and every write 1..Writes and flush
// 1..Flushes, under a trace that names them.
template <typename TCut>
void ForEachPowerCut(int64_t Writes, int64_t Flushes, uint32_t Seeds, TCut Cut) {
  std::vector<PowerCutPoint> points;
  for (int64_t n = 1; n <= Writes; ++n) points.push_back({false, n});
  for (int64_t n = 1; n <= Flushes; ++n) points.push_back({true, n});
  for (PowerLossDrop what :
       {PowerLossDrop::Everything, PowerLossDrop::WholeWrites, PowerLossDrop::Pages, PowerLossDrop::Tails}) {
    for (uint32_t seed = 0; seed < (what == PowerLossDrop::Everything ? 1u : Seeds); ++seed) {
      for (const PowerCutPoint& point : points) {
        SCOPED_TRACE(::testing::Message() << "policy " << static_cast<int>(what) << " seed " << seed
                                          << (point.AtFlush ? " flush " : " write ") << point.Count);
        Cut(what, seed, point);
      }
    }
  }
}

}  // namespace orrivane::testing
