// The temporary stream: where it spills, what the spill keeps, and that the
// file it spills into has no name.
#include "engine/foundation/stream/KDXTemporaryStream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/foundation/base/KDXExcept.h"
#include "platform/os/TempFile.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/FilesHolding.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// The targets of this process's open descriptors that lie in Folder.
std::vector<std::string> OpenFilesIn(const std::string& Folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (!ec && target.string().rfind(Folder + "/", 0) == 0) found.push_back(target.string());
  }
  return found;
}

class KDXTemporaryStreamTest : public ::testing::Test {
 protected:
  bool FolderEmpty() { return std::filesystem::is_empty(FDir); }

  // A private temporary folder, so that the checks see only this test's files.
  testing::TempDir FTemp;
  const std::string FDir = FTemp.Path();
  testing::ScopedEnv FTmpDir{"TMPDIR", FDir};
};

std::vector<uint8_t> Pattern(size_t N) {
  std::vector<uint8_t> v(N);
  for (size_t i = 0; i < N; ++i) v[i] = static_cast<uint8_t>(i * 31 + 7);
  return v;
}

TEST_F(KDXTemporaryStreamTest, StaysInMemoryUpToTheLimitAndSpillsOneByteLater) {
  auto data = Pattern(TKDXTemporaryStream::MemoryLimit);
  TKDXTemporaryStream s(PosixFileSystem());
  ASSERT_EQ(s.Write(data.data(), 1000), 1000);
  ASSERT_EQ(s.Write(data.data() + 1000, static_cast<int32_t>(data.size() - 1000)), static_cast<int32_t>(data.size() - 1000));
  EXPECT_TRUE(s.InMemory());
  EXPECT_TRUE(OpenFilesIn(FDir).empty());
  // One byte more spills, and the position stays where the write put it:
  // write it in the middle to see that the position moved over.
  s.SetPosition(500);
  uint8_t marks[2] = {0xEE, 0xEF};
  // Size + count = limit + 1 (the size counts, not the position).
  EXPECT_EQ(s.Write(marks, 1), 1);
  EXPECT_FALSE(s.InMemory());
  EXPECT_EQ(s.Position(), 501);
  EXPECT_EQ(s.GetSize(), TKDXTemporaryStream::MemoryLimit);
  auto open = OpenFilesIn(FDir);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_NE(open[0].find("(deleted)"), std::string::npos) << open[0];
  EXPECT_TRUE(FolderEmpty());
  s.SetPosition(0);
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(s.Read(back.data(), static_cast<int32_t>(back.size())), static_cast<int32_t>(back.size()));
  data[500] = 0xEE;
  EXPECT_EQ(back, data);
  // It never moves back into memory.
  s.SetSize(10);
  EXPECT_FALSE(s.InMemory());
}

TEST_F(KDXTemporaryStreamTest, TheSpilledFileIsPrivateAndGoesWithTheStream) {
  {
    TKDXTemporaryStream s(PosixFileSystem());
    auto data = Pattern(TKDXTemporaryStream::MemoryLimit + 1);
    s.Write(data.data(), static_cast<int32_t>(data.size()));
    ASSERT_FALSE(s.InMemory());
    auto open = OpenFilesIn(FDir);
    ASSERT_EQ(open.size(), 1u);
    struct stat st;
    bool checked = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (std::filesystem::read_symlink(entry.path(), ec).string() == open[0]) {
        ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_nlink, 0u);
        checked = true;
      }
    }
    EXPECT_TRUE(checked);
  }
  EXPECT_TRUE(OpenFilesIn(FDir).empty());
  EXPECT_TRUE(FolderEmpty());
}

// The lines of this process's memory map that map a file in Folder.
std::vector<std::string> MappingsIn(const std::string& Folder) {
  std::vector<std::string> found;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(Folder + "/") != std::string::npos) found.push_back(line);
  return found;
}

