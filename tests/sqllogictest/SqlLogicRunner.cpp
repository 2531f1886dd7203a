// Running SQL logic test scripts.
#include "tests/sqllogictest/SqlLogicRunner.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/sqllogictest/SqlLogicResult.h"

namespace orrivane::sqllogic {

namespace {

using TKind = TSqlLogicRecord::TKind;

// The condition that keeps Record from running on Engine; empty when it runs.
std::string SkippingCondition(const TSqlLogicRecord& Record, const std::string& Engine) {
  // The first condition that rules the engine out wins. "onlyif mysql" stops engine "fake" because
  // the names differ; "skipif fake" stops it because they agree.
  for (const TSqlCondition& c : Record.Conditions)
    if (c.OnlyIf != (c.Engine == Engine)) return (c.OnlyIf ? "onlyif " : "skipif ") + c.Engine;
  return {};
}

// Shown values: the hash line when there are more than Threshold of them.
std::string Shown(const std::vector<std::string>& Values, int Threshold) {
  // A threshold of 0 never hashes. With threshold 2, three values show as their hash line instead
  // of a list.
  if (Threshold > 0 && static_cast<int>(Values.size()) > Threshold) return HashLine(Values);
  std::string text;
  for (const std::string& value : Values) text += (text.empty() ? "" : " ") + value;
  return "[" + text + "]";
}

// Carries one script's run: the report, the current hash threshold and each label's result hash,
// all updated record by record in script order.
class TRun {
 public:
  TRun(const TSqlLogicScript& Script, ISqlEngine& Engine, const TKnownDifferences& Known)
      : FEngine(Engine), FName(Engine.Name()), FFile(std::filesystem::path(Script.Name).filename()), FKnown(Known) {
    FReport.Script = Script.Name;
  }

  // False at a halt that applies.
  bool Record(const TSqlLogicRecord& Record) {
    if (std::string condition = SkippingCondition(Record, FName); !condition.empty()) {
      // A skipped halt or hash-threshold neither applies nor counts as not run.
      if (Record.Kind == TKind::Halt || Record.Kind == TKind::HashThreshold) return true;
      ++FReport.NotRun[condition];
      // A skipped query's expected result still fixes its label's result.
      if (Record.Kind == TKind::Query && !Record.Label.empty())
        FLabels.emplace(Record.Label, ExpectedHash(Record.Expected));
      return true;
    }
    switch (Record.Kind) {
      case TKind::Halt:
        return false;
      case TKind::HashThreshold:
        FThreshold = Record.Threshold;
        return true;
      case TKind::StatementOk:
      case TKind::StatementError:
        Statement(Record);
        return true;
      case TKind::Query:
        Query(Record);
        return true;
    }
    return true;
  }

  // Callable only on an rvalue, since it moves the report out of the run.
  TSqlLogicReport Report() && { return std::move(FReport); }

 private:
  void Wrong(const TSqlLogicRecord& Record, std::string Detail) {
    // Known differences match by file name alone plus the record's first line. A listed record
    // counts under its rule and leaves no failure entry.
    if (auto known = FKnown.find({FFile, Record.Line}); known != FKnown.end()) {
      ++FReport.KnownDifferences[known->second];
      return;
    }
    ++FReport.Wrong;
    FReport.Failures.push_back({Record.Line, Record.Sql, std::move(Detail)});
  }

  void Statement(const TSqlLogicRecord& Record) {
    const TSqlOutcome outcome = FEngine.Execute(Record.Sql);
    const bool expectError = Record.Kind == TKind::StatementError;
    if (outcome.Kind == TSqlOutcome::TKind::Done) {
      if (expectError) Wrong(Record, "expected an error, the statement succeeded");
      else ++FReport.Passed;
    } else if (expectError) {
      ++FReport.Passed;
    } else if (outcome.Kind == TSqlOutcome::TKind::NotAccepted) {
      ++FReport.NotRun[outcome.Cause];
    } else {
      Wrong(Record, "expected success, the statement failed: " + outcome.Message);
    }
  }

