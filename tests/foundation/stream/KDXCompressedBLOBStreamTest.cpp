// The compressed BLOB stream: stored block layout (golden bytes), appends
// that leave earlier blocks alone, growth, shrinking, damaged stored forms
// and the uncompressed pass-through.
#include "engine/foundation/stream/KDXCompressedBLOBStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/compression/KDXCompression.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/stream/KDXMemoryStream.h"
#include "tests/support/Raised.h"
#include "tests/support/Hex.h"

namespace orrivane {
namespace {

using testing::HexToBytes;

using Bytes = std::vector<uint8_t>;

Bytes Content(size_t N, uint32_t Seed) {
  // Half random, half repetitive: compressible, but not to nothing.
  std::mt19937 rng(Seed);
  Bytes v(N);
  // Runs of 64 bytes alternate: for i in 0..63 the byte is i % 7, for 64..127 it is random, and so
  // on; the same Seed always gives the same bytes.
  for (size_t i = 0; i < N; ++i) v[i] = (i / 64) % 2 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(i % 7);
  return v;
}

// Reads the stored bytes from offset 0 to the raw size; Read is skipped when empty, and its count
// is not checked.
Bytes RawBytes(TStream& S) {
  S.SetPosition(0);
  Bytes v(static_cast<size_t>(S.GetSize()));
  if (!v.empty()) S.Read(v.data(), static_cast<int32_t>(v.size()));
  return v;
}

// Truncating first keeps older bytes from surviving past the end of B.
void PutRaw(TKDXMemoryStream& S, const Bytes& B) {
  S.SetSize(0);
  S.SetPosition(0);
  S.Write(B.data(), static_cast<int32_t>(B.size()));
}

// Rewinds and reads the whole uncompressed size with one Read, which must return every byte even
// when the value spans several blocks.
Bytes ReadAll(TKDXCompressedBLOBStream& S) {
  S.Seek(0, soBeginning);
  Bytes v(static_cast<size_t>(S.GetSize()));
  if (!v.empty()) {
    EXPECT_EQ(S.Read(v.data(), static_cast<int32_t>(v.size())), static_cast<int32_t>(v.size()));
  }
  return v;
}

void WriteAll(TKDXCompressedBLOBStream& S, const Bytes& B) {
  ASSERT_EQ(S.Write(B.data(), static_cast<int32_t>(B.size())), static_cast<int32_t>(B.size()));
}

// BlockSize 0 lets the stream choose the default for Mode, as NewBlobsTakeTheModesDefaultBlockSize
// shows.
TKDXBLOBStreamDescriptor Zlib(int32_t BlockSize, uint8_t Mode = 6) {
  TKDXBLOBStreamDescriptor d;
  d.BlockSize = BlockSize;
  d.CompAlg = caZlib;
  d.CompMode = Mode;
  return d;
}

// The headers of the block chain from Start, parsed straight from the bytes.
std::vector<std::pair<int64_t, TKDXCompressedBlockHeader>> Chain(const Bytes& Raw, int64_t Start, int64_t Count) {
  std::vector<std::pair<int64_t, TKDXCompressedBlockHeader>> out;
  int64_t at = Start;
  for (int64_t i = 0; i < Count; ++i) {
    auto h = TKDXCompressedBlockHeader::Load(Raw.data() + at);
    out.emplace_back(at, h);
    // NextHeaderOffset counts from the start of its own header, so headers are followed by adding
    // it; Count must not exceed the blocks in Raw, as nothing here checks the end.
    at += h.NextHeaderOffset;
  }
  return out;
}

// A header is 20 stored bytes: CompSize, UncompSize and Crc32 as four-byte fields at 0, 4 and 8,
// then NextHeaderOffset as eight bytes at 12. The Crc32 used here is the one stored for "abc" in
// the next test.
TEST(KDXCompressedBlockHeader, StoredLayoutIsLittleEndianAt0_4_8_12) {
  TKDXCompressedBlockHeader h;
  h.CompSize = 0x1234;
  h.UncompSize = 0x0A0B0C;
  h.Crc32 = 0xCA6598D0u;
  h.NextHeaderOffset = 0x1248;
  uint8_t stored[20];
  h.Store(stored);
  EXPECT_EQ(Bytes(stored, stored + 20), HexToBytes("34120000 0C0B0A00 D09865CA 4812000000000000"));
  auto back = TKDXCompressedBlockHeader::Load(stored);
  EXPECT_EQ(back.CompSize, h.CompSize);
  EXPECT_EQ(back.UncompSize, h.UncompSize);
  EXPECT_EQ(back.Crc32, h.Crc32);
  EXPECT_EQ(back.NextHeaderOffset, h.NextHeaderOffset);
}

// Block size 0 with mode 6 gives one block for "abc": a 20-byte header and 11 zlib bytes, so
// NextHeaderOffset is 0x1F = 31, which is also the compressed size.
TEST(KDXCompressedBLOBStream, StoredFormOfASmallValue) {
  TKDXMemoryStream raw;
  TKDXCompressedBLOBStream s(raw, Zlib(0, 6), true);
  s.Write("abc", 3);
  EXPECT_EQ(RawBytes(raw), HexToBytes("0B000000 03000000 D09865CA 1F00000000000000"
                                      "789C 4B4C4A0600 024D0127"));
  EXPECT_EQ(s.Descriptor().BlockCount, 1);
  EXPECT_EQ(s.Descriptor().UncompressedSize, 3);
  EXPECT_EQ(s.GetCompressedSize(), 31);
}

// The cases show mode 0 taking 102400, modes 1 to 3 524288, 4 to 6 1 MiB and 7, 9 and 12 1572864;
// a block size given in the descriptor is kept whatever the mode.
TEST(KDXCompressedBLOBStream, NewBlobsTakeTheModesDefaultBlockSize) {
  struct Case {
    uint8_t Mode;
    int32_t BlockSize;
  } cases[] = {{0, 102400},  {1, 524288},  {2, 524288},  {3, 524288},  {4, 1048576},
               {5, 1048576}, {6, 1048576}, {7, 1572864}, {9, 1572864}, {12, 1572864}};
  for (const auto& c : cases) {
    TKDXMemoryStream raw;
    TKDXCompressedBLOBStream s(raw, Zlib(0, c.Mode), true);
    EXPECT_EQ(s.BlockSize(), c.BlockSize) << int{c.Mode};
    EXPECT_EQ(s.Descriptor().BlockSize, c.BlockSize);
  }
  TKDXMemoryStream raw;
  TKDXCompressedBLOBStream given(raw, Zlib(4096, 5), true);
  EXPECT_EQ(given.BlockSize(), 4096);
}

TEST(KDXCompressedBLOBStream, AppendingRewritesOnlyThePartlyFilledLastBlock) {
  const int64_t mib = 1048576;
  // Mode 5 gives 1 MiB blocks, so 2 MiB + 10 bytes store as 1 MiB, 1 MiB and 10, and the raw
  // stream ends right after the third block.
  Bytes data = Content(static_cast<size_t>(2 * mib + 10), 11);
  TKDXMemoryStream raw;
  TKDXCompressedBLOBStream s(raw, Zlib(0, 5), true);
  WriteAll(s, data);
  Bytes before = RawBytes(raw);
  auto chain = Chain(before, 0, 3);
  ASSERT_EQ(s.Descriptor().BlockCount, 3);
  EXPECT_EQ(chain[0].second.UncompSize, mib);
  EXPECT_EQ(chain[1].second.UncompSize, mib);
  EXPECT_EQ(chain[2].second.UncompSize, 10);
  EXPECT_EQ(static_cast<int64_t>(before.size()), chain[2].first + chain[2].second.NextHeaderOffset);

  Bytes more = {1, 2, 3, 4, 5};
  WriteAll(s, more);
  Bytes after = RawBytes(raw);
  const auto third = static_cast<size_t>(chain[2].first);
  // Every byte before the third header is unchanged: only the partly filled block is written
  // again, at the same offset, now holding 10 + 5 = 15 bytes.
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<long>(third), after.begin()));
  auto newChain = Chain(after, 0, 3);
  EXPECT_EQ(newChain[2].first, chain[2].first);
  EXPECT_EQ(newChain[2].second.UncompSize, 15);
  EXPECT_EQ(s.Descriptor().BlockCount, 3);
  EXPECT_EQ(s.Descriptor().UncompressedSize, 2 * mib + 15);

