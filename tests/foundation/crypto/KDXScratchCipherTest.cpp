// The scratch cipher codes each 16-byte block as XTS-AES-256 codes it in
// the file's 4096-byte unit: a run of blocks at any place, within a unit or
// across units, gives the bytes another implementation of the mode gives
// for those units, and deciphers back to the text.
#include "engine/foundation/crypto/KDXScratchCipher.h"

#include <gtest/gtest.h>

#include <cryptopp/xts.h>

#include <cstdint>
#include <vector>

namespace orrivane {
namespace {

constexpr int64_t UnitSize = 4096;

std::vector<uint8_t> Keys() {
  std::vector<uint8_t> keys(TKDXScratchCipher::KeysSize);
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<uint8_t>(i * 7 + 3);
  return keys;
}

uint8_t TextByte(int64_t Offset) { return static_cast<uint8_t>(Offset * 13 + Offset / 251); }

// The bytes at Position of a file whose every byte at offset o is
// TextByte(o), enciphered unit by unit by the library's XTS mode (the
// unit's number, little-endian, as its tweak).
std::vector<uint8_t> ReferenceCode(const std::vector<uint8_t>& Keys, int64_t Position, int64_t Count) {
  std::vector<uint8_t> coded;
  for (int64_t unit = Position / UnitSize; unit * UnitSize < Position + Count; ++unit) {
    uint8_t tweak[16] = {};
    for (int i = 0; i < 8; ++i) tweak[i] = static_cast<uint8_t>(static_cast<uint64_t>(unit) >> (8 * i));
    CryptoPP::XTS_Mode<CryptoPP::AES>::Encryption xts;
    xts.SetKeyWithIV(Keys.data(), Keys.size(), tweak, sizeof tweak);
    std::vector<uint8_t> text(UnitSize);
    for (int64_t i = 0; i < UnitSize; ++i) text[static_cast<size_t>(i)] = TextByte(unit * UnitSize + i);
    std::vector<uint8_t> out(UnitSize);
    xts.ProcessData(out.data(), text.data(), text.size());
    for (int64_t i = 0; i < UnitSize; ++i) {
      const int64_t offset = unit * UnitSize + i;
      if (offset >= Position && offset < Position + Count) coded.push_back(out[static_cast<size_t>(i)]);
    }
  }
  return coded;
}

TEST(KDXScratchCipherTest, CodesEachRunAsXtsOfItsUnits) {
  struct Case {
    int64_t Position, Count;
  } cases[] = {
      {0, 16},                                     // one block
      {0, UnitSize},                               // one whole unit
      {255 * UnitSize, 512},                       // a unit's first blocks
      {UnitSize - 48, 96},                         // across a unit's end
      {3 * UnitSize + 16 * 200, 2 * UnitSize + 32},  // from mid-unit over two ends
      {UnitSize - 16, 16},                         // a unit's last block alone
      {(int64_t{1} << 40) * UnitSize + 1024, 4 * UnitSize},  // a unit number past 32 bits
  };
  const std::vector<uint8_t> keys = Keys();
  for (const Case& c : cases) {
    TKDXScratchCipher cipher(keys.data());
    std::vector<uint8_t> bytes(static_cast<size_t>(c.Count));
    for (int64_t i = 0; i < c.Count; ++i) bytes[static_cast<size_t>(i)] = TextByte(c.Position + i);
    cipher.Encipher(bytes.data(), c.Count, c.Position);
    EXPECT_EQ(bytes, ReferenceCode(keys, c.Position, c.Count)) << c.Position << "+" << c.Count;
    cipher.Decipher(bytes.data(), c.Count, c.Position);
    for (int64_t i = 0; i < c.Count; ++i)
      ASSERT_EQ(bytes[static_cast<size_t>(i)], TextByte(c.Position + i)) << c.Position << "+" << i;
  }
}

}  // namespace
}  // namespace orrivane
