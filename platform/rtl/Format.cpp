// Checked formatter: see Format.h for the directives it accepts.
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/rtl/FormatSettings.h"

namespace orrivane {
namespace {

// Formats a printf-style text against a typed argument list, and fails rather than guessing.
// Format builds one Formatter, whose Run copies literal characters and, for each directive, calls
// Parse to read the index, flags, width, precision and type. It then calls Render to take the next
// argument and turn it into text, and Pad to place that text in its field. FNext is the only state
// that carries across directives: Parse may reset it through an index, and every read through Next
// advances it. Every mismatch ends in Fail, which throws EFormatError quoting the whole format
// text.
[[noreturn]] void Fail(std::string_view fmt) {
  throw EFormatError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

struct Directive {
  bool LeftJustify = false;
  int Width = -1;
  int Precision = -1;
  char Type = 0;
};

class Formatter {
 public:
  Formatter(std::string_view fmt, std::span<const FormatArg> args) : FFmt(fmt), FArgs(args) {}

  std::string Run() {
    std::string out;
    size_t i = 0;
    while (i < FFmt.size()) {
      char c = FFmt[i++];
      if (c != '%') {
        out += c;
        continue;
      }
      // A '%' at the very end of the text has no type and fails; "%%" is the only directive that
      // takes no argument.
      if (i >= FFmt.size()) Fail(FFmt);
      if (FFmt[i] == '%') {
        out += '%';
        ++i;
        continue;
      }
      Directive d = Parse(i);
      std::string text = Render(d);
      Pad(out, text, d);
    }
    return out;
  }

 private:
  // Reads a run of digits, "*" (an integer argument) or nothing (-1).
  int Number(size_t& i) {
    if (i < FFmt.size() && FFmt[i] == '*') {
      ++i;
      int64_t v = Integer(Next());
      // A '*' consumes an argument before the value does, so "%*d" with (5, 42) pads 42 to five
      // columns; a negative count or one above 100000 fails.
      if (v < 0 || v > 100000) Fail(FFmt);
      return static_cast<int>(v);
    }
    int v = -1;
    while (i < FFmt.size() && FFmt[i] >= '0' && FFmt[i] <= '9') {
      // v starts at -1 to mean absent, so "12" reads as 0*10+1 and then 1*10+2 = 12; the 100000
      // cap keeps v far from int overflow.
      v = (v < 0 ? 0 : v) * 10 + (FFmt[i++] - '0');
      if (v > 100000) Fail(FFmt);
    }
    return v;
  }

  Directive Parse(size_t& i) {
    Directive d;
    // An index "N:" sets which argument the next directive takes.
    size_t j = i;
    size_t index = 0;
    while (j < FFmt.size() && FFmt[j] >= '0' && FFmt[j] <= '9' && index < 100000) index = index * 10 + (FFmt[j++] - '0');
    if (j > i && j < FFmt.size() && FFmt[j] == ':') {
      FNext = index;
      i = j + 1;
    }
    if (i < FFmt.size() && FFmt[i] == '-') {
      d.LeftJustify = true;
      ++i;
    }
    d.Width = Number(i);
    if (i < FFmt.size() && FFmt[i] == '.') {
      ++i;
      d.Precision = Number(i);
      // A '.' with no digits means precision 0, so "%.s" prints nothing.
      if (d.Precision < 0) d.Precision = 0;
    }
    if (i >= FFmt.size()) Fail(FFmt);
    // Type letters are folded to lower case, so "%D" acts as "%d".
    d.Type = static_cast<char>(std::tolower(static_cast<unsigned char>(FFmt[i++])));
    return d;
  }

  const FormatArg& Next() {
    if (FNext >= FArgs.size()) Fail(FFmt);
    // Arguments are taken in order from FNext, and an index only moves the starting point, so
    // "%1:s %s" reads arguments 1 and then 2.
    return FArgs[FNext++];
  }

  int64_t Integer(const FormatArg& a) {
    if (auto p = std::get_if<int64_t>(&a.Get())) return *p;
    if (auto p = std::get_if<uint64_t>(&a.Get())) {
      // An unsigned value above INT64_MAX cannot be read as signed; 'u' and 'x' take such values
      // directly before they reach this function.
      if (*p > static_cast<uint64_t>(INT64_MAX)) Fail(FFmt);
      return static_cast<int64_t>(*p);
    }
    Fail(FFmt);
  }

  double Float(const FormatArg& a) {
    if (auto p = std::get_if<double>(&a.Get())) return *p;
    Fail(FFmt);
  }

  static std::string Hex(uint64_t v, int precision) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    std::string s(buf, r.ptr);
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (precision > 0 && static_cast<int>(s.size()) < precision) s.insert(0, static_cast<size_t>(precision) - s.size(), '0');
    return s;
  }

  static std::string Digits(uint64_t v, int precision) {
    std::string s = std::to_string(v);
    if (precision > 0 && static_cast<int>(s.size()) < precision)
      s.insert(0, static_cast<size_t>(precision) - s.size(), '0');
    return s;
  }

  std::string Render(const Directive& d) {
    const FormatArg& a = Next();
    switch (d.Type) {
      case 'd': {
        int64_t v = Integer(a);
        // The magnitude is negated in unsigned arithmetic, so INT64_MIN becomes
        // 9223372036854775808 without overflow. The sign goes before the zero padding, so -5 with
        // precision 3 gives "-005".
        uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        return (v < 0 ? "-" : "") + Digits(mag, d.Precision);
      }
      case 'u': {
        if (auto p = std::get_if<uint64_t>(&a.Get())) return Digits(*p, d.Precision);
        // A signed argument is cut to 32 bits here, so -1 prints as 4294967295.
        return Digits(static_cast<uint32_t>(Integer(a)), d.Precision);
      }
      case 'x': {
        if (auto p = std::get_if<uint64_t>(&a.Get())) return Hex(*p, d.Precision);
        // A negative signed value shows its 64-bit two's complement pattern, so -1 gives
        // FFFFFFFFFFFFFFFF.
        return Hex(static_cast<uint64_t>(Integer(a)), d.Precision);
      }
      case 's': {
        auto p = std::get_if<std::string>(&a.Get());
        if (!p) Fail(FFmt);
        // The precision limits bytes of the string, not characters.
        if (d.Precision >= 0 && static_cast<size_t>(d.Precision) < p->size()) return p->substr(0, d.Precision);
        return *p;
      }
      case 'f':
        return Fixed(Float(a), d.Precision < 0 ? 2 : d.Precision, false, '.');
      case 'n': {
        const TFormatSettings& fs = FormatSettings();
        return Fixed(Float(a), d.Precision < 0 ? 2 : d.Precision, true, fs.DecimalSeparator);
      }
      case 'e':
        // Precision 0 is raised to 1, because a number needs at least one significant digit.
        return Scientific(Float(a), d.Precision < 0 ? 15 : std::max(d.Precision, 1));
      case 'g':
        return General(Float(a), d.Precision < 0 ? 15 : std::max(d.Precision, 1));
      case 'm':
        return Money(Float(a), d.Precision);
      case 'p': {
        auto p = std::get_if<const void*>(&a.Get());
        if (!p) Fail(FFmt);
        return Hex(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(*p)), 8);
      }
      default:
        Fail(FFmt);
    }
  }

