// Fuzzes the base64 decoder of MIMETOBIN with arbitrary text: it must stay
// within its output, drop every character outside its alphabet, and give
// letters * 6 / 8 bytes for text without "=".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/foundation/value/KDXTextFormat.h"
#include "fuzz/SanitizerOptions.h"

namespace {

bool IsLetter(char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '+' || C == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  const std::string bytes = orrivane::TStringFormat_MIME64::Decode(text);

  std::string kept;
  size_t letters = 0;
  bool padded = false;
  for (char c : text) {
    if (IsLetter(c)) ++letters;
    if (c == '=') padded = true;
    if (IsLetter(c) || c == '=') kept.push_back(c);
  }
  const size_t groups = (kept.size() + 3) / 4;
  if (bytes.size() > groups * 3) std::abort();
  if (!padded && bytes.size() != letters * 6 / 8) std::abort();
  if (orrivane::TStringFormat_MIME64::Decode(kept) != bytes) std::abort();
  return 0;
}
