// TKDXSQLDataSet: the dataset component that SQL statements run for, as the
// statements see it.
//
// The statements take their session, database and in-memory flag from it
// (it is a dataset component), and keep in it what they learn about their
// sub-selects during one run (KDXSubselectFacts.h). The query component
// (KDXQuery.h) is the one such dataset; the statements know only this part
// of it, so that they stand below the component that makes and runs them.
#pragma once

#include "engine/components/dataset/KDXDataSet.h"
#include "engine/sql/command/KDXSubselectFacts.h"

namespace orrivane {

class TKDXSQLDataSet : public TKDXDataSet {
 public:
  using TKDXDataSet::TKDXDataSet;

  // What the sub-selects of the run under way have shown; the query
  // forgets them before each run.
  TKDXSubselectFacts& SubselectFacts() { return FSubselectFacts; }

 private:
  TKDXSubselectFacts FSubselectFacts;
};

}  // namespace orrivane
