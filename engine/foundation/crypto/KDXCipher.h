// TCipher: the block-cipher framework in which the page ciphers live.
//
// A cipher is keyed from a password (InitKey: one run of its key hash, the
// digest cut to MaxKeySize, then Init) or from raw key bytes (Init), and then
// codes buffers in place in chaining mode 0, the one mode stored files use:
//
//   encipher, per whole block S:  D := E(S xor CV);  CV := D xor CV;  out D
//   decipher, per whole block C:  out D(C) xor CV;   CV := C xor CV
//   a last partial block of r bytes, both directions:
//                                 W := E(CV);  out := in xor W[0..r);  CV := W xor CV
//
// CV (ChainValue) starts at InitVector. The tail is always coded with the
// enciphering direction of the block cipher, so a buffer of any length
// round-trips. Both directions leave CV in the same state, so a buffer may be
// coded in several calls; ResetFeedback starts again from InitVector.
//
// The initial vector is not secret and not random: Init wipes the key
// material, which leaves InitVector holding CipherWipeFill, and the engine
// passes that very buffer back as the IV. Every enciphered page of every
// database therefore starts from BlockSize bytes of CipherWipeFill.
//
// Cipher objects are not shared between threads. Key schedules and buffers
// are wiped when an object is re-keyed or destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <cryptopp/secblock.h>

#include "engine/foundation/crypto/KDXHash.h"
#include "platform/rtl/Exception.h"

namespace orrivane {

// The byte that fills InitVector, ChainValue and WorkBuffer after a wipe, and
// so the initial vector of every enciphered page. It is part of every
// encrypted database file: changing it makes all existing files unreadable.
// Never change it.
inline constexpr uint8_t CipherWipeFill = 0xA5;

// Raised by the cipher framework; Code tells failures apart.
class ECipherException : public Exception {
 public:
  ECipherException(int32_t Code, std::string Message) : Exception(std::move(Message)), FCode(Code) {}
  int32_t Code() const noexcept { return FCode; }

 private:
  int32_t FCode;
};

// Bits of TCipher::StateFlags.
inline constexpr int32_t CipherStateKeyed = 1;        // keyed by InitKey
inline constexpr int32_t CipherStateInitialized = 2;  // a key schedule and vector are set

class TCipher {
 public:
  TCipher(const TCipher&) = delete;
  TCipher& operator=(const TCipher&) = delete;
  virtual ~TCipher() = default;

  // The class name, as the error messages give it ("TCipher_Rijndael").
  virtual const char* ClassName() const = 0;
  int32_t BlockSize() const { return FBlockSize; }
  int32_t MaxKeySize() const { return FMaxKeySize; }
  int32_t StateFlags() const { return FStateFlags; }
  // The vector that coding starts from; BlockSize bytes.
  const uint8_t* InitVector() const { return FInitVector.data(); }

  // Chooses the hash that InitKey uses; RIPEMD-256 until changed, and for
  // nullptr.
  void SetKeyHashClass(THashClass HashClass);

  // Keys the cipher from Password's bytes: the key hash's digest, cut to
  // MaxKeySize, goes to Init with IV. Sets both state bits.
  void InitKey(std::string_view Password, const uint8_t* IV);
  // Builds the key schedule from KeySize raw key bytes (a negative size counts
  // as 0, a size above MaxKeySize is cut, never refused), then sets the
  // vector: InitVector := IV's BlockSize bytes, or, for a null IV, InitVector
  // enciphered in place. IV may be InitVector() itself, which after the wipe
  // that Init starts with holds CipherWipeFill.
  void Init(const uint8_t* Key, int32_t KeySize, const uint8_t* IV);

  // Codes Size bytes from Source into Dest (the same buffer, or buffers that
  // do not overlap) in chaining mode 0. A cipher without a key schedule
  // raises ECipherException code 3 and touches nothing.
  void EncryptBuffer(const void* Source, void* Dest, size_t Size);
  void DecryptBuffer(const void* Source, void* Dest, size_t Size);

  // Starts the chaining again from InitVector.
  void ResetFeedback();
  // Clears both state bits, drops the key schedule and fills the vectors and
  // the work block with CipherWipeFill.
  void WipeKeyMaterial();

 protected:
  TCipher(int32_t BlockSize, int32_t MaxKeySize);

  // The algorithm's published key schedule over 0..MaxKeySize key bytes,
  // fitted as the class documents.
  virtual void SetupKey(const uint8_t* Key, int32_t KeySize) = 0;
  // Forgets and wipes the key schedule.
  virtual void WipeSchedule() = 0;
  // Code one block in place with the key schedule.
  virtual void EncryptBlock(uint8_t* Block) = 0;
  virtual void DecryptBlock(uint8_t* Block) = 0;

 private:
  void CheckInitialized() const;
  void WipeBuffers();
  void FinishInit(const uint8_t* IV);
  void CodeTail(const uint8_t* Source, uint8_t* Dest, size_t Size);

  const int32_t FBlockSize;
  const int32_t FMaxKeySize;
  int32_t FStateFlags = 0;
  THashClass FKeyHashClass;
  // BlockSize bytes each; SecByteBlock wipes them when the object goes.
  CryptoPP::SecByteBlock FWorkBuffer;
  CryptoPP::SecByteBlock FInitVector;
  CryptoPP::SecByteBlock FChainValue;
};

// Makes a new, unkeyed cipher object of one class.
using TCipherClass = std::unique_ptr<TCipher> (*)();

}  // namespace orrivane
