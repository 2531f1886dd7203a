// ICU-backed text services. The two collators are created on first use and
// live for the process; ICU collators are safe for concurrent compares.
#include "platform/rtl/TextServices.h"

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uiter.h>
#include <unicode/uset.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/TextOrderWeights.h"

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

// The first-level weight of C alone (see TUnitWeight::Primary): its first
// collation element's, when every later element of C has none. Elements is
// pointed at C: one iterator serves every unit, as opening one per unit costs
// more than reading it.
uint16_t OwnPrimary(UCollationElements* Elements, UChar C) {
  UErrorCode err = U_ZERO_ERROR;
  ucol_setText(Elements, &C, 1, &err);
  if (U_FAILURE(err)) return 0;
  const int32_t first = ucol_next(Elements, &err);
  if (U_FAILURE(err) || first == UCOL_NULLORDER) return 0;
  const auto primary = static_cast<uint16_t>(ucol_primaryOrder(first));
  // A weight longer than the half comes back as a second element carrying
  // the rest of it, which has a first-level part of its own: refused too.
  for (int32_t next = ucol_next(Elements, &err); next != UCOL_NULLORDER; next = ucol_next(Elements, &err))
    if (U_FAILURE(err) || ucol_primaryOrder(next) != 0) return 0;
  return primary;
}

// Which units of the table a contraction or context joins: the pairs
// (first << 16 | second) next to each other in one, sorted, and the units
// of a range item, which may join any unit.
struct TUnitJoins {
  std::vector<uint32_t> Pairs;
  std::array<bool, WeighedUnits> InRange{};
};

// Marks the units of the collator's contractions and contexts: every unit
// but the last of one Starts, every unit but the first Continues (a range
// item: both); Joins gets the pairs. False when they cannot all be read.
bool MarkContractions(std::array<bool, WeighedUnits>& Starts, std::array<bool, WeighedUnits>& Continues,
                      TUnitJoins& Joins) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<USet, decltype(&uset_close)> contractions(uset_openEmpty(), &uset_close);
  // No set for the expansions: filling one costs a third of the whole table.
  ucol_getContractionsAndExpansions(Collator(false), contractions.get(), nullptr, true, &err);
  if (U_FAILURE(err)) return false;
  UChar string[64];
  for (int32_t i = 0, n = uset_getItemCount(contractions.get()); i < n; ++i) {
    UChar32 start = 0, end = 0;
    UErrorCode itemErr = U_ZERO_ERROR;
    const int32_t length = uset_getItem(contractions.get(), i, &start, &end, string, 64, &itemErr);
    if (U_FAILURE(itemErr)) return false;
    if (length == 0) {
      for (UChar32 c = start; c <= end && c < static_cast<UChar32>(WeighedUnits); ++c)
        Starts[c] = Continues[c] = Joins.InRange[c] = true;
      continue;
    }
    for (int32_t k = 0; k < length; ++k) {
      if (k + 1 < length) Joins.Pairs.push_back(static_cast<uint32_t>(string[k]) << 16 | string[k + 1]);
      if (string[k] >= WeighedUnits) continue;
      if (k + 1 < length) Starts[string[k]] = true;
      if (k > 0) Continues[string[k]] = true;
    }
  }
  std::sort(Joins.Pairs.begin(), Joins.Pairs.end());
  return true;
}

// The unit table and the joins it was made with, made together: reading
// the collator's contractions is most of the cost of either.
struct TWeightTables {
  TUnitWeights Weights{};
  TUnitJoins Joins;
  // A unit's first-level weight where it joins no other unit (it neither
  // starts nor continues a contraction or context), 0 otherwise: such a
  // unit contributes its own weight wherever it stands, whatever its
  // neighbours, so one look decides for it what the neighbours' flags
  // decide for the others.
  std::array<uint16_t, WeighedUnits> Alone{};
  bool Known = false;  // the contractions were read
};

