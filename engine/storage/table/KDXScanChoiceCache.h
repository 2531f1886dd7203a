// The start and stop conditions a cursor's last scan chose, kept so that
// the next step of the same cursor with the same conditions skips the
// estimate of pages to read (ChooseConditions) and takes them again.
//
// A held choice is taken again only for conditions equal in every field
// that planning reads (expression, code, index, key field count, case
// sensitivity, key bytes), in the same direction, on the same cursor index,
// with the same presence of a filter callback, and while the table's change
// counter has not moved: a change to the table re-plans, since the
// estimate that picked the choice may differ.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/value/KDXScanSearchCondition.h"

namespace orrivane {

// The conditions a scan starts and stops at (-1 for none).
struct TKDXScanChoice {
  int32_t Start = -1;
  int32_t Stop = -1;
};

// What besides the conditions a choice was made for.
struct TKDXScanChoiceContext {
  bool Forward = true;
  int32_t CursorIndexID = -1;
  bool HasFilterCallback = false;
  int32_t ChangeCounter = 0;
};

class TKDXScanChoiceCache {
 public:
  // The held choice when it was made for Conditions in Context.
  bool Find(TKDXScanSearchConditionArray& Conditions, const TKDXScanChoiceContext& Context,
            TKDXScanChoice& Choice) const;
  // Holds Choice as made for Conditions in Context, in place of any other.
  void Store(TKDXScanSearchConditionArray& Conditions, const TKDXScanChoiceContext& Context, TKDXScanChoice Choice);

 private:
  std::vector<uint8_t> FSignature;  // empty: nothing held
  TKDXScanChoice FChoice;
};

}  // namespace orrivane
