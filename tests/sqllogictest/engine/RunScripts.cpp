// Runs SQL logic test scripts on this tree's engine and prints each one's
// report: sqllogictest_run FILE... Records listed in the known differences
// (tests/data/sqllogictest/known-differences.tsv) are counted by their rule.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "engine/foundation/base/KDXFoundation.h"
#include "tests/sqllogictest/SqlLogicRunner.h"
#include "tests/sqllogictest/engine/KDXSqlEngine.h"
#include "tests/support/TempDir.h"

int main(int argc, char** argv) {
  using namespace orrivane;
  InitializeFoundation();
  int wrong = 0;
  const sqllogic::TKnownDifferences known =
      sqllogic::LoadKnownDifferences(std::string(ORRIVANE_TEST_DATA) + "/sqllogictest/known-differences.tsv");
  for (int i = 1; i < argc; ++i) {
    try {
      testing::TempDir dir;
      sqllogic::TKDXSqlEngine engine(dir.Path());
      const sqllogic::TSqlLogicReport report =
          sqllogic::RunSqlLogicScript(sqllogic::LoadSqlLogicScript(argv[i]), engine, known);
      std::printf("%s\n", sqllogic::FormatReport(report).c_str());
      wrong += report.Wrong;
    } catch (const std::exception& e) {
      std::printf("%s: %s\n", argv[i], e.what());
      ++wrong;
    }
  }
  FinalizeFoundation();
  return wrong == 0 ? 0 : 1;
}