  // Numbers are printed with to_chars, never through the C library, whose
  // output follows the process locale (which a GUI toolkit may switch).
  static std::string Special(double v) { return std::isnan(v) ? "NAN" : (v > 0 ? "INF" : "-INF"); }

  // "d.ddddE+ddd": Digits significant digits, a three-digit exponent.
  static std::string Scientific(double v, int digits) {
    if (!std::isfinite(v)) return Special(v);
    char buf[64];
    // The to_chars precision counts digits after the point, so digits-1 yields digits significant
    // ones; requests above 18 are clamped.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, std::min(digits, 18) - 1);
    std::string s(buf, r.ptr);
    size_t e = s.find('e');
    int exponent = std::atoi(s.c_str() + e + 1);
    std::string exp = std::to_string(std::abs(exponent));
    // The exponent is zero-padded to three digits: 1234.5 with 5 digits goes from "1.2345e+03" to
    // "1.2345E+003".
    exp.insert(0, exp.size() < 3 ? 3 - exp.size() : 0, '0');
    return s.substr(0, e) + (exponent < 0 ? "E-" : "E+") + exp;
  }

  // The shorter of fixed and scientific with Digits significant digits,
  // trailing zeros dropped.
  static std::string General(double v, int digits) {
    if (!std::isfinite(v)) return Special(v);
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, std::min(digits, 18));
    std::string s(buf, r.ptr);
    size_t e = s.find('e');
    if (e == std::string::npos) return s;
    int exponent = std::atoi(s.c_str() + e + 1);
    // Unlike Scientific, the exponent keeps its natural width, so 1e20 gives "1E+20".
    return s.substr(0, e) + (exponent < 0 ? "E-" : "E+") + std::to_string(std::abs(exponent));
  }

