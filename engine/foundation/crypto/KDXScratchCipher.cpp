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

// A tweak: a 128-bit little-endian number, held as two host-order halves
// while a run of blocks is coded, so that each block's tweak is made in
// registers and stored once.
struct TTweak {
  uint64_t Low = 0;
  uint64_t High = 0;
};

TTweak LoadTweak(const uint8_t* Bytes) {
  TTweak tweak;
  std::memcpy(&tweak.Low, Bytes, sizeof tweak.Low);
  std::memcpy(&tweak.High, Bytes + sizeof tweak.Low, sizeof tweak.High);
  tweak.Low = le64toh(tweak.Low);
  tweak.High = le64toh(tweak.High);
  return tweak;
}

void StoreTweak(const TTweak& Tweak, uint8_t* Bytes) {
  const uint64_t low = htole64(Tweak.Low);
  const uint64_t high = htole64(Tweak.High);
  std::memcpy(Bytes, &low, sizeof low);
  std::memcpy(Bytes + sizeof low, &high, sizeof high);
}

// Multiplies the tweak by x: the number shifted left one bit, the bit
// shifted out folded back in as 0x87.
void DoubleTweak(TTweak& Tweak) {
  const uint64_t carry = Tweak.High >> 63;
  Tweak.High = Tweak.High << 1 | Tweak.Low >> 63;
  Tweak.Low = Tweak.Low << 1 ^ (carry ? 0x87 : 0);
}

// Eight bytes at a time: a spilled sort codes every row it writes and
// reads back.
void XorBytes(uint8_t* Into, const uint8_t* From, size_t Count) {
  size_t i = 0;
  for (; i + sizeof(uint64_t) <= Count; i += sizeof(uint64_t)) {
    uint64_t into = 0;
    uint64_t from = 0;
    std::memcpy(&into, Into + i, sizeof into);
    std::memcpy(&from, From + i, sizeof from);
    into ^= from;
    std::memcpy(Into + i, &into, sizeof into);
  }
  for (; i < Count; ++i) Into[i] ^= From[i];
}

}  // namespace

TKDXScratchCipher::TKDXScratchCipher() {
  // SecByteBlock wipes the key bytes when they go out of scope; the
  // schedules made from them are wiped with the cipher objects.
  CryptoPP::SecByteBlock keys(KeysSize);
  CryptoPP::OS_GenerateRandomBlock(false, keys, keys.size());
  SetKeys(keys);
}

TKDXScratchCipher::TKDXScratchCipher(const uint8_t* Keys) { SetKeys(Keys); }

void TKDXScratchCipher::SetKeys(const uint8_t* Keys) {
  FDataEncryption.SetKey(Keys, CryptoPP::AES::MAX_KEYLENGTH);
  FDataDecryption.SetKey(Keys, CryptoPP::AES::MAX_KEYLENGTH);
  FTweakEncryption.SetKey(Keys + CryptoPP::AES::MAX_KEYLENGTH, CryptoPP::AES::MAX_KEYLENGTH);
}

void TKDXScratchCipher::MakeTweaks(int64_t Count, int64_t Position) {
  // The buffer is kept between calls: every byte of it that is used is
  // written here first.
  if (FTweaks.size() < static_cast<size_t>(Count)) FTweaks.New(static_cast<size_t>(Count));
  TTweak tweak;
  for (int64_t at = 0; at < Count; at += BlockSize) {
    const int64_t offset = Position + at;
    if (at == 0 || offset % UnitSize == 0) {
      uint8_t unit[AesBlock] = {};
      for (uint64_t u = static_cast<uint64_t>(offset / UnitSize), i = 0; i < 8; ++i, u >>= 8)
        unit[i] = static_cast<uint8_t>(u);
      uint8_t first[AesBlock];
      FTweakEncryption.ProcessBlock(unit, first);
      tweak = LoadTweak(first);
      for (int64_t j = offset % UnitSize / BlockSize; j > 0; --j) DoubleTweak(tweak);
    } else {
      DoubleTweak(tweak);
    }
    StoreTweak(tweak, FTweaks + at);
  }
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
