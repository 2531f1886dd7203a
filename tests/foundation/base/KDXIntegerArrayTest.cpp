/*
 * Tests a growable int32 array: how its capacity grows on Append, when SetCount shrinks the
 * storage, how Delete moves items, and that indexing and Delete outside the count throw
 * std::out_of_range. Each test builds an array from a starting count and two growth parameters.
 */
#include "engine/foundation/base/KDXIntegerArray.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orrivane {
namespace {

TEST(IntegerArray, GrowsInDoublingStepsUpToMaxDelta) {
  TKDXIntegerArray a(0, 10, 100);
  // Capacity after each growth: 20, 20 + 40, + 80, then + 100 at a time.
  const int32_t capacityAt[][2] = {{1, 20}, {20, 20}, {21, 60}, {61, 140}, {141, 240}, {241, 340}};
  for (const auto& c : capacityAt) {
    while (a.Count() < c[0]) a.Append(a.Count() * 3);
    EXPECT_EQ(a.Capacity(), c[1]) << "count " << c[0];
  }
  // Growth kept every earlier value, checked against the i * 3 that was appended.
  for (int32_t i = 0; i < a.Count(); ++i) ASSERT_EQ(a[i], i * 3);
}

TEST(IntegerArray, ShrinksOnlyWhenTheCutFreesMoreThanTheShrinkStep) {
  TKDXIntegerArray a(0, 10, 100);
  while (a.Count() < 141) a.Append(1);
  ASSERT_EQ(a.Capacity(), 240);
  struct Step {
    int32_t NewCount, Capacity;
  };
  // Shrink step 10, then 20, then 40.
  const Step steps[] = {{100, 100}, {90, 100}, {50, 50}, {45, 50}, {0, 0}, {5, 100}};
  for (const auto& s : steps) {
    a.SetCount(s.NewCount);
    EXPECT_EQ(a.Capacity(), s.Capacity) << "count " << s.NewCount;
    EXPECT_EQ(a.Count(), s.NewCount);
  }
}

TEST(IntegerArray, OneLargeStepTakesExactlyTheCountAsked) {
  TKDXIntegerArray a(0, 10, 100);
  // A single SetCount to 141 on an empty array allocates exactly 141, and the next Append grows by
  // the following step, 40.
  a.SetCount(141);
  EXPECT_EQ(a.Capacity(), 141);
  a.Append(7);
  EXPECT_EQ(a.Capacity(), 141 + 40);
}

TEST(IntegerArray, DeleteMovesLaterItemsDownAndKeepsTheStorage) {
  TKDXIntegerArray a(0, 1, 100);
  for (int v : {1, 2, 3, 4}) a.Append(v);
  int32_t capacity = a.Capacity();
  a.Delete(1);
  ASSERT_EQ(a.Count(), 3);
  EXPECT_EQ(std::vector<int32_t>({a[0], a[1], a[2]}), std::vector<int32_t>({1, 3, 4}));
  EXPECT_EQ(a.Capacity(), capacity);
  EXPECT_TRUE(a.Contains(4));
  EXPECT_FALSE(a.Contains(2));
  // Slots left behind by a shrink come back as zero.
  a.SetCount(1);
  a.SetCount(3);
  EXPECT_EQ(a[1], 0);
  EXPECT_EQ(a[2], 0);
}

TEST(IntegerArray, AccessOutsideTheCountIsRefused) {
  // Two starting items read as zero, and the failed Delete leaves the count at 2.
  TKDXIntegerArray a(2, 10, 100);
  EXPECT_EQ(a[1], 0);
  EXPECT_THROW(a[2], std::out_of_range);
  EXPECT_THROW(a[-1], std::out_of_range);
  EXPECT_THROW(a.Delete(2), std::out_of_range);
  EXPECT_EQ(a.Count(), 2);
}

}  // namespace
}  // namespace orrivane
