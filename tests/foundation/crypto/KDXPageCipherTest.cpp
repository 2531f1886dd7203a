// Page ciphers: every id round-trips a page, codes it the same way every
// time, and keeps the bytes that existing encrypted files hold.
#include "engine/foundation/crypto/KDXPageCipher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/CipherTestSupport.h"
#include "engine/foundation/crypto/KDXBlockCiphers.h"

namespace orrivane {
namespace {

using testing_support::ToHex;

// The data part of a 4096-byte page (its 40-byte header stays plain).
constexpr int32_t PageDataSize = 4056;
const char* const Password = "Orrivane-page-key";

std::vector<uint8_t> PagePattern() {
  std::vector<uint8_t> page(PageDataSize);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 31 + 7);
  return page;
}

struct IdCase {
  TKDXCipherId Id;
  const char* Name;
  const char* ClassName;
  THashClass KeyHash;
  int32_t BlockSize;
  int KeyBytes;        // digest bytes the key uses
  int ZeroKeyBytes;    // zero bytes after them (K3 of triple DES)
  const char* Head;    // first 32 enciphered bytes of PagePattern() under Password
  const char* Tail;    // last 16 enciphered bytes
};

const IdCase Ids[] = {
    {0, "Rijndael_128", "TCipher_Rijndael", &THash_RipeMD128::Create, 16, 16, 0,
     "21bec65f90565cde2b3dce136a8025442c594963f5d35593670e6c22130a52c1",
     "18fed2c98240230402903e80f8e03fb2"},
    {1, "Rijndael_256", "TCipher_Rijndael", &THash_RipeMD256::Create, 16, 32, 0,
     "7d8be85b5dd47461ba114bd3114201a955cdd56d5a533c61a0c919dff4ccdde6",
     "fe38b59ad1d8e5cef30fa8a610a4acee"},
    {2, "DES_Single", "TCipher_1DES", &THash_RipeMD128::Create, 8, 8, 0,
     "5540437822d1ac756868ef0c0c9834c02611e275418b00a56d8f5b3d20b044c1",
     "0cda028c340bc9d901a75e190f42cba7"},
    {3, "DES_Triple", "TCipher_3TDES", &THash_RipeMD128::Create, 24, 16, 8,
     "710ef4db5cbf9c038da3fd1892f44923038ab9eeadca729330d0a55e7b2a5942",
     "4acb6fa9f7ba46322f77c66809d77648"},
    {4, "Blowfish", "TCipher_Blowfish", &THash_RipeMD256::Create, 8, 32, 0,
     "7491ddd89a2cebb26f2de51d7f6b475926dc8a743a32633fce08590fd7050425",
     "05b9b7f3a36416d102c93aeb4679987b"},
    {5, "Twofish_128", "TCipher_Twofish", &THash_RipeMD128::Create, 16, 16, 0,
     "499ea310290afec5c1a6097634d8d5177476f1abc619085d59dfd1ec1ffb5f12",
     "87b2d5e96b2ea99c95345aa0bbfe529d"},
    {6, "Twofish_256", "TCipher_Twofish", &THash_RipeMD256::Create, 16, 32, 0,
     "ec7e0275159cc990f8baff1413bed9847e89bf0867d191555b8afc3d1bc1d463",
     "7cc9ce2733d71e18a7ad08119c33bd6e"},
    {7, "Square", "TCipher_Square", &THash_RipeMD128::Create, 16, 16, 0,
     "88bbd7c43fc8778edc61ff423f84c44d5f6128c6403c6ce2b6bb32f09a4477b3",
     "d5bd8ec0aed35826bfff26c94c6bc8f7"},
};

std::vector<uint8_t> Enciphered(TKDXPageCiphers& Ciphers, TKDXCipherId Id, std::vector<uint8_t> Page) {
  EXPECT_TRUE(Ciphers.EncryptPage(Id, Page.data(), static_cast<int32_t>(Page.size())));
  return Page;
}

TEST(KDXPageCipher, EveryIdRoundTripsAPageAndMatchesItsGoldenBytes) {
  const std::vector<uint8_t> plain = PagePattern();
  TKDXPageCiphers ciphers(Password);
  for (const IdCase& c : Ids) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> page = Enciphered(ciphers, c.Id, plain);
    EXPECT_EQ(ToHex(page.data(), 32), c.Head);
    EXPECT_EQ(ToHex(page.data() + PageDataSize - 16, 16), c.Tail);
    // The same page coded again, by these objects or by new ones, is the same.
    EXPECT_EQ(Enciphered(ciphers, c.Id, plain), page);
    TKDXPageCiphers again(Password);
    EXPECT_EQ(Enciphered(again, c.Id, plain), page);

    ASSERT_TRUE(ciphers.DecryptPage(c.Id, page.data(), PageDataSize));
    EXPECT_EQ(page, plain);
  }
}

