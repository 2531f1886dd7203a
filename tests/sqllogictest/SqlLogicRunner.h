// Runs a parsed SQL logic test script on an engine and reports how each of
// its statements and queries went: passed, wrong (a wrong result, an error
// where success was expected or success where an error was), or not run,
// grouped by cause (a condition naming another engine, or the engine's own
// cause for SQL it does not accept). Records after a "halt" that applies
// are not counted.
#pragma once

#include <map>
#include <utility>
#include <string>
#include <vector>

#include "tests/sqllogictest/SqlEngine.h"
#include "tests/sqllogictest/SqlLogicScript.h"

namespace orrivane::sqllogic {

struct TSqlLogicFailure {
  int Line;            // the record's first line
  std::string Sql;
  std::string Detail;  // what was expected and what came
};

// Records whose result differs from the corpus because this engine's SQL
// deliberately differs: script file name and record line -> the rule.
using TKnownDifferences = std::map<std::pair<std::string, int>, std::string>;

// Reads a list of known differences: one per line, "file<TAB>line<TAB>rule",
// lines starting with '#' and empty lines ignored. Raises std::runtime_error
// for a file that cannot be read or a malformed line.
TKnownDifferences LoadKnownDifferences(const std::string& FileName);

struct TSqlLogicReport {
  std::string Script;
  int Passed = 0;
  int Wrong = 0;
  std::map<std::string, int> KnownDifferences;  // rule -> records that differ by it
  std::map<std::string, int> NotRun;  // cause -> records
  std::vector<TSqlLogicFailure> Failures;

  int NotRunCount() const;
};

// Runs Script on Engine, which holds an empty database. A record that
// differs and is listed in Known (by the script's file name) counts as a
// known difference, not as wrong.
TSqlLogicReport RunSqlLogicScript(const TSqlLogicScript& Script, ISqlEngine& Engine,
                                  const TKnownDifferences& Known = {});

// The report as text: a summary line, the causes of records not run, and
// each failure with its line.
std::string FormatReport(const TSqlLogicReport& Report);

}  // namespace orrivane::sqllogic
