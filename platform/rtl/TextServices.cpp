// ICU-backed text services. The two collators are created on first use and
// live for the process; ICU collators are safe for concurrent compares.
#include "platform/rtl/TextServices.h"

#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <memory>
#include <stdexcept>

#include "platform/rtl/Exception.h"

namespace orrivane {
namespace {

struct CollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

CollatorPtr MakeCollator(UColAttributeValue strength) {
  UErrorCode err = U_ZERO_ERROR;
  CollatorPtr c(ucol_open("", &err));  // "" is the root collation
  if (U_FAILURE(err)) throw Exception(std::string("Cannot open the collator: ") + u_errorName(err));
  ucol_setStrength(c.get(), strength);
  // Full normalization so that composed and decomposed forms order alike.
  ucol_setAttribute(c.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &err);
  return c;
}

const UCollator* Collator(bool IgnoreCase) {
  static const CollatorPtr tertiary = MakeCollator(UCOL_TERTIARY);
  static const CollatorPtr secondary = MakeCollator(UCOL_SECONDARY);
  return IgnoreCase ? secondary.get() : tertiary.get();
}

int Sign(UCollationResult r) { return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0); }

template <typename Map>
std::string MapUtf8(std::string_view S, Map map) {
  std::string out;
  out.reserve(S.size());
  int32_t i = 0, n = static_cast<int32_t>(S.size());
  const auto* p = reinterpret_cast<const uint8_t*>(S.data());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) {  // an invalid byte stays as it is
      out.append(S.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
      continue;
    }
    uint8_t buf[U8_MAX_LENGTH];
    int32_t len = 0;
    U8_APPEND_UNSAFE(buf, len, map(c));
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
  }
  return out;
}

template <typename Map>
std::u16string MapUtf16(std::u16string_view S, Map map) {
  std::u16string out(S);
  int32_t i = 0, n = static_cast<int32_t>(out.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U16_NEXT(out.data(), i, n, c);
    UChar32 m = map(c);
    // Keep the length: a mapping that would change the number of code units
    // (never the case in simple mapping within one plane) is not applied.
    if (U16_LENGTH(m) == i - start) {
      int32_t j = start;
      U16_APPEND_UNSAFE(out.data(), j, m);
    }
  }
  return out;
}

}  // namespace

int CompareTextW(std::u16string_view A, std::u16string_view B, bool IgnoreCase) {
  return Sign(ucol_strcoll(Collator(IgnoreCase), A.data(), static_cast<int32_t>(A.size()), B.data(),
                           static_cast<int32_t>(B.size())));
}

int CompareTextA(std::string_view A, std::string_view B, bool IgnoreCase) {
  UErrorCode err = U_ZERO_ERROR;
  UCollationResult r = ucol_strcollUTF8(Collator(IgnoreCase), A.data(), static_cast<int32_t>(A.size()), B.data(),
                                        static_cast<int32_t>(B.size()), &err);
  if (U_FAILURE(err)) return CompareTextW(Utf8ToUtf16(A), Utf8ToUtf16(B), IgnoreCase);
  return Sign(r);
}

std::u16string UpperW(std::u16string_view S) { return MapUtf16(S, [](UChar32 c) { return u_toupper(c); }); }
std::u16string LowerW(std::u16string_view S) { return MapUtf16(S, [](UChar32 c) { return u_tolower(c); }); }
std::string UpperA(std::string_view S) { return MapUtf8(S, [](UChar32 c) { return u_toupper(c); }); }
std::string LowerA(std::string_view S) { return MapUtf8(S, [](UChar32 c) { return u_tolower(c); }); }

std::u16string Utf8ToUtf16(std::string_view S) {
  std::u16string out;
  out.reserve(S.size());
  int32_t i = 0, n = static_cast<int32_t>(S.size());
  const auto* p = reinterpret_cast<const uint8_t*>(S.data());
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) c = 0xFFFD;
    if (U_IS_BMP(c)) {
      out += static_cast<char16_t>(c);
    } else {
      out += static_cast<char16_t>(U16_LEAD(c));
      out += static_cast<char16_t>(U16_TRAIL(c));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view S) {
  std::string out;
  out.reserve(S.size());
  int32_t i = 0, n = static_cast<int32_t>(S.size());
  while (i < n) {
    UChar32 c;
    U16_NEXT(S.data(), i, n, c);
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    uint8_t buf[U8_MAX_LENGTH];
    int32_t len = 0;
    U8_APPEND_UNSAFE(buf, len, c);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
  }
  return out;
}

}  // namespace orrivane
