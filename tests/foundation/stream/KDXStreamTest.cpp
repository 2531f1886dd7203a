// Memory and file streams, the block-wise copies and the checked routines.
#include "engine/foundation/stream/KDXStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/stream/KDXFileStream.h"
#include "engine/foundation/stream/KDXMemoryStream.h"
#include "platform/os/OSError.h"
#include "tests/support/Raised.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// Byte i holds the low 8 bits of i*7+Seed, so Seed 1 gives 1, 8, 15, ... and different seeds give
// different bytes at the same index.
std::vector<uint8_t> PatternBytes(int N, int Seed = 1) {
  std::vector<uint8_t> v(static_cast<size_t>(N));
  for (int i = 0; i < N; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + Seed);
  return v;
}

// Reads the whole content from offset 0 in one call and then puts the position back, so a test can
// still check the position after taking a snapshot.
std::vector<uint8_t> ReadAll(TStream& S) {
  int64_t keep = S.Position();
  S.SetPosition(0);
  std::vector<uint8_t> v(static_cast<size_t>(S.GetSize()));
  if (!v.empty()) {
    EXPECT_EQ(S.Read(v.data(), static_cast<int32_t>(v.size())), static_cast<int32_t>(v.size()));
  }
  S.SetPosition(keep);
  return v;
}

// A stream that accepts or delivers at most Limit bytes per call, for the
// short-count paths.
class TShortStream : public TKDXMemoryStream {
 public:
  // Each call is cut to at most Limit bytes. With a limit of 10, a write of 100 bytes writes 10
  // and returns 10, and the copy and checked routines then report that short count.
  explicit TShortStream(int32_t Limit) : FLimit(Limit) {}
  int32_t Read(void* B, int32_t C) override { return TKDXMemoryStream::Read(B, std::min(C, FLimit)); }
  int32_t Write(const void* B, int32_t C) override { return TKDXMemoryStream::Write(B, std::min(C, FLimit)); }

 private:
  int32_t FLimit;
};

// Reads at or past the end, and reads with a zero or negative count, return 0. The case (8, 4)
// returns 2 because only bytes 8 and 9 remain. In every case the position moves by exactly the
// count returned.
TEST(KDXMemoryStream, ReadsAtOrPastTheEndGiveNothingAndKeepThePosition) {
  TKDXMemoryStream s;
  auto data = PatternBytes(10);
  ASSERT_EQ(s.Write(data.data(), 10), 10);
  uint8_t b[4];
  struct Case {
    int64_t Position;
    int32_t Count;
    int32_t Expected;
  } cases[] = {{10, 4, 0}, {25, 4, 0}, {0, 0, 0}, {0, -3, 0}, {8, 4, 2}, {0, 4, 4}};
  for (const auto& c : cases) {
    s.SetPosition(c.Position);
    EXPECT_EQ(s.Read(b, c.Count), c.Expected) << c.Position << "/" << c.Count;
    EXPECT_EQ(s.Position(), c.Position + c.Expected);
  }
}

// Seeking past the end is allowed: 10 + 5 gives 15. A seek that would land before 0, or that uses
// the unknown origin 7, returns the unchanged 15. A seek alone never grows the size, so it stays
// 10.
TEST(KDXMemoryStream, SeeksPastTheEndButNotBeforeTheBeginning) {
  TKDXMemoryStream s;
  auto data = PatternBytes(10);
  s.Write(data.data(), 10);
  EXPECT_EQ(s.Seek(5, soEnd), 15);
  EXPECT_EQ(s.Seek(-20, soCurrent), 15);  // refused: the position stays
  EXPECT_EQ(s.Seek(-1, soBeginning), 15);
  EXPECT_EQ(s.Seek(3, static_cast<TSeekOrigin>(7)), 15);
  EXPECT_EQ(s.Seek(-4, soCurrent), 11);
  EXPECT_EQ(s.GetSize(), 10);
}

