/*
 * Checks the scan-search condition array. RemoveUnchosen drops candidate conditions that are not
 * at either chosen position and moves those positions to match. Add stores a copy whose key sits
 * in a block of its own. Bad conditions and item numbers raise coded errors. Fill builds an array
 * from a letter pattern and Names reads it back, so each case fits in one string.
 */
#include "engine/foundation/value/KDXScanSearchCondition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/foundation/base/KDXMemory.h"
#include "tests/support/Raised.h"

namespace orrivane {
namespace {

// Conditions named by their IndexID: a candidate or a chosen one.
std::string Names(TKDXScanSearchConditionArray& A) {
  std::string s;
  // Each condition becomes 'A' plus its IndexID, always upper case, so the candidate flag does not
  // show; the test upper-cases its expectations to match.
  for (int32_t i = 0; i < A.Count(); ++i) s += static_cast<char>('A' + A[i].IndexID());
  return s;
}

void Fill(TKDXScanSearchConditionArray& A, const std::string& Pattern) {
  // Upper case: an index candidate; lower case: a kept condition.
  for (char c : Pattern) {
    TKDXScanSearchCondition cond(true);
    // Upper and lower case give the same ID: 'b' and 'B' are both 1.
    cond.SetIndexID(std::toupper(c) - 'A');
    cond.SetIsIndexCandidate(std::isupper(static_cast<unsigned char>(c)));
    A.Add(cond);
  }
}

TEST(ScanSearchConditionArray, RemoveUnchosenKeepsTheChosenAndFollowsThem) {
  struct Case {
    const char* Conditions;
    int32_t First, Second;
    const char* Left;
    int32_t NewFirst, NewSecond;
  };
  // Only candidates at neither chosen position are removed. In AbCdE with 4 chosen, A and C go, b
  // and d stay as non-candidates, and E moves from 4 to 2. A value of -1 means no choice, and the
  // two positions may come in either order.
  const Case cases[] = {
      {"ABCD", 1, 3, "BD", 0, 1},
      {"BC", 0, -1, "B", 0, -1},
      {"A", -1, -1, "", -1, -1},
      {"AbCdE", 4, -1, "bdE", 2, -1},  // kept conditions are not candidates
      {"ABC", 2, 0, "AC", 1, 0},
  };
  for (const auto& c : cases) {
    TKDXScanSearchConditionArray a;
    Fill(a, c.Conditions);
    // RemoveUnchosen rewrites both positions through its reference arguments.
    int32_t first = c.First, second = c.Second;
    a.RemoveUnchosen(first, second);
    std::string left = Names(a);
    for (char& ch : left) ch = static_cast<char>(std::toupper(ch));
    std::string expected = c.Left;
    for (char& ch : expected) ch = static_cast<char>(std::toupper(ch));
    EXPECT_EQ(left, expected) << c.Conditions;
    EXPECT_EQ(first, c.NewFirst) << c.Conditions;
    EXPECT_EQ(second, c.NewSecond) << c.Conditions;
  }
}

TEST(ScanSearchConditionArray, AddCopiesTheKeyIntoABlockOfItsOwn) {
  // Compared at the end, after every block made in the inner scope, the lent one included, has
  // gone.
  const int64_t before = KDXMemoryManager->Allocated();
  {
    TKDXMemBlock lent(6);
    std::memcpy(lent.Get(), "key!\0\0", 6);
    TKDXScanSearchCondition source(true);
    source.SetConditionCode(sccAtOrAbove);
    source.SetKey(lent.Get(), 6, false);
    source.SetIndexID(3);
    source.SetIsIndexCandidate(true);
    source.SetCaseInsensitive(true);
    source.AddKeyColumn(0, 2);
    source.AddKeyColumn(1, 3);

    TKDXScanSearchCondition keyless(true);
    keyless.SetIndexID(1);
    TKDXScanSearchConditionArray a;
    // The keyless condition goes first, so the keyed copy sits at index 1. The keyless copy shows
    // what an empty condition copies to: a null buffer and code sccNone.
    a.Add(keyless);
    a.Add(source);
    ASSERT_EQ(a.Count(), 2);
    EXPECT_EQ(a[0].IndexID(), 1);
    EXPECT_EQ(a[0].ConditionCode(), sccNone);
    EXPECT_EQ(a[0].KeyBuffer(), nullptr);

    TKDXScanSearchCondition& copy = a[1];
    // A different address holding equal bytes, the two trailing zeros included, shows that the key
    // was copied rather than shared.
    EXPECT_NE(copy.KeyBuffer(), source.KeyBuffer());
    EXPECT_EQ(std::memcmp(copy.KeyBuffer(), "key!\0\0", 6), 0);
    EXPECT_FALSE(copy.KeyBufferNotOwned());
    EXPECT_EQ(copy.ConditionCode(), sccAtOrAbove);
    EXPECT_EQ(copy.KeyFieldCount(), 2);
    EXPECT_TRUE(copy.IsIndexCandidate());
    EXPECT_TRUE(copy.CaseInsensitive());
    EXPECT_EQ(copy.Answers(), source.Answers());

    // Assigning over an owned key frees it; a lent key is never freed.
    copy.Assign(source);
    // FreeKey clears the source's pointer but leaves the lent block, which still reports its 6
    // bytes.
    source.FreeKey();
    EXPECT_EQ(source.KeyBuffer(), nullptr);
    EXPECT_EQ(KDXMemoryManager->GetMemSize(lent.Get()), 6);
    a.Delete(1);
    a.Delete(0);
    EXPECT_EQ(a.Count(), 0);
  }
  EXPECT_EQ(KDXMemoryManager->Allocated(), before);
}

TEST(ScanSearchConditionArray, InvalidConditionsAndItemNumbersRaise) {
  TKDXScanSearchConditionArray a;
  TKDXScanSearchCondition kept(true);
  kept.SetIndexID(0);
  a.Add(kept);
  // Built with false, this condition has IndexID -1, as the expected message shows, so Add rejects
  // it.
  TKDXScanSearchCondition empty(false);
  struct Case {
    std::function<void()> Call;
    Raised Expected;
  };
  const Case cases[] = {
      {[&] { a.Add(empty); }, {10388, "Invalid scan condition - indexID = -1, count = 1 - Native error: 10388"}},
      {[&] { a.Delete(1); }, {10413, "Invalid item number - ItemNo = 1, ItemCount = 1 - Native error: 10413"}},
      {[&] { a.Delete(-1); }, {10413, "Invalid item number - ItemNo = -1, ItemCount = 1 - Native error: 10413"}},
  };
  for (const auto& c : cases) EXPECT_EQ(RaisedBy(c.Call), c.Expected);
  // The failed calls leave the single kept item in place.
  EXPECT_EQ(a.Count(), 1);
}

}  // namespace
}  // namespace orrivane