  data.insert(data.end(), more.begin(), more.end());
  EXPECT_EQ(ReadAll(s), data);
  // A stream made from the stored form reads the same bytes.
  TKDXCompressedBLOBStream reopened(raw, s.Descriptor(), false);
  EXPECT_EQ(reopened.GetSize(), 2 * mib + 15);
  EXPECT_EQ(ReadAll(reopened), data);
}

TEST(KDXCompressedBLOBStream, WritesBeforeTheEndAreRefusedAndGapsReadAsZero) {
  TKDXMemoryStream raw;
  TKDXCompressedBLOBStream s(raw, Zlib(64), true);
  Bytes data = Content(100, 3);
  WriteAll(s, data);
  s.Seek(0, soBeginning);
  // Blocks of 64 bytes; a write at position 0 of a 100-byte value is refused with 0 bytes taken.
  EXPECT_EQ(s.Write("x", 1), 0);
  EXPECT_EQ(s.GetSize(), 100);
  // A negative target lands on 0, as the returned position shows.
  EXPECT_EQ(s.Seek(-5, soBeginning), 0);
  // Seeking 100 past the end is allowed and lands at 200; nothing changes until the next Write.
  EXPECT_EQ(s.Seek(100, soEnd), 200);
  uint8_t b[4];
  EXPECT_EQ(s.Read(b, 4), 0);  // past the end: nothing
  // Writing at 200 fills the gap 100..199 with zero bytes before the 'z'.
  EXPECT_EQ(s.Write("z", 1), 1);
  EXPECT_EQ(s.Position(), 201);
  Bytes expected = data;
  expected.resize(200, 0);
  expected.push_back('z');
  EXPECT_EQ(ReadAll(s), expected);
  EXPECT_EQ(s.Descriptor().BlockCount, 4);  // 64 + 64 + 64 + 9
}

