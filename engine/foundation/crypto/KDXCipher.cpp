// Key set-up, state and chaining mode 0 of every cipher class. The block
// algorithms themselves are in KDXBlockCiphers.cpp.
#include "engine/foundation/crypto/KDXCipher.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/Format.h"

namespace orrivane {

namespace {

// Dest := A xor B over Size bytes; Dest may be A or B. Eight bytes at a time:
// it runs twice per block of every page.
inline void XorBytes(const uint8_t* A, const uint8_t* B, size_t Size, uint8_t* Dest) {
  size_t i = 0;
  for (; i + 8 <= Size; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, A + i, 8);
    std::memcpy(&b, B + i, 8);
    a ^= b;
    std::memcpy(Dest + i, &a, 8);
  }
  for (; i < Size; ++i) Dest[i] = A[i] ^ B[i];
}

// The widest block of any class (the 24-byte triple-DES construction).
constexpr size_t MaxBlockSize = 24;

}  // namespace

TCipher::TCipher(int32_t BlockSize, int32_t MaxKeySize)
    : FBlockSize(BlockSize),
      FMaxKeySize(MaxKeySize),
      FKeyHashClass(&THash_RipeMD256::Create),
      FWorkBuffer(BlockSize),
      FInitVector(BlockSize),
      FChainValue(BlockSize) {
  // No schedule exists yet, so only the buffers need the fill.
  WipeBuffers();
}

void TCipher::SetKeyHashClass(THashClass HashClass) {
  FKeyHashClass = HashClass ? HashClass : &THash_RipeMD256::Create;
}

void TCipher::InitKey(std::string_view Password, const uint8_t* IV) {
  std::unique_ptr<THash> hash = FKeyHashClass();
  hash->Reset();
  hash->Update(Password.data(), Password.size());
  hash->Finish();
  Init(hash->GetDigest(), std::min(hash->GetDigestSize(), FMaxKeySize), IV);
  // The digest is wiped with the hash object here, so no copy of the key
  // outlives this call outside the schedule.
  FStateFlags |= CipherStateKeyed;
}

void TCipher::Init(const uint8_t* Key, int32_t KeySize, const uint8_t* IV) {
  WipeKeyMaterial();
  SetupKey(Key, std::clamp(KeySize, 0, FMaxKeySize));
  FinishInit(IV);
}

void TCipher::FinishInit(const uint8_t* IV) {
  if (IV)
    std::memmove(FInitVector.data(), IV, FBlockSize);  // IV may be InitVector itself
  else
    EncryptBlock(FInitVector.data());
  std::memcpy(FChainValue.data(), FInitVector.data(), FBlockSize);
  FStateFlags |= CipherStateInitialized;
}

void TCipher::ResetFeedback() { std::memcpy(FChainValue.data(), FInitVector.data(), FBlockSize); }

void TCipher::WipeKeyMaterial() {
  FStateFlags &= ~(CipherStateKeyed | CipherStateInitialized);
  WipeSchedule();
  WipeBuffers();
}

void TCipher::WipeBuffers() {
  for (CryptoPP::SecByteBlock* buffer : {&FInitVector, &FChainValue, &FWorkBuffer})
    std::memset(buffer->data(), CipherWipeFill, buffer->size());
}

void TCipher::CheckInitialized() const {
  if (!(FStateFlags & CipherStateInitialized))
    throw ECipherException(3, Format("%s is not initialized call Init() or InitKey() before.", {ClassName()}));
}

void TCipher::EncryptBuffer(const void* Source, void* Dest, size_t Size) {
  CheckInitialized();
  auto* s = static_cast<const uint8_t*>(Source);
  auto* d = static_cast<uint8_t*>(Dest);
  const size_t block = FBlockSize;
  uint8_t* chain = FChainValue.data();
  for (; Size >= block; Size -= block, s += block, d += block) {
    XorBytes(s, chain, block, d);
    EncryptBlock(d);
    XorBytes(d, chain, block, chain);
  }
  if (Size > 0) CodeTail(s, d, Size);
}

void TCipher::DecryptBuffer(const void* Source, void* Dest, size_t Size) {
  CheckInitialized();
  auto* d = static_cast<uint8_t*>(Dest);
  if (Source != Dest) std::memcpy(d, Source, Size);
  const size_t block = FBlockSize;
  uint8_t* chain = FChainValue.data();
  uint8_t next[MaxBlockSize];  // C xor CV: ciphertext-derived, nothing secret
  for (; Size >= block; Size -= block, d += block) {
    XorBytes(d, chain, block, next);
    DecryptBlock(d);
    XorBytes(d, chain, block, d);
    std::memcpy(chain, next, block);
  }
  if (Size > 0) CodeTail(d, d, Size);
}

// The partial last block: a key stream from the enciphered chain value, in
// both directions, so that no padding is needed.
void TCipher::CodeTail(const uint8_t* Source, uint8_t* Dest, size_t Size) {
  uint8_t* work = FWorkBuffer.data();
  std::memcpy(work, FChainValue.data(), FBlockSize);
  EncryptBlock(work);
  XorBytes(Source, work, Size, Dest);
  XorBytes(work, FChainValue.data(), FBlockSize, FChainValue.data());
}

}  // namespace orrivane
