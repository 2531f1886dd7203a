// TKDXQuery: the dataset component that runs an SQL text.
//
// It holds the text and the values of its parameters, prepares the text by
// making an SQL processor, and runs the statements. ExecSQL runs them for
// their effect; opening the query (Open, Active) runs them and shows the
// last statement's result table as the query's own records, through the
// result's cursor, which belongs to the processor. Parameters bind values
// only: a parameter never names a table or a database file (the statements
// refuse it).
//
// Editing. With RequestLive, a SELECT of one stored table without a filter
// shows that table itself and may be edited: changes go to the table. Every
// other result (and any result of a read-only database) is read-only, and
// Insert, Edit and Post raise 10032, Delete 10069, "Dataset is in read only
// mode".
//
// Master link. With a DataSource, every parameter the program has not
// given a value takes the value of the master field of its name at each
// run, and an open query runs again whenever the master moves to another
// record or its records change.
//
// Lifetime. Opening or ExecSQL prepares; closing keeps the query prepared
// (and the result of ExecSQL reachable); changing SQL, Disconnect (also
// when the database component closes) and SetPrepared(false) close and
// unprepare it.
//
// Errors (EKDXException):
//   20034 "No SQL statement available"  running without any SQL text
//   30142 "No SQL statement available"  preparing a text shorter than 2 characters
//   30141 "Cannot perform this operation on an open dataset"  preparing while open
//   20001 "Error creating table handle"  opening a text whose last statement has no result
// database errors (EDatabaseError): "Circular datalinks are not allowed"
// (a DataSource that follows this query), "Cannot perform this operation
// on an open dataset" (ExecSQL while open), "Field '%s' not found" (a
// parameter the master has no field for); and those of the statements,
// which leave the query prepared.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/query/lexer/KDXSQLParams.h"
#include "engine/sql/command/KDXSQLDataSet.h"

namespace orrivane {

class TDataSource;
class TKDXLocalSQLProcessor;
class TKDXQueryDataLink;
class TKDXTable;
class TKDXTableRows;

class TKDXQuery : public TKDXSQLDataSet {
 public:
  explicit TKDXQuery(TKDXComponent* Owner = nullptr);
  ~TKDXQuery() override;

  // The SQL text; changing it closes and unprepares the query, forgets the
  // Data block and, with ParamCheck, remakes Params from the text: one
  // parameter per ":name" or "?" outside quotes and comments, in order of
  // first use, keeping the values of parameters of the same name.
  const std::string& SQL() const { return FSQL; }
  void SetSQL(const std::string& Text);
  void SetParamCheck(bool Value) { FParamCheck = Value; }
  // The values of the text's parameters, by name; copied into the processor
  // at each run.
  TKDXSQLParams& Params() { return FParams; }

  // Asks the processor for an editable result; taken when preparing.
  void SetRequestLive(bool Value) { FRequestLive = Value; }

  // The master whose fields give the unbound parameters their values; null
  // for none. Raises "Circular datalinks are not allowed" for a source
  // that follows this query.
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  TDataSource* GetDataSource() const override;
  // The master fields named like a parameter, and this query's fields of
  // the same names where it has them.
  void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields);

  // A block of bytes kept with the query unchanged; forgotten when SQL
  // changes.
  const std::vector<uint8_t>& Data() const { return FData; }
  void SetData(std::vector<uint8_t> Value) { FData = std::move(Value); }

  // Runs every statement of the text; the query must be closed.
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
  // characters; 30141 while open) or frees it, closing an open query and
  // keeping the processor's count of affected rows.
  void SetPrepared(bool Value);

  // Closes and unprepares.
  void Disconnect() override;

  // ---- the data-provider interface ----
  // Runs the statements (ExecSQL).
  void PSExecute() { ExecSQL(); }
  TKDXSQLParams& PSGetParams() { return FParams; }
  // Gives the parameters of the given names their values, then closes.
  void PSSetParams(const TParams& Given);
  // A non-empty text becomes SQL.
  void PSSetCommandText(const std::string& Text);
  // The one stored table the text's query reads, or empty
  // (KDXSQLTextFacts.h says when).
  std::string PSGetTableName() const;
  // The dataset's own answer, else the order of the text's ORDER BY
  // (KDXSQLTextFacts.h).
  std::optional<TIndexDef> PSGetDefaultOrder() override;

 protected:
  // Runs the statements with a result (the database component silent for
  // the run) and hands the result's cursor to the dataset.
  std::unique_ptr<TKDXCursor> CreateCursor() override;
  // A read-only result runs again; a live one re-reads its records.
  void InternalRefresh() override;

 private:
  friend class TKDXQueryDataLink;

  void RunSQL(bool WantResult);
  void ExecuteProcessor(bool WantResult);
  // Unbound parameters := the master's fields of their names.
  void TakeParamsFromMaster();
  // The master changed: an open query runs again (controls disabled).
  void RefreshParams();
  bool ParamBound(const TKDXSQLParam& Param) const;

  std::string FSQL;
  TKDXSQLParams FParams;
  std::unique_ptr<TKDXLocalSQLProcessor> FProcessor;  // present while prepared
  int64_t FRowsAffected = -1;                         // while not prepared
  std::unique_ptr<TKDXQueryDataLink> FDataLink;
  TKDXSQLParams FMasterValues;  // the values the master gave, by parameter name
  std::vector<uint8_t> FData;
  bool FParamCheck = true;
  bool FRequestLive = false;
};

}  // namespace orrivane
