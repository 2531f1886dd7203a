// ICU-backed text services. The two collators are created on first use and
// live for the process; ICU collators are safe for concurrent compares.
#include "platform/rtl/TextServices.h"

#include <unicode/ucol.h>
#include <unicode/uiter.h>
#include <unicode/uset.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <type_traits>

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

// The first-level rank of each ASCII unit: digits, then letters of either
// case; -1 for any other. Read once per character of every text compare.
constexpr std::array<int8_t, 128> PlainPrimaries = [] {
  std::array<int8_t, 128> ranks{};
  for (int c = 0; c < 128; ++c) {
    if (c >= '0' && c <= '9')
      ranks[c] = static_cast<int8_t>(c - '0');
    else if (c >= 'a' && c <= 'z')
      ranks[c] = static_cast<int8_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'Z')
      ranks[c] = static_cast<int8_t>(c - 'A' + 10);
    else
      ranks[c] = -1;
  }
  return ranks;
}();

// The first-level rank of an ASCII digit or letter, -1 for any other unit.
int PlainPrimary(UChar32 C) { return C >= 0 && C < 128 ? PlainPrimaries[static_cast<size_t>(C)] : -1; }

bool IsPlainCharacter(UChar32 C) { return PlainPrimary(C) >= 0; }

// Whether every ASCII digit and letter is one collation element of its own
// whatever follows it: no contraction of the collator begins with one and
// none of them expands. Asked of the collator itself once.
bool PlainCharactersStandAlone() {
  static const bool standAlone = [] {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<USet, decltype(&uset_close)> contractions(uset_openEmpty(), &uset_close),
        expansions(uset_openEmpty(), &uset_close);
    ucol_getContractionsAndExpansions(Collator(false), contractions.get(), expansions.get(), true, &err);
    if (U_FAILURE(err)) return false;
    for (UChar32 c = 0; c < 0x80; ++c)
      if (IsPlainCharacter(c) && uset_contains(expansions.get(), c)) return false;
    UChar string[64];
    for (int32_t i = 0, n = uset_getItemCount(contractions.get()); i < n; ++i) {
      UChar32 start = 0, end = 0;
      UErrorCode itemErr = U_ZERO_ERROR;
      const int32_t length = uset_getItem(contractions.get(), i, &start, &end, string, 64, &itemErr);
      if (U_FAILURE(itemErr)) return false;
      if (length == 0) {
        // A range of single code points: the start of a contraction each.
        if (start <= 'z' && end >= '0')
          for (UChar32 c = start; c <= end && c < 0x80; ++c)
            if (IsPlainCharacter(c)) return false;
      } else if (IsPlainCharacter(string[0])) {
        return false;
      }
    }
    return true;
  }();
  return standAlone;
}

