// The hasher that remembers texts' hashes gives every value the hash of
// HashValueForCompare, whether the text is seen for the first time, seen
// again, or comes after its memory is full; texts that compare equal with
// other bytes (a composed and a decomposed letter) still hash alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/value/KDXCompareHasher.h"
#include "engine/foundation/value/KDXValueHash.h"

namespace orrivane {
namespace {

const char kComposed[] = "caf\xC3\xA9";     // "café", é as one character
const char kDecomposed[] = "cafe\xCC\x81";  // e and a combining acute accent

std::vector<TKDXVariant> Values() {
  std::vector<TKDXVariant> values(12);
  values[0].SetAsString("abc");
  values[1].SetAsString("ABC");
  values[2].SetAsString("");
  values[3].SetAsString(kComposed);
  values[4].SetAsString(kDecomposed);
  values[5].SetAsWideString(u"abc");
  values[6].SetAsWideString(u"caf\u00e9");
  values[7].SetAsInteger(7);
  values[8].SetAsDouble(-0.0);
  values[9].SetAsDouble(0.0);
  values[10].SetAsString(std::string(300, 'x'));
  values[11].Clear(bftString);  // NULL
  return values;
}

TEST(CompareHasher, GivesTheComparisonHashFirstAndAgain) {
  const std::vector<TKDXVariant> values = Values();
  TKDXCompareHasher hasher;
  for (int pass = 0; pass < 3; ++pass) {
    for (size_t i = 0; i < values.size(); ++i) {
      SCOPED_TRACE("pass " + std::to_string(pass) + ", value " + std::to_string(i));
      EXPECT_EQ(hasher.Hash(values[i]), HashValueForCompare(values[i]));
    }
  }
  // Equal under the collation, other bytes: one hash all the same.
  EXPECT_EQ(values[3].Compare(values[4]), crEqual);
  EXPECT_EQ(hasher.Hash(values[3]), hasher.Hash(values[4]));
  EXPECT_EQ(hasher.Hash(values[6]), hasher.Hash(values[3]));
  // Only the texts that are there are remembered, each once.
  size_t texts = 0;
  for (const TKDXVariant& value : values) {
    const TKDXBaseFieldType type = value.DataType();
    if (!value.IsNull() && (type == bftString || type == bftWideString)) ++texts;
  }
  EXPECT_GE(texts, 7u);
  EXPECT_EQ(hasher.Remembered(), texts);
}

TEST(CompareHasher, MemoryIsBoundedAndHashesStayRight) {
  TKDXCompareHasher hasher;
  TKDXVariant value;
  const size_t count = TKDXCompareHasher::kMostTexts + 100;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < count; ++i) {
      value.SetAsString("T" + std::to_string(i));
      ASSERT_EQ(hasher.Hash(value), HashValueForCompare(value)) << i;
    }
  }
  EXPECT_EQ(hasher.Remembered(), TKDXCompareHasher::kMostTexts);
  // Long texts stop at the bound on bytes before the bound on texts.
  TKDXCompareHasher longTexts;
  const std::string tail(1000, 'y');
  for (size_t i = 0; i < 1000; ++i) {
    value.SetAsString(std::to_string(i) + tail);
    ASSERT_EQ(longTexts.Hash(value), HashValueForCompare(value)) << i;
  }
  EXPECT_LT(longTexts.Remembered(), TKDXCompareHasher::kMostTextBytes / tail.size() + 1);
  EXPECT_GT(longTexts.Remembered(), 0u);
}

}  // namespace
}  // namespace orrivane
