// Page ciphers: the eight cipher choices of an encrypted database, and the
// keyed cipher objects that encipher and decipher page data with them.
//
// A TKDXCipherId is stored in the database header and in every enciphered
// page. Each id names a cipher class and the hash that turns the password
// into its key (the digest cut to the class's largest key):
//
//   id  name            class              key hash          key bytes used
//   0   "Rijndael_128"  TCipher_Rijndael   THash_RipeMD128   16 (AES-128)
//   1   "Rijndael_256"  TCipher_Rijndael   THash_RipeMD256   32 (AES-256)
//   2   "DES_Single"    TCipher_1DES       THash_RipeMD128    8 (first 8 digest bytes)
//   3   "DES_Triple"    TCipher_3TDES      THash_RipeMD128   16: K1, K2; K3 all zero
//   4   "Blowfish"      TCipher_Blowfish   THash_RipeMD256   32
//   5   "Twofish_128"   TCipher_Twofish    THash_RipeMD128   16
//   6   "Twofish_256"   TCipher_Twofish    THash_RipeMD256   32
//   7   "Square"        TCipher_Square     THash_RipeMD128   16
//
// Coding one page is: a cipher of the id's class, keyed by InitKey(password,
// its own InitVector) with the id's key hash, then EncryptBuffer or
// DecryptBuffer over the page data in place, always starting from the same
// vector. TKDXPageCiphers keeps each keyed object for the life of the open
// database, so a page costs no key schedule; the result is byte for byte the
// same as keying a fresh object for every page.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include <cryptopp/secblock.h>

#include "engine/foundation/crypto/KDXCipher.h"

namespace orrivane {

using TKDXCipherId = uint8_t;

inline constexpr int KDXCipherIdCount = 8;

// One row of the page-cipher table.
struct TKDXPageCipherDef {
  const char* Name;
  TCipherClass CipherClass;
  THashClass KeyHashClass;
};

// The row of Id; nullptr for an id outside 0-7.
const TKDXPageCipherDef* FindPageCipher(TKDXCipherId Id);

// The keyed page ciphers of one database password. The owner (the open
// database) destroys it when the database closes; the password copy, the key
// schedules and the chaining buffers are wiped then, and never written
// anywhere. Safe to use from several threads.
class TKDXPageCiphers {
 public:
  explicit TKDXPageCiphers(std::string_view Password);
  TKDXPageCiphers(const TKDXPageCiphers&) = delete;
  TKDXPageCiphers& operator=(const TKDXPageCiphers&) = delete;
  ~TKDXPageCiphers();

  // Enciphers or deciphers Size bytes of page data in place with cipher
  // CipherId. False when the id is unknown, Size is negative or coding failed:
  // the bytes are then undefined, and a page must not be written from them.
  [[nodiscard]] bool EncryptPage(TKDXCipherId CipherId, void* Data, int32_t Size);
  [[nodiscard]] bool DecryptPage(TKDXCipherId CipherId, void* Data, int32_t Size);

 private:
  bool CodePage(TKDXCipherId CipherId, void* Data, int32_t Size, bool Encrypt) noexcept;
  TCipher& KeyedCipher(TKDXCipherId CipherId);

  std::mutex FLock;                // guards the chaining state of FCiphers
  CryptoPP::SecByteBlock FPassword;  // the password's bytes, wiped on destruction
  std::array<std::unique_ptr<TCipher>, KDXCipherIdCount> FCiphers;  // keyed on first use
};

}  // namespace orrivane
