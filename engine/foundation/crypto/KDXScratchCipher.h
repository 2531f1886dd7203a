// TKDXScratchCipher: enciphers the content of one scratch file of the
// process (a temporary file that holds rows, pages or BLOB values while a
// table or a stream needs more room than memory gives it).
//
// Every such file is enciphered, whatever database its bytes come from, so
// that no caller has to decide whether its data may reach a disk in the
// clear and none can forget to. The key and the initial counter are random
// bytes from the operating system, made for each file and never stored: the
// bytes are readable only through the object that wrote them, and a disk or
// a swap of the machine keeps nothing of them readable once the file is
// gone.
//
// The cipher is AES-256 in counter mode, so that a byte at any offset is
// coded on its own, as positioned reads and writes of a file need. A
// rewrite at one offset reuses that offset's key stream; what that gives
// away is open only to someone who can read the file, nameless and private
// to this process, twice while it lives.
//
// Not shared between threads (one file stream owns it). The key schedule is
// wiped when the object is destroyed.
#pragma once

#include <cstdint>

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

namespace orrivane {

class TKDXScratchCipher {
 public:
  // A fresh random key and initial counter.
  TKDXScratchCipher();
  TKDXScratchCipher(const TKDXScratchCipher&) = delete;
  TKDXScratchCipher& operator=(const TKDXScratchCipher&) = delete;

  // Codes Count bytes in place that lie (or will lie) at Position of the
  // file; coding twice gives the bytes back, in either direction.
  void Code(void* Data, int64_t Count, int64_t Position);

 private:
  CryptoPP::CTR_Mode<CryptoPP::AES>::Encryption FStream;
};

}  // namespace orrivane
