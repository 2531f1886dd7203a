// Buffer compression: round trips of every algorithm and mode, damaged and
// overlong input, CRC-32 check values and algorithm names.
#include "engine/foundation/compression/KDXCompression.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/foundation/compression/KDXBZip2.h"
#include "engine/foundation/compression/KDXZlib.h"
#include "tests/support/RandomBytes.h"

namespace orrivane {
namespace {

using testing::RandomBytes;

// Repeats numbered lines until 4096 bytes, then cuts to exactly 4096, giving compressible text.
std::vector<uint8_t> PageOfText() {
  std::string s;
  for (int i = 0; s.size() < 4096; ++i)
    s += "Line " + std::to_string(i) + ": the help viewer shows topics, an index and a search page.\n";
  s.resize(4096);
  return {s.begin(), s.end()};
}

std::vector<uint8_t> Compress(uint8_t Alg, uint8_t Mode, const std::vector<uint8_t>& In) {
  THeapBlock out;
  // Starts at -1 so that a call that never sets the size shows up; only the first size bytes of
  // the output block are copied.
  int32_t size = -1;
  EXPECT_TRUE(CompressBuffer(Alg, Mode, In.data(), static_cast<int32_t>(In.size()), out, size));
  return {out.Data(), out.Data() + size};
}

// Decompresses with the given expected size; empty on failure (after
// checking that failure leaves nothing behind).
std::vector<uint8_t> Decompress(uint8_t Alg, const std::vector<uint8_t>& In, int32_t Expected) {
  THeapBlock out;
  // The size goes in as the expected length and comes back as the length produced.
  int32_t size = Expected;
  if (!DecompressBuffer(Alg, In.data(), static_cast<int32_t>(In.size()), out, size)) {
    EXPECT_TRUE(out.Empty());
    EXPECT_EQ(size, 0);
    return {};
  }
  EXPECT_EQ(out.Size(), static_cast<size_t>(size));
  return {out.Data(), out.Data() + size};
}

// One test per algorithm and mode, so that the runner spreads them out.
class KDXCompressionRoundTrip : public ::testing::TestWithParam<std::tuple<uint8_t, uint8_t>> {};

TEST_P(KDXCompressionRoundTrip, GivesBackTheSameBytes) {
  // Static, so the 3 MiB noise from seed 7 is made once for all 27 instances and is the same on
  // every run.
  static const std::vector<uint8_t> byte{0x41}, page = PageOfText(), noise = RandomBytes(3 << 20, 7);
  auto [alg, mode] = GetParam();
  std::vector<const std::vector<uint8_t>*> inputs = {&byte, &page};
  // The PPM coder is slow on noise: the large input runs where its model
  // memory is smallest (and the model restarts) and largest.
  if (alg != caPPM || mode == 1 || mode == 9) inputs.push_back(&noise);
  for (const auto* in : inputs) {
    auto packed = Compress(alg, mode, *in);
    ASSERT_FALSE(packed.empty());
    EXPECT_EQ(Decompress(alg, packed, static_cast<int32_t>(in->size())), *in) << "size " << in->size();
  }
}

// Three algorithms times modes 1 to 9 make 27 cases, named like "ZlibMode6".
INSTANTIATE_TEST_SUITE_P(AllModes, KDXCompressionRoundTrip,
                         ::testing::Combine(::testing::Values(caZlib, caBZip, caPPM), ::testing::Range<uint8_t>(1, 10)),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param) == caZlib   ? "Zlib"
                                              : std::get<0>(Info.param) == caBZip ? "BZip"
                                                                                  : "PPM") +
                                  "Mode" + std::to_string(std::get<1>(Info.param));
                         });