TWeightTables MakeWeightTables() {
  TWeightTables tables;
  TUnitWeights& weights = tables.Weights;
  std::array<bool, WeighedUnits> starts{}, continues{};
  // Nothing known: the collator decides every order.
  if (!MarkContractions(starts, continues, tables.Joins)) return tables;
  tables.Known = true;
  UErrorCode err = U_ZERO_ERROR;
  const UChar none = 0;
  std::unique_ptr<UCollationElements, decltype(&ucol_closeElements)> elements(
      ucol_openElements(Collator(false), &none, 0, &err), &ucol_closeElements);
  const bool opened = U_SUCCESS(err);  // if not, no unit has a weight of its own
  for (unsigned c = 1; c < WeighedUnits; ++c) {
    weights[c] = {opened ? OwnPrimary(elements.get(), static_cast<UChar>(c)) : uint16_t{0}, starts[c], continues[c]};
    if (!starts[c] && !continues[c]) tables.Alone[c] = weights[c].Primary;
  }
  return tables;
}

// Inline: the compares ask for the tables once each, and past the first
// call that is one test of the guard.
inline const TWeightTables& WeightTables() {
  static const TWeightTables tables = MakeWeightTables();
  return tables;
}

}  // namespace

const TUnitWeights& UnitWeights() { return WeightTables().Weights; }

namespace {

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

// The order of two texts found without the collator where their first
// level decides it. Where no contraction or context can span the boundary
// between two units (it is sealed), the collation elements of a text are
// those of the part before it followed by those of the part after it. So
// identical units before the first difference contribute alike to both
// texts when that boundary is sealed on both sides, and a unit between two
// sealed boundaries contributes its own elements: the first pair of such
// units whose first-level weights differ decides, and a text that goes on
// after the other with such a weighed unit is the greater. Where the first
// level ties, texts whose other differences are all ASCII letters differing
// in case are ordered by the first such pair (a small letter first), or
// equal ignoring case; anything else is left to the collator: the answer is
// Undecided.
//
// Every unit the table covers is a starter, so no canonical reordering
// crosses it and no discontiguous contraction skips it.
constexpr int Undecided = 2;

// TText: a text's units by index (a string view, or TUnitsAt). An 8-bit
// text is UTF-8: only its ASCII units are characters of their own.
template <typename TText>
class TPlainOrder {
 public:
  TPlainOrder(const TText& A, const TText& B) : FA(A), FB(B) {}

  int Order(bool IgnoreCase) const {
    const size_t common = std::min(FA.size(), FB.size());
    bool finer = false;  // a tie at the first level that case alone does not explain
    int caseOrder = 0;
    for (size_t i = IdenticalRun(common); i < common; ++i) {
      const unsigned a = Unit(FA, i), b = Unit(FB, i);
      // Two units that join nothing are sealed on both sides whatever their
      // neighbours: their own weights, when they differ, decide.
      if (a != b) {
        const uint16_t aloneA = Alone(a), aloneB = Alone(b);
        if (aloneA != 0 && aloneB != 0 && aloneA != aloneB) return aloneA < aloneB ? -1 : 1;
      }
      if (!SealedBefore(FA, i) || !SealedBefore(FB, i)) return Undecided;
      if (a == b) continue;
      const uint16_t pa = Weight(a).Primary, pb = Weight(b).Primary;
      if (pa == 0 || pb == 0 || !SealedBefore(FA, i + 1) || !SealedBefore(FB, i + 1)) return Undecided;
      if (pa != pb) return pa < pb ? -1 : 1;
      if (IsAsciiLetter(a) && IsAsciiLetter(b)) {
        if (caseOrder == 0) caseOrder = a > 'Z' ? -1 : 1;  // the small letter first
      } else {
        finer = true;
      }
    }
    if (FA.size() != FB.size()) {
      const TText& longer = FA.size() > FB.size() ? FA : FB;
      if (!SealedBefore(longer, common) || Weight(Unit(longer, common)).Primary == 0 ||
          !SealedBefore(longer, common + 1))
        return Undecided;
      return FA.size() < FB.size() ? -1 : 1;
    }
    if (finer) return Undecided;
    return IgnoreCase ? 0 : caseOrder;
  }

 private:
  static constexpr unsigned Limit = std::is_same_v<TText, std::string_view> ? 0x80 : WeighedUnits;

  static unsigned Unit(const TText& T, size_t At) {
    if constexpr (std::is_same_v<TText, std::string_view>)
      return static_cast<unsigned char>(T[At]);
    else
      return static_cast<unsigned>(T[At]);
  }
  static bool IsAsciiLetter(unsigned U) { return (U >= 'a' && U <= 'z') || (U >= 'A' && U <= 'Z'); }
  const TWeightTables& Tables() const {
    if (FTables == nullptr) FTables = &WeightTables();
    return *FTables;
  }
  TUnitWeight Weight(unsigned U) const { return U < Limit ? Tables().Weights[U] : TUnitWeight(); }
  uint16_t Alone(unsigned U) const { return U < Limit ? Tables().Alone[U] : uint16_t{0}; }