  void Query(const TSqlLogicRecord& Record) {
    std::vector<TSqlRow> rows;
    const TSqlOutcome outcome = FEngine.Query(Record.Sql, rows);
    if (outcome.Kind == TSqlOutcome::TKind::NotAccepted) {
      ++FReport.NotRun[outcome.Cause];
      return;
    }
    if (outcome.Kind == TSqlOutcome::TKind::Failed) {
      Wrong(Record, "the query failed: " + outcome.Message);
      return;
    }
    // Every row must have one value per type letter, because rendering indexes the letters by
    // column.
    for (const TSqlRow& row : rows) {
      if (row.size() != Record.Types.size()) {
        Wrong(Record, "expected " + std::to_string(Record.Types.size()) + " columns, got " +
                          std::to_string(row.size()));
        return;
      }
    }
    const std::vector<std::string> values = RenderResult(rows, Record.Types, Record.Sort);
    if (!ResultMatches(values, Record.Expected)) {
      // Expected lines always show as a list. The engine's values show as a hash line once there
      // are more of them than the threshold.
      Wrong(Record, "expected " + Shown(Record.Expected, 0) + ", got " + Shown(values, FThreshold));
      return;
    }
    if (!Record.Label.empty()) {
      // The label compares the digest of the rendered values. ExpectedHash yields the same kind of
      // digest for a skipped query's expected lines, whether they are a hash line or not.
      const std::string hash = HashValues(values);
      // The first result stored for a label is kept; later ones must hash the same.
      const auto [at, first] = FLabels.emplace(Record.Label, hash);
      if (!first && at->second != hash) {
        Wrong(Record, "the result differs from an earlier one of the label " + Record.Label);
        return;
      }
    }
    ++FReport.Passed;
  }

  ISqlEngine& FEngine;
  const std::string FName;
  const std::string FFile;  // the script's file name, as the known differences name it
  const TKnownDifferences& FKnown;
  TSqlLogicReport FReport;
  // Stays 0 until a hash-threshold record sets it; after that, wrong results with more values than
  // this show hashed.
  int FThreshold = 0;
  std::map<std::string, std::string> FLabels;  // label -> hash of its result
};

}  // namespace

int TSqlLogicReport::NotRunCount() const {
  int count = 0;
  for (const auto& [cause, records] : NotRun) count += records;
  return count;
}

TKnownDifferences LoadKnownDifferences(const std::string& FileName) {
  std::ifstream in(FileName);
  if (!in) throw std::runtime_error(FileName + ": cannot be read");
  TKnownDifferences known;
  std::string line;
  // Lines count from 1 so that errors can name them; comment and empty lines still count.
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    const size_t first = line.find('\t');
    // With no first tab the second search is skipped. A missing tab and a non-number field end in
    // the same error.
    const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    int record = 0;
    try {
      if (second == std::string::npos) throw std::invalid_argument("tabs");
      record = std::stoi(line.substr(first + 1, second - first - 1));
    } catch (const std::exception&) {
      throw std::runtime_error(FileName + ":" + std::to_string(number) + ": expected file<TAB>line<TAB>rule");
    }
    // The file is the text before the first tab, and the rule is everything after the second tab,
    // tabs included. A repeated key keeps its last rule.
    known[{line.substr(0, first), record}] = line.substr(second + 1);
  }
  return known;
}

TSqlLogicReport RunSqlLogicScript(const TSqlLogicScript& Script, ISqlEngine& Engine, const TKnownDifferences& Known) {
  TRun run(Script, Engine, Known);
  // A halt record that applies stops the loop; later records are neither run nor counted.
  for (const TSqlLogicRecord& record : Script.Records)
    if (!run.Record(record)) break;
  return std::move(run).Report();
}

std::string FormatReport(const TSqlLogicReport& Report) {
  std::string text = Report.Script + ": " + std::to_string(Report.Passed) + " passed, " +
                     std::to_string(Report.Wrong) + " wrong, " + std::to_string(Report.NotRunCount()) + " not run\n";
  // Maps iterate by key, so causes and rules print in sorted order; failures print in the order
  // they occurred.
  for (const auto& [cause, records] : Report.NotRun)
    text += "  not run (" + cause + "): " + std::to_string(records) + "\n";
  for (const auto& [rule, records] : Report.KnownDifferences)
    text += "  known difference (" + rule + "): " + std::to_string(records) + "\n";
  for (const TSqlLogicFailure& failure : Report.Failures)
    text += "  line " + std::to_string(failure.Line) + ": " + failure.Detail + "\n";
  return text;
}

}  // namespace orrivane::sqllogic
