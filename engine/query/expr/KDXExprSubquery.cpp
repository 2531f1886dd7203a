// The sub-select maker hook and the three-valued tests over a sub-select's
// first result column.
#include "engine/query/expr/KDXExprSubquery.h"

#include <atomic>

namespace orrivane {

namespace {

std::atomic<TKDXSubqueryMaker>& Registered() {
  static std::atomic<TKDXSubqueryMaker> maker{nullptr};
  return maker;
}

}  // namespace

void SetKDXSubqueryMaker(TKDXSubqueryMaker Maker) { Registered().store(Maker); }

TKDXSubqueryMaker KDXSubqueryMaker() { return Registered().load(); }

int SubqueryIn(const std::deque<TKDXVariant>& Column, const TKDXVariant& Probe) {
  if (Column.empty()) return 0;
  if (Probe.IsNull()) return 2;
  bool sawNull = false;
  for (const TKDXVariant& value : Column) {
    if (value.IsNull()) {
      sawNull = true;
    } else if (Probe.Compare(value, {.KeepNullCodes = true}) == crEqual) {
      return 1;
    }
  }
  return sawNull ? 2 : 0;
}

int SubqueryQuantified(const std::deque<TKDXVariant>& Column, TKDXExprOperator Operator,
                       TKDXQuantifier Quantifier, const TKDXVariant& Probe) {
  // ANY looks for a row that satisfies the comparison, ALL for one that
  // breaks it; a NULL on either side leaves that row unknown.
  const bool seekHolding = Quantifier != qtAll;
  bool found = false;
  bool sawUnknown = false;
  for (const TKDXVariant& value : Column) {
    if (Probe.IsNull() || value.IsNull()) {
      sawUnknown = true;
      continue;
    }
    if (ComparisonHolds(Operator, Probe.Compare(value, {.KeepNullCodes = true}), true) == seekHolding) {
      found = true;
      break;
    }
  }
  if (!found && sawUnknown) return 2;
  return AnswerQuantified(Quantifier, Column.empty(), found) ? 1 : 0;
}

}  // namespace orrivane