TEST(KDXCompressedBLOBStream, ShrinkingCutsAtTheBlockAndAppendingGoesOnRightAfter) {
  TKDXMemoryStream raw;
  TKDXCompressedBLOBStream s(raw, Zlib(100), true);
  // Blocks of 100: 350 bytes store as 100, 100, 100 and 50.
  Bytes data = Content(350, 5);
  WriteAll(s, data);
  s.Seek(300, soBeginning);

  s.SetSize(230);  // mid-block: block 2 keeps 30 bytes, with a fresh checksum
  // The position, 300 before the cut, is pulled back to the new end.
  EXPECT_EQ(s.Position(), 230);
  EXPECT_EQ(s.Descriptor().BlockCount, 3);
  Bytes cut = RawBytes(raw);
  auto chain = Chain(cut, 0, 3);
  EXPECT_EQ(chain[2].second.UncompSize, 30);
  // The checksum of the shortened block covers only its 30 kept bytes, offsets 200..229 of the
  // value.
  EXPECT_EQ(chain[2].second.Crc32, CalcBufferCRC32(0, data.data() + 200, 30));
  // The raw stream is cut right after that block, so the append below starts there.
  EXPECT_EQ(static_cast<int64_t>(cut.size()), chain[2].first + chain[2].second.NextHeaderOffset);
  Bytes more = Content(100, 6);
  WriteAll(s, more);
  Bytes expected(data.begin(), data.begin() + 230);
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(ReadAll(s), expected);

  int64_t rawSize = raw.GetSize();
  s.SetSize(200);  // on a boundary: the raw stream keeps its bytes
  EXPECT_EQ(raw.GetSize(), rawSize);
  // The third block leaves the descriptor though its bytes stay in the raw stream; the append
  // continues from 200 uncompressed bytes.
  EXPECT_EQ(s.Descriptor().BlockCount, 2);
  s.Seek(0, soEnd);
  WriteAll(s, more);
  expected.resize(200);
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(ReadAll(s), expected);

  s.SetSize(0);
  EXPECT_EQ(s.Descriptor().BlockCount, 0);
  EXPECT_EQ(s.Descriptor().UncompressedSize, 0);
  WriteAll(s, Bytes{'a', 'b', 'c'});
  // After emptying, the next write puts the first header back at raw offset 0.
  EXPECT_EQ(TKDXCompressedBlockHeader::Load(RawBytes(raw).data()).UncompSize, 3);

  s.SetSize(130);  // growth appends zero bytes
  EXPECT_EQ(s.Position(), 130);
  Bytes grown{'a', 'b', 'c'};
  grown.resize(130, 0);
  EXPECT_EQ(ReadAll(s), grown);
}

