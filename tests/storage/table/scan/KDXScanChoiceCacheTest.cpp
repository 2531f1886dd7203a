// The plan a cursor's scan keeps for its next step is taken again only in
// the very context it was made in.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/table/scan/KDXScanChoiceCache.h"

namespace orrivane {
namespace {

// A context as a scan over a range with a filter makes it, and a plan with
// one index condition.
struct Planned {
  // Context holds pointers into these two vectors, so they are declared first; editing a byte here
  // changes what the context describes while its pointers stay the same.
  std::vector<uint8_t> Low{0x0F, 1, 0, 0, 0, 0, 0, 0}, High{0x0F, 9, 0, 0, 0, 0, 0, 0};
  TKDXScanChoiceContext Context{true, 7, false, 42, 3, 0, Low.data(), High.data(), 8, 1, 1, false, true};

  // Builds a plan with one equality condition on index 7 over an 8-byte key; Start is read back
  // later to tell which stored plan Find returned.
  static TKDXScanPlan Plan(int32_t Start, int32_t Stop) {
    TKDXScanPlan plan;
    std::vector<uint8_t> key(8, 1);
    TKDXScanSearchCondition condition(true);
    condition.SetConditionCode(sccEqual);
    condition.SetKey(key.data(), 8, false);
    condition.SetKeyFieldCount(1);
    condition.SetIndexID(7);
    plan.Conditions.Add(condition);
    plan.Choice = {Start, Stop};
    return plan;
  }
};

TEST(KDXScanChoiceCache, AHeldPlanIsTakenOnlyInTheSameContext) {
  struct Case {
    std::string Change;
    std::function<void(Planned&)> Apply;
    bool Found;
  };
  // Each case changes one thing after the plan is stored, and only the unchanged context may find
  // it. The bound-byte cases keep the same pointers, so a miss there shows Find compares the bytes
  // behind them, even bytes past the key fields.
  const std::vector<Case> cases = {
      {"nothing", [](Planned&) {}, true},
      {"a key byte of the lower bound", [](Planned& P) { P.Low[1] = 8; }, false},
      {"a byte past the key fields", [](Planned& P) { P.High[7] = 1; }, false},
      {"the bound's field count", [](Planned& P) { P.Context.RangeEndFieldCount = 2; }, false},
      {"a bound's exclusiveness", [](Planned& P) { P.Context.RangeStartExclusive = true; }, false},
      {"no upper bound", [](Planned& P) { P.Context.RangeEnd = nullptr; }, false},
      {"the filter compiled again", [](Planned& P) { P.Context.FilterSerial = 4; }, false},
      {"a scan condition set", [](Planned& P) { P.Context.ScanSerial = 5; }, false},
      {"the direction", [](Planned& P) { P.Context.Forward = false; }, false},
      {"the cursor index", [](Planned& P) { P.Context.CursorIndexID = -1; }, false},
      {"a filter callback", [](Planned& P) { P.Context.HasFilterCallback = true; }, false},
      {"the table", [](Planned& P) { ++P.Context.ChangeCounter; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Change);
    // A fresh context and cache per case keeps one case's change out of the next.
    Planned planned;
    TKDXScanChoiceCache cache;
    EXPECT_EQ(cache.Find(planned.Context), nullptr) << "nothing held yet";
    // The change is applied after storing, so Find sees a context that differs from the stored
    // one.
    cache.Store(planned.Context, Planned::Plan(0, -1));
    c.Apply(planned);
    TKDXScanPlan* found = cache.Find(planned.Context);
    EXPECT_EQ(found != nullptr, c.Found);
    if (found) {
      EXPECT_EQ(found->Choice.Start, 0);
    }
  }
}

TEST(KDXScanChoiceCache, AStoredPlanReplacesTheOneHeldAndForgetsTheRangePlace) {
  Planned planned;
  TKDXScanChoiceCache cache;
  TKDXScanChoiceContext first = planned.Context;
  cache.Store(first, Planned::Plan(0, -1));
  const TKDXRecordID at{5, 2};
  cache.KeepRangePlace(std::make_unique<TKDXIndexSearchInfo>(), at);
  // Only the change counter differs between the two contexts stored.
  planned.Context.ChangeCounter = 43;
  cache.Store(planned.Context, Planned::Plan(-1, -1));
  EXPECT_EQ(cache.Find(first), nullptr);
  ASSERT_NE(cache.Find(planned.Context), nullptr);
  EXPECT_EQ(cache.Find(planned.Context)->Choice.Start, -1);
  // The second Store also dropped the range place kept for record {5, 2}.
  EXPECT_EQ(cache.TakeRangePlace(at), nullptr);
  // Forget empties the cache even for the context it holds.
  cache.Forget();
  EXPECT_EQ(cache.Find(planned.Context), nullptr);
}

}  // namespace
}  // namespace orrivane
