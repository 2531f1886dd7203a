// Helpers shared by the tests of internal and system files: a database file
// in a private folder, opened shared by a page manager of the test.
#pragma once

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "engine/storage/KDXDiskPageManager.h"
#include "tests/storage/DiskPageTestSupport.h"
#include "tests/support/TempDir.h"

namespace orrivane::testing {

// The real file system with two faults for lock tests: unlocking one chosen
// byte is refused, and a hook runs right after the next lock test, so that
// a test can take a lock "in between" as a racing process would.
class HookedFileSystem : public FileSystem {
 public:
  // -1: no byte is refused.
  int64_t RefuseUnlockAt = -1;
  // Runs once, after the next IsLocked call of any handle.
  std::function<void()> AfterNextLockTest;

  int Open(const std::string& Name, FileAccess Access, FileShare Share, FileCreation Creation,
           std::unique_ptr<File>& Out) override {
    std::unique_ptr<File> inner;
    if (int e = PosixFileSystem().Open(Name, Access, Share, Creation, inner)) return e;
    Out = std::make_unique<HookedFile>(*this, std::move(inner));
    return 0;
  }
  bool Exists(const std::string& Name) override { return PosixFileSystem().Exists(Name); }
  int IsReadOnly(const std::string& Name, bool& ReadOnly) override {
    return PosixFileSystem().IsReadOnly(Name, ReadOnly);
  }
  int ClearReadOnly(const std::string& Name) override { return PosixFileSystem().ClearReadOnly(Name); }

 private:
  class HookedFile : public File {
   public:
    HookedFile(HookedFileSystem& Owner, std::unique_ptr<File> Inner) : FOwner(Owner), FInner(std::move(Inner)) {}
    int ReadAt(void* Buffer, int64_t Position, int64_t Count, int64_t& Done) override {
      return FInner->ReadAt(Buffer, Position, Count, Done);
    }
    int WriteAt(const void* Buffer, int64_t Position, int64_t Count) override {
      return FInner->WriteAt(Buffer, Position, Count);
    }
    int GetSize(int64_t& Size) override { return FInner->GetSize(Size); }
    int SetSize(int64_t Size) override { return FInner->SetSize(Size); }
    int Flush() override { return FInner->Flush(); }
    int Lock(int64_t Offset, int64_t Count) override { return FInner->Lock(Offset, Count); }
    int Unlock(int64_t Offset, int64_t Count) override {
      return Offset == FOwner.RefuseUnlockAt ? ENOLCK : FInner->Unlock(Offset, Count);
    }
    int IsLocked(int64_t Offset, int64_t Count, bool& Locked) override {
      int result = FInner->IsLocked(Offset, Count, Locked);
      if (auto hook = std::move(FOwner.AfterNextLockTest)) {
        FOwner.AfterNextLockTest = nullptr;
        hook();
      }
      return result;
    }
    int Close() override { return FInner->Close(); }

   private:
    HookedFileSystem& FOwner;
    std::unique_ptr<File> FInner;
  };
};

// A new database (page size PageSize) that Open() opens in this process.
class TestDatabase {
 public:
  explicit TestDatabase(uint16_t PageSize = 4096, const TKDXPassword& Password = {})
      : FName(FDir.File("test.db")), FPageSize(PageSize), FPassword(Password) {
    CreateDatabase(FName, 8, PageSize, Password);
  }

  // A page manager with the file open (MultiUser as asked).
  std::unique_ptr<TKDXDiskPageManager> Open(bool MultiUser = true, FileSystem& Files = PosixFileSystem()) const {
    auto pm = std::make_unique<TKDXDiskPageManager>(Files);
    OpenDatabase(*pm, FName, FPassword, MultiUser);
    return pm;
  }

  const std::string& Name() const { return FName; }
  int32_t PageSize() const { return FPageSize; }
  int32_t DataSize() const { return FPageSize - DiskPageHeaderSize; }
  // The stored bytes of page PageNo.
  std::vector<uint8_t> Page(int32_t PageNo) const { return RawPage(FName, PageNo, FPageSize); }

 private:
  TempDir FDir;
  std::string FName;
  uint16_t FPageSize;
  TKDXPassword FPassword;
};

}  // namespace orrivane::testing