// Each PPM mode writes its own four-byte header, and changing byte 1 of a valid stream must make
// decompression fail.
TEST(KDXCompression, PPMStreamsStartWithTheirHeaderWord) {
  auto text = PageOfText();
  struct Case {
    uint8_t Mode;
    const char* Header;
  } cases[] = {{1, "\x11\x60\x00\x00"}, {5, "\x56\x61\x00\x00"}, {9, "\x3F\x66\x00\x00"}};
  for (const auto& c : cases) {
    auto packed = Compress(caPPM, c.Mode, text);
    EXPECT_EQ(std::string(packed.begin(), packed.begin() + 4), std::string(c.Header, 4)) << int{c.Mode};
  }
  auto packed = Compress(caPPM, 3, text);
  packed[1] = 0x70;  // variant H instead of G
  EXPECT_TRUE(Decompress(caPPM, packed, static_cast<int32_t>(text.size())).empty());
  // Incompressible input may not fit the coder's block; that is a clean false.
  for (size_t n : {1u, 7u, 64u, 1000u}) {
    auto noise = RandomBytes(n, static_cast<uint32_t>(n));
    THeapBlock out;
    int32_t size = 0;
    if (CompressBuffer(caPPM, 9, noise.data(), static_cast<int32_t>(n), out, size)) {
      // The output may exceed the input only a little: for n = 1000 at most 1000 + 50 + 50 = 1100
      // bytes.
      EXPECT_LE(size, static_cast<int32_t>(n + n / 20 + 50));
      EXPECT_EQ(Decompress(caPPM, {out.Data(), out.Data() + size}, static_cast<int32_t>(n)), noise);
    } else {
      EXPECT_TRUE(out.Empty());
      EXPECT_EQ(size, 0);
    }
  }
}

// The zlib output decodes with plain uncompress, and the bzip2 output starts with the "BZh9"
// header for mode 9 and decodes with BZ2_bzBuffToBuffDecompress (small 0, verbosity 0).
TEST(KDXCompression, TheStoredFormsAreTheLibrariesOwn) {
  auto text = PageOfText();
  auto z = Compress(caZlib, 6, text);
  std::vector<uint8_t> back(text.size());
  uLongf len = static_cast<uLongf>(back.size());
  ASSERT_EQ(uncompress(back.data(), &len, z.data(), static_cast<uLong>(z.size())), Z_OK);
  EXPECT_EQ(back, text);
  auto bz = Compress(caBZip, 9, text);
  EXPECT_EQ(std::string(bz.begin(), bz.begin() + 4), "BZh9");
  unsigned blen = static_cast<unsigned>(back.size());
  ASSERT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(back.data()), &blen,
                                       reinterpret_cast<char*>(bz.data()), static_cast<unsigned>(bz.size()), 0, 0),
            BZ_OK);
  EXPECT_EQ(back, text);
}

TEST(KDXCompression, RefusedCallsAllocateNothing) {
  uint8_t in[4] = {1, 2, 3, 4};
  struct Case {
    uint8_t Alg, Mode;
    int32_t Size;
  } cases[] = {{caNone, 5, 4}, {caZlib, 5, 0}, {caBZip, 5, 0}, {7, 5, 4}, {caZlib, 10, 4}, {caBZip, 0, 4},
               {caBZip, 10, 4}, {caPPM, 0, 4}, {caPPM, 10, 4}, {caPPM, 5, 0}};
  for (const auto& c : cases) {
    THeapBlock out;
    int32_t size = 99;
    EXPECT_FALSE(CompressBuffer(c.Alg, c.Mode, in, c.Size, out, size)) << int{c.Alg} << "/" << int{c.Mode};
    EXPECT_TRUE(out.Empty());
    // A refused compression still resets the size to 0 and leaves the block empty.
    EXPECT_EQ(size, 0);
    size = 4;
    EXPECT_FALSE(DecompressBuffer(c.Alg, in, c.Size, out, size));
    EXPECT_TRUE(out.Empty());
  }
}

// A zlib stream made with a preset dictionary: inflate asks for it instead
// of producing bytes.
std::vector<uint8_t> DictionaryStream() {
  static const char dict[] = "help topic index search";
  auto text = PageOfText();
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 6), Z_OK);
  // sizeof includes the terminating NUL, so that byte is part of the dictionary.
  EXPECT_EQ(deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dict), sizeof dict), Z_OK);
  std::vector<uint8_t> out(8192);
  z.next_in = text.data();
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // Z_STREAM_END confirms the 8192-byte buffer held the whole compressed page.
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(KDXCompression, DamagedAndOverlongStreamsFail) {
  auto text = PageOfText();
  const int32_t size = static_cast<int32_t>(text.size());
  auto z = Compress(caZlib, 9, text);
  auto bz = Compress(caBZip, 9, text);
  auto ppm = Compress(caPPM, 6, text);
  auto flipped = z;
  // XOR with 0x55 changes one byte in the middle of the stream.
  flipped[flipped.size() / 2] ^= 0x55;
  struct Case {
    const char* Name;
    uint8_t Alg;
    std::vector<uint8_t> Data;
    int32_t Expected;
  } cases[] = {
      {"zlib needing a dictionary", caZlib, DictionaryStream(), size},
      {"zlib truncated", caZlib, {z.begin(), z.begin() + static_cast<long>(z.size() / 2)}, size},
      {"zlib altered", caZlib, flipped, size},
      {"zlib longer than expected", caZlib, z, size - 1},
      {"zlib without an expected size", caZlib, z, 0},
      {"bzip2 truncated", caBZip, {bz.begin(), bz.end() - 10}, size},
      {"bzip2 header only", caBZip, {bz.begin(), bz.begin() + 4}, size},
      {"bzip2 garbage", caBZip, RandomBytes(500, 3), size},
      {"bzip2 longer than expected", caBZip, bz, size - 1},
      {"bzip2 without an expected size", caBZip, bz, -5},
      {"ppm longer than expected", caPPM, ppm, size - 1},
      {"ppm without an expected size", caPPM, ppm, 0},
  };
  // An expected size of zero or below is refused, and output even one byte longer than expected
  // counts as a failure.
  for (const auto& c : cases) EXPECT_TRUE(Decompress(c.Alg, c.Data, c.Expected).empty()) << c.Name;
  // Shorter than expected is not damage at this level: the caller compares.
  EXPECT_EQ(Decompress(caZlib, z, size + 100), text);
  EXPECT_EQ(Decompress(caBZip, bz, size + 100), text);
  EXPECT_EQ(Decompress(caPPM, ppm, size + 100), text);
}

