// Checked printf-style formatting of message texts.
//
// The engine builds its error messages from fixed format texts and values
// that often come from users (names, SQL tokens). Format never reads an
// argument that was not supplied and never reads one as the wrong kind: a
// mismatch raises EFormatError, so the caller can fall back to the bare text.
//
// Supported: %% and %[index:][-][width][.precision]type with type
//   d u x  integers (precision = minimum digits, zero padded)
//   s      text (precision = maximum characters); a char argument is text too
//   f e g  floating point (f defaults to 2 decimals, e and g to 15 digits)
//   n      like f with thousands separators
//   m      money, by the format settings' currency format
//   p      pointer, 8 upper-case hex digits or more
// Width and precision may be "*", taking an integer argument.
// Numbers are printed with the format settings' decimal separator only for
// n and m; d u x f e g p always use "." so that texts stay machine-readable.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/rtl/Exception.h"

namespace orrivane {

// One argument: an integer, a floating-point number, text or a pointer.
class FormatArg {
 public:
  template <typename T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, bool>) && (!std::is_same_v<T, char>)
  FormatArg(T v) {  // NOLINT: implicit by design, as in an argument list
    if constexpr (std::is_signed_v<T>)
      FValue = static_cast<int64_t>(v);
    else
      FValue = static_cast<uint64_t>(v);
  }
  FormatArg(bool v) : FValue(static_cast<int64_t>(v)) {}
  FormatArg(char c) : FValue(std::string(1, c)) {}
  FormatArg(double v) : FValue(v) {}
  FormatArg(float v) : FValue(static_cast<double>(v)) {}
  FormatArg(long double v) : FValue(static_cast<double>(v)) {}
  FormatArg(const char* s) : FValue(std::string(s ? s : "")) {}
  FormatArg(std::string_view s) : FValue(std::string(s)) {}
  FormatArg(const std::string& s) : FValue(s) {}
  FormatArg(const void* p) : FValue(p) {}

  using Value = std::variant<int64_t, uint64_t, double, std::string, const void*>;
  const Value& Get() const { return FValue; }

 private:
  Value FValue;
};

// Formats Fmt with Args; raises EFormatError on a missing, surplus-indexed or
// wrong-kind argument or a malformed directive.
std::string Format(std::string_view Fmt, std::span<const FormatArg> Args);
inline std::string Format(std::string_view Fmt, std::initializer_list<FormatArg> Args) {
  return Format(Fmt, std::span<const FormatArg>(Args.begin(), Args.size()));
}

}  // namespace orrivane
