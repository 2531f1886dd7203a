/*
 * Checks the in-memory BLOB store from outside. Add gives a reference, and Image shows a block as
 * a four-byte block count, an eight-byte uncompressed size and the raw stream. Get hands back
 * those same three parts. Released or never-issued references make Get and Release raise the error
 * code the caller passes in, and references stay distinct after Release and Clear.
 */
#include "engine/storage/memory/KDXMemoryBlobStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ExpectKDXError.h"
#include "tests/support/Hex.h"

namespace orrivane {
namespace {

using testing::HexToBytes;

// Copies a span into a vector so that EXPECT_EQ can compare and print the bytes.
std::vector<uint8_t> Bytes(std::span<const uint8_t> S) { return {S.begin(), S.end()}; }

TEST(MemoryBlobStore, BlockHoldsCountSizeAndRawStream) {
  TKDXMemoryBlobStore store;
  const std::vector<uint8_t> raw = HexToBytes("AABBCC");
  const int64_t ref = store.Add(3, 0x0102030405LL, raw);
  // Traced: count 3 gives 03000000 and size 0x0102030405 gives 0504030201000000, both low byte
  // first, then the three raw bytes follow.
  EXPECT_EQ(Bytes(store.Image(ref, 10112)), HexToBytes("03000000" "0504030201000000" "AABBCC"));
  TKDXMemoryBlob blob = store.Get(ref, 10511);
  EXPECT_EQ(blob.BlockCount, 3);
  EXPECT_EQ(blob.UncompressedSize, 0x0102030405LL);
  EXPECT_EQ(Bytes(blob.Raw), raw);
  // An empty block is the twelve header bytes alone.
  EXPECT_EQ(Bytes(store.Image(store.Add(0, 0, {}), 10112)), HexToBytes("00000000" "0000000000000000"));
}

// A record buffer read before its BLOB was replaced still names the old
// block: every use of that reference is a coded error, and a reference is
// never given to another block, not even after Clear.
TEST(MemoryBlobStore, ReleasedReferencesAreRefusedAndNeverReused) {
  TKDXMemoryBlobStore store;
  const int64_t first = store.Add(1, 1, HexToBytes("01"));
  const int64_t second = store.Add(1, 1, HexToBytes("02"));
  EXPECT_NE(first, second);
  store.Release(first, 10118);
  EXPECT_EQ(store.Count(), 1);
  struct Case {
    int64_t Reference;
    int32_t Code;
  };
  // The code each call is given is the code its error must carry; 0 and -4 were never returned by
  // Add.
  for (const Case& c : {Case{first, 10112}, Case{first, 10511}, Case{0, 10112}, Case{-4, 10511}}) {
    const std::string message = "Nil pointer occured - Native error: " + std::to_string(c.Code);
    EXPECT_TRUE(RaisesKDXError([&] { store.Get(c.Reference, c.Code); }, c.Code, message)) << c.Reference;
    EXPECT_TRUE(RaisesKDXError([&] { store.Release(c.Reference, c.Code); }, c.Code, message)) << c.Reference;
  }
  EXPECT_EQ(Bytes(store.Get(second, 10511).Raw), HexToBytes("02"));
  store.Clear();
  EXPECT_EQ(store.Count(), 0);
  const int64_t third = store.Add(1, 1, HexToBytes("03"));
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
  EXPECT_TRUE(RaisesKDXError([&] { store.Get(second, 10511); }, 10511, "Nil pointer occured - Native error: 10511"));
}

}  // namespace
}  // namespace orrivane
