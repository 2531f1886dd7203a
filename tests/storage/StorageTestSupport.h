// Helpers shared by the storage tests: checking a raised engine error, and
// writing or reading a whole file as bytes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/storage/file/KDXDatabaseFile.h"
#include "tests/support/Raised.h"

namespace orrivane::testing {

// Checks that Call raises Code with exactly Message.
inline void ExpectRaise(const std::function<void()>& Call, int32_t Code, const std::string& Message) {
  EXPECT_EQ(RaisedBy(Call), (Raised{Code, Message}));
}

inline void WriteFileBytes(const std::string& Name, const std::vector<uint8_t>& Bytes) {
  TKDXDatabaseFile f;
  f.CreateFile(Name);
  if (!Bytes.empty()) f.WriteBuffer(Bytes.data(), 1, 0, Bytes.size());
  f.CloseFile();
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& Name) {
  TKDXDatabaseFile f;
  f.OpenFile(Name, DatabaseAccessRead, DatabaseShareReadWrite);
  std::vector<uint8_t> bytes(f.GetSize());
  f.ReadBufferChecked(bytes.data(), 1, 0, bytes.size());
  return bytes;
}

}  // namespace orrivane::testing
