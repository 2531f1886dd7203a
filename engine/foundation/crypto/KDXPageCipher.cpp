// The page-cipher table and the keyed cipher objects of one password.
#include "engine/foundation/crypto/KDXPageCipher.h"

#include "engine/foundation/crypto/KDXBlockCiphers.h"

namespace orrivane {

namespace {

// The ids are stored in files: rows never move.
const TKDXPageCipherDef PageCiphers[KDXCipherIdCount] = {
    {"Rijndael_128", &TCipher_Rijndael::Create, &THash_RipeMD128::Create},
    {"Rijndael_256", &TCipher_Rijndael::Create, &THash_RipeMD256::Create},
    {"DES_Single", &TCipher_1DES::Create, &THash_RipeMD128::Create},
    {"DES_Triple", &TCipher_3TDES::Create, &THash_RipeMD128::Create},
    {"Blowfish", &TCipher_Blowfish::Create, &THash_RipeMD256::Create},
    {"Twofish_128", &TCipher_Twofish::Create, &THash_RipeMD128::Create},
    {"Twofish_256", &TCipher_Twofish::Create, &THash_RipeMD256::Create},
    {"Square", &TCipher_Square::Create, &THash_RipeMD128::Create},
};

}  // namespace

// The id is unsigned, so only the upper bound needs a test. For example, id 7 gives the "Square"
// row and id 8 gives nullptr.
const TKDXPageCipherDef* FindPageCipher(TKDXCipherId Id) {
  return Id < KDXCipherIdCount ? &PageCiphers[Id] : nullptr;
}

// The password's bytes are copied into FPassword here, so the caller's buffer need not outlive the
// object.
TKDXPageCiphers::TKDXPageCiphers(std::string_view Password)
    : FPassword(reinterpret_cast<const CryptoPP::byte*>(Password.data()), Password.size()) {}

TKDXPageCiphers::~TKDXPageCiphers() = default;

bool TKDXPageCiphers::EncryptPage(TKDXCipherId CipherId, void* Data, int32_t Size) {
  return CodePage(CipherId, Data, Size, true);
}

bool TKDXPageCiphers::DecryptPage(TKDXCipherId CipherId, void* Data, int32_t Size) {
  return CodePage(CipherId, Data, Size, false);
}

// The caller must hold FLock and must have checked CipherId, since FCiphers and PageCiphers are
// indexed without a bound. The first call for an id makes and keys the cipher, and later calls
// reuse it.
TCipher& TKDXPageCiphers::KeyedCipher(TKDXCipherId CipherId) {
  std::unique_ptr<TCipher>& cipher = FCiphers[CipherId];
  if (!cipher) {
    const TKDXPageCipherDef& def = PageCiphers[CipherId];
    std::unique_ptr<TCipher> made = def.CipherClass();
    made->SetKeyHashClass(def.KeyHashClass);
    made->InitKey({reinterpret_cast<const char*>(FPassword.data()), FPassword.size()}, made->InitVector());
    // The object goes into the slot only once keying has succeeded, so a throw leaves the slot
    // empty and the next call tries again.
    cipher = std::move(made);
  }
  return *cipher;
}

bool TKDXPageCiphers::CodePage(TKDXCipherId CipherId, void* Data, int32_t Size, bool Encrypt) noexcept {
  // Checks are done before locking. A Size of 0 with null Data passes and codes nothing.
  if (!FindPageCipher(CipherId) || Size < 0 || (Size > 0 && !Data)) return false;
  try {
    // One lock covers both the lazy creation and the coding, because every caller of an id shares
    // that object's feedback state.
    std::lock_guard<std::mutex> guard(FLock);
    TCipher& cipher = KeyedCipher(CipherId);
    // Every page starts from the vector, as a freshly keyed object would.
    cipher.ResetFeedback();
    if (Encrypt)
      cipher.EncryptBuffer(Data, Data, Size);
    else
      cipher.DecryptBuffer(Data, Data, Size);
    return true;
  } catch (...) {
    // Any throw from making, keying or coding becomes false, which keeps the noexcept promise.
    return false;
  }
}

}  // namespace orrivane