// Block size 5000 splits 12345 bytes into 5000, 5000 and 2345; a stream rebuilt from the
// descriptor must decompress each algorithm's blocks.
TEST(KDXCompressedBLOBStream, BZip2AndPPMBlocksRoundTrip) {
  for (uint8_t alg : {caBZip, caPPM}) {
    TKDXMemoryStream raw;
    TKDXBLOBStreamDescriptor d = Zlib(5000, 9);
    d.CompAlg = alg;
    TKDXCompressedBLOBStream s(raw, d, true);
    Bytes data = Content(12345, 8);
    WriteAll(s, data);
    TKDXCompressedBLOBStream reopened(raw, s.Descriptor(), false);
    EXPECT_EQ(ReadAll(reopened), data) << int{alg};
  }
}

// A raw stream that counts reads, to see how often blocks are fetched.
class TCountingStream : public TKDXMemoryStream {
 public:
  int32_t Read(void* B, int32_t C) override {
    ++Reads;
    return TKDXMemoryStream::Read(B, C);
  }
  int Reads = 0;
};

TEST(KDXCompressedBLOBStream, SequentialSmallReadsFetchEachBlockOnce) {
  TCountingStream raw;
  TKDXCompressedBLOBStream s(raw, Zlib(1000), true);
  Bytes data = Content(3000, 9);
  WriteAll(s, data);
  TKDXCompressedBLOBStream reader(raw, s.Descriptor(), false);
  // Reset after the reader is built, so only fetches made by the read loop are counted.
  raw.Reads = 0;
  Bytes back;
  uint8_t piece[7];
  // Read returns 0 at the end, which stops the loop; 3000 = 428 * 7 + 4, so the last piece holds 4
  // bytes.
  for (int32_t n; (n = reader.Read(piece, 7)) > 0;) back.insert(back.end(), piece, piece + n);
  EXPECT_EQ(back, data);
  // Hundreds of 7-byte reads cost only three raw reads for three 1000-byte blocks, so a
  // decompressed block serves every read inside it.
  EXPECT_EQ(raw.Reads, 3);
}