// Maps every character of S by Map. Names and keywords are mostly ASCII,
// whose simple case mapping is the letters' own (Unicode's mapping of a
// character below 0x80 stays below 0x80), so the ASCII run at the front is
// mapped by AsciiMap without decoding; the rest goes character by character.
template <typename Map, typename AsciiMap>
std::string MapUtf8(std::string_view S, Map map, AsciiMap asciiMap) {
  std::string out;
  out.reserve(S.size());
  int32_t i = 0, n = static_cast<int32_t>(S.size());
  const auto* p = reinterpret_cast<const uint8_t*>(S.data());
  while (i < n && p[i] < 0x80) out += asciiMap(static_cast<char>(p[i++]));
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

// The order of two texts made of ASCII digits and letters, found without the
// collator where the root order is plain: each such character is one
// collation element; at the first level digits come before letters, each in
// its usual order, and a letter's case does not count; at the third level a
// small letter comes before its capital. Second-level weights are alike for
// all of them. The first character whose first-level weights differ decides
// (when the collator has no contraction that could join it to what follows,
// else only when an ASCII unit or the end follows it); the texts' first
// difference in case decides when the letters are the same. Anything else
// is left to the collator: the answer is Undecided.
constexpr int Undecided = 2;

// The unit at At cannot join the one before it: no character joins a plain
// one, or the text ends, or the unit is ASCII.
// TText: a text's units by index (a string view, or TUnitsAt).
template <typename TText>
bool EndsPlainly(const TText& S, size_t At) {
  return At >= S.size() || static_cast<unsigned>(S[At]) < 0x80 || PlainCharactersStandAlone();
}

// How many units at the front of A and B (of Count at most) are the same
// plain characters on both sides: such a run changes neither weight nor case
// order. Keys share long leading runs, so 8-bit texts find the end of the
// identical bytes eight at a time.
template <typename TText>
size_t IdenticalPlainRun(const TText& A, const TText& B, size_t Count) {
  size_t same = 0;
  if constexpr (std::is_same_v<TText, std::string_view>) {
    while (same + 8 <= Count && std::memcmp(A.data() + same, B.data() + same, 8) == 0) same += 8;
  }
  while (same < Count && A[same] == B[same]) ++same;
  for (size_t i = 0; i < same; ++i)
    if (PlainPrimary(static_cast<UChar32>(static_cast<unsigned>(A[i]))) < 0) return i;
  return same;
}

template <typename TText>
int PlainOrder(const TText& A, const TText& B, bool IgnoreCase) {
  const size_t common = std::min(A.size(), B.size());
  int caseOrder = 0;
  for (size_t i = IdenticalPlainRun(A, B, common); i < common; ++i) {
    const auto a = static_cast<unsigned>(A[i]), b = static_cast<unsigned>(B[i]);
    // Keys share long leading runs: a plain character equal on both sides
    // changes neither weight nor case order.
    if (a == b) {
      if (PlainPrimary(static_cast<UChar32>(a)) < 0) return Undecided;
      continue;
    }
    const int pa = PlainPrimary(static_cast<UChar32>(a)), pb = PlainPrimary(static_cast<UChar32>(b));
    if (pa < 0 || pb < 0) return Undecided;
    if (pa != pb) return EndsPlainly(A, i + 1) && EndsPlainly(B, i + 1) ? (pa < pb ? -1 : 1) : Undecided;
    if (caseOrder == 0) caseOrder = a > 'Z' ? -1 : 1;  // the small letter first
  }
  if (A.size() != B.size()) {
    // The longer text goes on with a character of a first-level weight.
    const TText& longer = A.size() > B.size() ? A : B;
    if (!IsPlainCharacter(static_cast<UChar32>(longer[common])) || !EndsPlainly(longer, common + 1))
      return Undecided;
    return A.size() < B.size() ? -1 : 1;
  }
  return IgnoreCase ? 0 : caseOrder;
}

// The UTF-16 units of a wide text at any address, read in place: an index
// key holds its texts at odd offsets, where a char16_t cannot be read.
struct TUnitsAt {
  const unsigned char* Bytes;
  size_t Units;
  size_t size() const { return Units; }
  char16_t operator[](size_t At) const {
    char16_t unit;
    std::memcpy(&unit, Bytes + 2 * At, sizeof unit);
    return unit;
  }
};

// A copy of such a text where the collator can read it: short texts (keys)
// in the object itself, so that a comparison allocates nothing.
class TAlignedUnits {
 public:
  explicit TAlignedUnits(const TUnitsAt& Text) {
    if (Text.Units > std::size(FLocal)) FLong.resize(Text.Units);
    std::memcpy(FLong.empty() ? FLocal : FLong.data(), Text.Bytes, 2 * Text.Units);
    FSize = Text.Units;
  }
  TAlignedUnits(const TAlignedUnits&) = delete;
  TAlignedUnits& operator=(const TAlignedUnits&) = delete;
  operator std::u16string_view() const { return {FLong.empty() ? FLocal : FLong.data(), FSize}; }

 private:
  char16_t FLocal[160];
  std::u16string FLong;
  size_t FSize = 0;
};

}  // namespace

int CompareTextWAt(const void* A, size_t AUnits, const void* B, size_t BUnits, bool IgnoreCase) {
  const TUnitsAt a{static_cast<const unsigned char*>(A), AUnits}, b{static_cast<const unsigned char*>(B), BUnits};
  if (int plain = PlainOrder(a, b, IgnoreCase); plain != Undecided) return plain;
  return CompareTextW(TAlignedUnits(a), TAlignedUnits(b), IgnoreCase);
}

