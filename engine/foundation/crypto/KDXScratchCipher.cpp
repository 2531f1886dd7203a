// Scratch cipher: AES-256 in XTS mode under random keys per file.
//
// The data unit is UnitSize bytes; the tweak of block j of unit u is the
// encipherment of u (a little-endian 128-bit number) under the tweak key,
// multiplied j times by x in GF(2^128) (the polynomial x^128 + x^7 + x^2 +
// x + 1, bytes little-endian). A block P becomes E(P ^ T) ^ T under the
// data key. Every block is whole, so no ciphertext stealing is needed.
#include "engine/foundation/crypto/KDXScratchCipher.h"

#include <cryptopp/osrng.h>

#include <endian.h>

#include <cstring>

namespace orrivane {
namespace {

constexpr int64_t UnitSize = 4096;
constexpr size_t AesBlock = CryptoPP::AES::BLOCKSIZE;
static_assert(TKDXScratchCipher::BlockSize == AesBlock);

// Multiplies the tweak by x: the 128-bit little-endian number shifted left
// one bit, the bit shifted out folded back in as 0x87.
void DoubleTweak(uint8_t* Tweak) {
  uint64_t low = 0, high = 0;
  std::memcpy(&low, Tweak, sizeof low);
  std::memcpy(&high, Tweak + sizeof low, sizeof high);
  low = le64toh(low);
  high = le64toh(high);
  const uint64_t carry = high >> 63;
  high = high << 1 | low >> 63;
  low = low << 1 ^ (carry ? 0x87 : 0);
  low = htole64(low);
  high = htole64(high);
  std::memcpy(Tweak, &low, sizeof low);
  std::memcpy(Tweak + sizeof low, &high, sizeof high);
}

void XorBytes(uint8_t* Into, const uint8_t* From, size_t Count) {
  for (size_t i = 0; i < Count; ++i) Into[i] ^= From[i];
}

}  // namespace

TKDXScratchCipher::TKDXScratchCipher() {
  // SecByteBlock wipes the key bytes when they go out of scope; the
  // schedules made from them are wiped with the cipher objects.
  CryptoPP::SecByteBlock keys(2 * CryptoPP::AES::MAX_KEYLENGTH);
  CryptoPP::OS_GenerateRandomBlock(false, keys, keys.size());
  FDataEncryption.SetKey(keys, CryptoPP::AES::MAX_KEYLENGTH);
  FDataDecryption.SetKey(keys, CryptoPP::AES::MAX_KEYLENGTH);
  FTweakEncryption.SetKey(keys + CryptoPP::AES::MAX_KEYLENGTH, CryptoPP::AES::MAX_KEYLENGTH);
}

void TKDXScratchCipher::MakeTweaks(int64_t Count, int64_t Position) {
  // The buffer is kept between calls: every byte of it that is used is
  // written here first.
  if (FTweaks.size() < static_cast<size_t>(Count)) FTweaks.New(static_cast<size_t>(Count));
  uint8_t tweak[AesBlock];
  for (int64_t at = 0; at < Count; at += BlockSize) {
    const int64_t offset = Position + at;
    if (at == 0 || offset % UnitSize == 0) {
      uint8_t unit[AesBlock] = {};
      for (uint64_t u = static_cast<uint64_t>(offset / UnitSize), i = 0; i < 8; ++i, u >>= 8)
        unit[i] = static_cast<uint8_t>(u);
      FTweakEncryption.ProcessBlock(unit, tweak);
      for (int64_t j = offset % UnitSize / BlockSize; j > 0; --j) DoubleTweak(tweak);
    } else {
      DoubleTweak(tweak);
    }
    std::memcpy(FTweaks + at, tweak, AesBlock);
  }
  std::memset(tweak, 0, sizeof tweak);
}

void TKDXScratchCipher::Encipher(void* Data, int64_t Count, int64_t Position) {
  Code(FDataEncryption, Data, Count, Position);
}

void TKDXScratchCipher::Decipher(void* Data, int64_t Count, int64_t Position) {
  Code(FDataDecryption, Data, Count, Position);
}

void TKDXScratchCipher::Code(CryptoPP::BlockTransformation& Aes, void* Data, int64_t Count, int64_t Position) {
  if (Count <= 0) return;
  auto* bytes = static_cast<uint8_t*>(Data);
  MakeTweaks(Count, Position);
  XorBytes(bytes, FTweaks, static_cast<size_t>(Count));
  Aes.AdvancedProcessBlocks(bytes, FTweaks, bytes, static_cast<size_t>(Count),
                            CryptoPP::BlockTransformation::BT_AllowParallel);
}

}  // namespace orrivane
