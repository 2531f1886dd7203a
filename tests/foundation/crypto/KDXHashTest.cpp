// RIPEMD-128 and RIPEMD-256 against the test messages of their published
// definitions: a wrong digest changes every page key.
#include "engine/foundation/crypto/KDXHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "tests/foundation/CipherTestSupport.h"

namespace orrivane {
namespace {

using testing_support::ToHex;

// Expected digests are compared as exact strings with ToHex output, so their letter case must
// match what ToHex writes.
struct DigestCase {
  std::string Message;
  const char* RipeMD128;
  const char* RipeMD256;
};

// Concatenates Times copies; zero or fewer gives an empty string. Ten digits times 8 give the
// 80-byte case below.
std::string Repeated(const std::string& Text, int Times) {
  std::string all;
  for (int i = 0; i < Times; ++i) all += Text;
  return all;
}

const DigestCase DigestCases[] = {
    {"", "cdf26213a150dc3ecb610f18f6b38b46", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
    {"a", "86be7afa339d0fc7cfc785e72f578d33", "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
    {"abc", "c14a12199c66e4ba84636b0f69144c77", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
    {"message digest", "9e327b3d6e523062afc1132d7df9d1b8",
     "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
    {"abcdefghijklmnopqrstuvwxyz", "fd2aa607f71dc8f510714922b371834e",
     "649d3034751ea216776bf9a18acc81bc7896118a5197968782dd1fd97d8d5133"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "a1aa0689d0fafa2ddc22e88b49133a06",
     "3843045583aac6c8c8d9128573e7a9809afb2a0f34ccc36ea9e72f16f6368e3f"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d1e959eb179c911faea4624c60c5c702",
     "5740a408ac16b720b84424ae931cbb1fe363d1d0bf4017f1a89f7ea6de77a0b8"},
    {Repeated("1234567890", 8), "3f45ef194732c2dbb2c4a2c769795fa3",
     "06fdcc7a409548aaf91368c06a6275b553e3f099bf0ea4edfd6778df89a890dd"},
    {std::string(1000000, 'a'), "4a7f5723f954eba1216c9d8f6320431f",
     "ac953744e10e31514c150d4d8d7b677342e33399788296e43ae4850ce4f97978"},
};

// A new hash per call, fed Piece bytes at a time with a shorter last slice: 10 bytes with Piece 7
// become updates of 7 and 3. SIZE_MAX gives one update of everything; an empty message gets none,
// so its digest rests on Reset and Finish alone.
std::string DigestOf(THashClass HashClass, const std::string& Message, size_t Piece) {
  std::unique_ptr<THash> hash = HashClass();
  hash->Reset();
  for (size_t at = 0; at < Message.size(); at += Piece)
    hash->Update(Message.data() + at, std::min(Piece, Message.size() - at));
  hash->Finish();
  return ToHex(hash->GetDigest(), hash->GetDigestSize());
}

// Slices of 7 and 63 never line up with the 64-byte blocks these hashes compress, so input
// buffered across blocks is checked against the one-call result.
TEST(KDXHash, RipeMDGivesThePublishedDigests) {
  for (const DigestCase& c : DigestCases) {
    // Only 40 characters go into the trace, keeping the million-byte case's label short.
    SCOPED_TRACE(c.Message.substr(0, 40));
    EXPECT_EQ(DigestOf(&THash_RipeMD128::Create, c.Message, SIZE_MAX), c.RipeMD128);
    EXPECT_EQ(DigestOf(&THash_RipeMD256::Create, c.Message, SIZE_MAX), c.RipeMD256);
    // Fed in odd pieces, across block boundaries, the digest is the same.
    EXPECT_EQ(DigestOf(&THash_RipeMD128::Create, c.Message, 7), c.RipeMD128);
    EXPECT_EQ(DigestOf(&THash_RipeMD256::Create, c.Message, 63), c.RipeMD256);
  }
}

// Bytes fed before Reset must leave no trace: the digest has to equal the table's "abc" entry.
TEST(KDXHash, ResetStartsANewDigest) {
  THash_RipeMD128 hash;
  hash.Update("junk", 4);
  hash.Reset();
  hash.Update("abc", 3);
  hash.Finish();
  EXPECT_EQ(hash.GetDigestSize(), 16);
  EXPECT_EQ(ToHex(hash.GetDigest(), 16), "c14a12199c66e4ba84636b0f69144c77");
  EXPECT_EQ(THash_RipeMD256().GetDigestSize(), 32);
}

}  // namespace
}  // namespace orrivane