  // Whether the boundary before unit At of T is sealed: T begins or ends
  // there, the unit before it begins nothing, or the unit at it continues
  // nothing.
  bool SealedBefore(const TText& T, size_t At) const {
    return At == 0 || At >= T.size() || !Weight(Unit(T, At - 1)).Starts || !Weight(Unit(T, At)).Continues;
  }

  // How many units at the front of both texts (of Count at most) are the
  // same. Keys share long leading runs, so 8-bit texts find the end of the
  // identical bytes eight at a time.
  size_t IdenticalRun(size_t Count) const {
    size_t same = 0;
    if constexpr (std::is_same_v<TText, std::string_view>) {
      while (same + 8 <= Count && std::memcmp(FA.data() + same, FB.data() + same, 8) == 0) same += 8;
    }
    while (same < Count && FA[same] == FB[same]) ++same;
    return same;
  }

  const TText& FA;
  const TText& FB;
  // Fetched at the first weight a compare needs: making the table asks the
  // collator for every unit (tens of milliseconds), which a process that
  // compares only equal texts, such as the start-up's compare of two empty
  // ones, never pays.
  mutable const TWeightTables* FTables = nullptr;
};

template <typename TText>
int PlainOrder(const TText& A, const TText& B, bool IgnoreCase) {
  return TPlainOrder<TText>(A, B).Order(IgnoreCase);
}

// The first-level weights the table holds, ranked: equal weights have equal
// ranks, a greater weight a greater rank, from 1 (0 stands for a text's end
// and for a unit of no weight of its own).
struct TPrimaryRanks {
  std::array<uint16_t, WeighedUnits> Rank{};
  unsigned Bits = 0;  // the bits a rank takes; 0: nothing is known
};

TPrimaryRanks MakePrimaryRanks() {
  TPrimaryRanks ranks;
  if (!WeightTables().Known) return ranks;
  const TUnitWeights& weights = UnitWeights();
  std::vector<uint16_t> primaries;
  for (const TUnitWeight& w : weights)
    if (w.Primary != 0) primaries.push_back(w.Primary);
  std::sort(primaries.begin(), primaries.end());
  primaries.erase(std::unique(primaries.begin(), primaries.end()), primaries.end());
  for (unsigned c = 0; c < WeighedUnits; ++c) {
    if (weights[c].Primary == 0) continue;
    const auto at = std::lower_bound(primaries.begin(), primaries.end(), weights[c].Primary);
    ranks.Rank[c] = static_cast<uint16_t>(at - primaries.begin() + 1);
  }
  ranks.Bits = static_cast<unsigned>(std::bit_width(primaries.size()));
  return ranks;
}

// Whether the boundary between units A and B (both in the table) is
// sealed. A unit's flags say so for most pairs; a unit both flags mark (as
// 'L', which starts "L·" and continues a contraction of a noncharacter) is
// looked up by the pair: a contraction matches only its units next to each
// other, and in these blocks no combining mark can come between them.
bool SealedBetween(const TWeightTables& Tables, unsigned A, unsigned B) {
  if (!Tables.Weights[A].Starts || !Tables.Weights[B].Continues) return true;
  const TUnitJoins& joins = Tables.Joins;
  if (joins.InRange[A] || joins.InRange[B]) return false;
  return !std::binary_search(joins.Pairs.begin(), joins.Pairs.end(), A << 16 | B);
}

const TPrimaryRanks& PrimaryRanks() {
  static const TPrimaryRanks ranks = MakePrimaryRanks();
  return ranks;
}

// The ranks of the first-level weights of the first units of T, one after
// another from the high bits, 0 past its end. As in TPlainOrder, each unit
// counted must have a weight of its own between two sealed boundaries: it
// then contributes exactly that weight, so the ranks follow the text's
// first-level weights unit by unit, and a text that ends before another
// (its rank 0 against a weight) is the lesser. False where a unit the
// number needs does not qualify.
template <typename TText>
bool PlainNumber(const TText& T, uint64_t& Number) {
  constexpr unsigned limit = std::is_same_v<TText, std::string_view> ? 0x80 : WeighedUnits;
  const TPrimaryRanks& ranks = PrimaryRanks();
  if (ranks.Bits == 0) return false;
  auto unit = [&](size_t At) {
    if constexpr (std::is_same_v<TText, std::string_view>)
      return static_cast<unsigned>(static_cast<unsigned char>(T[At]));
    else
      return static_cast<unsigned>(T[At]);
  };
  const TWeightTables& tables = WeightTables();
  const size_t units = 63 / ranks.Bits;
  uint64_t n = 0;
  for (size_t i = 0; i < units; ++i) {
    unsigned rank = 0;
    if (i < T.size()) {
      const unsigned u = unit(i);
      if (u >= limit || ranks.Rank[u] == 0) return false;
      // The boundary after it: the one before was checked with the unit
      // before (a unit outside the table is never sealed against). A unit
      // that joins nothing is sealed against any unit of the table.
      if (i + 1 < T.size()) {
        const unsigned next = unit(i + 1);
        if (next >= limit || (tables.Alone[u] == 0 && !SealedBetween(tables, u, next))) return false;
      }
      rank = ranks.Rank[u];
    }
    n = n << ranks.Bits | rank;
  }
  Number = n;
  return true;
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

namespace {

int CollatorOrderW(std::u16string_view A, std::u16string_view B, bool IgnoreCase) {
  return Sign(ucol_strcoll(Collator(IgnoreCase), A.data(), static_cast<int32_t>(A.size()), B.data(),
                           static_cast<int32_t>(B.size())));
}

}  // namespace

int CompareTextWAt(const void* A, size_t AUnits, const void* B, size_t BUnits, bool IgnoreCase) {
  const TUnitsAt a{static_cast<const unsigned char*>(A), AUnits}, b{static_cast<const unsigned char*>(B), BUnits};
  if (int plain = PlainOrder(a, b, IgnoreCase); plain != Undecided) return plain;
  return CollatorOrderW(TAlignedUnits(a), TAlignedUnits(b), IgnoreCase);
}

int CompareTextW(std::u16string_view A, std::u16string_view B, bool IgnoreCase) {
  if (int plain = PlainOrder(A, B, IgnoreCase); plain != Undecided) return plain;
  return CollatorOrderW(A, B, IgnoreCase);
}

int CompareTextA(std::string_view A, std::string_view B, bool IgnoreCase) {
  if (int plain = PlainOrder(A, B, IgnoreCase); plain != Undecided) return plain;
  UErrorCode err = U_ZERO_ERROR;
  UCollationResult r = ucol_strcollUTF8(Collator(IgnoreCase), A.data(), static_cast<int32_t>(A.size()), B.data(),
                                        static_cast<int32_t>(B.size()), &err);
  if (U_FAILURE(err)) return CompareTextW(Utf8ToUtf16(A), Utf8ToUtf16(B), IgnoreCase);
  return Sign(r);
}

bool PlainOrderNumberA(std::string_view Text, uint64_t& Number) { return PlainNumber(Text, Number); }

bool PlainOrderNumberW(const void* Units, size_t Count, uint64_t& Number) {
  return PlainNumber(TUnitsAt{static_cast<const unsigned char*>(Units), Count}, Number);
}

std::string_view BoundedTextA(const void* P, int32_t Length) {
  const auto* text = static_cast<const char*>(P);
  if (Length < 0) return text;
  std::string_view s(text, strnlen(text, static_cast<size_t>(Length) + 1));
  if (static_cast<size_t>(Length) >= s.size()) return s;
  size_t n = static_cast<size_t>(Length);
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

size_t BoundedUnitsW(const void* P, int32_t Length) {
  const auto* bytes = static_cast<const unsigned char*>(P);
  const size_t limit = Length < 0 ? SIZE_MAX : static_cast<size_t>(Length) + 1;
  // Each unit is read whole (one load where the machine allows it).
  size_t units = 0;
  for (char16_t unit; units < limit; ++units) {
    std::memcpy(&unit, bytes + 2 * units, sizeof unit);
    if (unit == 0) break;
  }
  if (Length < 0 || static_cast<size_t>(Length) >= units) return units;
  size_t n = static_cast<size_t>(Length);
  char16_t next;
  std::memcpy(&next, bytes + 2 * n, sizeof next);
  if (n > 0 && next >= 0xDC00 && next <= 0xDFFF) --n;
  return n;
}

namespace {

// A bounded text (BoundedTextA, BoundedUnitsW) read unit by unit without
// knowing its end: TUnit is char for UTF-8, char16_t for UTF-16.
template <typename TUnit>
struct TBoundedUnits {
  const unsigned char* Bytes;
  size_t Limit;  // SIZE_MAX where the text ends only at its terminator

  // The units the weight table speaks for: of UTF-8 only ASCII is a
  // character of its own.
  static constexpr unsigned Weighed = sizeof(TUnit) == 1 ? 0x80 : WeighedUnits;

  unsigned operator[](size_t At) const {
    std::make_unsigned_t<TUnit> unit;
    std::memcpy(&unit, Bytes + sizeof unit * At, sizeof unit);
    return unit;
  }
  // Whether a unit at the bound would move the text's end back before it:
  // a UTF-8 continuation byte, or the second half of a surrogate pair.
  static bool CutsBack(unsigned U) { return sizeof(TUnit) == 1 ? (U & 0xC0) == 0x80 : (U >= 0xDC00 && U <= 0xDFFF); }
  static TUnitWeight Weight(unsigned U, const TUnitWeights& W) { return U < Weighed ? W[U] : TUnitWeight(); }

  // Whether unit At (not a terminator, before Limit, after units the other
  // text shares) lies within the text, has a first-level weight of its own
  // and sealed boundaries on both sides (see TPlainOrder): its weight alone
  // then orders the text against one that differs there. False where that
  // is not known without the text's end or the collator.
  bool StandsAlone(size_t At, const TUnitWeights& W) const {
    const TUnitWeight own = Weight((*this)[At], W);
    if (own.Primary == 0) return false;
    // Read only where the text is known to go on: the unit at At is not its
    // terminator, so the one after it is within a terminated text, and At
    // is before Limit.
    const unsigned next = (*this)[At + 1];
    // Within the text unless the bound's cut could reach back to At.
    if (Limit != SIZE_MAX && CutsBack(next)) return false;
    if (At > 0 && own.Continues && Weight((*this)[At - 1], W).Starts) return false;
    if (own.Starts && next != 0 && At + 1 != Limit && Weight(next, W).Continues) return false;
    return true;
  }
};

// The order of two bounded texts that are identical before unit D, found
// from unit D alone; Undecided where it cannot be.
template <typename TUnit>
int OrderAtFirstDifference(const TBoundedUnits<TUnit>& A, const TBoundedUnits<TUnit>& B, size_t D) {
  // Identical to the bound: equal unless only one of them is cut back there.
  if (D == A.Limit) return A.CutsBack(A[D]) == B.CutsBack(B[D]) ? 0 : Undecided;
  const unsigned a = A[D], b = B[D];
  if (a == b) return 0;  // both end here
  const TWeightTables& tables = WeightTables();
  // The common case first: two units that join nothing and weigh apart,
  // neither text cut back to before them by its bound (StandsAlone, with
  // the flags known clear).
  const auto alone = [&](unsigned U) -> unsigned { return U < TBoundedUnits<TUnit>::Weighed ? tables.Alone[U] : 0; };
  const unsigned aloneA = alone(a), aloneB = alone(b);
  if (aloneA != 0 && aloneB != 0 && aloneA != aloneB &&
      (A.Limit == SIZE_MAX || (!A.CutsBack(A[D + 1]) && !B.CutsBack(B[D + 1]))))
    return aloneA < aloneB ? -1 : 1;
  const TUnitWeights& weights = tables.Weights;
  if ((a != 0 && !A.StandsAlone(D, weights)) || (b != 0 && !B.StandsAlone(D, weights))) return Undecided;
  // A text that ends where the other goes on with a weighed unit is the lesser.
  if (a == 0) return -1;
  if (b == 0) return 1;
  const uint16_t pa = weights[a].Primary, pb = weights[b].Primary;
  if (pa == pb) return Undecided;  // a difference at a later level, or after
  return pa < pb ? -1 : 1;
}

// The first unit where two bounded texts differ, or where both end, or the
// bound.
template <typename TUnit>
size_t FirstDifference(const TBoundedUnits<TUnit>& A, const TBoundedUnits<TUnit>& B) {
  size_t d = 0;
  for (unsigned u; d < A.Limit && (u = A[d]) == B[d] && u != 0;) ++d;
  return d;
}

template <typename TUnit>
int BoundedOrder(const void* A, const void* B, int32_t Length) {
  const size_t limit = Length < 0 ? SIZE_MAX : static_cast<size_t>(Length);
  const TBoundedUnits<TUnit> a{static_cast<const unsigned char*>(A), limit};
  const TBoundedUnits<TUnit> b{static_cast<const unsigned char*>(B), limit};
  return OrderAtFirstDifference(a, b, FirstDifference(a, b));
}

}  // namespace

namespace {

// The bounded compares where their walk leaves the order undecided: the
// texts are measured and compared whole. Kept out of line, so that the
// walk, which decides nearly every compare of keys, sets up no more than
// it needs.
[[gnu::noinline]] int UndecidedBoundedTextA(const void* A, const void* B, int32_t Length, bool IgnoreCase) {
  return CompareTextA(BoundedTextA(A, Length), BoundedTextA(B, Length), IgnoreCase);
}

[[gnu::noinline]] int UndecidedBoundedTextW(const void* A, const void* B, int32_t Length, bool IgnoreCase) {
  return CompareTextWAt(A, BoundedUnitsW(A, Length), B, BoundedUnitsW(B, Length), IgnoreCase);
}

}  // namespace

int CompareBoundedTextA(const void* A, const void* B, int32_t Length, bool IgnoreCase) {
  if (int order = BoundedOrder<char>(A, B, Length); order != Undecided) return order;
  return UndecidedBoundedTextA(A, B, Length, IgnoreCase);
}

int CompareBoundedTextW(const void* A, const void* B, int32_t Length, bool IgnoreCase) {
  if (int order = BoundedOrder<char16_t>(A, B, Length); order != Undecided) return order;
  return UndecidedBoundedTextW(A, B, Length, IgnoreCase);
}

namespace {

// The hash of a text's first-level weights: FNV-1a over the halves of
// weights the collator's elements carry, from the empty text's start.
constexpr uint64_t kWeightsHashStart = 0xcbf29ce484222325ULL;
uint64_t MixWeight(uint64_t Hash, uint32_t Half) { return (Hash ^ Half) * 0x100000001b3ULL; }

// From the collator: every element's first-level half that is not zero. A
// weight that does not fit one element comes as two, each with its half.
uint64_t ElementsHash(std::u16string_view Text) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UCollationElements, decltype(&ucol_closeElements)> elements(
      ucol_openElements(Collator(false), Text.data(), static_cast<int32_t>(Text.size()), &err), &ucol_closeElements);
  uint64_t hash = kWeightsHashStart;
  for (int32_t e = U_SUCCESS(err) ? ucol_next(elements.get(), &err) : UCOL_NULLORDER; e != UCOL_NULLORDER;
       e = ucol_next(elements.get(), &err)) {
    if (U_FAILURE(err)) break;
    if (const int32_t half = ucol_primaryOrder(e); half != 0) hash = MixWeight(hash, static_cast<uint32_t>(half));
  }
  if (U_FAILURE(err)) throw Exception(std::string("Cannot read collation elements: ") + u_errorName(err));
  return hash;
}

// The same from the table, while every unit of T joins nothing and has a
// weight of its own: each then contributes exactly one element of that
// weight (and maybe some without one). False where a unit does not qualify.
template <typename TText>
bool AloneUnitsHash(const TText& T, uint64_t& Hash) {
  constexpr unsigned limit = std::is_same_v<TText, std::string_view> ? 0x80 : WeighedUnits;
  const TWeightTables& tables = WeightTables();
  uint64_t hash = kWeightsHashStart;
  for (size_t i = 0; i < T.size(); ++i) {
    const auto u = static_cast<unsigned>(static_cast<std::make_unsigned_t<typename TText::value_type>>(T[i]));
    if (u >= limit || tables.Alone[u] == 0) return false;
    hash = MixWeight(hash, tables.Alone[u]);
  }
  Hash = hash;
  return true;
}

}  // namespace

uint64_t CollationHashA(std::string_view Text) {
  uint64_t hash;
  return AloneUnitsHash(Text, hash) ? hash : ElementsHash(Utf8ToUtf16(Text));
}

uint64_t CollationHashW(std::u16string_view Text) {
  uint64_t hash;
  return AloneUnitsHash(Text, hash) ? hash : ElementsHash(Text);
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