TEST(KDXCompressedBLOBStream, DamagedStoredFormsRaiseCodedErrors) {
  TKDXMemoryStream good;
  TKDXCompressedBLOBStream w(good, Zlib(10), true);
  w.Write("abcdefghijkl", 12);  // blocks of 10 and 2 bytes
  const Bytes stored = RawBytes(good);
  const TKDXBLOBStreamDescriptor desc = w.Descriptor();
  auto chain = Chain(stored, 0, 2);
  // Offset of the second header, which the messages below show is firstComp + 20.
  const size_t second = static_cast<size_t>(chain[1].first);
  const int32_t firstComp = chain[0].second.CompSize;

  // Copies the good stored form and rewrites only the header at At.
  auto withHeader = [&](size_t At, std::function<void(TKDXCompressedBlockHeader&)> Change) {
    Bytes b = stored;
    auto h = TKDXCompressedBlockHeader::Load(b.data() + At);
    Change(h);
    h.Store(b.data() + At);
    return b;
  };
  // A lone block whose data is zlib("abc") but whose header says otherwise.
  auto lone = [&](int32_t Uncomp) {
    Bytes b = HexToBytes("0B000000 00000000 D09865CA 1F00000000000000 789C4B4C4A0600024D0127");
    // Byte 4 is the low byte of UncompSize; the data still decompresses to three bytes.
    b[4] = static_cast<uint8_t>(Uncomp);
    return b;
  };
  // A stored form with one full 10-byte block, paired below with a descriptor claiming two.
  TKDXMemoryStream full;
  TKDXCompressedBLOBStream(full, Zlib(10), true).Write("abcdefghij", 10);
  const Bytes oneFull = RawBytes(full);
  Bytes garbage = stored;
  // Overwrites the first block's compressed bytes, which follow its 20-byte header.
  for (size_t i = 20; i < 20 + static_cast<size_t>(firstComp); ++i) garbage[i] = 0x5A;

  // The cases show the checks on stored blocks: no block empty or above BlockSize, inner blocks
  // full, CompSize not negative, NextHeaderOffset equal to CompSize + 20, and the raw size
  // reaching each header and its data.
  struct Case {
    const char* Name;
    Bytes Raw;
    int64_t Blocks;
    int32_t Code;
    std::string Message;
  } cases[] = {
      {"header cut short", Bytes(stored.begin(), stored.begin() + static_cast<long>(second) + 12), 2, 10082,
       "Stream size = " + std::to_string(second + 12) + " too small. Should be at least = " +
           std::to_string(second + 20)},
      {"data past the end", withHeader(second, [](auto& h) { h.CompSize = 1000; }), 2, 10082,
       "Stream size = " + std::to_string(stored.size()) + " too small. Should be at least = " +
           std::to_string(second + 1020)},
      {"block larger than the block size", withHeader(0, [](auto& h) { h.UncompSize = 11; }), 2, 10084,
       "Invalid block header. Block = 0, CompSize = " + std::to_string(firstComp) +
           ", UncompSize = 11, NextHeaderOffset = " + std::to_string(firstComp + 20) + ", BlockSize = 10"},
      {"inner block not full", withHeader(0, [](auto& h) { h.UncompSize = 9; }), 2, 10084,
       "Invalid block header. Block = 0, CompSize = " + std::to_string(firstComp) +
           ", UncompSize = 9, NextHeaderOffset = " + std::to_string(firstComp + 20) + ", BlockSize = 10"},
      {"empty block", withHeader(second, [](auto& h) { h.UncompSize = 0; }), 2, 10084, ""},
      {"negative compressed size", withHeader(0, [](auto& h) { h.CompSize = -4; }), 2, 10084, ""},
      {"next header elsewhere", withHeader(0, [](auto& h) { h.NextHeaderOffset += 1; }), 2, 10084, ""},
      {"more blocks than stored", oneFull, 2, 10082,
       "Stream size = " + std::to_string(oneFull.size()) + " too small. Should be at least = " +
           std::to_string(oneFull.size() + 20)},
      {"checksum differs", withHeader(0, [](auto& h) { h.Crc32 ^= 1; }), 2, 10089,
       "Decompress buffer failed. CheckSum = " + std::to_string(CalcBufferCRC32(0, "abcdefghij", 10)) +
           ", Header.Crc32 = " + std::to_string(CalcBufferCRC32(0, "abcdefghij", 10) ^ 1)},
      {"data shorter than the header says", lone(5), 1, 10088,
       "Decompress buffer failed. UncompSize = 3, Header.UncompSize = 5"},
      {"data longer than the header says", lone(2), 1, 10087,
       "Decompress buffer failed. CompAlg = 1, InSize = 11, OutSize = 0"},
      {"data garbled", garbage, 2, 10087,
       "Decompress buffer failed. CompAlg = 1, InSize = " + std::to_string(firstComp) + ", OutSize = 0"},
  };
  for (const auto& c : cases) {
    TKDXMemoryStream raw;
    PutRaw(raw, c.Raw);
    TKDXBLOBStreamDescriptor d = desc;
    // Only BlockCount is replaced, so the block size stays 10.
    d.BlockCount = c.Blocks;
    // Building the stream and the first Read both run inside the lambda, so a code raised by
    // either is caught.
    Raised r = RaisedBy([&] {
      TKDXCompressedBLOBStream s(raw, d, false);
      uint8_t out[16];
      s.Read(out, 16);
    });
    EXPECT_EQ(r.Code, c.Code) << c.Name;
    if (!c.Message.empty()) {
      // Raised messages end with the code printed by %5d; five-digit codes get no padding.
      EXPECT_EQ(r.Message, c.Message + Format(" - Native error: %5d", {c.Code})) << c.Name;
    }
  }
}

