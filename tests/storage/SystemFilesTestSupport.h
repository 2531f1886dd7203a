// Helpers shared by the tests of internal and system files: a database file
// in a private folder, opened shared by a page manager of the test.
#pragma once

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "engine/storage/page/KDXDiskPageManager.h"
#include "tests/storage/DiskPageTestSupport.h"
#include "tests/support/ForwardingFileSystem.h"
#include "tests/support/TempDir.h"

namespace orrivane::testing {

// The real file system with two faults for lock tests: unlocking one chosen
// byte is refused, and a hook runs right after the next lock test, so that
// a test can take a lock "in between" as a racing process would.
class HookedFileSystem : public ForwardingFileSystem {
 public:
  // -1: no byte is refused.
  int64_t RefuseUnlockAt = -1;
  // Runs once, after the next IsLocked call of any handle.
  std::function<void()> AfterNextLockTest;

 protected:
  std::unique_ptr<File> Wrap(std::unique_ptr<File> Inner) override {
    return std::make_unique<HookedFile>(*this, std::move(Inner));
  }

 private:
  class HookedFile : public ForwardingFile {
   public:
    HookedFile(HookedFileSystem& Owner, std::unique_ptr<File> Inner) : ForwardingFile(std::move(Inner)), FOwner(Owner) {}
    int Unlock(int64_t Offset, int64_t Count) override {
      return Offset == FOwner.RefuseUnlockAt ? ENOLCK : ForwardingFile::Unlock(Offset, Count);
    }
    int IsLocked(int64_t Offset, int64_t Count, bool& Locked) override {
      int result = ForwardingFile::IsLocked(Offset, Count, Locked);
      if (auto hook = std::move(FOwner.AfterNextLockTest)) {
        FOwner.AfterNextLockTest = nullptr;
        hook();
      }
      return result;
    }

   private:
    HookedFileSystem& FOwner;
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
