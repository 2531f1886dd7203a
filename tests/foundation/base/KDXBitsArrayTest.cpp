/*
 * Tests a bit map class and its stored form: the set-bit count it keeps in step with each change,
 * searches by position and by ordinal, the codes raised for indexes outside the map, free
 * functions on raw byte buffers, and saving to and loading from a memory stream. The Hex and
 * FromHex helpers turn a memory stream's whole content into hex text and back, so stored forms
 * compare as strings. TwoFiveNine builds the ten-bit map that most tests share. Every test builds
 * its own map and stream, so no state passes between tests.
 */
#include "engine/foundation/base/KDXBitsArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/stream/KDXMemoryStream.h"
#include "tests/support/Raised.h"
#include "tests/support/Hex.h"

namespace orrivane {
namespace {

// Rewinds and reads the full size, so the stream is left at its end; Read is skipped for an empty
// stream.
std::string Hex(TKDXMemoryStream& S) {
  std::vector<uint8_t> bytes(static_cast<size_t>(S.GetSize()));
  S.SetPosition(0);
  if (!bytes.empty()) S.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  return testing::BytesToHex(bytes, "");
}

// Truncates before writing so earlier content cannot survive, then rewinds so the next
// LoadFromStream reads from the first byte.
void FromHex(TKDXMemoryStream& S, const std::string& Text) {
  std::vector<uint8_t> bytes = testing::HexToBytes(Text);
  S.SetSize(0);
  if (!bytes.empty()) S.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  S.SetPosition(0);
}

// 10 bits with 2, 5 and 9 set.
TKDXBitsArray TwoFiveNine() {
  TKDXBitsArray b;
  b.SetSize(10);
  for (int i : {2, 5, 9}) b.SetBit(i, true);
  return b;
}

// SetCount is the kept count while CountSetBits counts afresh; setting a set bit or clearing a
// clear bit leaves the count alone, and shrinking to 8 bits drops bit 9 from it.
TEST(BitsArray, SetCountFollowsEveryChange) {
  TKDXBitsArray b;
  b.SetSize(10);
  EXPECT_EQ(b.SetCount(), 0);
  b.SetBit(9, true);
  EXPECT_EQ(b.SetCount(), 1);
  b.SetBit(9, true);
  EXPECT_EQ(b.SetCount(), 1);
  b.SetBit(3, true);
  b.SetBit(3, false);
  b.SetBit(3, false);
  EXPECT_EQ(b.SetCount(), 1);
  b.SetSize(8);
  EXPECT_EQ(b.SetCount(), 0);
  EXPECT_EQ(b.CountSetBits(), 0);
  b.SetSize(0);
  EXPECT_EQ(b.BitCount(), 0);
  EXPECT_EQ(b.SetCount(), 0);
}

TEST(BitsArray, BitsBeyondTheCountStayClear) {
  TKDXBitsArray b;
  b.SetSize(10);
  b.SetAllBits();
  EXPECT_EQ(b.SetCount(), 10);
  // The two bits gained after SetAllBits read clear, and a fresh count still finds only the
  // original 10.
  b.SetSize(12);
  EXPECT_FALSE(b.GetBit(10));
  EXPECT_FALSE(b.GetBit(11));
  EXPECT_EQ(b.CountSetBits(), 10);
  // Shrinking and growing again shows cleared bits too.
  b.SetSize(3);
  // Bits 3 to 9 were set before the shrink to 3 and read clear after growing to 16, so the first
  // clear bit is 3.
  b.SetSize(16);
  EXPECT_EQ(b.SetCount(), 3);
  int32_t at = -1;
  EXPECT_TRUE(b.FindFirst(false, at));
  EXPECT_EQ(at, 3);
  // With First true and Forward false the search starts from the end and walks back, so it lands
  // on the last set bit, 2, and Current is ignored.
  EXPECT_TRUE(b.FindNextSetBit(true, false, 0, at));
  EXPECT_EQ(at, 2);
}

TEST(BitsArray, SearchesCountAndFindSetBits) {
  TKDXBitsArray b = TwoFiveNine();
  struct Nth {
    int32_t N, Bit;
  };
  // FindNthSetBit is zero-based: the 0th set bit is 2, the 2nd is 9.
  for (auto c : {Nth{0, 2}, Nth{1, 5}, Nth{2, 9}}) EXPECT_EQ(b.FindNthSetBit(c.N), c.Bit) << c.N;
  struct Ordinal {
    int32_t Index, Ordinal;
  };
  // The ordinal is that of the last set bit at or before Index: clear bit 6 gives 1 (from bit 5),
  // and bit 0, with no set bit up to it, gives -1.
  for (auto c : {Ordinal{0, -1}, Ordinal{2, 0}, Ordinal{5, 1}, Ordinal{6, 1}, Ordinal{9, 2}})
    EXPECT_EQ(b.GetSetBitOrdinal(c.Index), c.Ordinal) << c.Index;
  struct Next {
    bool First, Forward;
    int32_t Current;
    bool Found;
    int32_t Index;
  };
  // Current itself is skipped (forward from 5 gives 9, not 5); First true starts at the near end
  // for the direction; Current -1 forward and Current 10 backward start just inside the map;
  // nothing lies past 9 forward or before 2 backward.
  const Next next[] = {
      {false, true, 5, true, 9}, {false, false, 5, true, 2}, {true, true, 7, true, 2},  {true, false, 0, true, 9},
      {false, true, 9, false, 0}, {false, false, 2, false, 0}, {false, true, -1, true, 2}, {false, false, 10, true, 9},
  };
  for (const auto& c : next) {
    int32_t at = 0;
    EXPECT_EQ(b.FindNextSetBit(c.First, c.Forward, c.Current, at), c.Found) << c.Current;
    if (c.Found) {
      EXPECT_EQ(at, c.Index) << c.Current;
    }
  }
  int32_t at = -1;
  EXPECT_TRUE(b.FindFirst(true, at));
  EXPECT_EQ(at, 2);
  EXPECT_TRUE(b.FindFirst(false, at));
  EXPECT_EQ(at, 0);
  b.SetAllBits();
  EXPECT_FALSE(b.FindFirst(false, at));
  // With every bit set, the nth set bit and the ordinal of a bit both equal its index.
  EXPECT_EQ(b.FindNthSetBit(7), 7);
  EXPECT_EQ(b.GetSetBitOrdinal(7), 7);
}

TEST(BitsArray, IndexesOutsideTheMapRaiseTheirCodes) {
  TKDXBitsArray b = TwoFiveNine();
  struct Case {
    std::function<void()> Call;
    Raised Expected;
  };
  // Each message quotes the index and the limit it broke; FindNthSetBit's limit is the set count
  // 3, not the bit count 10.
  const Case cases[] = {
      {[&] { b.GetBit(10); }, {10394, "Invalid bit no = 10, number of bits = 10 - Native error: 10394"}},
      {[&] { b.GetBit(-1); }, {10394, "Invalid bit no = -1, number of bits = 10 - Native error: 10394"}},
      {[&] { b.SetBit(10, true); }, {10395, "Invalid bit no = 10, number of bits = 10 - Native error: 10395"}},
      {[&] { b.FindNthSetBit(3); }, {10428, "Invalid bit no = 3, number of bits = 3 - Native error: 10428"}},
      {[&] { b.FindNthSetBit(-1); }, {10428, "Invalid bit no = -1, number of bits = 3 - Native error: 10428"}},
      {[&] { b.GetSetBitOrdinal(10); }, {10429, "Invalid bit no = 10, number of bits = 10 - Native error: 10429"}},
  };
  for (const auto& c : cases) EXPECT_EQ(RaisedBy(c.Call), c.Expected);
  // None of the refused calls changed the map.
  EXPECT_EQ(b.SetCount(), 3);
}

// Bit i lives in byte i / 8 under mask 1 << (i % 8): bit 0 gives byte 0 the value 0x01 and bit 9
// gives byte 1 the value 0x02; the limit quoted in the errors is the buffer's 16 bits.
TEST(BitsArray, RawBuffersUseTheSameBitOrder) {
  uint8_t buffer[2] = {0, 0};
  SetBit(true, 9, buffer);
  SetBit(true, 0, buffer);
  SetBit(true, 3, buffer);
  SetBit(false, 3, buffer);
  EXPECT_EQ(buffer[0], 0x01);
  EXPECT_EQ(buffer[1], 0x02);
  EXPECT_TRUE(GetBit(9, buffer));
  EXPECT_FALSE(GetBit(8, buffer));
  EXPECT_EQ(RaisedBy([&] { GetBit(16, buffer); }),
            (Raised{10394, "Invalid bit no = 16, number of bits = 16 - Native error: 10394"}));
  EXPECT_EQ(RaisedBy([&] { SetBit(true, -1, buffer); }),
            (Raised{10395, "Invalid bit no = -1, number of bits = 16 - Native error: 10395"}));
}

// Each stored form is the bit count, the set count, then one byte per eight bits; for TwoFiveNine
// bits 2 and 5 make the first data byte 0x24 and bit 9 makes the second 0x02.
TEST(BitsArray, StoredFormIsCountsThenBytes) {
  struct Case {
    std::function<void(TKDXBitsArray&)> Fill;
    const char* Stored;
  };
  const Case cases[] = {
      {[](TKDXBitsArray&) {}, "0000000000000000"},
      {[](TKDXBitsArray& b) { b = TwoFiveNine(); }, "0A000000030000002402"},
      {[](TKDXBitsArray& b) { b.SetSize(10); b.SetAllBits(); }, "0A0000000A000000FF03"},
      {[](TKDXBitsArray& b) { b.SetSize(16); b.SetBit(15, true); }, "10000000010000000080"},
  };
  for (const auto& c : cases) {
    TKDXBitsArray b;
    c.Fill(b);
    TKDXMemoryStream s;
    b.SaveToStream(s);
    EXPECT_EQ(Hex(s), c.Stored);
    TKDXBitsArray loaded;
    // The load target starts at 3 bits to show that loading replaces the size rather than keeping
    // it.
    loaded.SetSize(3);
    s.SetPosition(0);
    loaded.LoadFromStream(s);
    EXPECT_EQ(loaded.BitCount(), b.BitCount());
    EXPECT_EQ(loaded.SetCount(), b.SetCount());
    TKDXMemoryStream again;
    loaded.SaveToStream(again);
    EXPECT_EQ(Hex(again), c.Stored);
  }
}

// The set count is taken as stored, not recounted: SetCount stays 2 while a fresh count finds the
// three real bits, and bits 10 to 15 of the last byte are dropped on load.
TEST(BitsArray, LoadingTakesTheStoredSetCountAndClearsTailBits) {
  TKDXMemoryStream s;
  // 10 bits with 0, 8 and 9 set but counted as 2, and tail bits 10-15 set
  // by some earlier writer.
  FromHex(s, "0A0000000200000001FF");
  TKDXBitsArray b;
  b.LoadFromStream(s);
  EXPECT_EQ(b.SetCount(), 2);
  b.SetSize(16);
  EXPECT_FALSE(b.GetBit(10));
  EXPECT_EQ(b.CountSetBits(), 3);
}

TEST(BitsArray, InconsistentStoredFormsAreRejected) {
  struct Case {
    const char* Stored;
    Raised Expected;
  };
  // Cases in order: set count 11 above the 10 bits, set count -1, a negative bit count, a stream
  // too short for the bit count, for the set count, and for the data bytes; each field raises its
  // own code.
  const Case cases[] = {
      {"0A0000000B000000FF03", {10426, "Invalid bit no = 11, number of bits = 10 - Native error: 10426"}},
      {"0A000000FFFFFFFF0000", {10426, "Invalid bit no = -1, number of bits = 10 - Native error: 10426"}},
      {"F6FFFFFF00000000", {10401, "Invalid bit no = -10, number of bits = -10 - Native error: 10401"}},
      {"0A00",
       {10401, "Cannot read from stream. Position = 0, Stream size = 2, Block size = 4, Bytes Read = 2 - Native "
               "error: 10401"}},
      {"0A0000000100",
       {10426, "Cannot read from stream. Position = 4, Stream size = 6, Block size = 4, Bytes Read = 2 - Native "
               "error: 10426"}},
      {"0A0000000100000001",
       {10402, "Cannot read from stream. Position = 8, Stream size = 9, Block size = 2, Bytes Read = 1 - Native "
               "error: 10402"}},
  };
  for (const auto& c : cases) {
    TKDXBitsArray b = TwoFiveNine();
    TKDXMemoryStream s;
    FromHex(s, c.Stored);
    EXPECT_EQ(RaisedBy([&] { b.LoadFromStream(s); }), c.Expected) << c.Stored;
    // The map is untouched.
    EXPECT_EQ(b.BitCount(), 10);
    EXPECT_EQ(b.SetCount(), 3);
    EXPECT_TRUE(b.GetBit(9));
  }
}

// FindNthSetBit(4) is inside the stored count 5, yet with only one bit actually set it raises
// 10428 instead of returning an index.
TEST(BitsArray, StoredCountAboveTheBitsSetCannotMisleadTheSearch) {
  TKDXMemoryStream s;
  FromHex(s, "10000000050000000100");  // 16 bits, count 5, one bit set
  TKDXBitsArray b;
  b.LoadFromStream(s);
  EXPECT_EQ(b.FindNthSetBit(0), 0);
  EXPECT_EQ(RaisedBy([&] { b.FindNthSetBit(4); }),
            (Raised{10428, "Invalid bit no = 4, number of bits = 5 - Native error: 10428"}));
}

// A stream that takes at most Limit bytes in all.
class TFullStream : public TKDXMemoryStream {
 public:
  explicit TFullStream(int32_t Limit) : FLeft(Limit) {}
  // Writes at most the bytes still allowed and returns the short count, so the caller sees a
  // partial write.
  int32_t Write(const void* B, int32_t C) override {
    int32_t n = TKDXMemoryStream::Write(B, std::min(C, FLeft));
    FLeft -= n;
    return n;
  }

 private:
  int32_t FLeft;
};

// A limit of 0 bytes fails the bit count, 4 bytes lets the bit count through and fails the set
// count, and 8 bytes fails the data bytes; each field raises the code listed for it.
TEST(BitsArray, ShortWritesRaiseTheCodeOfTheirField) {
  const int32_t codes[] = {10398, 10427, 10400};
  for (int field = 0; field < 3; ++field) {
    TFullStream s(field * 4);
    TKDXBitsArray b = TwoFiveNine();
    EXPECT_EQ(RaisedBy([&] { b.SaveToStream(s); }).Code, codes[field]);
  }
}

}  // namespace
}  // namespace orrivane