// A spilled file is read back with system calls, never through a mapping:
// pages read through one would stay in the process's resident memory until
// the file closes, so a large spilled sort or result would hold all of its
// bytes in memory after all. Read back in small pieces, twice, which are the
// reads a mapping would serve.
TEST_F(KDXTemporaryStreamTest, ReadingASpilledFileBackMapsNoneOfIt) {
  auto data = Pattern(4 * TKDXTemporaryStream::MemoryLimit);
  TKDXTemporaryStream s(PosixFileSystem());
  ASSERT_EQ(s.Write(data.data(), static_cast<int32_t>(data.size())), static_cast<int32_t>(data.size()));
  ASSERT_FALSE(s.InMemory());
  for (int pass = 0; pass < 2; ++pass) {
    s.SetPosition(0);
    std::vector<uint8_t> back(data.size());
    for (size_t at = 0; at < back.size(); at += 4096)
      ASSERT_EQ(s.Read(back.data() + at, 4096), 4096) << at;
    ASSERT_EQ(back, data) << pass;
  }
  EXPECT_EQ(MappingsIn(FDir), std::vector<std::string>{});
}

// Whatever a spill holds reaches its file enciphered: neither the open file
// nor the folder shows the written bytes, and the stream reads them back
// from any offset, holes and grown ends as zeros.
TEST_F(KDXTemporaryStreamTest, TheSpilledFileHoldsNoWrittenByteInTheClear) {
  std::string value;
  for (int i = 0; value.size() <= TKDXTemporaryStream::MemoryLimit; ++i)
    value += "SPILLED-IN-CLEAR-" + std::to_string(i) + ";";
  const std::string marker = "SPILLED-IN-CLEAR-1000;";
  TKDXTemporaryStream s(PosixFileSystem());
  ASSERT_EQ(s.Write(value.data(), static_cast<int32_t>(value.size())), static_cast<int32_t>(value.size()));
  ASSERT_FALSE(s.InMemory());
  EXPECT_EQ(testing::FilesHolding(marker, FDir), std::vector<std::string>{});
  // Read back in odd pieces from odd offsets.
  for (int64_t at : {int64_t{0}, int64_t{17}, int64_t{65535}, int64_t{65536 + 3}, int64_t{700001}}) {
    std::string back(100003, '\0');
    s.SetPosition(at);
    ASSERT_EQ(s.Read(back.data(), static_cast<int32_t>(back.size())), static_cast<int32_t>(back.size()));
    EXPECT_EQ(back, value.substr(static_cast<size_t>(at), back.size())) << at;
  }
  s.SetSize(static_cast<int64_t>(value.size()) + 5000);
  s.SetPosition(static_cast<int64_t>(value.size()) - 2);
  std::string grown(7, 'x');
  ASSERT_EQ(s.Read(grown.data(), 7), 7);
  EXPECT_EQ(grown, value.substr(value.size() - 2) + std::string(5, '\0'));
}

TEST_F(KDXTemporaryStreamTest, AWriteFarPastTheEndCountsFromWhereItLands) {
  TKDXTemporaryStream s(PosixFileSystem());
  s.Write("abc", 3);
  s.SetPosition(TKDXTemporaryStream::MemoryLimit);
  EXPECT_EQ(s.Write("z", 1), 1);
  EXPECT_FALSE(s.InMemory());
  EXPECT_EQ(s.GetSize(), TKDXTemporaryStream::MemoryLimit + 1);
  s.SetPosition(3);
  char gap[4];
  ASSERT_EQ(s.Read(gap, 4), 4);
  EXPECT_EQ(std::string(gap, 4), std::string(4, '\0'));
}

TEST_F(KDXTemporaryStreamTest, AMemoryOnlyStreamNeverMakesAFile) {
  TKDXTemporaryStream s(PosixFileSystem(), true);
  auto data = Pattern(3 * TKDXTemporaryStream::MemoryLimit);
  EXPECT_EQ(s.Write(data.data(), static_cast<int32_t>(data.size())), static_cast<int32_t>(data.size()));
  EXPECT_TRUE(s.InMemory());
  EXPECT_TRUE(OpenFilesIn(FDir).empty());
}

TEST_F(KDXTemporaryStreamTest, ASpillWithoutATemporaryFolderRaises10104) {
  setenv("TMPDIR", (FDir + "/missing").c_str(), 1);
  TKDXTemporaryStream s(PosixFileSystem());
  auto data = Pattern(TKDXTemporaryStream::MemoryLimit + 1);
  try {
    s.Write(data.data(), static_cast<int32_t>(data.size()));
    FAIL() << "no exception";
  } catch (const EKDXException& e) {
    EXPECT_EQ(e.NativeError(), 10104);
    EXPECT_EQ(e.Message(), "Cannot create file. FileName = " + FDir + "/missing - Native error: 10104");
  }
  EXPECT_TRUE(s.InMemory());  // the content is still there
  EXPECT_EQ(s.GetSize(), 0);
}

