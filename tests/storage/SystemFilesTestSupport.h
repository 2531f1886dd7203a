// Helpers shared by the tests of internal and system files: a database file
// in a private folder, opened shared by a page manager of the test.
#pragma once

#include <memory>
#include <string>

#include "engine/storage/KDXDiskPageManager.h"
#include "tests/storage/DiskPageTestSupport.h"
#include "tests/support/TempDir.h"

namespace orrivane::testing {

// A new database (page size PageSize) that Open() opens in this process.
class TestDatabase {
 public:
  explicit TestDatabase(uint16_t PageSize = 4096, const TKDXPassword& Password = {})
      : FName(FDir.File("test.db")), FPageSize(PageSize), FPassword(Password) {
    CreateDatabase(FName, 8, PageSize, Password);
  }

  // A page manager with the file open (MultiUser as asked).
  std::unique_ptr<TKDXDiskPageManager> Open(bool MultiUser = true) const {
    auto pm = std::make_unique<TKDXDiskPageManager>();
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
