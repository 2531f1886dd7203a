// Overflow-checked integer arithmetic. The engine's integer sums, products
// and size computations go through these, so that a result that does not
// fit raises EIntOverflow instead of wrapping silently.
#pragma once

#include <type_traits>

#include "platform/rtl/Exception.h"

namespace orrivane {

template <typename T>
  requires std::is_integral_v<T>
T CheckedAdd(T A, T B) {
  T r;
  if (__builtin_add_overflow(A, B, &r)) throw EIntOverflow();
  return r;
}

template <typename T>
  requires std::is_integral_v<T>
T CheckedSub(T A, T B) {
  T r;
  if (__builtin_sub_overflow(A, B, &r)) throw EIntOverflow();
  return r;
}

template <typename T>
  requires std::is_integral_v<T>
T CheckedMul(T A, T B) {
  T r;
  if (__builtin_mul_overflow(A, B, &r)) throw EIntOverflow();
  return r;
}

// Narrows V to T; raises EIntOverflow when V does not fit.
template <typename T, typename U>
  requires std::is_integral_v<T> && std::is_integral_v<U>
T CheckedCast(U V) {
  T r;
  if (__builtin_add_overflow(V, U{0}, &r)) throw EIntOverflow();
  return r;
}

}  // namespace orrivane
