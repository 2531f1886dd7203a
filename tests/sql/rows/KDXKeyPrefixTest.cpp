// The number a sort compares before whole keys, against the key comparison
// itself: for every column type, NULL, the bounds of each type, -0.0 and
// 0.0, texts that share their first bytes or differ only in case or
// composition, both directions and both case rules, a pair of keys never
// gets numbers in the other order than the comparison's, and keys that
// compare equal get equal numbers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/sql/rows/KDXKeyPrefix.h"
#include "engine/storage/table/index/KDXRecordKeyRef.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {
namespace {

using TBytes = std::vector<uint8_t>;

template <typename T>
TBytes BytesOf(T V) {
  TBytes b(sizeof V);
  std::memcpy(b.data(), &V, sizeof V);
  return b;
}

TBytes StampOf(int32_t Day, int32_t Ms) {
  TBytes b = BytesOf(Day);
  const TBytes ms = BytesOf(Ms);
  b.insert(b.end(), ms.begin(), ms.end());
  return b;
}

const std::vector<std::string> kTexts = {"",
                                         "a",
                                         "A",
                                         "ab",
                                         "abc",
                                         "ABC",
                                         "Abd",
                                         "abcdefghij",
                                         "abcdefghiJ",
                                         "abcdefghijk",
                                         "prefix-of-twenty-xx-A",
                                         "prefix-of-twenty-xx-b",
                                         "prefix-of-twenty-xx-B",
                                         "zeta",
                                         "Zeta",
                                         "1",
                                         "10",
                                         "9",
                                         " space",
                                         "-dash",
                                         "a-b",
                                         "ab-",
                                         "\xC3\xA9",   // é precomposed
                                         "e\xCC\x81",  // e and the combining acute
                                         "E\xCC\x81",
                                         "\xC3\x9F",  // ß
                                         "ss",
                                         "\xC3\x86"
                                         "B",
                                         "\xE6\x97\xA5\xE6\x9C\xAC",
                                         "\xFF",
                                         "a\xFF"};

// A key part of Type holding ValueBytes bytes; each value is that many bytes.
struct TPrefixCase {
  const char* Name;
  TKDXBaseFieldType Type;
  int32_t ValueBytes;
  std::vector<TBytes> Values;
};

std::vector<TBytes> Texts8(size_t Bytes) {
  std::vector<TBytes> values;
  for (const std::string& t : kTexts) {
    TBytes b(Bytes, 0);
    std::memcpy(b.data(), t.data(), t.size());
    values.push_back(b);
  }
  return values;
}

std::vector<TBytes> Texts16(size_t Bytes) {
  std::vector<TBytes> values;
  for (const std::string& t : kTexts) {
    const std::u16string w = Utf8ToUtf16(t);
    TBytes b(Bytes, 0);
    std::memcpy(b.data(), w.data(), w.size() * 2);
    values.push_back(b);
  }
  return values;
}

template <typename T>
std::vector<TBytes> Numbers(std::vector<T> Values) {
  std::vector<TBytes> values;
  for (T v : Values) values.push_back(BytesOf(v));
  return values;
}

std::vector<TPrefixCase> Cases() {
  constexpr float fInf = std::numeric_limits<float>::infinity();
  constexpr double dInf = std::numeric_limits<double>::infinity();
  const std::vector<int32_t> int32s = {INT32_MIN, INT32_MIN + 1, -70000, -1, 0, 1, 738000, INT32_MAX - 1, INT32_MAX};
  const std::vector<double> doubles = {-dInf, -DBL_MAX, -1e10, -1.5, -1.0, -DBL_MIN, -4.9e-324, -0.0, 0.0,
                                       4.9e-324, DBL_MIN, 0.5, 1.0, 1.0000000000000002, 1e300, DBL_MAX, dInf};
  TBytes extended(10, 0);
  return {
      {"ShortInt", bftShortInt, 1, Numbers<int8_t>({INT8_MIN, -1, 0, 1, INT8_MAX})},
      {"SmallInt", bftSmallInt, 2, Numbers<int16_t>({INT16_MIN, -300, -1, 0, 1, 300, INT16_MAX})},
      {"Integer", bftInteger, 4, Numbers(int32s)},
      {"Date", bftDate, 4, Numbers(int32s)},
      {"Time", bftTime, 4, Numbers(int32s)},
      {"LargeInt", bftLargeInt, 8,
       Numbers<int64_t>({INT64_MIN, INT64_MIN + 1, -4000000000LL, -2, -1, 0, 1, 2, 3, 4000000000LL, INT64_MAX - 1,
                         INT64_MAX})},
      {"Byte", bftByte, 1, Numbers<uint8_t>({0, 1, 200, UINT8_MAX})},
      {"Word", bftWord, 2, Numbers<uint16_t>({0, 1, 7000, UINT16_MAX})},
      {"Cardinal", bftCardinal, 4, Numbers<uint32_t>({0, 1, 0x80000000u, UINT32_MAX})},
      {"Single", bftSingle, 4,
       Numbers<float>({-fInf, -FLT_MAX, -1.5f, -FLT_MIN, -1e-45f, -0.0f, 0.0f, 1e-45f, FLT_MIN, 1.0f, FLT_MAX, fInf})},
      {"Float", bftFloat, 8, Numbers(doubles)},
      {"Currency", bftCurrency, 8, Numbers(doubles)},
      {"DateTime", bftDateTime, 8,
       {StampOf(INT32_MIN, 0), StampOf(-1, 5), StampOf(0, -1), StampOf(0, 0), StampOf(0, 1), StampOf(738000, 0),
        StampOf(738000, 86399999), StampOf(738001, 0), StampOf(INT32_MAX, INT32_MAX)}},
      {"Logical", bftLogical, 2, Numbers<int16_t>({0, 1, 2, -1})},
      {"String", bftString, 31, Texts8(31)},
      {"Char", bftChar, 31, Texts8(31)},
      {"WideString", bftWideString, 60, Texts16(60)},
      {"Extended", bftExtended, 10, {extended}},
  };
}

// The full key of one part: the null flag, then the value's bytes.
TBytes KeyOf(const TBytes* Value, size_t ValueBytes) {
  TBytes key(ValueBytes + 1, 0);
  if (!Value)
    key[0] = 1;
  else
    std::memcpy(key.data() + 1, Value->data(), ValueBytes);
  return key;
}

// A record key layout of one given part, without a table to lay it out over.
struct TOnePartKeyRef : TKDXRecordKeyRef {
  void TakePart(const TKDXKeyPart& Part) {
    FParts = {Part};
    FFullKeySize = Part.FullSize;
  }
};

// One key part of Type holding ValueBytes bytes after its null flag, and
// the keys made of it alone.
struct TOnePartKeys {
  TOnePartKeys(TKDXBaseFieldType Type, size_t ValueBytes, bool Descending, bool CaseInsensitive) {
    Part.FullSize = Part.Size = static_cast<int32_t>(ValueBytes) + 1;
    Part.DataType = static_cast<uint8_t>(Type);
    Part.Descending = Descending;
    Part.CaseInsensitive = CaseInsensitive;
    Keys.TakePart(Part);
    Keys.SetPartCount(1);
  }

