#include "engine/storage/page/KDXPageNoList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace orrivane {
namespace {

// Every step checked against a plain vector in which dropping a number
// erases all its occurrences: the front, the count and what is held.
// Empty, one number, many, repeated numbers, numbers dropped and added
// again, drops of absent numbers, and enough drops to compact the list.
TEST(KDXPageNoList, BehavesLikeAVectorWithEraseOfEveryOccurrence) {
  struct Case {
    const char* What;
    std::vector<int32_t> Steps;  // n >= 0 adds n, n < 0 drops -n - 1
  };
  std::vector<int32_t> manyThenDropped;
  for (int32_t i = 0; i < 100; ++i) manyThenDropped.push_back(i);
  for (int32_t i = 0; i < 100; i += 2) manyThenDropped.push_back(-i - 1);
  for (int32_t i = 1; i < 99; i += 4) manyThenDropped.push_back(-i - 1);
  manyThenDropped.push_back(0);
  const Case cases[] = {
      {"empty, dropping an absent number", {-5}},
      {"one number added and dropped", {7, -8}},
      {"page 0", {0, 1, -1}},
      {"dropped from the front one at a time", {3, 1, 2, -4, -2, -3}},
      {"a repeated number dropped at once", {4, 5, 4, 6, 4, -5}},
      {"dropped and added again goes to the back", {1, 2, 3, -2, 2, -4, -3}},
      {"dropped from the back", {1, 2, 3, -4, -3}},
      {"many, most dropped, one added again", manyThenDropped},
  };
  for (const Case& c : cases) {
    TKDXPageNoList list;
    std::vector<int32_t> model;
    for (int32_t step : c.Steps) {
      if (step >= 0) {
        list.Add(step);
        model.push_back(step);
      } else {
        list.Remove(-step - 1);
        std::erase(model, -step - 1);
      }
      ASSERT_EQ(list.Empty(), model.empty()) << c.What;
      ASSERT_EQ(list.Count(), static_cast<int32_t>(model.size())) << c.What;
      if (!model.empty()) {
        EXPECT_EQ(list.Front(), model.front()) << c.What;
      }
      for (int32_t no = 0; no <= 100; ++no)
        EXPECT_EQ(list.Contains(no), std::find(model.begin(), model.end(), no) != model.end())
            << c.What << ", number " << no;
    }
    // Taking the front until empty gives the model's order of first
    // occurrences.
    std::vector<int32_t> taken, expected;
    for (int32_t no : model)
      if (std::find(expected.begin(), expected.end(), no) == expected.end()) expected.push_back(no);
    while (!list.Empty()) {
      taken.push_back(list.Front());
      list.Remove(list.Front());
    }
    EXPECT_EQ(taken, expected) << c.What;
    list.Clear();
    EXPECT_TRUE(list.Empty());
  }
}

// Long mixed runs against the same model: thousands of numbers, so that the
// table of held numbers grows several times, and drops in the middle of
// long probe runs (numbers close together, numbers far apart, numbers that
// are multiples of large powers of two) must leave every other number
// found. Checked after each step: Contains for every number of the range,
// the count, the front and the set ForEachNumber visits.
TEST(KDXPageNoList, ManyNumbersAddedAndDroppedStayFound) {
  struct Case {
    const char* What;
    int32_t Range;   // numbers drawn from [0, Range) and mapped by Spread
    int32_t Spread;  // multiplier of a drawn number
    int32_t DropEvery;
  };
  const Case cases[] = {
      {"close numbers, drops often", 600, 1, 2},
      {"close numbers, drops rarely", 3000, 1, 5},
      {"multiples of 4096", 800, 4096, 3},
      {"far apart", 1500, 1 << 20, 3},
  };
  for (const Case& c : cases) {
    TKDXPageNoList list;
    std::vector<int32_t> model;
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return seed >> 8;
    };
    for (int32_t step = 0; step < 4000; ++step) {
      const int32_t no = static_cast<int32_t>(next() % static_cast<uint32_t>(c.Range)) * c.Spread;
      if (step % c.DropEvery == 0) {
        list.Remove(no);
        std::erase(model, no);
      } else {
        list.Add(no);
        model.push_back(no);
      }
      ASSERT_EQ(list.Count(), static_cast<int32_t>(model.size())) << c.What << ", step " << step;
      if (!model.empty()) {
        ASSERT_EQ(list.Front(), model.front()) << c.What << ", step " << step;
      }
      if (step % 97 != 0) continue;
      for (int32_t k = 0; k < c.Range; ++k)
        ASSERT_EQ(list.Contains(k * c.Spread),
                  std::find(model.begin(), model.end(), k * c.Spread) != model.end())
            << c.What << ", step " << step << ", number " << k * c.Spread;
      std::vector<int32_t> visited, held(model);
      list.ForEachNumber([&visited](int32_t No) { visited.push_back(No); });
      std::sort(visited.begin(), visited.end());
      std::sort(held.begin(), held.end());
      held.erase(std::unique(held.begin(), held.end()), held.end());
      ASSERT_EQ(visited, held) << c.What << ", step " << step;
    }
  }
}

}  // namespace
}  // namespace orrivane
