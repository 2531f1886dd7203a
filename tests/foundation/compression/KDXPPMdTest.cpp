// The PPM coder: round trips over the engine's modes, the stored header word
// and the reference coded bytes of small inputs, refusal of foreign headers
// and of buffers too small, and damaged input that must neither crash nor
// overrun. KDXPPMdVectorsTest checks every reference vector.
#include "engine/foundation/compression/KDXPPMd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/foundation/compression/PPMdModes.h"
#include "tests/support/Hex.h"
#include "tests/support/RandomBytes.h"

namespace orrivane {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::BytesToHex;

using testing::kModes;
using testing::TMode;
using testing::RandomBytes;

const char kPage[] =
    "The help viewer opens a topic when the reader picks it in the contents or the index, and it keeps a "
    "history of the pages seen so that Back and Forward can return to them. Each topic is stored as one "
    "record of the help database, with its title, its keywords and the text of the page; pictures and style "
    "sheets sit beside the pages in the same folder. The search box looks for words in every topic and lists "
    "the pages that hold all of them, the best matches first. Authors write the pages with the content "
    "manager: they add topics, move them about in the tree, set the keywords of each one and look at the "
    "result in the preview before they save. Nothing is lost when the program stops in the middle of a save, "
    "because the database writes its pages in one commit and marks the file as clean only when every page "
    "has reached the disk.\r\n";

Bytes FromText(const std::string& Text) { return Bytes(Text.begin(), Text.end()); }

Bytes RepetitiveText(size_t Size) {
  std::string text;
  while (text.size() < Size) text += kPage;
  text.resize(Size);
  return FromText(text);
}

// Text that keeps bringing new contexts: random words, numbers and
// punctuation, so that a small model fills its memory again and again.
Bytes VariedText(size_t Size, uint32_t Seed) {
  static const char* const kWords[] = {"page", "topic", "index", "search", "viewer", "manager", "record", "table",
                                       "field", "commit", "cursor", "session", "keyword", "folder", "picture"};
  std::mt19937 random(Seed);
  std::string text;
  while (text.size() < Size) {
    text += kWords[random() % std::size(kWords)];
    text += std::to_string(random() % 100000);
    text += " ,.;:-\n"[random() % 7];
  }
  text.resize(Size);
  return FromText(text);
}

// The engine sizes the coder's output this way.
int32_t EngineCapacity(size_t InSize) { return static_cast<int32_t>(InSize + InSize / 20 + 50); }

// Compresses with the engine's capacity; empty when the coder refuses.
Bytes Compress(const Bytes& In, int32_t Order, int32_t MemoryMB) {
  Bytes out(static_cast<size_t>(EngineCapacity(In.size())));
  int32_t size = PPMCompressBuffer(In.data(), static_cast<int32_t>(In.size()), out.data(),
                                   static_cast<int32_t>(out.size()), Order, MemoryMB);
  out.resize(static_cast<size_t>(size));
  return out;
}

Bytes Decompress(const Bytes& In, size_t Capacity) {
  Bytes out(Capacity);
  int32_t size = PPMDecompressBuffer(In.data(), static_cast<int32_t>(In.size()), out.data(),
                                     static_cast<int32_t>(Capacity));
  out.resize(static_cast<size_t>(size));
  return out;
}

TEST(PPMCoder, RoundTripsEveryModeOnTextAndSingleBytes) {
  const Bytes page = FromText(kPage);
  const Bytes repetitive = RepetitiveText(64 * 1024);
  const Bytes single = {0xA7};
  for (int mode = 1; mode <= 9; mode++) {
    SCOPED_TRACE(mode);
    const TMode m = kModes[mode - 1];
    for (const Bytes* input : {&single, &page, &repetitive}) {
      Bytes packed = Compress(*input, m.Order, m.MemoryMB);
      ASSERT_FALSE(packed.empty()) << "input of " << input->size() << " bytes";
      EXPECT_EQ(Decompress(packed, input->size()), *input);
    }
    // Repeated text shrinks far below half, the more so with longer orders;
    // a single page of prose to about half.
    EXPECT_LT(Compress(repetitive, m.Order, m.MemoryMB).size(), repetitive.size() / (mode >= 5 ? 40 : 4));
    EXPECT_LT(Compress(page, m.Order, m.MemoryMB).size(), page.size() * 55 / 100);
  }
}

// The slow cases run one test per mode, so that the test runner spreads them
// over its parallel jobs.
class PPMCoderMode : public ::testing::TestWithParam<int> {};

TEST_P(PPMCoderMode, RandomDataFitsOrFailsCleanlyInTheEngineBuffer) {
  // Random bytes grow a little under the coder: the result must fit the
  // engine's buffer or be refused, and never pass its end. (3 MB of random
  // bytes go through the compression dispatch's round-trip test.)
  const Bytes small = RandomBytes(256 * 1024, 7);
  const TMode m = kModes[GetParam() - 1];
  // A guard zone behind the engine's capacity shows any write past it.
  const int32_t capacity = EngineCapacity(small.size());
  Bytes out(static_cast<size_t>(capacity) + 64, 0xCC);
  int32_t size =
      PPMCompressBuffer(small.data(), static_cast<int32_t>(small.size()), out.data(), capacity, m.Order, m.MemoryMB);
  EXPECT_EQ(Bytes(out.end() - 64, out.end()), Bytes(64, 0xCC));
  ASSERT_LE(size, capacity);
  if (size == 0) return;
  out.resize(static_cast<size_t>(size));
  EXPECT_EQ(Decompress(out, small.size()), small);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, PPMCoderMode, ::testing::Range(1, 10));

class PPMCoderSmallMemory : public ::testing::TestWithParam<TMode> {};

TEST_P(PPMCoderSmallMemory, RestartsTheModelInStepOnBothSides) {
  // 1 MB keeps 128 KB of text; 4 MB of varied text at order 16 runs out many
  // times, and each restart must happen at the same symbol when decoding.
  const Bytes varied = VariedText(4 * 1024 * 1024, 11);
  const TMode m = GetParam();
  SCOPED_TRACE(m.Order);
  Bytes packed = Compress(varied, m.Order, m.MemoryMB);
  ASSERT_FALSE(packed.empty());
  EXPECT_LT(packed.size(), varied.size() / 2);
  EXPECT_EQ(Decompress(packed, varied.size()), varied);
}

INSTANTIATE_TEST_SUITE_P(OrderAndMemory, PPMCoderSmallMemory, ::testing::Values(TMode{16, 1}, TMode{6, 2}));

TEST(PPMCoder, SmallInputsGiveTheReferenceStreams) {
  // Streams of the author's variant G coder (tests/data/ppmd-g, where
  // KDXPPMdVectorsTest checks all of them): they pin the header word, the
  // start of the model (a chain of symbol 0 below a placeholder), the binary
  // and escape estimates, the end-of-data escapes and the four flush bytes.
  struct {
    const char* Text;
    size_t Size;
    int Mode;
    const char* Hex;
  } const cases[] = {
      {"A", 1, 1, "11 60 00 00 5F 27 A8 2D 00"},
      {"A", 1, 9, "3F 66 00 00 A5 2F 16 36 00 00"},
      {"abc", 3, 1, "11 60 00 00 79 97 F7 3C 80 A4 00"},
      {"abc", 3, 5, "56 61 00 00 B4 1C 94 81 06 E2 C4 00"},
      {nullptr, 4096, 1, "11 60 00 00 00 00 64 FC 4D 81 C0 00"},  // 4096 zero bytes
      {nullptr, 4096, 9, "3F 66 00 00 00 01 5E 3F 50 E0 00"},
  };
  for (const auto& c : cases) {
    const Bytes input = c.Text ? FromText(c.Text) : Bytes(c.Size, 0);
    SCOPED_TRACE(::testing::Message() << c.Size << " bytes, mode " << c.Mode);
    const TMode m = kModes[c.Mode - 1];
    const Bytes packed = Compress(input, m.Order, m.MemoryMB);
    EXPECT_EQ(BytesToHex(packed), c.Hex);
    EXPECT_EQ(Decompress(packed, input.size()), input);
  }
}

TEST(PPMCoder, EmptyInputCodesOnlyTheEndOfData) {
  for (int mode = 1; mode <= 9; mode++) {
    SCOPED_TRACE(mode);
    const TMode m = kModes[mode - 1];
    const Bytes packed = Compress({}, m.Order, m.MemoryMB);
    ASSERT_GE(packed.size(), 8u);
    EXPECT_EQ(Decompress(packed, 0).size(), 0u);
    Bytes out(16, 0xCC);
    EXPECT_EQ(PPMDecompressBuffer(packed.data(), static_cast<int32_t>(packed.size()), out.data(), 16), 0);
    EXPECT_EQ(out, Bytes(16, 0xCC));
  }
}

TEST(PPMCoder, RefusesForeignHeadersAndBadArguments) {
  const Bytes page = FromText(kPage);
  const Bytes packed = Compress(page, 4, 7);
  ASSERT_EQ(BytesToHex(Bytes(packed.begin(), packed.begin() + 4)), "63 60 00 00");
  // Variant number other than 6, or anything in the high half.
  for (uint8_t byte1 : {0x00, 0x50, 0x70, 0xF0}) {
    Bytes foreign = packed;
    foreign[1] = byte1;
    EXPECT_EQ(PPMDecompressBuffer(foreign.data(), static_cast<int32_t>(foreign.size()), Bytes(4096).data(), 4096), 0)
        << int(byte1);
  }
  for (size_t high : {2, 3}) {
    Bytes foreign = packed;
    foreign[high] = 0x01;
    EXPECT_EQ(PPMDecompressBuffer(foreign.data(), static_cast<int32_t>(foreign.size()), Bytes(4096).data(), 4096), 0);
  }
  EXPECT_EQ(PPMDecompressBuffer(packed.data(), 3, Bytes(4096).data(), 4096), 0);
  // Order 1 (low nibble 0): variant G's model cannot run it.
  Bytes order1 = packed;
  order1[0] = 0x60;
  EXPECT_EQ(PPMDecompressBuffer(order1.data(), static_cast<int32_t>(order1.size()), Bytes(4096).data(), 4096), 0);

  Bytes out(256);
  const struct {
    int32_t Capacity, Order, MemoryMB;
  } bad[] = {{3, 2, 2}, {256, 0, 2}, {256, 1, 2}, {256, 17, 2}, {256, 2, 0}, {256, 2, 257}};
  for (const auto& b : bad)
    EXPECT_EQ(PPMCompressBuffer(page.data(), static_cast<int32_t>(page.size()), out.data(), b.Capacity, b.Order,
                                b.MemoryMB),
              0);
}

TEST(PPMCoder, NeverWritesPastTheCapacityOnEitherSide) {
  const Bytes page = FromText(kPage);
  const Bytes packed = Compress(page, 5, 16);
  ASSERT_FALSE(packed.empty());
  for (int32_t capacity : {4, 10, static_cast<int32_t>(packed.size()) - 1}) {
    Bytes out(static_cast<size_t>(capacity) + 16, 0xCC);
    EXPECT_EQ(PPMCompressBuffer(page.data(), static_cast<int32_t>(page.size()), out.data(), capacity, 5, 16), 0);
    EXPECT_EQ(Bytes(out.begin() + capacity, out.end()), Bytes(16, 0xCC));
  }
  // The output fits exactly; one byte less is more data than the capacity.
  Bytes exact(packed.size());
  EXPECT_EQ(PPMCompressBuffer(page.data(), static_cast<int32_t>(page.size()), exact.data(),
                              static_cast<int32_t>(exact.size()), 5, 16),
            static_cast<int32_t>(packed.size()));
  for (int32_t capacity : {0, 1, static_cast<int32_t>(page.size()) - 1}) {
    Bytes out(static_cast<size_t>(capacity) + 16, 0xCC);
    EXPECT_EQ(PPMDecompressBuffer(packed.data(), static_cast<int32_t>(packed.size()), out.data(), capacity), 0);
    EXPECT_EQ(Bytes(out.begin() + capacity, out.end()), Bytes(16, 0xCC));
  }
}

TEST(PPMCoder, DamagedStreamsDecodeWithoutCrashOrOverrun) {
  const Bytes text = RepetitiveText(16 * 1024);
  const Bytes packed = Compress(text, 8, 25);
  ASSERT_FALSE(packed.empty());
  const auto check = [&](const Bytes& damaged) {
    Bytes out(text.size() + 16, 0xCC);
    int32_t size = PPMDecompressBuffer(damaged.data(), static_cast<int32_t>(damaged.size()), out.data(),
                                       static_cast<int32_t>(text.size()));
    EXPECT_LE(size, static_cast<int32_t>(text.size()));
    EXPECT_EQ(Bytes(out.end() - 16, out.end()), Bytes(16, 0xCC));
  };
  // Cut short: the missing bytes read as 0xFF.
  for (size_t cut : {size_t{4}, size_t{5}, size_t{8}, packed.size() / 2, packed.size() - 1}) {
    SCOPED_TRACE(cut);
    check(Bytes(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(cut)));
  }
  // One flipped bit anywhere in the coded bytes.
  std::mt19937 random(3);
  for (int trial = 0; trial < 64; trial++) {
    Bytes damaged = packed;
    size_t at = 4 + random() % (damaged.size() - 4);
    damaged[at] ^= static_cast<uint8_t>(1u << (random() % 8));
    SCOPED_TRACE(at);
    check(damaged);
  }
  // Garbage after a valid header of every order.
  for (uint8_t order = 0; order < 16; order++) {
    Bytes garbage = RandomBytes(2048, order);
    garbage[0] = order;
    garbage[1] = 0x60;
    garbage[2] = garbage[3] = 0;
    check(garbage);
  }
}

}  // namespace
}  // namespace orrivane
