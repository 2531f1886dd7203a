// Helpers shared by the tests of the disk page store: the raw bytes of a
// page or of the main header as they lie in the file, patching bytes of a
// file behind the engine's back, hex fixtures, and running some work in
// a child process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/file/KDXDatabaseFile.h"
#include "engine/storage/page/KDXDiskPageManager.h"
#include "platform/rtl/ByteOrder.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/support/Hex.h"

namespace orrivane::testing {

// Creates a database file and closes it again: a file just created is held
// exclusively, and the tests look at its bytes while it is open.
inline void CreateDatabase(const std::string& Name, uint16_t ExtentSize, uint16_t PageSize,
                           const TKDXPassword& Password = {}) {
  TKDXDiskPageManager pm;
  pm.CreateDatabaseFile(Name, Password, ExtentSize, PageSize);
}

// Opens it shared, so that other handles can read and patch it. Returns
// RepairNeeded.
inline bool OpenDatabase(TKDXDiskPageManager& Manager, const std::string& Name, const TKDXPassword& Password = {},
                         bool MultiUser = false) {
  bool multiUser = MultiUser, repairNeeded = false, readOnly = false;
  Manager.OpenDatabaseFile(Name, Password, multiUser, false, repairNeeded, readOnly);
  return repairNeeded;
}

// Where page 0 starts in a file written by this system.
constexpr int64_t FirstPageFileOffset = 380;

inline int64_t PageFileOffset(int32_t PageNo, int32_t PageSize) {
  return FirstPageFileOffset + static_cast<int64_t>(PageNo) * PageSize;
}

// The PageSize bytes of page PageNo as stored (empty past the end).
inline std::vector<uint8_t> RawPage(const std::string& Name, int32_t PageNo, int32_t PageSize) {
  std::vector<uint8_t> file = ReadFileBytes(Name);
  int64_t at = PageFileOffset(PageNo, PageSize);
  if (at + PageSize > static_cast<int64_t>(file.size())) return {};
  return std::vector<uint8_t>(file.begin() + at, file.begin() + at + PageSize);
}

// The 76 bytes of the main header.
inline std::vector<uint8_t> RawMainHeader(const std::string& Name) {
  std::vector<uint8_t> file = ReadFileBytes(Name);
  return std::vector<uint8_t>(file.begin(), file.begin() + MainHeaderSize);
}

struct StoredCounters {
  int32_t TotalPageCount, LastUsedPageNo, CommitCount;
  uint8_t State;
};

inline StoredCounters ReadStoredCounters(const std::string& Name) {
  std::vector<uint8_t> h = RawMainHeader(Name);
  return {GetInt32(&h[30]), GetInt32(&h[34]), GetInt32(&h[38]), h[42]};
}

inline void PatchFile(const std::string& Name, int64_t Offset, const std::vector<uint8_t>& Bytes) {
  TKDXDatabaseFile f;
  f.OpenFile(Name, DatabaseAccessReadWrite, DatabaseShareReadWrite);
  f.WriteBuffer(Bytes.data(), 1, Offset, static_cast<int64_t>(Bytes.size()));
  f.CloseFile();
}

// Runs Work in a forked child and returns its exit status (128 when it died
// by a signal). The child leaves by _exit: 0 after Work, 2 when Work raised.
inline int RunInChild(const std::function<void()>& Work) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int code = 0;
    try {
      Work();
    } catch (...) {
      code = 2;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace orrivane::testing
