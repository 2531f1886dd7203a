// The PPM coder against the reference vectors of PPMd variant G
// (tests/data/ppmd-g, made with the author's coder; its README says how):
// for every listed input and mode, our coder must give the reference stream
// byte for byte, and our decoder must give the input back from it. A failure
// here means stored PPM data of other implementations cannot be read, or ours
// cannot be read by them.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/compression/KDXPPMd.h"
#include "tests/foundation/compression/PPMdModes.h"

namespace orrivane {
namespace {

using Bytes = std::vector<uint8_t>;

const std::filesystem::path kFolder = std::filesystem::path(ORRIVANE_TEST_DATA) / "ppmd-g";

using testing::kModes;

// One line of vectors.tsv.
struct TVector {
  std::string Input;
  int Mode = 0;
  int32_t Order = 0;
  int32_t MemoryMB = 0;
  size_t InputSize = 0;
  size_t StreamSize = 0;
  uint32_t InputCrc = 0;
  std::string Stream;
};

std::vector<TVector> LoadVectors() {
  std::vector<TVector> vectors;
  std::ifstream file(kFolder / "vectors.tsv");
  std::string line;
  std::getline(file, line);  // the column names
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    TVector v;
    std::string crc;
    fields >> v.Input >> v.Mode >> v.Order >> v.MemoryMB >> v.InputSize >> v.StreamSize >> crc >> v.Stream;
    if (!fields) continue;
    v.InputCrc = static_cast<uint32_t>(std::stoul(crc, nullptr, 16));
    vectors.push_back(v);
  }
  return vectors;
}

Bytes ReadFile(const std::filesystem::path& Path) {
  std::ifstream file(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

uint32_t Crc32(const Bytes& Data) {
  return static_cast<uint32_t>(crc32(0, Data.data(), static_cast<uInt>(Data.size())));
}

// Failures name the vector, not its bytes.
void PrintTo(const TVector& V, std::ostream* Out) { *Out << V.Stream; }

// "inputs/words20k.txt", mode 3 -> "words20k_mode3".
std::string VectorName(const ::testing::TestParamInfo<TVector>& Info) {
  std::string name = std::filesystem::path(Info.param.Input).stem().string() + "_mode" +
                     std::to_string(Info.param.Mode);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

class PPMdVariantGVector : public ::testing::TestWithParam<TVector> {};

TEST_P(PPMdVariantGVector, CodesToTheReferenceStreamAndBack) {
  const TVector& v = GetParam();
  const Bytes input = ReadFile(kFolder / v.Input);
  const Bytes expected = ReadFile(kFolder / v.Stream);
  ASSERT_EQ(input.size(), v.InputSize) << v.Input;
  ASSERT_EQ(Crc32(input), v.InputCrc) << v.Input;
  ASSERT_EQ(expected.size(), v.StreamSize) << v.Stream;
  // The line's order and memory are those of the engine's mode.
  ASSERT_GE(v.Mode, 1);
  ASSERT_LE(v.Mode, 9);
  ASSERT_EQ(kModes[v.Mode - 1].Order, v.Order);
  ASSERT_EQ(kModes[v.Mode - 1].MemoryMB, v.MemoryMB);

  // The engine's capacity for coded data.
  Bytes packed(input.size() + input.size() / 20 + 50);
  const int32_t size = PPMCompressBuffer(input.data(), static_cast<int32_t>(input.size()), packed.data(),
                                         static_cast<int32_t>(packed.size()), v.Order, v.MemoryMB);
  ASSERT_GT(size, 0);
  packed.resize(static_cast<size_t>(size));
  if (packed != expected) {
    size_t at = 0;
    while (at < packed.size() && at < expected.size() && packed[at] == expected[at]) at++;
    ADD_FAILURE() << "stream differs from byte " << at << " on; " << packed.size() << " bytes against "
                  << expected.size();
  }

  // Decoding needs no size: a buffer of exactly the input's size is enough.
  Bytes out(input.size());
  const int32_t decoded =
      PPMDecompressBuffer(expected.data(), static_cast<int32_t>(expected.size()), out.data(),
                          static_cast<int32_t>(out.size()));
  ASSERT_EQ(decoded, static_cast<int32_t>(input.size()));
  EXPECT_TRUE(out == input) << "decoded bytes differ from the input";
}

INSTANTIATE_TEST_SUITE_P(Reference, PPMdVariantGVector, ::testing::ValuesIn(LoadVectors()), VectorName);

TEST(PPMdVariantGVectors, AllFiftySevenStreamsAreListed) {
  // 8 inputs: six at every mode, restart_min at mode 1, restart96k at 1 and 2.
  EXPECT_EQ(LoadVectors().size(), 57u) << "in " << kFolder;
}

}  // namespace
}  // namespace orrivane