TEST(KDXCompressedBLOBStream, FailuresWhileWritingCarryTheirCodes) {
  TKDXMemoryStream raw;
  Raised r = RaisedBy([&] {
    TKDXCompressedBLOBStream s(raw, Zlib(100, 10), true);  // a level zlib refuses
    s.Write("abc", 3);
  });
  EXPECT_EQ(r.Code, 10085);
  EXPECT_EQ(r.Message,
            "Compress buffer failed. CompAlg = 1, CompMode = 10, InSize = 3, OutSize = 0 - Native error: 10085");
  // Nothing reaches the raw stream when compression fails.
  EXPECT_EQ(raw.GetSize(), 0);

  TKDXBLOBStreamDescriptor d = Zlib(100);
  d.StartPosition = -1;
  // A negative start position is raised by the constructor itself, before any write.
  r = RaisedBy([&] { TKDXCompressedBLOBStream s(raw, d, true); });
  EXPECT_EQ(r.Code, 10103);
  EXPECT_EQ(r.Message, "Cannot set stream position to -1. Position = 0, Size = 0 - Native error: 10103");

  // Takes at most 8 bytes per Write, so the first write, of 20 bytes per the message, comes up
  // short.
  class TFullStream : public TKDXMemoryStream {
   public:
    int32_t Write(const void* B, int32_t C) override { return TKDXMemoryStream::Write(B, std::min(C, 8)); }
  } full;
  r = RaisedBy([&] {
    TKDXCompressedBLOBStream s(full, Zlib(100), true);
    s.Write("abc", 3);
  });
  EXPECT_EQ(r.Code, 10100);
  EXPECT_EQ(r.Message,
            "Cannot write to stream. Position = 0, Stream size = 8, Block size = 20, Bytes Write = 8 - Native error: "
            "10100");
}

// A raw stream that, once armed, refuses to be cut or takes only part of
// what is written to it.
class TBalkingStream : public TKDXMemoryStream {
 public:
  // IgnoreCut turns SetSize into a no-op; ShortWrites lets WritesLeft whole writes through, then
  // writes half of each one. With WritesLeft 1 the first write is whole and the second short.
  enum class TFault { None, IgnoreCut, ShortWrites };
  TFault Fault = TFault::None;
  int32_t WritesLeft = 0;  // whole writes allowed before ShortWrites bites

  void SetSize(int64_t NewSize) override {
    if (Fault != TFault::IgnoreCut) TKDXMemoryStream::SetSize(NewSize);
  }
  int32_t Write(const void* B, int32_t C) override {
    // Only the value before the decrement decides, so it keeps falling below zero on later writes.
    if (Fault == TFault::ShortWrites && WritesLeft-- <= 0) return TKDXMemoryStream::Write(B, C / 2);
    return TKDXMemoryStream::Write(B, C);
  }
};

