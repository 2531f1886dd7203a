// A table's SQL export settings: their defaults and their copy.
#include "engine/components/dataset/KDXExportToSqlOptions.h"

#include <gtest/gtest.h>

#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"

namespace orrivane {
namespace {

// Each of the five values given to other is the opposite of its default, so each check after the
// Assign fails if Assign skips that field.
TEST(ExportToSqlOptions, DefaultsExportTheStructureWithADropAndAssignCopiesAllFive) {
  TKDXEngineScope engine;
  TKDXTable table;
  // The reference is taken before the Assign and read again after it, so the later checks only
  // pass if Assign writes into the object the table returns from ExportToSqlOptions.
  const TKDXExportToSqlOptions& options = table.ExportToSqlOptions();
  EXPECT_TRUE(options.Structure);
  EXPECT_TRUE(options.AddDropTable);
  EXPECT_FALSE(options.BlobSettings);
  EXPECT_FALSE(options.Data);
  EXPECT_FALSE(options.FieldNamesInInserts);

  TKDXExportToSqlOptions other;
  other.Structure = false;
  other.AddDropTable = false;
  other.BlobSettings = true;
  other.Data = true;
  other.FieldNamesInInserts = true;
  table.ExportToSqlOptions().Assign(other);
  EXPECT_FALSE(options.Structure);
  EXPECT_FALSE(options.AddDropTable);
  EXPECT_TRUE(options.BlobSettings);
  EXPECT_TRUE(options.Data);
  EXPECT_TRUE(options.FieldNamesInInserts);
}

}  // namespace
}  // namespace orrivane