// Traced: capacity 64; 40 bytes are written; SetSize(5) leaves the old bytes 5-39 in the block,
// yet SetSize(30) must read them as zero. The seek lands on 50, and the write there makes the size
// 51 with bytes 30-49 zero. Since 51 ≤ 64 the block stays the same. Asking for 70 gives a capacity
// of 2*70 = 140.
TEST(KDXMemoryStream, GrowthReadsAsZeroEvenOverStaleBytes) {
  TKDXMemoryStream s(64);
  auto data = PatternBytes(40, 0x55);
  s.Write(data.data(), 40);
  s.SetSize(5);  // keeps the block, and bytes 5-39 in it
  EXPECT_EQ(s.Capacity(), 64);
  EXPECT_EQ(s.Position(), 5);  // pulled back to the new end
  s.SetSize(30);
  s.Seek(20, soEnd);  // a gap of 20 bytes past the end
  uint8_t one = 0xAB;
  s.Write(&one, 1);
  auto all = ReadAll(s);
  ASSERT_EQ(all.size(), 51u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(all[i], data[i]);
  for (size_t i = 5; i < 50; ++i) ASSERT_EQ(all[i], 0) << i;
  EXPECT_EQ(all[50], 0xAB);
  EXPECT_EQ(s.Capacity(), 64);
  s.SetSize(70);
  EXPECT_EQ(s.Capacity(), 140);  // doubled past the size asked for
  EXPECT_EQ(ReadAll(s)[69], 0);
}

// The manager's allocation total must return to its starting value after SetSize(0), not only when
// the stream is destroyed.
TEST(KDXMemoryStream, SetSizeZeroFreesTheBuffer) {
  int64_t before = KDXMemoryManager->Allocated();
  {
    TKDXMemoryStream s;
    auto data = PatternBytes(1000);
    s.Write(data.data(), 1000);
    EXPECT_GT(KDXMemoryManager->Allocated(), before);
    s.SetSize(0);
    EXPECT_EQ(s.Capacity(), 0);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(KDXMemoryManager->Allocated(), before);
  }
  TKDXMemBlock block(6);
  std::memcpy(block.Get(), "abcdef", 6);
  // The adopted block's 6 bytes become the content, with the position at 0. The zeroed out[7] ends
  // the string for STREQ.
  TKDXMemoryStream adopted(std::move(block));
  EXPECT_EQ(adopted.GetSize(), 6);
  EXPECT_EQ(adopted.Position(), 0);
  char out[7] = {};
  adopted.Read(out, 6);
  EXPECT_STREQ(out, "abcdef");
}

// SaveToStream writes all of src, from its start, at dest's position 1. This overwrites "yz" only
// as far as src reaches: size 0 keeps "yz", size 1 keeps "z". Progress starts at 0, ends at 100,
// and has 2 reports plus one per started block of 100, so 250 bytes give 5.
TEST(KDXStreamCopy, SaveToStreamCopiesAllAndRestoresBothPositions) {
  for (int size : {0, 1, 250, 1000}) {
    TKDXMemoryStream src;
    auto data = PatternBytes(size);
    if (size) src.Write(data.data(), size);
    src.SetPosition(size / 2);
    src.SetBlockSize(100);
    std::vector<double> progress;
    src.SetOnProgress([&](TKDXStream& Sender, double P) {
      EXPECT_EQ(&Sender, &src);
      progress.push_back(P);
    });
    TKDXMemoryStream dest;
    dest.Write("xyz", 3);
    dest.SetPosition(1);
    src.SaveToStream(dest);
    EXPECT_EQ(src.Position(), size / 2);
    EXPECT_EQ(dest.Position(), 1);
    auto out = ReadAll(dest);
    std::vector<uint8_t> expected{'x'};
    expected.insert(expected.end(), data.begin(), data.end());
    const std::string old = "xyz";
    if (size < 2) expected.insert(expected.end(), old.begin() + 1 + size, old.end());
    EXPECT_EQ(out, expected) << size;
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(progress.size(), static_cast<size_t>(2 + (size + 99) / 100));
  }
}

// Loading replaces dest's 500 bytes with src bytes 50-249, so the size becomes 200. Both positions
// are restored. A count of 0 leaves dest empty, and LoadFromStream copies all 300 bytes.
TEST(KDXStreamCopy, LoadFromStreamRangeReplacesTheContent) {
  TKDXMemoryStream src;
  auto data = PatternBytes(300);
  src.Write(data.data(), 300);
  src.SetPosition(7);
  TKDXMemoryStream dest;
  dest.SetBlockSize(64);
  auto old = PatternBytes(500, 9);
  dest.Write(old.data(), 500);
  dest.SetPosition(3);
  dest.LoadFromStreamRange(src, 50, 200);
  EXPECT_EQ(ReadAll(dest), std::vector<uint8_t>(data.begin() + 50, data.begin() + 250));
  EXPECT_EQ(dest.Position(), 3);
  EXPECT_EQ(src.Position(), 7);
  dest.LoadFromStreamRange(src, 10, 0);
  EXPECT_EQ(dest.GetSize(), 0);
  dest.LoadFromStream(src);
  EXPECT_EQ(ReadAll(dest), data);
}

// The cases run in order and share src and dest. Cases 3 and 4 set the block size back to 100
// after cases 1 and 2 set it to 0. A save checks the source's block size (10418) and a load checks
// the destination's (10419).
TEST(KDXStreamCopy, FailuresCarryTheirCodesAndMessages) {
  TKDXMemoryStream src;
  auto data = PatternBytes(300);
  src.Write(data.data(), 300);
  TKDXMemoryStream dest;
  TShortStream shortDest(10);
  TShortStream shortSrc(10);
  shortSrc.Write(data.data(), 10);
  shortSrc.SetBlockSize(100);
  struct Case {
    std::function<void()> Run;
    int32_t Code;
    const char* Message;
  } cases[] = {
      {[&] {
         src.SetBlockSize(0);
         src.SaveToStream(dest);
       },
       10418, "Stream block size = 0 is not allowed - Native error: 10418"},
      {[&] {
         dest.SetBlockSize(0);
         dest.LoadFromStream(src);
       },
       10419, "Stream block size = 0 is not allowed - Native error: 10419"},
      {[&] {
         src.SetBlockSize(100);
         src.SaveToStream(shortDest);
       },
       10147,
       "Cannot write to stream. Position = 0, Stream size = 10, Block size = 100, Bytes Write = 10 - Native error: 10147"},
      {[&] {
         dest.SetBlockSize(100);
         // The range 250+100 runs past src's 300 bytes, so only 50 are read, giving 10148.
         dest.LoadFromStreamRange(src, 250, 100);
       },
       10148,
       "Cannot read from stream. Position = 250, Stream size = 300, Block size = 100, Bytes Read = 50 - Native error: 10148"},
      {[&] { shortDest.LoadFromStream(src); }, 10149,
       "Cannot write to stream. Position = 0, Stream size = 10, Block size = 300, Bytes Write = 10 - Native error: 10149"},
  };
  for (const auto& c : cases) {
    Raised r = RaisedBy(c.Run);
    EXPECT_EQ(r.Code, c.Code);
    EXPECT_EQ(r.Message, c.Message);
  }
  // A short read while saving: a source that claims more than it holds.
  class TLyingSize : public TKDXMemoryStream {
   public:
    // Claims 5 bytes more than it holds, so a save asks for a 25-byte block, gets 20, and raises
    // 10146.
    int64_t GetSize() override { return TKDXMemoryStream::GetSize() + 5; }
  } liar;
  liar.Write(data.data(), 20);
  Raised r = RaisedBy([&] { liar.SaveToStream(dest); });
  EXPECT_EQ(r.Code, 10146);
  EXPECT_EQ(r.Message,
            "Cannot read from stream. Position = 0, Stream size = 25, Block size = 25, Bytes Read = 20 - Native "
            "error: 10146");
}

// With a limit of 3, an 8-byte write stores 3 and a read from position 1 gets bytes 1-2. Each
// failure raises the code the caller passed in. The refused seek reports the old position 2 and
// size 3. The cases with code 0 and an empty message reach their full count, or seek to 100, which
// memory streams allow past the end.
TEST(KDXCheckedStreamIO, ShortCountsAndMissedSeeksRaiseTheCallersCode) {
  TShortStream s(3);
  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    std::function<void()> Run;
    int32_t Code;
    const char* Message;
  } cases[] = {
      {[&] { WriteStreamChecked(buf, 8, s, 10179); }, 10179,
       "Cannot write to stream. Position = 0, Stream size = 3, Block size = 8, Bytes Write = 3 - Native error: 10179"},
      {[&] {
         s.SetPosition(1);
         ReadStreamChecked(buf, 8, s, 10183);
       },
       10183,
       "Cannot read from stream. Position = 1, Stream size = 3, Block size = 8, Bytes Read = 2 - Native error: 10183"},
      {[&] {
         s.SetPosition(2);
         SeekStreamChecked(s, 10141, -5);
       },
       10141, "Cannot set stream position to -5. Position = 2, Size = 3 - Native error: 10141"},
      {[&] { WriteStreamChecked(buf, 3, s, 1); }, 0, ""},
      {[&] {
         s.SetPosition(0);
         ReadStreamChecked(buf, 3, s, 1);
       },
       0, ""},
      {[&] { SeekStreamChecked(s, 1, 100); }, 0, ""},
  };
  for (const auto& c : cases) {
    Raised r = RaisedBy(c.Run);
    EXPECT_EQ(r.Code, c.Code);
    EXPECT_EQ(r.Message, c.Message);
  }
}

