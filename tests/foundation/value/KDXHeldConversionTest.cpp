#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/base/KDXMemory.h"
#include "engine/foundation/value/KDXHeldConversion.h"
#include "engine/foundation/value/KDXTimeStamp.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace held_conversion_test {

using TSetter = std::function<void(TKDXVariant&)>;

std::unique_ptr<TKDXVariant> Make(const TSetter& Set) {
  auto v = std::make_unique<TKDXVariant>();
  Set(*v);
  return v;
}

TSetter Integer(int32_t V) { return [V](TKDXVariant& X) { X.SetAsInteger(V); }; }
TSetter Large(int64_t V) { return [V](TKDXVariant& X) { X.SetAsLargeInt(V); }; }
TSetter Small(int16_t V) { return [V](TKDXVariant& X) { X.SetAsSmallInt(V); }; }
TSetter Word(uint16_t V) { return [V](TKDXVariant& X) { X.SetAsWord(V); }; }
TSetter Double(double V) { return [V](TKDXVariant& X) { X.SetAsDouble(V); }; }
TSetter Date(int32_t V) { return [V](TKDXVariant& X) { X.SetAsDate(V); }; }
TSetter Time(int32_t V) { return [V](TKDXVariant& X) { X.SetAsTime(V); }; }
TSetter Stamp(int32_t Day, int32_t Ms) {
  return [Day, Ms](TKDXVariant& X) { X.SetAsTimeStamp(TKDXTimeStamp{Day, Ms}); };
}
TSetter Text(const char* V) { return [V](TKDXVariant& X) { X.SetAsString(V); }; }
TSetter Null() { return [](TKDXVariant&) {}; }

// Every held value of the list against every other value, the held one on
// either side and under both NULL rules, in one pass over the others for
// each held value (so that the kept conversion serves many of them), gives
// what TKDXVariant::Compare gives.
TEST(KDXHeldConversion, AgreesWithVariantCompareForEveryPairOfTypes) {
  const std::vector<TSetter> values = {
      Integer(700100), Integer(-3), Integer(0),   Large(700100),           Large(int64_t{1} << 40),
      Small(12),       Word(65535), Double(1.5),  Double(700100.0),        Double(-0.0),
      Date(700100),    Date(700099), Date(0),     Time(3600000),           Stamp(700100, 0),
      Stamp(700100, 5), Text("12"), Text("abc"),  Null()};
  for (const TSetter& heldSet : values) {
    const auto held = Make(heldSet);
    for (const bool heldIsRight : {true, false})
      for (const bool keepNulls : {true, false}) {
        TKDXHeldConversion conversion;
        const TKDXCompareOptions options{.KeepNullCodes = keepNulls};
        for (size_t o = 0; o < values.size(); ++o) {
          const auto other = Make(values[o]);
          const TKDXVariant& left = heldIsRight ? *other : *held;
          const TKDXVariant& right = heldIsRight ? *held : *other;
          const Raised expectedError = RaisedBy([&] { left.Compare(right, options); });
          if (expectedError.Code != 0) {
            EXPECT_TRUE(RaisesKDXError([&] { conversion.Compare(left, right, options, heldIsRight); },
                                       expectedError.Code, expectedError.Message));
            continue;
          }
          EXPECT_EQ(conversion.Compare(left, right, options, heldIsRight), left.Compare(right, options))
              << "other " << o << " held right " << heldIsRight;
        }
      }
  }
}

// The held side changes its value or its type between calls: the kept
// conversion is made again, never compared in place of the new value.
TEST(KDXHeldConversion, AHeldValueThatChangesIsConvertedAgain) {
  TKDXHeldConversion conversion;
  const auto column = Make(Date(700100));
  const std::vector<std::pair<TSetter, TKDXCompareResult>> steps = {
      {Integer(700100), crEqual},       {Integer(700101), crLess},   {Integer(700099), crGreater},
      {Large(700101), crLess},          {Integer(700100), crEqual},  {Small(5), crGreater},
      {Stamp(700100, 1), crLess},       {Integer(700101), crLess},
  };
  for (const auto& [set, expected] : steps) {
    const auto constant = Make(set);
    EXPECT_EQ(conversion.Compare(*column, *constant, {}, true), expected);
    EXPECT_EQ(conversion.Compare(*column, *constant, {}, true), column->Compare(*constant));
  }
  // And the column's type changes under the same held value.
  const auto constant = Make(Integer(700100));
  const auto big = Make(Large(700101));
  EXPECT_EQ(conversion.Compare(*big, *constant, {}, true), crGreater);
  EXPECT_EQ(conversion.Compare(*column, *constant, {}, true), crEqual);
}

// Once the held value is converted, comparing it with the other side's
// values takes no memory: where every comparison converted it afresh, the
// engine's allocator, held at what it has handed out, would refuse.
TEST(KDXHeldConversion, ConvertsTheHeldValueOnce) {
  TKDXHeldConversion conversion;
  const auto constant = Make(Integer(700100));
  std::vector<std::unique_ptr<TKDXVariant>> column;
  for (int32_t day = 700098; day <= 700102; ++day) column.push_back(Make(Date(day)));
  EXPECT_EQ(conversion.Compare(*column[0], *constant, {}, true), crLess);
  ASSERT_GT(KDXMemoryManager->Allocated(), 0);  // the limit below is one, not "none"
  const int64_t limit = KDXMemoryManager->Limit();
  KDXMemoryManager->SetLimit(KDXMemoryManager->Allocated());
  std::vector<TKDXCompareResult> results;
  const Raised raised = RaisedBy([&] {
    for (const auto& value : column) results.push_back(conversion.Compare(*value, *constant, {}, true));
  });
  KDXMemoryManager->SetLimit(limit);
  EXPECT_EQ(raised.Code, 0) << raised.Message;
  EXPECT_EQ(results, (std::vector<TKDXCompareResult>{crLess, crLess, crEqual, crGreater, crGreater}));
}

}  // namespace held_conversion_test
}  // namespace orrivane
