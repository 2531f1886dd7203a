/*
 * Checks the buffer comparers `CompareValueBuffers`, `CompareValueBuffersSign` and
 * `CompareSameTypeSign` on raw value buffers, each described by its type and null flag, with an
 * optional length and case folding. The tests cover null ordering, text collation and prefixes,
 * and wide texts at unaligned addresses. They also cover mixed types meeting in one comparison
 * type, and the errors raised for types that have no order. Each test builds its buffers locally
 * and expects either a `TKDXCompareResult`, a sign, or a `KDXError` with a given code and message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/value/KDXConvert.h"
#include "platform/rtl/TextServices.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

// Compares two 8-bit texts by their buffers only. A Length of -1 compares them whole, and a
// positive Length compares only that leading part.
TKDXCompareResult CompareTexts(const char* A, const char* B, int32_t Length, bool CaseInsensitive) {
  return CompareValueBuffers({.Buffer = A, .Type = bftString}, {.Buffer = B, .Type = bftString},
                             {.Length = Length, .CaseInsensitive = CaseInsensitive});
}

// A null side decides before the value is looked at, and the same integer buffer sits on both
// sides. So only the two null flags change the result: null on the left gives crLeftNull and sign
// -1, and null on the right gives crRightNull and sign +1.
TEST(KDXCompare, NullsComeFirst) {
  int32_t one = 1;
  struct Case {
    bool Null1, Null2;
    TKDXCompareResult Result;
    int Sign;
  } cases[] = {
      {true, true, crBothNull, 0},
      {true, false, crLeftNull, -1},
      {false, true, crRightNull, 1},
      {false, false, crEqual, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareValueBuffers({.Buffer = &one, .Type = bftInteger, .Null = c.Null1},
                                  {.Buffer = &one, .Type = bftInteger, .Null = c.Null2}),
              c.Result);
    // The sign form folds the same four cases into -1, 0 or +1, and two nulls count as 0.
    EXPECT_EQ(CompareValueBuffersSign({.Buffer = &one, .Type = bftInteger, .Null = c.Null1},
                                      {.Buffer = &one, .Type = bftInteger, .Null = c.Null2}),
              c.Sign);
  }
}

// Worked cases: "ABC" against "abc" is equal with folding and crGreater without it. Length 2 on
// "abX"/"abY" stops before the differing letter. "ab" against "abc" at length 3 is crLess, because
// the shorter text runs out first. "10" against "9" is crLess, because digits collate as text, not
// as numbers.
TEST(KDXCompare, TextsCollateWithCaseFoldingAndPrefixLength) {
  struct Case {
    const char* A;
    const char* B;
    int32_t Length;
    bool CaseInsensitive;
    TKDXCompareResult Result;
  } cases[] = {
      {"ABC", "abc", -1, true, crEqual},
      {"ABC", "abc", -1, false, crGreater},
      {"abX", "abY", 2, false, crEqual},
      {"abX", "abY", -1, false, crLess},
      {"abcdef", "abc", 3, false, crEqual},
      {"ab", "abc", 3, false, crLess},
      {"10", "9", -1, false, crLess},
      // A length that would split a character keeps it whole.
      {"\xC3\xA9x", "\xC3\xA9y", 2, false, crEqual},
      {"\xC3\xA9x", "\xC3\xA8x", 1, false, crEqual},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareTexts(c.A, c.B, c.Length, c.CaseInsensitive), c.Result) << c.A;
  // A wide string meets a wide char with folding. Length 2 stops after "ab"/"AB", so the folded
  // texts are equal; without a length, X against Y decides, giving crLess.
  const char16_t* a = u"abX";
  const char16_t* b = u"ABY";
  EXPECT_EQ(CompareValueBuffers({.Buffer = a, .Type = bftWideString}, {.Buffer = b, .Type = bftWideChar},
                                {.Length = 2, .CaseInsensitive = true}),
            crEqual);
  EXPECT_EQ(CompareValueBuffers({.Buffer = a, .Type = bftWideString}, {.Buffer = b, .Type = bftWideChar},
                                {.CaseInsensitive = true}),
            crLess);
}

// Wide texts of keys may be long and may sit at odd addresses; a length
// that would split a surrogate pair keeps it whole, at any text length.
TEST(KDXCompare, LongWideTextsCompareWholeOrByPrefix) {
  // Each text is Units 'w' units, then the two units of one surrogate pair, then 'x'. Length
  // Units+1 ends inside the pair and gives crEqual. Units+2 covers the pair, where U+1F600 sorts
  // before U+1F601, and gives crLess; so does -1. Length 150 at 300 units sees only 'w's.
  struct Case {
    size_t Units;     // units before the last two
    int32_t Length;
    TKDXCompareResult Result;
  } cases[] = {
      {10, -1, crLess},   {10, 11, crEqual},  {10, 12, crLess},
      {300, -1, crLess},  {300, 301, crEqual}, {300, 302, crLess}, {300, 150, crEqual},
  };
  for (const Case& c : cases) {
    // The same units, then a pair (U+1F600 against U+1F601) and a letter.
    std::u16string a(c.Units, u'w'), b(c.Units, u'w');
    a += u"\U0001F600x";
    b += u"\U0001F601x";
    // One byte off, so that no unit is aligned.
    std::string bytesA(1, '\0'), bytesB(1, '\0');
    // (size + 1) * 2 copies the UTF-16 terminator too. Appending after one zero byte puts unit 0
    // at an odd address, and data() + 1 points at it.
    bytesA.append(reinterpret_cast<const char*>(a.c_str()), (a.size() + 1) * 2);
    bytesB.append(reinterpret_cast<const char*>(b.c_str()), (b.size() + 1) * 2);
    EXPECT_EQ(CompareValueBuffers({.Buffer = bytesA.data() + 1, .Type = bftWideString},
                                  {.Buffer = bytesB.data() + 1, .Type = bftWideString}, {.Length = c.Length}),
              c.Result)
        << c.Units << " units, length " << c.Length;
  }
}

// A bounded wide text ends at its terminator or its bound, whichever comes
// first, wherever the terminator falls among the units read together; the
// units behind the terminator (different on each side) never count.
TEST(KDXCompare, BoundedWideTextsEndAtTheirTerminatorOrBound) {
  // The texts run from 0 to 9 units, and the lengths from 0 to 10. So the bound falls before, on,
  // and after each terminator, and at each position inside a group of units.
  const std::vector<std::u16string> texts = {u"", u"k", u"kk", u"kkk", u"kkkk", u"kkkkk", u"kkkkkkkk",
                                             u"kkkkkkkkk", u"kkka", u"kkkkkkka", u"\u00e1kkkk"};
  // Each text at an odd address, its terminator, then units that differ by side.
  auto stored = [](const std::u16string& Text, char16_t Behind) {
    std::u16string units = Text + u'\0' + std::u16string(12, Behind);
    std::string bytes(1, '\0');
    bytes.append(reinterpret_cast<const char*>(units.data()), units.size() * 2);
    return bytes;
  };
  for (const std::u16string& a : texts)
    for (const std::u16string& b : texts)
      for (int32_t length = 0; length <= 10; ++length) {
        const std::string bytesA = stored(a, u'x'), bytesB = stored(b, u'y');
        const auto bounded = [&](const std::u16string& Text) { return Text.substr(0, static_cast<size_t>(length)); };
        // The expected sign comes from cutting both texts to `length` units and comparing them
        // with `CompareTextW`. Length 0 makes both texts empty, which gives 0.
        const int expected = CompareTextW(bounded(a), bounded(b), false);
        EXPECT_EQ(CompareSameTypeSign(bytesA.data() + 1, bytesB.data() + 1, bftWideString, length, false), expected)
            << Utf16ToUtf8(a) << " | " << Utf16ToUtf8(b) << ", length " << length;
      }
}

// Worked cases: 10 against "9" gives crLess, which matches the texts "10" and "9", not the
// numbers. 4000000000 (CARDINAL) against -1 (INTEGER) gives crGreater, so -1 is not read as the
// cardinal 4294967295. NaN against 1 gives crEqual. The logical values -1 and 1 are equal, and 0
// sorts before them. DateTime stamps with the same day are ordered by their time.
TEST(KDXCompare, MixedTypesMeetInTheirComparisonType) {
  int32_t ten = 10;
  EXPECT_EQ(CompareValueBuffers({.Buffer = &ten, .Type = bftInteger}, {.Buffer = "9", .Type = bftString}), crLess);
  int32_t day = 738916;  // 2024-01-31
  EXPECT_EQ(CompareValueBuffers({.Buffer = "2024-01-31", .Type = bftString}, {.Buffer = &day, .Type = bftDate}),
            crEqual);
  int8_t minusOne = -1;
  uint16_t big = 65535;
  // (5, 10) compares as WORD: -1 becomes 65535.
  EXPECT_EQ(CompareValueBuffers({.Buffer = &minusOne, .Type = bftShortInt}, {.Buffer = &big, .Type = bftWord}),
            crEqual);
  uint32_t card = 4000000000u;
  int32_t neg = -1;
  EXPECT_EQ(CompareValueBuffers({.Buffer = &card, .Type = bftCardinal}, {.Buffer = &neg, .Type = bftInteger}),
            crGreater);
  double nan = NAN, one = 1;
  EXPECT_EQ(CompareValueBuffers({.Buffer = &nan, .Type = bftFloat}, {.Buffer = &one, .Type = bftFloat}), crEqual);
  int16_t t = -1, f = 0, t2 = 1;
  EXPECT_EQ(CompareValueBuffers({.Buffer = &t, .Type = bftLogical}, {.Buffer = &t2, .Type = bftLogical}), crEqual);
  EXPECT_EQ(CompareValueBuffers({.Buffer = &f, .Type = bftLogical}, {.Buffer = &t, .Type = bftLogical}), crLess);
  int32_t stamp1[2] = {5, 10}, stamp2[2] = {5, 20};
  EXPECT_EQ(CompareValueBuffers({.Buffer = stamp1, .Type = bftDateTime}, {.Buffer = stamp2, .Type = bftDateTime}),
            crLess);
  EXPECT_EQ(CompareValueBuffers({.Buffer = "abd", .Type = bftMemo}, {.Buffer = "abc", .Type = bftMemo}), crGreater);
}

TEST(KDXCompare, TypesWithoutAnOrderRaise) {
  uint8_t blob[4] = {1, 2, 3, 0};
  int32_t one = 1;
  struct Case {
    const void* A;
    const void* B;
    TKDXBaseFieldType T1, T2;
    int32_t Code;
    const char* Message;
  } cases[] = {
      {blob, blob, bftBlob, bftBlob, 30047, "Unknown DataType: 'BLOB' - Native error: 30047"},
      {blob, blob, bftVarBytes, bftVarBytes, 30047, "Unknown DataType: 'VARBYTES' - Native error: 30047"},
      {blob, &one, bftBlob, bftInteger, 30044,
       "Cannot compare Incompatible DataTypes: 'BLOB' and 'INTEGER' - Native error: 30044"},
      {"x", &one, bftMemo, bftInteger, 30044,
       "Cannot compare Incompatible DataTypes: 'MEMO' and 'INTEGER' - Native error: 30044"},
      {nullptr, &one, bftInteger, bftInteger, 30140, "Value is Null - Native error: 30140"},
      {"abc", &one, bftString, bftDate, 30051, "Cannot cast from 'STRING' to 'DATE' - Native error: 30051"},
  };
  // `RaisesKDXError` runs the lambda and checks both the error code and the full message. A null
  // pointer with no null flag raises the null error, not a crash.
  for (const Case& c : cases)
    EXPECT_TRUE(RaisesKDXError(
        [&] { CompareValueBuffers({.Buffer = c.A, .Type = c.T1}, {.Buffer = c.B, .Type = c.T2}); }, c.Code, c.Message))
        << c.Message;
}

}  // namespace
}  // namespace orrivane