// Each test gets its own temporary folder for the files it creates.
class KDXFileStreamTest : public ::testing::Test {
 protected:
  testing::TempDir FDir;
};

// Shrinking to 40 pulls position 60 back to 40. Growing to 500 leaves position 10 alone, and the
// added bytes read as zero. Unlike a memory stream, a refused seek here returns -1, while the
// position stays at 45 + 4 = 49 from the read.
TEST_F(KDXFileStreamTest, SetSizeMovesOnlyAPositionBeyondTheNewEnd) {
  TKDXFileStream s(PosixFileSystem(), FDir.File("a.dat"), TKDXFileStream::CreateMode);
  auto data = PatternBytes(100);
  ASSERT_EQ(s.Write(data.data(), 100), 100);
  s.SetPosition(60);
  s.SetSize(40);
  EXPECT_EQ(s.Position(), 40);
  EXPECT_EQ(s.GetSize(), 40);
  s.SetPosition(10);
  s.SetSize(500);
  EXPECT_EQ(s.Position(), 10);
  EXPECT_EQ(s.GetSize(), 500);
  s.SetPosition(45);
  uint8_t b[4];
  ASSERT_EQ(s.Read(b, 4), 4);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(s.Seek(-1, soBeginning), -1);
  EXPECT_EQ(s.Position(), 49);
}

