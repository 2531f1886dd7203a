// A script of the SQL logic test format, parsed into its records.
//
// The format is line based. Records are separated by one or more blank
// lines; lines beginning with "#" are comments, removed before anything else
// (they neither separate records nor reach the SQL). A record is:
//   statement ok | statement error        followed by the SQL lines;
//   query <types> [<sort mode> [<label>]] followed by the SQL lines, then
//       optionally "----" and the expected values, one per line (or one
//       line "<n> values hashing to <md5>");
//   halt                                  the rest of the script is ignored;
//   hash-threshold <n>                    results of more than n values are
//       written as a hash from here on (0: never).
// Any record may be preceded, inside it, by "skipif <engine>" and
// "onlyif <engine>" lines; words after the engine name are a comment.
// Types are one letter per result column: T text, I integer, R real.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orrivane::sqllogic {

enum class TSortMode { NoSort, RowSort, ValueSort };

struct TSqlCondition {
  bool OnlyIf;         // "onlyif" (run only on that engine); else "skipif"
  std::string Engine;  // the engine named
};

struct TSqlLogicRecord {
  enum class TKind { StatementOk, StatementError, Query, Halt, HashThreshold };
  TKind Kind;
  int Line;  // of the record's first line, counted from 1
  std::vector<TSqlCondition> Conditions;
  std::string Sql;                // lines joined by "\n" (statements, queries)
  std::string Types;              // queries: one letter per column
  TSortMode Sort = TSortMode::NoSort;
  std::string Label;              // queries: empty when none
  std::vector<std::string> Expected;  // queries: the lines after "----"
  int Threshold = 0;              // hash-threshold
};

struct TSqlLogicScript {
  std::string Name;  // the file's name, for reports
  std::vector<TSqlLogicRecord> Records;
};

// Parses Text. Raises std::runtime_error "<Name>:<line>: <what>" for a
// record it does not know or a malformed one.
TSqlLogicScript ParseSqlLogicScript(std::string_view Text, const std::string& Name);

// Reads and parses the file FileName (named by its path).
TSqlLogicScript LoadSqlLogicScript(const std::string& FileName);

}  // namespace orrivane::sqllogic
