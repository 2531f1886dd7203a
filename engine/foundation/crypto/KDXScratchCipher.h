// TKDXScratchCipher: enciphers the content of one scratch file of the
// process (a temporary file that holds rows, pages or BLOB values while a
// table or a stream needs more room than memory gives it).
//
// Every such file is enciphered, whatever database its bytes come from, so
// that no caller has to decide whether its data may reach a disk in the
// clear and none can forget to. The keys are random bytes from the operating
// system, made for each file and never stored: the bytes are readable only
// through the object that wrote them, and a disk or a swap of the machine
// keeps nothing of them readable once the file is gone.
//
// A scratch file is rewritten in place, and old versions of its blocks may
// survive where someone can read them (copy-on-write file systems, flash
// remapping, another reader of the file while it lives). The cipher is
// therefore AES-256 in XTS mode, made for storage that is rewritten: each
// 16-byte block is enciphered on its own under a tweak from its place in the
// file (its 4096-byte unit, and the block inside the unit), so two versions
// of a block tell only whether they are equal, and a block of zeros gives
// nothing away about any other block. No key stream exists that a rewrite
// could reuse.
//
// The cipher works on whole blocks at offsets that are multiples of
// BlockSize; the file's owner reads, changes and rewrites the blocks a write
// covers in part (KDXFileStream.cpp).
//
// Not shared between threads (one file stream owns it). The key schedules
// are wiped when the object is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cryptopp/aes.h>
#include <cryptopp/secblock.h>

namespace orrivane {

class TKDXScratchCipher {
 public:
  static constexpr int64_t BlockSize = 16;

  // The bytes of the two AES-256 keys: the data key, then the tweak key.
  static constexpr size_t KeysSize = 2 * CryptoPP::AES::MAX_KEYLENGTH;

  // Fresh random keys.
  TKDXScratchCipher();
  // The given KeysSize key bytes: for checking the coding against another
  // implementation of the same mode.
  explicit TKDXScratchCipher(const uint8_t* Keys);
  TKDXScratchCipher(const TKDXScratchCipher&) = delete;
  TKDXScratchCipher& operator=(const TKDXScratchCipher&) = delete;

  // Enciphers (deciphers) Count bytes in place that lie at Position of the
  // file; Position and Count are multiples of BlockSize.
  void Encipher(void* Data, int64_t Count, int64_t Position);
  void Decipher(void* Data, int64_t Count, int64_t Position);

 private:
  void SetKeys(const uint8_t* Keys);
  // Codes the blocks with Aes, the data key's encipherment or decipherment.
  void Code(CryptoPP::BlockTransformation& Aes, void* Data, int64_t Count, int64_t Position);
  // Fills FTweaks with the tweaks of the blocks of Count bytes at Position.
  void MakeTweaks(int64_t Count, int64_t Position);

  CryptoPP::AES::Encryption FDataEncryption;
  CryptoPP::AES::Decryption FDataDecryption;
  CryptoPP::AES::Encryption FTweakEncryption;
  CryptoPP::SecByteBlock FTweaks;
};

}  // namespace orrivane
