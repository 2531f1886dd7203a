// A local cursor's filter, Locate and comparison Locate, built by the
// expression services over an in-memory table.
#include <gtest/gtest.h>

#include "engine/query/expr/KDXExprOperator.h"
#include "engine/query/expr/KDXExpression.h"
#include "engine/storage/table/data/KDXTableHooks.h"
#include "tests/storage/cursor/LocalCursorTestSupport.h"
#include "tests/query/expr/ExpressionServicesScope.h"

namespace orrivane {
namespace {

using Services = testing::ExpressionServicesScope;

// Three records in one in-memory table go through a filter, a Locate and a comparison Locate in
// turn, each step working from where the cursor was left by the one before.
TEST(KDXLocalCursorExpressions, FilterAndLocatesFindTheRecordsTheyName) {
  Services services;
  ManualClock clock;
  testing::ScopedRegistry registry(TEnv::System().WithClock(clock));
  auto session = testing::ConnectSession("MEMORY");
  TKDXFieldDefs fields;
  testing::MakeFields(fields, {{"A", aftInteger}, {"S", aftString, 10}});
  {
    TKDXLocalCursor creator;
    creator.SetTable(session.get(), "T");
    creator.CreateTable(fields, TKDXIndexDefs(), TKDXConstraintDefs());
  }
  testing::OpenCursor c(*session, "T");
  c.Open();
  ASSERT_EQ(c.Insert(1, "one"), crOK);
  ASSERT_EQ(c.Insert(2, "two"), crOK);
  ASSERT_EQ(c.Insert(3, "three"), crOK);
  c.Cursor.SetFilter("A >= 2", false, false);
  EXPECT_EQ(c.Walk(), (std::vector<int32_t>{2, 3}));
  // After the filter is cancelled, the walk sees all three records again.
  c.Cursor.CancelFilter();
  EXPECT_EQ(c.Walk(), (std::vector<int32_t>{1, 2, 3}));
  // The upper-case "TWO" finds the record stored as "two". Locate only positions the cursor, so
  // grmCurrent then reads that record to check A.
  ASSERT_TRUE(c.Cursor.Locate("S", Variant(std::string("TWO")), true, false));
  ASSERT_EQ(c.Cursor.GetRecord(grmCurrent), nrFound);
  EXPECT_EQ(c.A(), 2);
  EXPECT_FALSE(c.Cursor.Locate("S", Variant(std::string("four")), false, false));
  TKDXVariant three;
  three.SetAsInteger(3);
  ASSERT_TRUE(c.Cursor.LocateByComparison("A", eoEqual, three));
  ASSERT_EQ(c.Cursor.GetRecord(grmCurrent), nrFound);
  EXPECT_EQ(c.A(), 3);
}

}  // namespace
}  // namespace orrivane
