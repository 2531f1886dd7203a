// Key fitting of the cipher classes and the triple-DES constructions.
#include "engine/foundation/crypto/KDXBlockCiphers.h"

#include <algorithm>
#include <cstring>

namespace orrivane {

namespace {

// KeySize key bytes followed by zeros up to Length.
CryptoPP::SecByteBlock ZeroPadded(const uint8_t* Key, int32_t KeySize, size_t Length) {
  CryptoPP::SecByteBlock fitted(Length);
  std::memset(fitted.data(), 0, Length);
  if (KeySize > 0) std::memcpy(fitted.data(), Key, std::min<size_t>(KeySize, Length));
  return fitted;
}

}  // namespace

CryptoPP::SecByteBlock TCipher_Rijndael::FitKey(const uint8_t* Key, int32_t KeySize) const {
  return ZeroPadded(Key, KeySize, KeySize <= 16 ? 16 : KeySize <= 24 ? 24 : 32);
}

// Blowfish's schedule repeats the key cyclically over 72 bytes, so repeating a
// short key until it reaches Crypto++'s 4-byte minimum changes nothing. An
// empty key acts as a key of zeros.
CryptoPP::SecByteBlock TCipher_Blowfish::FitKey(const uint8_t* Key, int32_t KeySize) const {
  if (KeySize == 0) return ZeroPadded(Key, 0, 4);
  const int32_t copies = (4 + KeySize - 1) / KeySize;
  CryptoPP::SecByteBlock fitted(static_cast<size_t>(KeySize) * copies);
  for (int32_t i = 0; i < copies; ++i) std::memcpy(fitted.data() + i * KeySize, Key, KeySize);
  return fitted;
}

CryptoPP::SecByteBlock TCipher_1DES::FitKey(const uint8_t* Key, int32_t KeySize) const {
  return ZeroPadded(Key, KeySize, 8);
}

CryptoPP::SecByteBlock TCipher_Twofish::FitKey(const uint8_t* Key, int32_t KeySize) const {
  return ZeroPadded(Key, KeySize, KeySize == 16 || KeySize == 24 ? KeySize : 32);
}

CryptoPP::SecByteBlock TCipher_Square::FitKey(const uint8_t* Key, int32_t KeySize) const {
  return ZeroPadded(Key, KeySize, 16);
}

void TCipher_3DES::SetupKey(const uint8_t* Key, int32_t KeySize) {
  const CryptoPP::SecByteBlock fitted = ZeroPadded(Key, KeySize, 24);
  for (int k = 0; k < 3; ++k) {
    FEncryption[k].emplace().SetKey(fitted.data() + 8 * k, 8);
    FDecryption[k].emplace().SetKey(fitted.data() + 8 * k, 8);
  }
}

void TCipher_3DES::WipeSchedule() {
  for (int k = 0; k < 3; ++k) {
    FEncryption[k].reset();
    FDecryption[k].reset();
  }
}

void TCipher_3DES::EncipherDES(int K, uint8_t* Blocks, int Count) {
  for (int i = 0; i < Count; ++i) FEncryption[K]->ProcessBlock(Blocks + 8 * i);
}

void TCipher_3DES::DecipherDES(int K, uint8_t* Blocks, int Count) {
  for (int i = 0; i < Count; ++i) FDecryption[K]->ProcessBlock(Blocks + 8 * i);
}

void TCipher_3DES::EncryptBlock(uint8_t* Block) {
  EncipherDES(0, Block, 1);
  DecipherDES(1, Block, 1);
  EncipherDES(2, Block, 1);
}

void TCipher_3DES::DecryptBlock(uint8_t* Block) {
  DecipherDES(2, Block, 1);
  EncipherDES(1, Block, 1);
  DecipherDES(0, Block, 1);
}

namespace {

// The one word exchange of the 24-byte construction: bytes 4-7 with 8-11.
void ExchangeWords(uint8_t* Block) { std::swap_ranges(Block + 4, Block + 8, Block + 8); }

}  // namespace

void TCipher_3TDES::EncryptBlock(uint8_t* Block) {
  EncipherDES(0, Block, 3);
  ExchangeWords(Block);
  DecipherDES(1, Block, 3);
  ExchangeWords(Block);
  EncipherDES(2, Block, 3);
}

void TCipher_3TDES::DecryptBlock(uint8_t* Block) {
  DecipherDES(2, Block, 3);
  ExchangeWords(Block);
  EncipherDES(1, Block, 3);
  ExchangeWords(Block);
  DecipherDES(0, Block, 3);
}

}  // namespace orrivane
