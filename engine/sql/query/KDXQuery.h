// TKDXQuery: the dataset component that runs an SQL text.
//
// It holds the text and the values of its parameters, prepares the text by
// making an SQL processor, runs the statements, and keeps the last
// statement's result table reachable until the next run or until it is
// unprepared. Parameters bind values only: a parameter never names a table
// or a database file (the statements refuse it).
//
// Errors (EKDXException):
//   20034 "No SQL statement available"  running without any SQL text
//   30142 "No SQL statement available"  preparing a text shorter than 2 characters
// and those of the statements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/components/dataset/KDXDataSet.h"
#include "engine/query/lexer/KDXSQLParams.h"

namespace orrivane {

class TKDXLocalSQLProcessor;
class TKDXTable;
class TKDXTableRows;

class TKDXQuery : public TKDXDataSet {
 public:
  explicit TKDXQuery(TKDXComponent* Owner = nullptr);
  ~TKDXQuery() override;

  // The SQL text; changing it unprepares the query and, with ParamCheck,
  // remakes Params from the text: one parameter per ":name" or "?" outside
  // quotes and comments, in order of first use, keeping the values of
  // parameters of the same name.
  const std::string& SQL() const { return FSQL; }
  void SetSQL(const std::string& Text);
  bool ParamCheck = true;
  // The values of the text's parameters, by name; copied into the processor
  // at each run.
  TKDXSQLParams& Params() { return FParams; }

  bool RequestLive = false;

  // Runs every statement of the text.
  void ExecSQL();
  // Rows the statements of the last run affected; -1 before any run.
  int64_t RowsAffected() const;
  // The result table of the last run's last statement, or null. Its
  // columns are shown as ResultRows' projection names them.
  TKDXTable* ResultTable() const;
  TKDXTableRows* ResultRows() const;
  // The last run's result may not be edited.
  bool ResultReadOnly() const;

  bool Prepared() const { return FProcessor != nullptr; }
  // Makes the processor for the text (30142 for a text shorter than 2
  // characters) or frees it, keeping its count of affected rows.
  void SetPrepared(bool Value);

 private:
  std::string FSQL;
  TKDXSQLParams FParams;
  std::unique_ptr<TKDXLocalSQLProcessor> FProcessor;  // present while prepared
  int64_t FRowsAffected = -1;                         // while not prepared
};

}  // namespace orrivane
