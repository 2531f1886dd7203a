// Scratch cipher: AES-256 in counter mode under a random key per file.
#include "engine/foundation/crypto/KDXScratchCipher.h"

#include <cryptopp/osrng.h>
#include <cryptopp/secblock.h>

namespace orrivane {

TKDXScratchCipher::TKDXScratchCipher() {
  // SecByteBlock wipes the key bytes when they go out of scope; the schedule
  // made from them is wiped with FStream.
  CryptoPP::SecByteBlock key(CryptoPP::AES::MAX_KEYLENGTH);
  CryptoPP::SecByteBlock counter(CryptoPP::AES::BLOCKSIZE);
  CryptoPP::OS_GenerateRandomBlock(false, key, key.size());
  CryptoPP::OS_GenerateRandomBlock(false, counter, counter.size());
  FStream.SetKeyWithIV(key, key.size(), counter, counter.size());
}

void TKDXScratchCipher::Code(void* Data, int64_t Count, int64_t Position) {
  if (Count <= 0) return;
  auto* bytes = static_cast<CryptoPP::byte*>(Data);
  FStream.Seek(static_cast<CryptoPP::lword>(Position));
  FStream.ProcessData(bytes, bytes, static_cast<size_t>(Count));
}

}  // namespace orrivane
