// TestDatabase: the one set-up of the storage tests. A database file in a
// private folder, created through a fault-injecting file system, and disk
// page managers opened on it through the test's environment: that file
// system, the system clock unless the test gives another, and the system's
// memory status. A test opens as many managers as it needs (two of them are
// two handles, as two programs would hold) and arms faults on Files().
//
//   testing::TestDatabase db({.PageSize = 256});
//   auto pm = db.Open({.MultiUser = false});
//   db.Files().FaultAfterWrites(3, FaultyFileSystem::FaultKind::Fail);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/page/KDXDiskPageManager.h"
#include "platform/os/Env.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/SwitchableClock.h"
#include "tests/support/TempDir.h"

namespace orrivane::testing {

struct TestDatabaseShape {
  uint16_t PageSize = 4096;
  uint16_t ExtentSize = 8;
  TKDXPassword Password = {};
};

struct TestOpenOptions {
  bool MultiUser = true;
  bool Exclusive = false;
  int32_t CacheCapacity = -1;       // as for TKDXPageManager: < 0 sizes it from free memory
  const TEnv* Env = nullptr;        // the database's own environment when null
  bool* RepairNeeded = nullptr;     // receives what the open reported
};

// Opens the named database in Manager; returns RepairNeeded.
inline bool OpenDatabaseFile(TKDXDiskPageManager& Manager, const std::string& Name, const TKDXPassword& Password,
                             bool MultiUser, bool Exclusive = false) {
  TKDXDatabaseOpenMode mode{.MultiUser = MultiUser, .Exclusive = Exclusive};
  Manager.OpenDatabaseFile(Name, Password, mode);
  return mode.RepairNeeded;
}

class TestDatabase {
 public:
  // Creates the database (and closes it again: a file just created is held
  // exclusively, and tests look at its bytes while it is open).
  explicit TestDatabase(const TestDatabaseShape& Shape = {}) : FName(FDir.File("test.db")), FShape(Shape) {
    TKDXDiskPageManager creator(Env());
    creator.CreateDatabaseFile(FName, Shape.Password, Shape.ExtentSize, Shape.PageSize);
  }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // The environment every manager of this database is opened in.
  TEnv Env() const { return TEnv(FFiles, FClock, SystemMemoryStatus()); }
  // The fault-injecting file system under Env(); faults armed here reach
  // every handle opened through it.
  FaultyFileSystem& Files() const { return FFiles; }
  // Every manager of this database, those already open included, polls and
  // draws random numbers on Time from now on (the system clock until then).
  void UseClock(Clock& Time) { FClock.SetTarget(Time); }

  // A page manager with the file open.
  std::unique_ptr<TKDXDiskPageManager> Open(const TestOpenOptions& Options = {}) const {
    auto pm = std::make_unique<TKDXDiskPageManager>(Options.Env ? *Options.Env : Env(), Options.CacheCapacity);
    bool repairNeeded = OpenDatabaseFile(*pm, FName, FShape.Password, Options.MultiUser, Options.Exclusive);
    if (Options.RepairNeeded) *Options.RepairNeeded = repairNeeded;
    return pm;
  }

  const std::string& Name() const { return FName; }
  // Another file in the database's private folder.
  std::string File(const std::string& Name) const { return FDir.File(Name); }
  const TKDXPassword& Password() const { return FShape.Password; }
  int32_t PageSize() const { return FShape.PageSize; }
  int32_t DataSize() const { return FShape.PageSize - DiskPageHeaderSize; }
  // The stored bytes of page PageNo (empty past the end of the file).
  std::vector<uint8_t> Page(int32_t PageNo) const { return RawPage(FName, PageNo, FShape.PageSize); }

 private:
  TempDir FDir;
  std::string FName;
  TestDatabaseShape FShape;
  mutable FaultyFileSystem FFiles;  // handed out from const fixtures: faults are the test's to arm
  mutable SwitchableClock FClock{SystemClock()};
};

}  // namespace orrivane::testing
