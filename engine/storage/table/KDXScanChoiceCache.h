// The start and stop conditions a cursor's last scan chose, kept so that
// the next step of the same cursor with the same conditions skips the
// estimate of pages to read (ChooseConditions) and takes them again; and
// the place in the index a range scan under that choice reached, so that
// the next step goes on from it with one step of the index instead of
// searching for the range's ends and the current record again.
//
// A held choice is taken again only for conditions equal in every field
// that planning reads (expression, code, index, key field count, case
// sensitivity, key bytes), in the same direction, on the same cursor index,
// with the same presence of a filter callback, and while the table's change
// counter has not moved: a change to the table re-plans, since the
// estimate that picked the choice may differ.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/value/KDXScanSearchCondition.h"
#include "engine/storage/table/KDXIndex.h"
#include "engine/storage/table/KDXRecordID.h"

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
  // Holds Choice as made for Conditions in Context, in place of any other
  // (and forgets the place a range scan reached under the one before).
  void Store(TKDXScanSearchConditionArray& Conditions, const TKDXScanChoiceContext& Context, TKDXScanChoice Choice);

  // The place a range scan under the held choice reached, when it was
  // reached at record At (nullptr otherwise); the place is handed over.
  // Valid only right after Find found the held choice: the conditions, the
  // direction and the table's change counter are those it was reached under.
  std::unique_ptr<TKDXIndexSearchInfo> TakeRangePlace(const TKDXRecordID& At);
  // Keeps the place a range scan under the held choice reached at record At.
  void KeepRangePlace(std::unique_ptr<TKDXIndexSearchInfo> Place, const TKDXRecordID& At);

 private:
  std::vector<uint8_t> FSignature;  // empty: nothing held
  TKDXScanChoice FChoice;
  std::unique_ptr<TKDXIndexSearchInfo> FRangePlace;  // nullptr: none kept
  TKDXRecordID FRangeRecord;                         // the record at FRangePlace
};

}  // namespace orrivane
