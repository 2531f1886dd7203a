// The header of a BLOB image, byte for byte: what the in-memory and the
// temporary tables hand out and take back.
#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/table/blob/KDXBlobImage.h"
#include "tests/support/Hex.h"

namespace orrivane {
namespace {

TEST(KDXBlobImage, TheHeaderIsTheBlockCountThenTheUncompressedSize) {
  const TKDXBlobImageHeader header{3, 0x0102030405060708};
  std::vector<uint8_t> image(TKDXBlobImageHeader::StoredSize + 1, 0xEE);
  header.Store(image.data());
  EXPECT_EQ(testing::BytesToHex(image), "03 00 00 00 08 07 06 05 04 03 02 01 EE") << "the stored bytes stay untouched";
  const TKDXBlobImageHeader loaded = TKDXBlobImageHeader::Load(image.data());
  EXPECT_EQ(loaded.BlockCount, 3);
  EXPECT_EQ(loaded.UncompressedSize, 0x0102030405060708);
}

}  // namespace
}  // namespace orrivane