  TKDXKeyPart Part;
  TOnePartKeyRef Keys;
};

TEST(KeyPrefix, NumbersNeverOrderKeysAgainstTheirComparison) {
  for (const TPrefixCase& c : Cases()) {
    for (bool descending : {false, true}) {
      for (bool caseInsensitive : {false, true}) {
        SCOPED_TRACE(std::string(c.Name) + (descending ? " DESC" : " ASC") + (caseInsensitive ? " NO_CASE" : ""));
        TOnePartKeys one(c.Type, static_cast<size_t>(c.ValueBytes), descending, caseInsensitive);
        TKDXRecordKeyRef& keys = one.Keys;
        TKDXKeyPrefix prefix(one.Part);
        std::vector<TBytes> all = {KeyOf(nullptr, c.ValueBytes)};
        for (const TBytes& v : c.Values) all.push_back(KeyOf(&v, c.ValueBytes));
        size_t decided = 0;
        for (size_t i = 0; i < all.size(); ++i) {
          for (size_t j = 0; j < all.size(); ++j) {
            const int32_t order = keys.CompareKeysQuick(all[i].data(), all[j].data());
            const uint64_t a = prefix.Of(all[i].data()), b = prefix.Of(all[j].data());
            if (order == 0) {
              EXPECT_EQ(a, b) << i << " " << j;
            } else if (a != b) {
              EXPECT_EQ(a < b, order < 0) << i << " " << j;
              ++decided;
            }
          }
        }
        EXPECT_TRUE(prefix.Decides());
        // Only the 80-bit float is left wholly to the comparison.
        if (c.Type != bftExtended) {
          EXPECT_GT(decided, all.size());
        }
      }
    }
  }
}

// Distinct values of every type but texts and the 64-bit ones keep every
// bit: the number alone orders them.
TEST(KeyPrefix, NarrowValuesAreOrderedByTheirNumbersAlone) {
  for (const TPrefixCase& c : Cases()) {
    if (c.ValueBytes > 4 || c.Type == bftLogical) continue;
    SCOPED_TRACE(c.Name);
    TKDXKeyPart part;
    part.FullSize = c.ValueBytes + 1;
    part.DataType = static_cast<uint8_t>(c.Type);
    TKDXKeyPrefix prefix(part);
    std::vector<uint64_t> numbers = {prefix.Of(KeyOf(nullptr, c.ValueBytes).data())};
    for (const TBytes& v : c.Values) numbers.push_back(prefix.Of(KeyOf(&v, c.ValueBytes).data()));
    for (size_t i = 1; i < numbers.size(); ++i) {
      if (c.Type == bftSingle && i == 7) {
        EXPECT_EQ(numbers[i], numbers[i - 1]);  // -0.0 and 0.0
      } else {
        EXPECT_LT(numbers[i - 1], numbers[i]) << i;
      }
    }
  }
}

// Texts of characters each weighed on their own are numbered without the
// collator; the numbers still never order two texts against their
// comparison (case, punctuation, digits, lengths around the characters a
// number holds, letters that start a contraction followed by others), and
// decide most pairs. The first text of other
// characters turns the prefix to sort key bytes.
TEST(KeyPrefix, PlainTextsAreNumberedByTheirFirstLevelWeights) {
  const std::vector<std::string> plain = {"",        "a",       "A",        "b",        "ab",      "a b",
                                          "a-b",     "ab-",     "-ab",      "1",        "10",      "9",
                                          "abcdefg", "abcdefG", "abcdefgh", "abcdefga", "ABCDEFG", "abcdef",
                                          "abcdeg",  "zzzzzzzz", "Sabc",    "SABC",     "Sabd",    "~",
                                          "SBLL",    "SBLM",    "lL",       "L4"};
  for (TKDXBaseFieldType type : {bftString, bftWideString}) {
    for (bool descending : {false, true}) {
      for (bool caseInsensitive : {false, true}) {
        SCOPED_TRACE(std::to_string(type) + (descending ? " DESC" : " ASC") + (caseInsensitive ? " NO_CASE" : ""));
        const size_t bytes = type == bftString ? 31 : 60;
        TOnePartKeys one(type, bytes, descending, caseInsensitive);
        TKDXRecordKeyRef& keys = one.Keys;
        TKDXKeyPrefix prefix(one.Part);
        std::vector<TBytes> all = {KeyOf(nullptr, bytes)};
        for (const std::string& t : plain) {
          TBytes v(bytes, 0);
          if (type == bftString) {
            std::memcpy(v.data(), t.data(), t.size());
          } else {
            const std::u16string w = Utf8ToUtf16(t);
            std::memcpy(v.data(), w.data(), w.size() * 2);
          }
          all.push_back(KeyOf(&v, bytes));
        }
        std::vector<uint64_t> numbers;
        for (const TBytes& key : all) numbers.push_back(prefix.Of(key.data()));
        EXPECT_TRUE(prefix.PlainTexts());
        size_t decided = 0, unequal = 0;
        for (size_t i = 0; i < all.size(); ++i) {
          for (size_t j = 0; j < all.size(); ++j) {
            const int32_t order = keys.CompareKeysQuick(all[i].data(), all[j].data());
            if (order != 0) ++unequal;
            if (order == 0) {
              EXPECT_EQ(numbers[i], numbers[j]) << i << " " << j;
            } else if (numbers[i] != numbers[j]) {
              EXPECT_EQ(numbers[i] < numbers[j], order < 0) << i << " " << j;
              ++decided;
            }
          }
        }
        EXPECT_GT(decided * 10, unequal * 8);
        const std::string other = "\xC3\xA9";  // é, not ASCII
        TBytes v(bytes, 0);
        if (type == bftString) {
          std::memcpy(v.data(), other.data(), other.size());
        } else {
          v[0] = 0xE5;  // U+65E5, outside the Latin table
          v[1] = 0x65;
        }
        prefix.Of(KeyOf(&v, bytes).data());
        EXPECT_FALSE(prefix.PlainTexts());
      }
    }
  }
}

// A NaN ties with every value in the comparison: once one is numbered, the
// numbers no longer decide anything.
TEST(KeyPrefix, ANaNLeavesTheOrderToTheComparison) {
  for (TKDXBaseFieldType type : {bftSingle, bftFloat, bftCurrency}) {
    TKDXKeyPart part;
    part.DataType = static_cast<uint8_t>(type);
    part.FullSize = (type == bftSingle ? 4 : 8) + 1;
    TKDXKeyPrefix prefix(part);
    const TBytes one = type == bftSingle ? BytesOf(1.0f) : BytesOf(1.0);
    prefix.Of(KeyOf(&one, one.size()).data());
    EXPECT_TRUE(prefix.Decides());
    const TBytes nan =
        type == bftSingle ? BytesOf(std::numeric_limits<float>::quiet_NaN()) : BytesOf(std::numeric_limits<double>::quiet_NaN());
    prefix.Of(KeyOf(&nan, nan.size()).data());
    EXPECT_FALSE(prefix.Decides());
  }
}

}  // namespace
}  // namespace orrivane