TEST_F(KDXFileStreamTest, OpensExistingFilesByModeAndReportsFailures) {
  {
    TKDXFileStream s(PosixFileSystem(), FDir.File("b.dat"), TKDXFileStream::CreateMode);
    s.Write("hello", 5);
  }
  // Mode 0 opens the file for reading only: a 10-byte read yields the 5 bytes there, a write
  // returns 0, and SetSize raises an OS error.
  TKDXFileStream r(PosixFileSystem(), FDir.File("b.dat"), 0);
  char out[6] = {};
  EXPECT_EQ(r.Read(out, 10), 5);
  EXPECT_STREQ(out, "hello");
  EXPECT_EQ(r.Write("x", 1), 0);  // opened for reading only
  EXPECT_THROW(r.SetSize(1), EOSError);
  // Opening a missing file raises 10105, with the name and mode in the message. Creating a file in
  // a folder that does not exist raises 10104.
  Raised open = RaisedBy([&] { TKDXFileStream(PosixFileSystem(), FDir.File("none.dat"), 2); });
  EXPECT_EQ(open.Code, 10105);
  EXPECT_EQ(open.Message, "Cannot open file. FileName = " + FDir.File("none.dat") + ", Mode = 2 - Native error: 10105");
  Raised create = RaisedBy([&] { TKDXFileStream(PosixFileSystem(), FDir.File("no/dir.dat"), TKDXFileStream::CreateMode); });
  EXPECT_EQ(create.Code, 10104);
  EXPECT_EQ(create.Message, "Cannot create file. FileName = " + FDir.File("no/dir.dat") + " - Native error: 10104");
}

}  // namespace
}  // namespace orrivane
