#include "platform/rtl/Secret.h"

#include <string.h>

namespace orrivane {

void WipeSecret(std::string& Secret) {
  // The whole capacity: a shorter value may have left older bytes behind.
  Secret.resize(Secret.capacity());
  explicit_bzero(Secret.data(), Secret.size());
  Secret.clear();
}

bool SecretsEqual(const std::string& A, const std::string& B) {
  unsigned char difference = A.size() == B.size() ? 0 : 1;
  const std::string& longer = A.size() >= B.size() ? A : B;
  for (size_t i = 0; i < longer.size(); ++i) {
    unsigned char a = i < A.size() ? static_cast<unsigned char>(A[i]) : 0;
    unsigned char b = i < B.size() ? static_cast<unsigned char>(B[i]) : 0;
    difference |= static_cast<unsigned char>(a ^ b);
  }
  return difference == 0;
}

}  // namespace orrivane