TEST(KDXCompression, ZlibGrowsPastASmallFirstBlockToALargeExpectedSize) {
  std::vector<uint8_t> zeros(20000, 0);
  THeapBlock packed;
  int32_t packedSize = 0;
  ZlibCompressBuffer(zeros.data(), 20000, packed, packedSize, 9);
  ASSERT_LT(packedSize, 256);  // the first output block is then 256 bytes
  THeapBlock out;
  int32_t outSize = -1;
  // The expected 20000 bytes are far more than the first output block, so the output has to grow.
  ZlibDecompressBuffer(packed.Data(), packedSize, 20000, out, outSize);
  ASSERT_EQ(outSize, 20000);
  EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + outSize), zeros);
}

TEST(KDXCompression, BZip2WrapperErrorsNameTheLibraryCode) {
  THeapBlock out;
  int32_t size = 0;
  uint8_t in[4] = {1, 2, 3, 4};
  try {
    // 12 is outside bzip2's block sizes 1 to 9, which gives BZ_PARAM_ERROR (-2); four bytes
    // without the bzip2 header give BZ_DATA_ERROR_MAGIC (-5).
    BZip2CompressBuffer(in, 4, out, size, 12);
    FAIL();
  } catch (const EBZCompressionError& e) {
    EXPECT_EQ(e.Message(), "error -2");
  }
  try {
    BZip2DecompressBuffer(in, 4, 100, out, size);
    FAIL();
  } catch (const EBZDecompressionError& e) {
    EXPECT_EQ(e.Message(), "error -5");
  }
  // Neither failed call left any output.
  EXPECT_TRUE(out.Empty());
}

TEST(KDXCompression, Crc32CheckValues) {
  struct Case {
    uint32_t Start;
    const char* Text;
    int32_t Size;
    uint32_t Expected;
  } cases[] = {
      {0, "123456789", 9, 0x2DFD2D88u},
      {0, "abc", 3, 0xCA6598D0u},
      {0, "abc", 0, 0u},
      {0x12345678u, "", 0, 0x12345678u},
      {0x12345678u, "abc", -1, 0x12345678u},
      {0x12345678u, nullptr, 3, 0x12345678u},
  };
  for (const auto& c : cases) EXPECT_EQ(CalcBufferCRC32(c.Start, c.Text, c.Size), c.Expected) << c.Text;
  // Feeding the CRC of "1234" in as the start for "56789" gives the same value as one call over
  // "123456789".
  uint32_t piecewise = CalcBufferCRC32(CalcBufferCRC32(0, "1234", 4), "56789", 5);
  EXPECT_EQ(piecewise, 0x2DFD2D88u);
}

TEST(KDXCompression, AlgorithmNames) {
  struct Case {
    const char* Name;
    TKDXCompressionAlgorithm Expected;
  } cases[] = {{"zlib", caZlib}, {"PpM", caPPM}, {"BZIP", caBZip}, {"none", caNone},
               {"", caNone},     {"gzip", caNone}, {"ZLIB ", caNone}};
  for (const auto& c : cases) EXPECT_EQ(CompressionAlgorithmFromName(c.Name), c.Expected) << c.Name;
}

}  // namespace
}  // namespace orrivane