// The spill file comes from the file system the stream was given, so faults
// injected there reach it like any file of the database.
TEST_F(KDXTemporaryStreamTest, TheSpillGoesThroughTheStreamsFileSystem) {
  testing::FaultyFileSystem files;
  auto data = Pattern(TKDXTemporaryStream::MemoryLimit + 1);
  {
    TKDXTemporaryStream s(files);
    ASSERT_EQ(s.Write(data.data(), static_cast<int32_t>(data.size())), static_cast<int32_t>(data.size()));
    EXPECT_FALSE(s.InMemory());
    EXPECT_EQ(files.OpenCount(), 1);
    EXPECT_GT(files.WriteCount(), 0);
  }
  files.FailNextOpens(1);
  TKDXTemporaryStream s(files);
  EXPECT_TRUE(RaisesKDXError([&] { s.Write(data.data(), static_cast<int32_t>(data.size())); }, 10104,
                             "Cannot create file. FileName = " + FDir + " - Native error: 10104"));
  EXPECT_TRUE(s.InMemory());
}

// Emptying for another content: in memory the block stays (up to the kept
// capacity) but none of the old bytes can come back, neither by reading nor
// through growth; a spilled stream lets its file go and starts in memory
// again; a block past the kept capacity is freed.
TEST_F(KDXTemporaryStreamTest, EmptyingKeepsNoOldByteAndLetsASpilledFileGo) {
  struct Case {
    const char* What;
    size_t First;      // bytes written before emptying
    bool Spilled;      // whether they went to a file
  };
  const Case cases[] = {
      {"small", 100, false},
      {"at the kept capacity", static_cast<size_t>(TKDXTemporaryStream::KeptCapacity), false},
      {"past the kept capacity", static_cast<size_t>(TKDXTemporaryStream::KeptCapacity) + 1, false},
      {"spilled", static_cast<size_t>(TKDXTemporaryStream::MemoryLimit) + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TKDXTemporaryStream s(PosixFileSystem());
    const auto first = Pattern(c.First);
    ASSERT_EQ(s.Write(first.data(), static_cast<int32_t>(first.size())), static_cast<int32_t>(first.size()));
    ASSERT_EQ(s.InMemory(), !c.Spilled);
    s.Empty();
    EXPECT_TRUE(s.InMemory());
    EXPECT_TRUE(OpenFilesIn(FDir).empty());
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.Position(), 0);
    uint8_t byte = 0;
    EXPECT_EQ(s.Read(&byte, 1), 0);
    // Growth over where the old content lay reads as zero.
    s.SetSize(50);
    std::vector<uint8_t> back(50, 0xAA);
    s.SetPosition(0);
    ASSERT_EQ(s.Read(back.data(), 50), 50);
    EXPECT_EQ(back, std::vector<uint8_t>(50, 0));
    // A shorter content written after it is all there is.
    s.Empty();
    const uint8_t shorter[3] = {1, 2, 3};
    ASSERT_EQ(s.Write(shorter, 3), 3);
    EXPECT_EQ(s.GetSize(), 3);
    ASSERT_NE(s.MemoryData(), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(s.MemoryData(), s.MemoryData() + 3), std::vector<uint8_t>({1, 2, 3}));
  }
}

// The block kept by an emptied memory stream is its own up to the bound
// asked for; past it the block is freed.
TEST(KDXMemoryStreamEmptyTest, KeepsTheBlockUpToTheBoundOnly) {
  const struct {
    int64_t Written;
    int64_t Keep;
    int64_t CapacityAfter;
  } cases[] = {{0, 16, 0}, {10, 16, 10}, {16, 16, 16}, {17, 16, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Written);
    TKDXMemoryStream s;
    const std::vector<uint8_t> data = Pattern(static_cast<size_t>(c.Written));
    s.Write(data.data(), static_cast<int32_t>(data.size()));
    s.Empty(c.Keep);
    EXPECT_EQ(s.Capacity(), c.CapacityAfter);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.Position(), 0);
  }
}

}  // namespace
}  // namespace orrivane
