#include "platform/rtl/Secret.h"

#include <string.h>

namespace orrivane {

void WipeBytes(void* Data, size_t Count) noexcept {
  if (Data && Count > 0) explicit_bzero(Data, Count);
}

void WipeSecret(std::string& Secret) {
  // The whole capacity: a shorter value may have left older bytes behind.
  Secret.resize(Secret.capacity());
  WipeBytes(Secret.data(), Secret.size());
  Secret.clear();
}

void TSecret::Wipe() noexcept {
  // The whole capacity, the terminating byte included: a shorter value may
  // have left older bytes behind.
  WipeBytes(FText.data(), FText.capacity() + 1);
  FText.clear();
}

bool SecretsEqual(std::string_view A, std::string_view B) {
  unsigned char difference = A.size() == B.size() ? 0 : 1;
  const std::string_view longer = A.size() >= B.size() ? A : B;
  for (size_t i = 0; i < longer.size(); ++i) {
    unsigned char a = i < A.size() ? static_cast<unsigned char>(A[i]) : 0;
    unsigned char b = i < B.size() ? static_cast<unsigned char>(B[i]) : 0;
    difference |= static_cast<unsigned char>(a ^ b);
  }
  return difference == 0;
}

}  // namespace orrivane
