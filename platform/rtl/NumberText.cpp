// Number text: see NumberText.h. Parsing is done by hand up to the digits and
// by std::from_chars / std::to_chars for the value, so that neither the C
// locale nor the format settings can change what a text means.
#include "platform/rtl/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/rtl/FormatSettings.h"

namespace orrivane {
namespace {

// Integer texts are read by hand: ReadIntegerText skips leading blanks, takes a sign and an
// optional "$", and builds a 64-bit magnitude with overflow checks. TryStrToSigned checks that
// magnitude against the target type and applies the sign in unsigned arithmetic. TryStrToFloat
// checks the whole text's shape itself, noting the order of magnitude of the first significant
// digit, then lets from_chars compute the value and uses that magnitude only to read an
// out-of-range result. FloatToStr gets fifteen significant digits in scientific form from
// to_chars, splits them from the exponent, and rebuilds plain or "E" notation with the format
// settings' decimal separator.
bool IsDigit(char C) { return C >= '0' && C <= '9'; }

int HexDigit(char C) {
  if (IsDigit(C)) return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// The sign and magnitude of an integer text; Hex tells whether "$" led the
// digits, since hexadecimal texts may fill every bit of the target.
struct IntegerText {
  bool Negative = false;
  bool Hex = false;
  uint64_t Magnitude = 0;
};

bool ReadIntegerText(std::string_view S, IntegerText& Out) {
  size_t i = 0;
  while (i < S.size() && S[i] == ' ') ++i;
  if (i < S.size() && (S[i] == '+' || S[i] == '-')) Out.Negative = S[i++] == '-';
  if (i < S.size() && S[i] == '$') {
    Out.Hex = true;
    ++i;
  }
  // A text of only blanks, a sign or "$" (for example "-" or "$") has no digits and is refused.
  if (i == S.size()) return false;
  for (; i < S.size(); ++i) {
    int d = Out.Hex ? HexDigit(S[i]) : (IsDigit(S[i]) ? S[i] - '0' : -1);
    if (d < 0) return false;
    unsigned base = Out.Hex ? 16 : 10;
    // Either step overflowing refuses the text: twenty-one decimal digits already exceed 2^64.
    if (__builtin_mul_overflow(Out.Magnitude, base, &Out.Magnitude) ||
        __builtin_add_overflow(Out.Magnitude, static_cast<uint64_t>(d), &Out.Magnitude))
      return false;
  }
  return true;
}

template <typename T>
bool TryStrToSigned(std::string_view S, T& Value) {
  using U = std::make_unsigned_t<T>;
  IntegerText t;
  if (!ReadIntegerText(S, t)) return false;
  U bits;
  if (t.Hex) {
    // Hexadecimal may use every bit of the unsigned type, so for 32 bits "$FFFFFFFF" reads as -1.
    if (t.Magnitude > std::numeric_limits<U>::max()) return false;
    bits = static_cast<U>(t.Magnitude);
    if (t.Negative) bits = static_cast<U>(U{0} - bits);
  } else {
    // A negative value may reach one past the maximum: for 32 bits "-2147483648" is taken and
    // "2147483648" refused.
    uint64_t limit = static_cast<uint64_t>(std::numeric_limits<T>::max()) + (t.Negative ? 1 : 0);
    if (t.Magnitude > limit) return false;
    bits = static_cast<U>(t.Magnitude);
    // Negating in unsigned arithmetic gives the two's complement without signed overflow at the
    // minimum.
    if (t.Negative) bits = static_cast<U>(U{0} - bits);
  }
  Value = static_cast<T>(bits);
  return true;
}

}  // namespace

bool TryStrToInt(std::string_view S, int32_t& Value) { return TryStrToSigned(S, Value); }

bool TryStrToInt64(std::string_view S, int64_t& Value) { return TryStrToSigned(S, Value); }

bool TryStrToFloat(std::string_view S, long double& Value) {
  size_t b = 0, e = S.size();
  while (b < e && S[b] == ' ') ++b;
  while (e > b && S[e - 1] == ' ') --e;
  std::string_view t = S.substr(b, e - b);
  bool negative = false;
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  // The sign is left out of what from_chars reads, because from_chars takes no leading "+".
  size_t numberStart = i;
  // Order of magnitude of the first significant digit, to tell an underflow
  // (read as 0) from an overflow (refused) when from_chars gives up.
  long magnitude = 0;
  bool significant = false, seenDot = false;
  int digits = 0;
  for (; i < t.size(); ++i) {
    if (IsDigit(t[i])) {
      ++digits;
      if (!significant && t[i] != '0') significant = true;
      // Worked values: "0.00123" ends with magnitude -2 and "123.4" with 3.
      if (seenDot && !significant) --magnitude;
      if (!seenDot && significant) ++magnitude;
    } else if (t[i] == '.' && !seenDot) {
      seenDot = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  long exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negExp = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negExp = t[i++] == '-';
    if (i == t.size()) return false;
    for (; i < t.size(); ++i) {
      if (!IsDigit(t[i])) return false;
      // Growth stops near 100000 so that a long exponent cannot overflow; that size still settles
      // the sign of magnitude + exponent.
      if (exponent < 100000) exponent = exponent * 10 + (t[i] - '0');
    }
    if (negExp) exponent = -exponent;
  }
  if (i != t.size()) return false;
  long double v = 0;
  auto r = std::from_chars(t.data() + numberStart, t.data() + t.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // All-zero digits, or a value whose first digit lies below the units (as in "1E-5000": 1 -
    // 5000), are an underflow and read as 0.
    if (!significant || magnitude + exponent < 0)
      v = 0;
    else
      return false;
  } else if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
    return false;
  }
  // The sign is applied afterwards, so "-1E-5000" gives a negative zero.
  Value = negative ? -v : v;
  return true;
}

std::string FloatToStr(long double Value) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
  // Zero and negative zero are handled before to_chars, which would otherwise give "0e+00".
  if (Value == 0) return "0";
  // d.dddddddddddddde[+-]x: fifteen significant digits, rounded.
  char buf[64];
  // Precision 14 in scientific form means one digit before the point and fourteen after, fifteen
  // in all.
  auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::scientific, 14);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  std::string out;
  if (s.front() == '-') {
    out += '-';
    s.remove_prefix(1);
  }
  size_t ePos = s.find('e');
  std::string digits;
  for (char c : s.substr(0, ePos))
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exp10 = 0;
  std::string_view es = s.substr(ePos + 1);
  if (es.front() == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), exp10);
  const char sep = FormatSettings().DecimalSeparator;
  // The value is 0.digits times ten to the power point.
  int point = exp10 + 1;
  if (point > 15 || point < -3) {
    out += digits[0];
    if (digits.size() > 1) out += sep + digits.substr(1);
    out += 'E';
    out += std::to_string(exp10);
  } else if (point <= 0) {
    out += '0';
    out += sep;
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (digits.size() <= static_cast<size_t>(point)) {
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(point));
    out += sep;
    out += digits.substr(static_cast<size_t>(point));
  }
  return out;
}

}  // namespace orrivane
