// TKDXCompiledFilter: a filter or scan condition as a table's scans use it.
//
// The layer that owns expressions compiles each one once, when it is set on
// a cursor or bound to it, into values the scans can plan with and one
// predicate they call per record:
//   - Conditions: index conditions (key values of leading index columns and
//     a condition code) that some conjunct of the condition gives; each
//     lists in Answers the conjuncts whose records it selects exactly.
//   - Extensions: equalities that can lengthen an equality condition on an
//     index of several columns by its next key column.
//   - StoredTests: tests on stored record bytes that every record
//     satisfying the condition passes.
//   - InLists: the seeks that read the records an IN list over an indexed
//     column may accept.
//   - Predicate: the whole condition over a record, told which conjuncts an
//     index range already answers and may be skipped.
// The conditions, extensions and tests are made for the table's index
// definitions as they stood (IndexIDs); when the bound values come from
// outside the table (an outer query's row) they may change between scans
// (ValuesVary): a scan that finds them changed has the filter's parts made
// from them made again where the new values use the indexes as the old
// ones did, and compiles the filter again where they do not (OuterValues),
// or for every scan when that cannot be told.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/value/KDXScanSearchCondition.h"
#include "engine/foundation/value/KDXVariant.h"
#include "engine/storage/table/scan/KDXStoredFieldTest.h"

namespace orrivane {

class TKDXCursor;
class TKDXIndexDefs;
struct TKDXCompiledFilter;

// Conjuncts a scan has answered by an index range, by number: element i set
// means conjunct i need not be tested. Shorter than the conjunct count (or
// empty) means the conjuncts beyond it are tested.
using TKDXConjunctSet = std::vector<bool>;

class TKDXRecordPredicate {
 public:
  virtual ~TKDXRecordPredicate() = default;
  // Whether the record in Cursor's current record buffer satisfies every
  // conjunct not in Skipped; a NULL result counts as false.
  virtual bool Passes(TKDXCursor& Cursor, const TKDXConjunctSet& Skipped) = 0;
};

// The values from outside the table a filter was compiled with.
class TKDXOuterValues {
 public:
  enum class TRebind : uint8_t {
    Same,     // every value is the same, to the byte: the filter holds
    Rebound,  // the filter's key values were made again from the new values
    Changed,  // the new values use the indexes otherwise: compile again
  };
  virtual ~TKDXOuterValues() = default;
  // Brings Filter (the one this belongs to, compiled for IndexDefs, whose
  // index IDs it still matches) to the values bound now, where it can.
  virtual TRebind Rebind(TKDXCompiledFilter& Filter, const TKDXIndexDefs& IndexDefs) = 0;
};

// Column ColumnPosition (1 or more) of index IndexID equal to Value (field
// FieldNo of the cursor's record); Conjunct answered exactly, or -1.
struct TKDXKeyExtension {
  int32_t IndexID = -1;
  int32_t ColumnPosition = 0;
  int32_t FieldNo = -1;
  std::unique_ptr<TKDXVariant> Value;  // never nullptr
  int32_t Conjunct = -1;
};

// A conjunct "column IN (constants)" over an index that leads with the
// column: one equality condition per item that some record could equal.
// The records they find are a superset of the ones the conjunct accepts,
// so a scan may read them by seeking each. A seek whose key holds its item
// unchanged lists the conjunct in its Answers (filter number 0, for the
// scan to set): the records it finds are not tested on the IN again.
struct TKDXInListSeeks {
  int32_t IndexID = -1;
  TKDXScanSearchConditionArray Seeks;
};

struct TKDXCompiledFilter {
  int32_t ConjunctCount = 0;  // 0: every record passes
  TKDXScanSearchConditionArray Conditions;
  std::vector<TKDXKeyExtension> Extensions;
  std::vector<TKDXStoredFieldTest> StoredTests;
  std::vector<TKDXInListSeeks> InLists;
  std::unique_ptr<TKDXRecordPredicate> Predicate;  // set when ConjunctCount > 0
  bool ValuesVary = false;
  // With ValuesVary, what brings the filter to the values now bound;
  // nullptr: compiled again for every scan.
  std::unique_ptr<TKDXOuterValues> OuterValues;
  std::vector<int32_t> IndexIDs;  // the index definitions compiled against, in order

  // Whether every conjunct is answered by Skipped.
  bool AllSkipped(const TKDXConjunctSet& Skipped) const {
    for (int32_t i = 0; i < ConjunctCount; ++i)
      if (i >= static_cast<int32_t>(Skipped.size()) || !Skipped[i]) return false;
    return true;
  }
};

}  // namespace orrivane
