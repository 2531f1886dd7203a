// The platform's arithmetic faults. On Linux an integer division by zero
// kills the process and a float overflow passes silently as an infinity, so
// arithmetic that must report them checks its operands and results and
// raises these instead, with the component library's texts.
#pragma once

#include "platform/rtl/Exception.h"

namespace orrivane {

class EDivByZero : public Exception {
 public:
  EDivByZero() : Exception("Division by zero") {}
};

class EZeroDivide : public Exception {
 public:
  EZeroDivide() : Exception("Floating point division by zero") {}
};

class EInvalidOp : public Exception {
 public:
  EInvalidOp() : Exception("Invalid floating point operation") {}
};

class EOverflow : public Exception {
 public:
  EOverflow() : Exception("Floating point overflow") {}
};

// Raises the fault that a float operation on the finite operands A and B
// produced when its result R is not finite: EZeroDivide for x / 0, EInvalidOp
// for 0 / 0 and other NaN results, EOverflow for an infinity. Operands that
// are already infinite or NaN pass their value on without a fault.
inline void CheckFloatResult(long double A, long double B, long double R, bool Division) {
  if (!__builtin_isfinite(A) || !__builtin_isfinite(B) || __builtin_isfinite(R)) return;
  if (Division && B == 0) {
    if (A == 0) throw EInvalidOp();
    throw EZeroDivide();
  }
  if (__builtin_isnan(R)) throw EInvalidOp();
  throw EOverflow();
}

}  // namespace orrivane
