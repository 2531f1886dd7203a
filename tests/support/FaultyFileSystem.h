// A file system for tests that injects failures over the real one: handles
// that go bad (as a handle on a lost network share does), opens that fail,
// locks that fail with a chosen error, and writes or flushes after which the
// disk fails or the process dies on the spot (the commit and crash tests), and
// renames that fail, and a disk that fills up; and a process killed at a
// rename or link. It keeps a journal of what happened to names.
// It counts the reads, writes and flushes of its handles, and can run a
// test's own work before each read of a named file (another process's commit
// or undo at an exact point of a read). Temporary files count as opens and
// fail with them like named ones.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/File.h"
#include "tests/support/ForwardingFileSystem.h"

namespace orrivane::testing {

class FaultyFileSystem : public ForwardingFileSystem {
 public:
  // Every handle opened so far fails each call with EIO from now on.
  void BreakOpenHandles() { FBrokenBelow = FGeneration; }
  // The next Count opens fail with EIO.
  void FailNextOpens(int Count) { FOpensToFail = Count; }
  // Locks and unlocks fail with Error (0 = pass through).
  void FailLocks(int Error) { FLockError = Error; }
  int OpenCount() const { return FOpenCount; }
  // Renames fail with Error (0 = pass through).
  void FailRenames(int Error) { FRenameError = Error; }

  // What happens to a write or flush once its allowance is used up.
  enum class FaultKind {
    Fail,  // it fails with EIO, and so does every later one
    Exit,  // the process ends at once (_exit(ExitCode)), the call not made
  };
  static constexpr int ExitCode = 99;
  // Lets Count more writes through, then applies Kind to every later one.
  void FaultAfterWrites(int64_t Count, FaultKind Kind) {
    FWritesLeft = Count;
    FWriteFault = Kind;
  }
  void FaultAfterFlushes(int64_t Count, FaultKind Kind) {
    FFlushesLeft = Count;
    FFlushFault = Kind;
  }
  // Lets Count more writes through; after them the disk is full: a write
  // that reaches past the end of its file, and a growth of a file, fail
  // with ENOSPC, while writes inside a file's bytes still pass.
  void FillDiskAfterWrites(int64_t Count) { FWritesBeforeFull = Count; }
  void ClearFaults() { FWritesLeft = FFlushesLeft = FWritesBeforeFull = -1; }
  // Runs Hook before each read of a named file, with the name, the
  // position and the length; an empty Hook runs nothing.
  using ReadHook = std::function<void(const std::string& Name, int64_t Position, int64_t Count)>;
  void BeforeEachRead(ReadHook Hook) { FBeforeRead = std::move(Hook); }
  // Runs Hook before each write of a named file, with the name, the
  // position, the length and a function that writes the first Bytes of the
  // data at once: a write caught half done (what another process's read can
  // meet) for as long as the hook waits. The whole write follows the hook.
  using WriteFirst = std::function<void(int64_t Bytes)>;
  using WriteHook = std::function<void(const std::string& Name, int64_t Position, int64_t Count, const WriteFirst& Part)>;
  void BeforeEachWrite(WriteHook Hook) { FBeforeWrite = std::move(Hook); }
  // A gathered write as its handle was given it; its slices then pass
  // through WriteAt one by one, each counted and faulted as a write.
  struct GatheredWrite {
    int64_t Position;
    int32_t Slices;
    int64_t Bytes;
  };
  const std::vector<GatheredWrite>& GatheredWrites() const { return FGathered; }
  int64_t ReadCount() const { return FReads; }
  int64_t WriteCount() const { return FWrites; }
  int64_t FlushCount() const { return FFlushes; }

  int Open(const std::string& Name, FileAccess Access, FileShare Share, FileCreation Creation,
           std::unique_ptr<File>& Out) override {
    if (OpenFails()) return EIO;
    int e = ForwardingFileSystem::Open(Name, Access, Share, Creation, Out);
    if (e == 0) static_cast<FaultyFile&>(*Out).Name = Name;
    return e;
  }
  int Rename(const std::string& From, const std::string& To) override {
    NameChange("rename " + From + " " + To);
    return FRenameError ? FRenameError : ForwardingFileSystem::Rename(From, To);
  }
  int Link(const std::string& From, const std::string& To) override {
    NameChange("link " + From + " " + To);
    return FRenameError ? FRenameError : ForwardingFileSystem::Link(From, To);
  }
  int FlushFolder(const std::string& Name) override {
    Note("flush folder of " + Name);
    return ForwardingFileSystem::FlushFolder(Name);
  }

  // Lets Count more renames and links through; the process ends at once
  // (_exit(ExitCode)) in place of the next one, as when it is killed there.
  void ExitAtNameChange(int64_t Count) { FNameChangesLeft = Count; }
  // What happened to names, in order: "write <name>" (one entry for a run
  // of writes to one file), "flush <name>", "flush folder of <name>",
  // "rename <from> <to>", "link <from> <to>".
  const std::vector<std::string>& Journal() const { return FJournal; }
  void ClearJournal() { FJournal.clear(); }
  int OpenTemporary(std::unique_ptr<File>& Out) override {
    return OpenFails() ? EIO : ForwardingFileSystem::OpenTemporary(Out);
  }

 protected:
  std::unique_ptr<File> Wrap(std::unique_ptr<File> Inner) override {
    return std::make_unique<FaultyFile>(*this, std::move(Inner), ++FGeneration);
  }

