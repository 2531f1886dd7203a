// GUID text from getrandom bytes.
#include "platform/os/Guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "platform/os/OSError.h"

namespace orrivane {

std::string NewGuidText() {
  uint8_t b[16];
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EOSError(errno);
    }
    got += static_cast<size_t>(n);
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // the standard variant
  // Written into a buffer of the text's fixed length and copied once: a
  // unique name is drawn for every result table of every query.
  static constexpr char Hex[] = "0123456789ABCDEF";
  char text[38];
  size_t at = 0;
  text[at++] = '{';
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
    text[at++] = Hex[b[i] >> 4];
    text[at++] = Hex[b[i] & 15];
  }
  text[at++] = '}';
  return std::string(text, at);
}

}  // namespace orrivane