  static std::string Fixed(double v, int decimals, bool thousands, char decimalSep) {
    if (!std::isfinite(v)) return Special(v);
    char buf[400];
    // 400 bytes hold the widest fixed double, about 309 integer digits, together with a sign, the
    // point and at most 18 decimals.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, std::min(decimals, 18));
    std::string s(buf, r.ptr);
    size_t dot = s.find('.');
    std::string intPart = s.substr(0, dot);
    std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
    bool neg = !intPart.empty() && intPart[0] == '-';
    if (neg) intPart.erase(0, 1);
    if (thousands) {
      char sep = FormatSettings().ThousandSeparator;
      // Separators are inserted from the right, so earlier positions stay valid: "1234567" gets
      // one at 4 ("1234,567") and then one at 1 ("1,234,567"). The sign was removed first so it is
      // not counted as a digit.
      for (int k = static_cast<int>(intPart.size()) - 3; k > 0; k -= 3) intPart.insert(static_cast<size_t>(k), 1, sep);
    }
    std::string out = (neg ? "-" : "") + intPart;
    if (!frac.empty()) out += decimalSep + frac;
    return out;
  }

  static std::string Money(double v, int precision) {
    const TFormatSettings& fs = FormatSettings();
    // The amount is formatted without its sign; the currency layout chosen below decides where the
    // minus goes.
    std::string n = Fixed(std::fabs(v), precision < 0 ? fs.CurrencyDecimals : precision, true, fs.DecimalSeparator);
    const std::string& c = fs.CurrencyString;
    // Written as !(v < 0), this test sends NaN and -0.0 through the positive layouts.
    if (!(v < 0)) {
      switch (fs.CurrencyFormat) {
        case 1: return n + c;
        case 2: return c + " " + n;
        case 3: return n + " " + c;
        default: return c + n;
      }
    }
    // Layout 1 and any unknown number fall to the default, a '-' before the symbol.
    switch (fs.NegCurrFormat) {
      case 0: return "(" + c + n + ")";
      case 2: return c + "-" + n;
      case 3: return c + n + "-";
      case 4: return "(" + n + c + ")";
      case 5: return "-" + n + c;
      case 6: return n + "-" + c;
      case 7: return n + c + "-";
      case 8: return "-" + n + " " + c;
      case 9: return "-" + c + " " + n;
      case 10: return n + " " + c + "-";
      case 11: return c + " " + n + "-";
      case 12: return c + " -" + n;
      case 13: return n + "- " + c;
      case 14: return "(" + c + " " + n + ")";
      case 15: return "(" + n + " " + c + ")";
      default: return "-" + c + n;
    }
  }

  static void Pad(std::string& out, const std::string& text, const Directive& d) {
    size_t w = d.Width < 0 ? 0 : static_cast<size_t>(d.Width);
    // Width is only a minimum: longer text is never cut, and padding is always spaces.
    if (text.size() >= w) {
      out += text;
    } else if (d.LeftJustify) {
      out += text;
      out.append(w - text.size(), ' ');
    } else {
      out.append(w - text.size(), ' ');
      out += text;
    }
  }

  std::string_view FFmt;
  std::span<const FormatArg> FArgs;
  size_t FNext = 0;  // index of the argument the next directive takes
};

}  // namespace

std::string Format(std::string_view Fmt, std::span<const FormatArg> Args) {
  return Formatter(Fmt, Args).Run();
}

}  // namespace orrivane
