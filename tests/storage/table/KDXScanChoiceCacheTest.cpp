// The choice a cursor's scan keeps for its next step is taken again only
// for the very conditions and context it was made for.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/table/KDXScanChoiceCache.h"

namespace orrivane {
namespace {

// Two index conditions with keys and one expression-only condition, as a
// scan with a range and a filter gathers them.
struct Planned {
  // Each key is eight bytes and KeySize covers all of them while KeyFieldCount is 1, so the case
  // that changes byte 7 shows that every stored byte takes part in the match, not only the
  // declared key fields.
  std::vector<uint8_t> Low{0x0F, 1, 0, 0, 0, 0, 0, 0}, High{0x0F, 9, 0, 0, 0, 0, 0, 0};
  int32_t ExpressionTag = 0;  // only its address is used
  // Each of these four context values is changed by exactly one case below, and that change alone
  // must make the held choice miss.
  TKDXScanChoiceContext Context{true, 7, false, 42};

  TKDXScanSearchConditionArray Conditions() {
    TKDXScanSearchConditionArray conditions;
    auto add = [&](std::vector<uint8_t>& Key, TKDXScanConditionCode Code) {
      TKDXScanSearchCondition bound(true);
      bound.ConditionCode = Code;
      bound.KeyBuffer = Key.data();
      bound.KeySize = static_cast<int32_t>(Key.size());
      bound.KeyFieldCount = 1;
      bound.IndexID = 7;
      conditions.Add(bound);
    };
    // Low is the lower bound at or above and High the upper bound below; the third condition
    // carries only an expression, so a held entry is matched against both kinds of condition.
    add(Low, sccAtOrAbove);
    add(High, sccBelow);
    // The pointer is never dereferenced here; the expression case only swaps it for nullptr and
    // expects a miss.
    conditions.AddExpression(reinterpret_cast<TKDXExpression*>(&ExpressionTag));
    return conditions;
  }
};

TEST(KDXScanChoiceCache, AHeldChoiceIsTakenOnlyForTheSameConditionsInTheSameContext) {
  struct Case {
    std::string Change;
    std::function<void(Planned&, TKDXScanSearchConditionArray&)> Apply;
    bool Found;
  };
  // Each case changes one thing after Store; only the unchanged case may find the held choice.
  const std::vector<Case> cases = {
      {"nothing", [](Planned&, TKDXScanSearchConditionArray&) {}, true},
      {"a key byte", [](Planned&, TKDXScanSearchConditionArray& C) { C[1].KeyBuffer[1] = 8; }, false},
      {"a byte past the key fields", [](Planned&, TKDXScanSearchConditionArray& C) { C[0].KeyBuffer[7] = 1; },
       false},
      {"the condition code", [](Planned&, TKDXScanSearchConditionArray& C) { C[0].ConditionCode = sccAbove; }, false},
      {"the key field count", [](Planned&, TKDXScanSearchConditionArray& C) { C[1].KeyFieldCount = 2; }, false},
      {"the index", [](Planned&, TKDXScanSearchConditionArray& C) { C[1].IndexID = 8; }, false},
      {"case sensitivity", [](Planned&, TKDXScanSearchConditionArray& C) { C[0].CaseInsensitive = true; }, false},
      {"candidacy", [](Planned&, TKDXScanSearchConditionArray& C) { C[0].IsIndexCandidate = true; }, false},
      {"the expression", [](Planned&, TKDXScanSearchConditionArray& C) { C[2].Expression = nullptr; }, false},
      {"one condition fewer", [](Planned&, TKDXScanSearchConditionArray& C) { C.Delete(2); }, false},
      {"the direction", [](Planned& P, TKDXScanSearchConditionArray&) { P.Context.Forward = false; }, false},
      {"the cursor index", [](Planned& P, TKDXScanSearchConditionArray&) { P.Context.CursorIndexID = -1; }, false},
      {"a filter callback", [](Planned& P, TKDXScanSearchConditionArray&) { P.Context.HasFilterCallback = true; },
       false},
      {"the table", [](Planned& P, TKDXScanSearchConditionArray&) { ++P.Context.ChangeCounter; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Change);
    // A fresh Planned and a fresh cache for each case, so a change made by one case never leaks
    // into the next.
    Planned planned;
    TKDXScanChoiceCache cache;
    TKDXScanSearchConditionArray conditions = planned.Conditions();
    // The 5s are a sentinel distinct from the stored {0, 1}: after a miss both fields must still
    // read 5, after a hit they read 0 and 1.
    TKDXScanChoice choice{5, 5};
    EXPECT_FALSE(cache.Find(conditions, planned.Context, choice)) << "nothing held yet";
    cache.Store(conditions, planned.Context, {0, 1});
    c.Apply(planned, conditions);
    EXPECT_EQ(cache.Find(conditions, planned.Context, choice), c.Found);
    EXPECT_EQ(choice.Start, c.Found ? 0 : 5);
    EXPECT_EQ(choice.Stop, c.Found ? 1 : 5);
  }
}

TEST(KDXScanChoiceCache, AStoredChoiceReplacesTheOneHeld) {
  Planned planned;
  TKDXScanChoiceCache cache;
  TKDXScanSearchConditionArray first = planned.Conditions();
  cache.Store(first, planned.Context, {0, 1});
  planned.Low[1] = 3;
  TKDXScanSearchConditionArray second = planned.Conditions();
  // A second Store with a different low key overwrites the single held entry, so only the newer
  // conditions find a choice, and they get {1, -1}.
  cache.Store(second, planned.Context, {1, -1});
  TKDXScanChoice choice;
  EXPECT_FALSE(cache.Find(first, planned.Context, choice));
  ASSERT_TRUE(cache.Find(second, planned.Context, choice));
  EXPECT_EQ(choice.Start, 1);
  EXPECT_EQ(choice.Stop, -1);
}

}  // namespace
}  // namespace orrivane
