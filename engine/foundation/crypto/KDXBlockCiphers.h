// The cipher classes of the page ciphers: each one a published block cipher
// from Crypto++, with the key fitting that stored files depend on.
//
//   class              block  max key  key fitting
//   TCipher_Rijndael     16     32     zero-padded to 16, 24 or 32 bytes (AES-128/192/256)
//   TCipher_Blowfish      8     56     repeated cyclically over the subkeys, as published
//   TCipher_1DES          8      8     zero-padded to 8 bytes
//   TCipher_3DES          8     24     zero-padded to 24: K1 bytes 0-7, K2 8-15, K3 16-23;
//                                      E(K1), D(K2), E(K3) on one 8-byte block
//   TCipher_3TDES        24     24     as TCipher_3DES, over 24-byte blocks (below)
//   TCipher_Twofish      16     32     16 and 24 bytes as they are, any other length
//                                      zero-padded to 32 (the 256-bit schedule)
//   TCipher_Square       16     16     zero-padded to 16 bytes
//
// TCipher_3TDES codes one 24-byte block as three DES blocks B0 B1 B2
// (bytes 0-7, 8-15, 16-23): encipher each under K1; exchange the 32-bit words
// at bytes 4-7 and 8-11; decipher each under K2; the same exchange; encipher
// each under K3. Deciphering runs the inverse steps in reverse order.
#pragma once

#include <memory>
#include <optional>

#include <cryptopp/blowfish.h>
#include <cryptopp/des.h>
#include <cryptopp/rijndael.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>

#include "engine/foundation/crypto/KDXCipher.h"

namespace orrivane {

// A cipher over one Crypto++ block algorithm, keyed in both directions.
template <typename Algorithm>
class TSingleBlockCipher : public TCipher {
 protected:
  explicit TSingleBlockCipher(int32_t MaxKeySize) : TCipher(Algorithm::BLOCKSIZE, MaxKeySize) {}

  // The key bytes the published schedule receives for KeySize given bytes.
  virtual CryptoPP::SecByteBlock FitKey(const uint8_t* Key, int32_t KeySize) const = 0;

  void SetupKey(const uint8_t* Key, int32_t KeySize) final {
    const CryptoPP::SecByteBlock fitted = FitKey(Key, KeySize);
    FEncryption.emplace().SetKey(fitted.data(), fitted.size());
    FDecryption.emplace().SetKey(fitted.data(), fitted.size());
  }
  // Crypto++ wipes a schedule when its object is destroyed.
  void WipeSchedule() final {
    FEncryption.reset();
    FDecryption.reset();
  }
  void EncryptBlock(uint8_t* Block) final { FEncryption->ProcessBlock(Block); }
  void DecryptBlock(uint8_t* Block) final { FDecryption->ProcessBlock(Block); }

 private:
  std::optional<typename Algorithm::Encryption> FEncryption;
  std::optional<typename Algorithm::Decryption> FDecryption;
};

class TCipher_Rijndael final : public TSingleBlockCipher<CryptoPP::Rijndael> {
 public:
  TCipher_Rijndael() : TSingleBlockCipher(32) {}
  static std::unique_ptr<TCipher> Create() { return std::make_unique<TCipher_Rijndael>(); }
  const char* ClassName() const override { return "TCipher_Rijndael"; }

 protected:
  CryptoPP::SecByteBlock FitKey(const uint8_t* Key, int32_t KeySize) const override;
};

class TCipher_Blowfish final : public TSingleBlockCipher<CryptoPP::Blowfish> {
 public:
  TCipher_Blowfish() : TSingleBlockCipher(56) {}
  static std::unique_ptr<TCipher> Create() { return std::make_unique<TCipher_Blowfish>(); }
  const char* ClassName() const override { return "TCipher_Blowfish"; }

 protected:
  CryptoPP::SecByteBlock FitKey(const uint8_t* Key, int32_t KeySize) const override;
};

class TCipher_1DES final : public TSingleBlockCipher<CryptoPP::DES> {
 public:
  TCipher_1DES() : TSingleBlockCipher(8) {}
  static std::unique_ptr<TCipher> Create() { return std::make_unique<TCipher_1DES>(); }
  const char* ClassName() const override { return "TCipher_1DES"; }

 protected:
  CryptoPP::SecByteBlock FitKey(const uint8_t* Key, int32_t KeySize) const override;
};

class TCipher_Twofish final : public TSingleBlockCipher<CryptoPP::Twofish> {
 public:
  TCipher_Twofish() : TSingleBlockCipher(32) {}
  static std::unique_ptr<TCipher> Create() { return std::make_unique<TCipher_Twofish>(); }
  const char* ClassName() const override { return "TCipher_Twofish"; }

 protected:
  CryptoPP::SecByteBlock FitKey(const uint8_t* Key, int32_t KeySize) const override;
};

class TCipher_Square final : public TSingleBlockCipher<CryptoPP::Square> {
 public:
  TCipher_Square() : TSingleBlockCipher(16) {}
  static std::unique_ptr<TCipher> Create() { return std::make_unique<TCipher_Square>(); }
  const char* ClassName() const override { return "TCipher_Square"; }

 protected:
  CryptoPP::SecByteBlock FitKey(const uint8_t* Key, int32_t KeySize) const override;
};

// Triple DES with three keys over 8-byte blocks; the base of TCipher_3TDES,
// which keeps its keys and schedules.
class TCipher_3DES : public TCipher {
 public:
  TCipher_3DES() : TCipher_3DES(8) {}
  static std::unique_ptr<TCipher> Create() { return std::make_unique<TCipher_3DES>(); }
  const char* ClassName() const override { return "TCipher_3DES"; }

 protected:
  explicit TCipher_3DES(int32_t BlockSize) : TCipher(BlockSize, 24) {}

  void SetupKey(const uint8_t* Key, int32_t KeySize) final;
  void WipeSchedule() final;
  void EncryptBlock(uint8_t* Block) override;
  void DecryptBlock(uint8_t* Block) override;

  // Code each of the Count 8-byte blocks at Blocks with DES under key K.
  void EncipherDES(int K, uint8_t* Blocks, int Count);
  void DecipherDES(int K, uint8_t* Blocks, int Count);

 private:
  std::optional<CryptoPP::DES::Encryption> FEncryption[3];  // K1, K2, K3
  std::optional<CryptoPP::DES::Decryption> FDecryption[3];
};

class TCipher_3TDES final : public TCipher_3DES {
 public:
  TCipher_3TDES() : TCipher_3DES(24) {}
  static std::unique_ptr<TCipher> Create() { return std::make_unique<TCipher_3TDES>(); }
  const char* ClassName() const override { return "TCipher_3TDES"; }

 protected:
  void EncryptBlock(uint8_t* Block) override;
  void DecryptBlock(uint8_t* Block) override;
};

}  // namespace orrivane