int CompareTextW(std::u16string_view A, std::u16string_view B, bool IgnoreCase) {
  if (int plain = PlainOrder(A, B, IgnoreCase); plain != Undecided) return plain;
  return Sign(ucol_strcoll(Collator(IgnoreCase), A.data(), static_cast<int32_t>(A.size()), B.data(),
                           static_cast<int32_t>(B.size())));
}

int CompareTextA(std::string_view A, std::string_view B, bool IgnoreCase) {
  if (int plain = PlainOrder(A, B, IgnoreCase); plain != Undecided) return plain;
  UErrorCode err = U_ZERO_ERROR;
  UCollationResult r = ucol_strcollUTF8(Collator(IgnoreCase), A.data(), static_cast<int32_t>(A.size()), B.data(),
                                        static_cast<int32_t>(B.size()), &err);
  if (U_FAILURE(err)) return CompareTextW(Utf8ToUtf16(A), Utf8ToUtf16(B), IgnoreCase);
  return Sign(r);
}

std::string CollationKeyW(std::u16string_view Text, bool IgnoreCase) {
  const UCollator* collator = Collator(IgnoreCase);
  const int32_t length = static_cast<int32_t>(Text.size());
  std::string key(Text.size() * 4 + 16, '\0');
  int32_t size = ucol_getSortKey(collator, Text.data(), length, reinterpret_cast<uint8_t*>(key.data()),
                                 static_cast<int32_t>(key.size()));
  if (size > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<size_t>(size));
    size = ucol_getSortKey(collator, Text.data(), length, reinterpret_cast<uint8_t*>(key.data()), size);
  }
  key.resize(static_cast<size_t>(std::max(size, 0)));
  return key;
}

namespace {

// The sort key's first Count bytes, made incrementally: only the
// collation elements those bytes need are computed.
void SortKeyPrefix(UCharIterator& Text, bool IgnoreCase, uint8_t* Out, size_t Count) {
  uint32_t state[2] = {0, 0};
  UErrorCode err = U_ZERO_ERROR;
  const int32_t made = ucol_nextSortKeyPart(Collator(IgnoreCase), &Text, state, Out, static_cast<int32_t>(Count), &err);
  if (U_FAILURE(err)) throw Exception(std::string("Cannot make a sort key: ") + u_errorName(err));
  std::fill(Out + std::max(made, 0), Out + Count, uint8_t{0});
}

}  // namespace

void CollationKeyPrefixA(std::string_view Text, bool IgnoreCase, uint8_t* Out, size_t Count) {
  UCharIterator it;
  uiter_setUTF8(&it, Text.data(), static_cast<int32_t>(Text.size()));
  SortKeyPrefix(it, IgnoreCase, Out, Count);
}

void CollationKeyPrefixW(std::u16string_view Text, bool IgnoreCase, uint8_t* Out, size_t Count) {
  UCharIterator it;
  uiter_setString(&it, Text.data(), static_cast<int32_t>(Text.size()));
  SortKeyPrefix(it, IgnoreCase, Out, Count);
}

std::u16string UpperW(std::u16string_view S) { return MapUtf16(S, [](UChar32 c) { return u_toupper(c); }); }
std::u16string LowerW(std::u16string_view S) { return MapUtf16(S, [](UChar32 c) { return u_tolower(c); }); }
std::string UpperA(std::string_view S) {
  return MapUtf8(
      S, [](UChar32 c) { return u_toupper(c); }, [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
}
std::string LowerA(std::string_view S) {
  return MapUtf8(
      S, [](UChar32 c) { return u_tolower(c); }, [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
}

bool SameTextA(std::string_view A, std::string_view B) {
  const auto upper = [](uint8_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
  size_t i = 0;
  for (; i < A.size() && i < B.size(); ++i) {
    const auto a = static_cast<uint8_t>(A[i]), b = static_cast<uint8_t>(B[i]);
    if (a >= 0x80 || b >= 0x80) break;
    if (upper(a) != upper(b)) return false;
  }
  if (i == A.size() || i == B.size()) return A.size() == B.size();
  // From the first character that is not ASCII on: the characters before
  // were whole and equal, so the rest decides.
  return UpperA(A.substr(i)) == UpperA(B.substr(i));
}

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
