// The crypto block of TKDXDatabaseHeader: the check block by which a
// password is verified when an encrypted database is opened. 256 random
// bytes are stored enciphered with the database's page cipher next to the
// CRC-32 of their plain form; only the right password deciphers them into
// bytes with that CRC.
#include <cstring>

#include "engine/foundation/compression/KDXCompression.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/file/KDXDatabaseHeader.h"
#include "platform/rtl/ByteOrder.h"

namespace orrivane {
namespace {

// Check bytes are drawn from 0..254.
constexpr uint32_t CheckByteRange = 255;

}  // namespace

void TKDXDatabaseHeader::CreateCheckBlock() {
  const TKDXCipherId id = FPassword.CipherId;
  FCryptoBlock[CryptoCipherId] = id;
  uint8_t* check = &FCryptoBlock[CryptoCheckBlock];
  for (int i = 0; i < CheckBlockSize; ++i) check[i] = static_cast<uint8_t>(FEnv.Time().Random(CheckByteRange));
  PutUInt32(&FCryptoBlock[CryptoCheckBlockCRC], CalcBufferCRC32(0, check, CheckBlockSize));
  FCiphers = std::make_unique<TKDXPageCiphers>(FPassword.Password.View());
  // A cipher id that names no cipher would leave pages in plain text under a
  // header that says "encrypted": refuse it rather than create such a file.
  if (!FCiphers->EncryptPage(id, check, CheckBlockSize)) RaiseInvalidFormat();
}

void TKDXDatabaseHeader::CheckPassword() {
  // The file's cipher wins over the caller's.
  FPassword.CipherId = FCryptoBlock[CryptoCipherId];
  uint8_t check[CheckBlockSize];
  std::memcpy(check, &FCryptoBlock[CryptoCheckBlock], CheckBlockSize);
  FCiphers = std::make_unique<TKDXPageCiphers>(FPassword.Password.View());
  // An unknown cipher deciphers nothing; it must not let any password in.
  if (!FCiphers->DecryptPage(FPassword.CipherId, check, CheckBlockSize) ||
      CalcBufferCRC32(0, check, CheckBlockSize) != GetUInt32(&FCryptoBlock[CryptoCheckBlockCRC])) {
    FCiphers.reset();
    FPassword.Password.Wipe();
    throw EKDXException(30445, "Cannot open database - incorrect password");
  }
}

}  // namespace orrivane
