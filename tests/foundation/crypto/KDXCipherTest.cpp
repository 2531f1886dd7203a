// The cipher classes and chaining mode 0.
//
// Published vectors go through our own classes with an all-zero vector, so
// the first block of mode 0 is the bare block cipher: they check that each
// class hands the right key bytes to the right Crypto++ primitive. The mode
// itself is checked against a reference written from its definition.
#include "engine/foundation/crypto/KDXBlockCiphers.h"

#include <gtest/gtest.h>

#include <cryptopp/des.h>
#include <cryptopp/rijndael.h>

#include <cstring>
#include <functional>
#include <vector>

#include "tests/foundation/CipherTestSupport.h"

namespace orrivane {
namespace {

using testing::HexToBytes;
using testing_support::ToHex;

struct VectorCase {
  TCipherClass CipherClass;
  const char* Key;
  const char* Plain;
  const char* Cipher;
};

const std::string Blowfish24 = "f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677";

const VectorCase Vectors[] = {
    // FIPS-197 appendices B and C.
    {&TCipher_Rijndael::Create, "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {&TCipher_Rijndael::Create, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {&TCipher_Rijndael::Create, "000102030405060708090a0b0c0d0e0f1011121314151617",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {&TCipher_Rijndael::Create, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    // DES: the classic worked example and the validation set's known answers.
    {&TCipher_1DES::Create, "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
    {&TCipher_1DES::Create, "0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
    {&TCipher_1DES::Create, "0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
    {&TCipher_1DES::Create, "0101010101010101", "0000000000000000", "8ca64de9c1b123a7"},
    // Three-key triple DES (encrypt-decrypt-encrypt).
    {&TCipher_3DES::Create, "0123456789abcdef23456789abcdef01456789abcdef0123", "5468652071756663",
     "a826fd8ce53b855f"},
    // Blowfish: the published set, then the variable-key rows at 8, 16 and
    // 24 bytes.
    {&TCipher_Blowfish::Create, "0000000000000000", "0000000000000000", "4ef997456198dd78"},
    {&TCipher_Blowfish::Create, "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
    {&TCipher_Blowfish::Create, "3000000000000000", "1000000000000001", "7d856f9a613063f2"},
    {&TCipher_Blowfish::Create, "f0e1d2c3b4a59687", "fedcba9876543210", "e87a244e2cc85e82"},
    {&TCipher_Blowfish::Create, "f0e1d2c3b4a5968778695a4b3c2d1e0f", "fedcba9876543210", "93142887ee3be15c"},
    {&TCipher_Blowfish::Create, "f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677", "fedcba9876543210",
     "05044b62fa52d080"},
    // A 32-byte key (the page key of id 4): the schedule repeats the key
    // cyclically, so the 16-byte key written twice gives the 16-byte row.
    {&TCipher_Blowfish::Create, "f0e1d2c3b4a5968778695a4b3c2d1e0ff0e1d2c3b4a5968778695a4b3c2d1e0f",
     "fedcba9876543210", "93142887ee3be15c"},
    // Twofish: the known answers of its paper for 128-, 192- and 256-bit keys.
    {&TCipher_Twofish::Create, "00000000000000000000000000000000", "00000000000000000000000000000000",
     "9f589f5cf6122c32b6bfec2f2ae8c35a"},
    {&TCipher_Twofish::Create, "00000000000000000000000000000000", "9f589f5cf6122c32b6bfec2f2ae8c35a",
     "d491db16e7b1c39e86cb086b789f5419"},
    {&TCipher_Twofish::Create, "0123456789abcdeffedcba98765432100011223344556677",
     "00000000000000000000000000000000", "cfd1d2e5a9be9cdf501f13b892bd2248"},
    {&TCipher_Twofish::Create, "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
     "00000000000000000000000000000000", "37527be0052334b89f0cfccae87cfa20"},
    // Square: its authors' reference example.
    {&TCipher_Square::Create, "000102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0f",
     "7c3491d94994e70f0ec2e7a5ccb5a14f"},
};

// Init with Key and an all-zero vector, then code Bytes with one call.
std::vector<uint8_t> Coded(TCipher& Cipher, const std::vector<uint8_t>& Key, std::vector<uint8_t> Bytes,
                           bool Encrypt) {
  const std::vector<uint8_t> zero(Cipher.BlockSize(), 0);
  Cipher.Init(Key.data(), static_cast<int32_t>(Key.size()), zero.data());
  if (Encrypt)
    Cipher.EncryptBuffer(Bytes.data(), Bytes.data(), Bytes.size());
  else
    Cipher.DecryptBuffer(Bytes.data(), Bytes.data(), Bytes.size());
  return Bytes;
}

TEST(KDXCipher, ClassesGiveThePublishedVectors) {
  for (const VectorCase& v : Vectors) {
    std::unique_ptr<TCipher> cipher = v.CipherClass();
    SCOPED_TRACE(std::string(cipher->ClassName()) + " key " + v.Key);
    EXPECT_EQ(ToHex(Coded(*cipher, HexToBytes(v.Key), HexToBytes(v.Plain), true)), v.Cipher);
    EXPECT_EQ(ToHex(Coded(*cipher, HexToBytes(v.Key), HexToBytes(v.Cipher), false)), v.Plain);
  }
}

// Key fitting: what a key of a given length is worth, as a key of the
// length the published schedule receives.
struct FittingCase {
  TCipherClass CipherClass;
  std::string GivenKey;
  std::string SameAsKey;
};

const FittingCase Fittings[] = {
    // Short keys are zero-padded to the next schedule size.
    {&TCipher_Rijndael::Create, "0102030405", "01020304050000000000000000000000"},
    {&TCipher_Rijndael::Create, "0102030405060708090a0b0c0d0e0f1011", "0102030405060708090a0b0c0d0e0f1011" + std::string(14, '0')},
    {&TCipher_1DES::Create, "0102", "0102000000000000"},
    {&TCipher_Square::Create, "01", "01000000000000000000000000000000"},
    // Twofish takes 16 and 24 bytes as they are and pads any other length to 32.
    {&TCipher_Twofish::Create, "0102030405060708090a0b0c0d0e0f1011", "0102030405060708090a0b0c0d0e0f1011" + std::string(30, '0')},
    {&TCipher_Twofish::Create, "0102030405060708", "0102030405060708" + std::string(48, '0')},
    // Keys beyond the largest are cut, never refused: a 32-byte key keys
    // single DES with its first 8 bytes, Square with its first 16.
    {&TCipher_1DES::Create, "0102030405060708" + std::string(48, 'f'), "0102030405060708"},
    {&TCipher_Square::Create, "000102030405060708090a0b0c0d0e0f" + std::string(32, 'f'), "000102030405060708090a0b0c0d0e0f"},
    // Triple DES keys are zero-padded to 24: 16 bytes leave K3 all zero.
    {&TCipher_3TDES::Create, "0102030405060708090a0b0c0d0e0f10", "0102030405060708090a0b0c0d0e0f10" + std::string(16, '0')},
    // Blowfish repeats a short key.
    {&TCipher_Blowfish::Create, "a1b2", "a1b2a1b2"},
};

TEST(KDXCipher, KeysAreFittedAndCutNeverRefused) {
  std::vector<uint8_t> page(48);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7);
  for (const FittingCase& f : Fittings) {
    std::unique_ptr<TCipher> given = f.CipherClass();
    std::unique_ptr<TCipher> same = f.CipherClass();
    SCOPED_TRACE(std::string(given->ClassName()) + " key " + f.GivenKey);
    EXPECT_EQ(Coded(*given, HexToBytes(f.GivenKey), page, true), Coded(*same, HexToBytes(f.SameAsKey), page, true));
  }
}

// Mode 0 written out from its definition over the bare AES primitive.
TEST(KDXCipher, ModeZeroChainsWholeBlocksAndCodesTheTailWithTheEncipheredChain) {
  const std::vector<uint8_t> key = HexToBytes("000102030405060708090a0b0c0d0e0f");
  std::vector<uint8_t> plain(16 * 3 + 5);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 13 + 1);

  CryptoPP::Rijndael::Encryption aes(key.data(), key.size());
  std::vector<uint8_t> expected(plain.size());
  uint8_t chain[16];
  std::memset(chain, CipherWipeFill, 16);
  size_t at = 0;
  for (; at + 16 <= plain.size(); at += 16) {
    uint8_t d[16];
    for (int i = 0; i < 16; ++i) d[i] = plain[at + i] ^ chain[i];
    aes.ProcessBlock(d);
    for (int i = 0; i < 16; ++i) chain[i] ^= d[i];
    std::memcpy(&expected[at], d, 16);
  }
  uint8_t stream[16];
  aes.ProcessBlock(chain, stream);
  for (size_t i = at; i < plain.size(); ++i) expected[i] = plain[i] ^ stream[i - at];

  TCipher_Rijndael cipher;
  cipher.Init(key.data(), 16, cipher.InitVector());  // the engine's vector: the wipe fill
  std::vector<uint8_t> coded = plain;
  cipher.EncryptBuffer(coded.data(), coded.data(), coded.size());
  EXPECT_EQ(ToHex(coded), ToHex(expected));

  // Deciphering in two calls split at a block boundary continues the chain.
  cipher.ResetFeedback();
  std::vector<uint8_t> back(coded.size());
  cipher.DecryptBuffer(coded.data(), back.data(), 32);
  cipher.DecryptBuffer(coded.data() + 32, back.data() + 32, coded.size() - 32);
  EXPECT_EQ(back, plain);
}

// The 24-byte triple-DES block written out from its definition.
TEST(KDXCipher, TripleDesBlockExchangesTheSecondAndThirdWordsBetweenRounds) {
  const std::vector<uint8_t> key = HexToBytes("0123456789abcdef fedcba9876543210 89abcdef01234567");
  std::vector<uint8_t> block = HexToBytes("000102030405060708090a0b0c0d0e0f1011121314151617");

  CryptoPP::DES::Encryption e1(&key[0], 8), e3(&key[16], 8);
  CryptoPP::DES::Decryption d2(&key[8], 8);
  std::vector<uint8_t> expected = block;
  for (int i = 0; i < 3; ++i) e1.ProcessBlock(&expected[8 * i]);
  std::swap_ranges(&expected[4], &expected[8], &expected[8]);
  for (int i = 0; i < 3; ++i) d2.ProcessBlock(&expected[8 * i]);
  std::swap_ranges(&expected[4], &expected[8], &expected[8]);
  for (int i = 0; i < 3; ++i) e3.ProcessBlock(&expected[8 * i]);

  TCipher_3TDES cipher;
  EXPECT_EQ(cipher.BlockSize(), 24);
  EXPECT_EQ(ToHex(Coded(cipher, key, block, true)), ToHex(expected));
  EXPECT_EQ(Coded(cipher, key, expected, false), block);
}

TEST(KDXCipher, InitKeyKeysFromTheDigestCutToTheLargestKey) {
  // RIPEMD-256 of "abc", the default key hash, cut to 8 bytes for DES.
  const std::vector<uint8_t> digest = HexToBytes("afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65");
  TCipher_1DES byPassword, byKey;
  byPassword.InitKey("abc", byPassword.InitVector());
  EXPECT_EQ(byPassword.StateFlags(), CipherStateKeyed | CipherStateInitialized);
  std::vector<uint8_t> a(24, 0x42), b(24, 0x42);
  byPassword.EncryptBuffer(a.data(), a.data(), a.size());
  byKey.Init(digest.data(), 8, byKey.InitVector());
  EXPECT_EQ(byKey.StateFlags(), CipherStateInitialized);
  byKey.EncryptBuffer(b.data(), b.data(), b.size());
  EXPECT_EQ(a, b);
}

TEST(KDXCipher, VectorIsTheWipeFillOrTheEncipheredFillWithoutAnIV) {
  const std::vector<uint8_t> key = HexToBytes("000102030405060708090a0b0c0d0e0f");
  TCipher_Rijndael cipher;
  cipher.Init(key.data(), 16, cipher.InitVector());
  EXPECT_EQ(ToHex(cipher.InitVector(), 16), ToHex(std::vector<uint8_t>(16, CipherWipeFill)));

  cipher.Init(key.data(), 16, nullptr);
  std::vector<uint8_t> fill(16, CipherWipeFill);
  CryptoPP::Rijndael::Encryption(key.data(), 16).ProcessBlock(fill.data());
  EXPECT_EQ(ToHex(cipher.InitVector(), 16), ToHex(fill));
}

struct UninitializedCase {
  std::function<void(TCipher&)> Prepare;
  TCipherClass CipherClass;
  const char* Message;
};

TEST(KDXCipher, CodingWithoutAKeyRaisesCodeThree) {
  const UninitializedCase cases[] = {
      {[](TCipher&) {}, &TCipher_Rijndael::Create,
       "TCipher_Rijndael is not initialized call Init() or InitKey() before."},
      {[](TCipher&) {}, &TCipher_3TDES::Create, "TCipher_3TDES is not initialized call Init() or InitKey() before."},
      {[](TCipher& c) {
         c.InitKey("secret", c.InitVector());
         c.WipeKeyMaterial();
       },
       &TCipher_Square::Create, "TCipher_Square is not initialized call Init() or InitKey() before."},
  };
  for (const UninitializedCase& c : cases) {
    std::unique_ptr<TCipher> cipher = c.CipherClass();
    c.Prepare(*cipher);
    EXPECT_EQ(cipher->StateFlags(), 0);
    std::vector<uint8_t> bytes(32, 0x11);
    for (bool encrypt : {true, false}) {
      try {
        if (encrypt)
          cipher->EncryptBuffer(bytes.data(), bytes.data(), bytes.size());
        else
          cipher->DecryptBuffer(bytes.data(), bytes.data(), bytes.size());
        ADD_FAILURE() << c.Message << " not raised";
      } catch (const ECipherException& e) {
        EXPECT_EQ(e.Code(), 3);
        EXPECT_EQ(e.Message(), c.Message);
      }
      EXPECT_EQ(bytes, std::vector<uint8_t>(32, 0x11));
    }
  }
}

}  // namespace
}  // namespace orrivane