TEST(KDXPageCipher, IdsNameTheirClassHashAndKeyBytes) {
  const std::vector<uint8_t> plain = PagePattern();
  TKDXPageCiphers ciphers(Password);
  for (const IdCase& c : Ids) {
    SCOPED_TRACE(c.Name);
    const TKDXPageCipherDef* def = FindPageCipher(c.Id);
    ASSERT_NE(def, nullptr);
    EXPECT_STREQ(def->Name, c.Name);
    std::unique_ptr<TCipher> bare = def->CipherClass();
    EXPECT_STREQ(bare->ClassName(), c.ClassName);
    EXPECT_EQ(bare->BlockSize(), c.BlockSize);
    EXPECT_EQ(PageDataSize % c.BlockSize, c.BlockSize == 16 ? 8 : 0);

    // Key the class by hand from the digest the id is said to use.
    std::unique_ptr<THash> hash = c.KeyHash();
    hash->Reset();
    hash->Update(Password, std::strlen(Password));
    hash->Finish();
    std::vector<uint8_t> key(hash->GetDigest(), hash->GetDigest() + c.KeyBytes);
    key.resize(key.size() + c.ZeroKeyBytes, 0);
    bare->Init(key.data(), static_cast<int32_t>(key.size()), bare->InitVector());
    std::vector<uint8_t> byHand = plain;
    bare->EncryptBuffer(byHand.data(), byHand.data(), byHand.size());
    EXPECT_EQ(Enciphered(ciphers, c.Id, plain), byHand);
  }
  EXPECT_EQ(FindPageCipher(8), nullptr);
}

// The cached objects give what the plain sequence gives when it is run for
// every page: a new object, the id's key hash, InitKey with the object's own
// vector, one call, free.
TEST(KDXPageCipher, CachedObjectsCodeLikeAFreshObjectPerPage) {
  TKDXPageCiphers ciphers(Password);
  for (const IdCase& c : Ids) {
    SCOPED_TRACE(c.Name);
    for (int pageNo = 0; pageNo < 3; ++pageNo) {
      std::vector<uint8_t> plain = PagePattern();
      plain[pageNo] ^= 0xFF;
      std::unique_ptr<TCipher> fresh = FindPageCipher(c.Id)->CipherClass();
      fresh->SetKeyHashClass(FindPageCipher(c.Id)->KeyHashClass);
      fresh->InitKey(Password, fresh->InitVector());
      std::vector<uint8_t> expected = plain;
      fresh->EncryptBuffer(expected.data(), expected.data(), expected.size());
      EXPECT_EQ(Enciphered(ciphers, c.Id, plain), expected);
    }
  }
}

TEST(KDXPageCipher, AnotherPasswordGivesOtherBytes) {
  TKDXPageCiphers right(Password), wrong("orrivane-page-key");
  for (const IdCase& c : Ids) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> page = Enciphered(right, c.Id, PagePattern());
    EXPECT_NE(Enciphered(wrong, c.Id, PagePattern()), page);
    ASSERT_TRUE(wrong.DecryptPage(c.Id, page.data(), PageDataSize));
    EXPECT_NE(page, PagePattern());
  }
}

// Pages of one database may be coded from several threads: each call
// starts from the vector whatever the others are doing.
TEST(KDXPageCipher, ConcurrentPagesKeepTheirOwnChain) {
  TKDXPageCiphers shared(Password);
  std::vector<std::vector<uint8_t>> expected;
  for (const IdCase& c : Ids) expected.push_back(Enciphered(shared, c.Id, PagePattern()));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        const IdCase& c = Ids[(t + round) % KDXCipherIdCount];
        std::vector<uint8_t> page = PagePattern();
        if (!shared.EncryptPage(c.Id, page.data(), PageDataSize) || page != expected[c.Id]) ++wrong;
        if (!shared.DecryptPage(c.Id, page.data(), PageDataSize) || page != PagePattern()) ++wrong;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

// A failure is reported, never passed off as an enciphered page.
TEST(KDXPageCipher, UnknownIdsAndBadSizesFail) {
  TKDXPageCiphers ciphers(Password);
  std::vector<uint8_t> page = PagePattern();
  EXPECT_FALSE(ciphers.EncryptPage(8, page.data(), PageDataSize));
  EXPECT_FALSE(ciphers.DecryptPage(255, page.data(), PageDataSize));
  EXPECT_FALSE(ciphers.EncryptPage(0, page.data(), -1));
  EXPECT_FALSE(ciphers.EncryptPage(0, nullptr, 16));
  EXPECT_EQ(page, PagePattern());
  EXPECT_TRUE(ciphers.EncryptPage(0, nullptr, 0));
}

}  // namespace
}  // namespace orrivane
