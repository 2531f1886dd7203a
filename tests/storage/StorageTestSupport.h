// Helpers shared by the storage tests that look at a database file behind
// the engine's back: whole files as bytes, the raw bytes of a page or of the
// main header as they lie in the file, patching bytes, and running some work
// in a child process. They use the operating system's file system directly:
// what they see is what is on disk, whatever environment the engine ran in.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/file/KDXDatabaseFile.h"
#include "platform/rtl/ByteOrder.h"

namespace orrivane::testing {

inline void WriteFileBytes(const std::string& Name, const std::vector<uint8_t>& Bytes) {
  TKDXDatabaseFile f(TEnv::System());
  f.CreateFile(Name);
  if (!Bytes.empty()) f.WriteBuffer(Bytes.data(), 1, 0, Bytes.size());
  f.CloseFile();
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& Name) {
  TKDXDatabaseFile f(TEnv::System());
  f.OpenFile(Name, DatabaseAccessRead, DatabaseShareReadWrite);
  std::vector<uint8_t> bytes(f.GetSize());
  f.ReadBufferChecked(bytes.data(), 1, 0, bytes.size());
  return bytes;
}

inline void PatchFile(const std::string& Name, int64_t Offset, const std::vector<uint8_t>& Bytes) {
  TKDXDatabaseFile f(TEnv::System());
  f.OpenFile(Name, DatabaseAccessReadWrite, DatabaseShareReadWrite);
  f.WriteBuffer(Bytes.data(), 1, Offset, static_cast<int64_t>(Bytes.size()));
  f.CloseFile();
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