// A shrink that fails after it began keeps the whole blocks before the cut:
// size, headers and descriptor agree, every byte up to the size reads back
// (also through a stream made from the stored form), and appending goes on.
TEST(KDXCompressedBLOBStream, AShrinkThatFailsMidwayLeavesTheWholeBlocksBeforeTheCut) {
  using TFault = TBalkingStream::TFault;
  // Per the messages: a raw stream not cut to the third header gives 10093, a short header write
  // 10095, and a short data write after a whole header 10096.
  struct Case {
    const char* Name;
    TFault Fault;
    int32_t WritesLeft;
    int32_t Code;
    std::string Message;
  } cases[] = {
      {"raw stream not cut", TFault::IgnoreCut, 0, 10093, ""},
      {"header write short", TFault::ShortWrites, 0, 10095, "Error writing to stream - Native error: 10095"},
      {"data write short", TFault::ShortWrites, 1, 10096, "Error writing to stream - Native error: 10096"},
  };
  const Bytes data = Content(350, 12);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TBalkingStream raw;
    TKDXCompressedBLOBStream s(raw, Zlib(100), true);
    WriteAll(s, data);
    // Offset of the third header, where the shrink cuts the raw stream before writing the 30-byte
    // block again.
    const int64_t cutAt = Chain(RawBytes(raw), 0, 3)[2].first;
    raw.Fault = c.Fault;
    raw.WritesLeft = c.WritesLeft;
    Raised r = RaisedBy([&] { s.SetSize(230); });
    EXPECT_EQ(r.Code, c.Code);
    if (!c.Message.empty()) {
      EXPECT_EQ(r.Message, c.Message);
    } else {
      EXPECT_EQ(r.Message, "Invalid stream size = " + std::to_string(raw.GetSize()) + ". Should be = " +
                               std::to_string(cutAt) + " - Native error: 10093");
    }
    raw.Fault = TFault::None;

    const Bytes kept(data.begin(), data.begin() + 200);
    // In every case the value falls back to the two whole blocks, 200 bytes, not the 230 asked
    // for.
    EXPECT_EQ(s.GetSize(), 200);
    EXPECT_EQ(s.Descriptor().UncompressedSize, 200);
    EXPECT_EQ(s.Descriptor().BlockCount, 2);
    EXPECT_EQ(ReadAll(s), kept);
    TKDXCompressedBLOBStream reopened(raw, s.Descriptor(), false);
    EXPECT_EQ(ReadAll(reopened), kept);

    s.Seek(0, soEnd);
    WriteAll(s, Bytes{'x', 'y'});
    Bytes grown = kept;
    grown.insert(grown.end(), {'x', 'y'});
    EXPECT_EQ(ReadAll(s), grown);
  }
}

TEST(KDXCompressedBLOBStream, UncompressedValuesPassStraightThroughFromTheirStart) {
  TKDXMemoryStream raw;
  Bytes prefix(100, 0xEE);
  raw.Write(prefix.data(), 100);
  TKDXBLOBStreamDescriptor d;
  d.StartPosition = 100;
  // With no algorithm set, data goes to the raw stream unchanged from StartPosition and positions
  // count from there; the 100 prefix bytes stay as written.
  TKDXCompressedBLOBStream s(raw, d, true);
  Bytes data = Content(50, 4);
  WriteAll(s, data);
  EXPECT_EQ(s.Position(), 50);
  EXPECT_EQ(s.GetSize(), 50);
  EXPECT_EQ(s.Descriptor().UncompressedSize, 50);
  Bytes all = RawBytes(raw);
  EXPECT_EQ(Bytes(all.begin(), all.begin() + 100), prefix);
  EXPECT_EQ(Bytes(all.begin() + 100, all.end()), data);
  EXPECT_EQ(s.Seek(-10, soEnd), 40);
  EXPECT_EQ(s.Seek(-100, soCurrent), 0);
  EXPECT_EQ(ReadAll(s), data);
  s.SetSize(20);
  // Shrinking cuts the raw stream to StartPosition + 20 = 120.
  EXPECT_EQ(raw.GetSize(), 120);
  EXPECT_EQ(s.GetSize(), 20);

  TKDXBLOBStreamDescriptor stored = s.Descriptor();
  TKDXCompressedBLOBStream reopened(raw, stored, false);
  EXPECT_EQ(ReadAll(reopened), Bytes(data.begin(), data.begin() + 20));
  stored.UncompressedSize = 21;
  // A size of 21 needs raw bytes up to 100 + 21 = 121, more than the 120 there, so the constructor
  // raises 10081.
  Raised r = RaisedBy([&] { TKDXCompressedBLOBStream tooLong(raw, stored, false); });
  EXPECT_EQ(r.Code, 10081);
  EXPECT_EQ(r.Message, "Stream size = 120 too small. Should be at least = 121 - Native error: 10081");
}

}  // namespace
}  // namespace orrivane
