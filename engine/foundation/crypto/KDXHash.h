// Key hashes: the digests from which a page cipher's key is made.
//
// A cipher turns a password into key bytes by one run of a hash (Reset,
// Update with the password's bytes, Finish, then GetDigest and
// GetDigestSize). The two hashes in use are RIPEMD-128 (16-byte digest) and
// RIPEMD-256 (32-byte digest), computed by Crypto++; the digest is the
// algorithm's chaining words in little-endian order, as published. Which hash
// keys which page cipher is part of every encrypted file.
//
// Hash objects are not shared between threads. Destroying one overwrites its
// digest and its running state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <cryptopp/ripemd.h>
#include <cryptopp/secblock.h>

namespace orrivane {

class THash {
 public:
  THash() = default;
  THash(const THash&) = delete;
  THash& operator=(const THash&) = delete;
  virtual ~THash() = default;

  // Starts a new digest; bytes added before are forgotten.
  virtual void Reset() = 0;
  // Adds Size bytes to the digest.
  virtual void Update(const void* Buffer, size_t Size) = 0;
  // Pads and completes the digest; GetDigest then holds it until the next
  // Reset or Finish.
  virtual void Finish() = 0;
  // The digest bytes of the last Finish (GetDigestSize of them).
  const uint8_t* GetDigest() const { return FDigest.data(); }
  int32_t GetDigestSize() const { return static_cast<int32_t>(FDigest.size()); }

 protected:
  explicit THash(size_t DigestSize) : FDigest(DigestSize) {}

  CryptoPP::SecByteBlock FDigest;  // wiped when the object is destroyed
};

// Makes a new hash object of one class: what a cipher's KeyHashClass names.
using THashClass = std::unique_ptr<THash> (*)();

// Both RIPEMD hashes share everything but the algorithm.
template <typename Algorithm>
class TRipeMDHash : public THash {
 public:
  TRipeMDHash() : THash(Algorithm::DIGESTSIZE) {}
  static std::unique_ptr<THash> Create() { return std::make_unique<TRipeMDHash>(); }

  void Reset() override { FState.Restart(); }
  void Update(const void* Buffer, size_t Size) override {
    FState.Update(static_cast<const CryptoPP::byte*>(Buffer), Size);
  }
  void Finish() override { FState.Final(FDigest.data()); }

 private:
  Algorithm FState;  // Crypto++ wipes its state blocks on destruction
};

using THash_RipeMD128 = TRipeMDHash<CryptoPP::RIPEMD128>;
using THash_RipeMD256 = TRipeMDHash<CryptoPP::RIPEMD256>;

}  // namespace orrivane