 private:
  void Note(const std::string& Event) {
    if (FJournal.empty() || FJournal.back() != Event) FJournal.push_back(Event);
  }
  void NameChange(const std::string& Event) {
    if (FNameChangesLeft == 0) _exit(ExitCode);
    if (FNameChangesLeft > 0) --FNameChangesLeft;
    Note(Event);
  }
  // Counts an open and uses one of the failures asked for.
  bool OpenFails() {
    ++FOpenCount;
    if (FOpensToFail <= 0) return false;
    --FOpensToFail;
    return true;
  }

  class FaultyFile : public ForwardingFile {
   public:
    FaultyFile(FaultyFileSystem& Owner, std::unique_ptr<File> Inner, int Generation)
        : ForwardingFile(std::move(Inner)), FOwner(Owner), FGeneration(Generation) {}

    int ReadAt(void* Buffer, int64_t Position, int64_t Count, int64_t& Done) override {
      Done = 0;
      ++FOwner.FReads;
      if (FOwner.FBeforeRead && !Name.empty()) {
        // A copy: the hook may set another in its place while it runs.
        const ReadHook hook = FOwner.FBeforeRead;
        hook(Name, Position, Count);
      }
      return Broken() ? EIO : ForwardingFile::ReadAt(Buffer, Position, Count, Done);
    }
    std::string Name;  // as opened; empty for a temporary file

    int WriteAt(const void* Buffer, int64_t Position, int64_t Count) override {
      ++FOwner.FWrites;
      if (!Name.empty()) FOwner.Note("write " + Name);
      if (Faulted(FOwner.FWritesLeft, FOwner.FWriteFault)) return EIO;
      if (DiskFull() && Grows(Position + Count)) return ENOSPC;
      if (FOwner.FBeforeWrite && !Name.empty() && !Broken()) {
        const WriteHook hook = FOwner.FBeforeWrite;
        hook(Name, Position, Count, [&](int64_t Bytes) {
          if (ForwardingFile::WriteAt(Buffer, Position, Bytes) != 0) std::abort();
        });
      }
      if (FOwner.FWritesBeforeFull > 0) --FOwner.FWritesBeforeFull;
      return Broken() ? EIO : ForwardingFile::WriteAt(Buffer, Position, Count);
    }
    int WriteGatherAt(const FileSlice* Slices, int32_t Count, int64_t Position) override {
      int64_t bytes = 0;
      for (int32_t i = 0; i < Count; ++i) bytes += Slices[i].Count;
      FOwner.FGathered.push_back({Position, Count, bytes});
      return File::WriteGatherAt(Slices, Count, Position);
    }
    int GetSize(int64_t& Size) override { return Broken() ? EIO : ForwardingFile::GetSize(Size); }
    int SetSize(int64_t Size) override {
      if (DiskFull() && Grows(Size)) return ENOSPC;
      return Broken() ? EIO : ForwardingFile::SetSize(Size);
    }
    int Flush() override {
      ++FOwner.FFlushes;
      if (!Name.empty()) FOwner.Note("flush " + Name);
      if (Faulted(FOwner.FFlushesLeft, FOwner.FFlushFault)) return EIO;
      return Broken() ? EIO : ForwardingFile::Flush();
    }
    int Lock(int64_t Offset, int64_t Count) override {
      if (Broken()) return EIO;
      return FOwner.FLockError ? FOwner.FLockError : ForwardingFile::Lock(Offset, Count);
    }
    int Unlock(int64_t Offset, int64_t Count) override {
      if (Broken()) return EIO;
      return FOwner.FLockError ? FOwner.FLockError : ForwardingFile::Unlock(Offset, Count);
    }
    int IsLocked(int64_t Offset, int64_t Count, bool& Locked) override {
      return Broken() ? EIO : ForwardingFile::IsLocked(Offset, Count, Locked);
    }

   private:
    bool Broken() const { return FGeneration <= FOwner.FBrokenBelow; }
    bool DiskFull() const { return FOwner.FWritesBeforeFull == 0; }
    // Whether the file would need bytes past its present end.
    bool Grows(int64_t End) {
      int64_t size = 0;
      return ForwardingFile::GetSize(size) != 0 || End > size;
    }
    // Uses one call of the allowance (-1: no fault armed); true when the
    // call must fail.
    static bool Faulted(int64_t& Left, FaultKind Kind) {
      if (Left < 0) return false;
      if (Left > 0) {
        --Left;
        return false;
      }
      if (Kind == FaultKind::Exit) _exit(ExitCode);
      return true;
    }

    FaultyFileSystem& FOwner;
    int FGeneration;
  };

  int FGeneration = 0;
  int FBrokenBelow = 0;
  int FOpensToFail = 0;
  int FRenameError = 0;
  int FLockError = 0;
  int FOpenCount = 0;
  int64_t FWritesLeft = -1, FFlushesLeft = -1, FWritesBeforeFull = -1;
  FaultKind FWriteFault = FaultKind::Fail, FFlushFault = FaultKind::Fail;
  int64_t FReads = 0, FWrites = 0, FFlushes = 0;
  std::vector<GatheredWrite> FGathered;
  int64_t FNameChangesLeft = -1;
  std::vector<std::string> FJournal;
  ReadHook FBeforeRead;
  WriteHook FBeforeWrite;
};

}  // namespace orrivane::testing
