// TKDXSQLInsert: INSERT INTO [MEMORY] [database .] table [PASSWORD password]
// [( columns )] ( VALUES ( values ) [, ( values ) ...] | [(] SELECT ... [)] ).
//
// VALUES rows go in one by one through a table component (insert, store
// each value converted to its field's type, post); each posted row counts
// in rows affected. A row whose value count differs from the column list,
// or without a list from the table's field count, raises 20259: a short
// row is never spread over the first fields.
//
// SELECT: the SELECT runs first and its result is imported into a
// temporary table ("TmpTableForInsert" and a unique suffix), so that a
// SELECT from the target itself reads the rows as they were (INSERT INTO t
// SELECT * FROM t doubles t). Its rows are then copied into the target,
// column i to the i-th name of the column list or else to the i-th field
// (CopyFieldValue, BLOBs included); a result with another number of
// columns raises 20259 at the SELECT before any row is copied. Inside a
// session transaction the rows go in directly; otherwise under the table
// locks of KDXStatementLocks.h (20224 "Table is locked" when mode 4 cannot
// be had) in one batch, rolled back when a row fails. The locks are given
// back and the temporary table is deleted however the statement ends.
//
// Parse errors (the token's text, line and column):
//   30204 "Blank SQL command"
//   30205, 30209, 30211, 30213, 30203 "Unexpected end of SQL command found at line %d, column %d"
//   30206 "Token 'INTO' expected, but '%s' found at line %d, column %d"
//   30207, 30208, 30493 "Table name expected, but '%s' found at line %d, column %d"
//   30210 "Quoted password expected (for PASSWORD "passwordData"), but '%s' found at line %d, column %d"
//   2156 "Field name expected, but '%s' found at line %d, column %d"
//   30212 "')' or ',' symbol expected, but '%s' found at line %d, column %d"
//   30214 "'(' symbol expected, but '%s' found at line %d, column %d"
//   30357 "Error parsing parameter '%s' at line %d, column %d"
//   20259 "Number of field names does not equal the number of field values: %d <> %d. Found at line %d, column %d"
//   20256 "Missing symbol ')' at line %d, column %d" (after a SELECT in parentheses)
//   30213 also for a token that is neither VALUES nor a SELECT
//   20260 "Unexpected token '%s' found at line %d, column %d" (after the SELECT)
// and at execution 30356 "Parameter Value undefined (FieldName='%s', Type='%s')",
// 20224 "Table is locked", 20094 "Query is not assigned" (SELECT without a
// query component).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/query/expr/KDXExpression.h"
#include "engine/sql/command/KDXSQLCommand.h"
#include "engine/sql/command/KDXSQLSelect.h"
#include "engine/sql/statements/KDXStatementTokens.h"
#include "platform/data/Field.h"

namespace orrivane {

class TKDXSQLInsert final : public TKDXSQLCommand {
 public:
  TKDXSQLInsert(TKDXLexer& Lexer, TKDXSQLDataSet* Query) : TKDXSQLCommand(Lexer, Query) {}
  ~TKDXSQLInsert() override;
  void Parse() override;
  void Execute(TKDXSQLDataSet* Query, const TKDXExecuteOptions& Options, bool&) override {
    Run(QueryDataSet(Query), Options.AsRoot);
  }
  // Runs for the dataset side of the query: its session, database and
  // in-memory flag. The SELECT form needs the query component itself.
  void Run(TKDXDataSet& Query, bool AsRoot = true);

  const TKDXTableName& TableName() const { return FName; }
  const std::vector<std::string>& Columns() const { return FColumns; }
  // The source SELECT; null for VALUES.
  const TKDXSQLSelect* Select() const { return FSelect.get(); }

 private:
  struct TRow {
    std::vector<std::unique_ptr<TKDXExpression>> Values;
    int32_t Line = 0;  // where the row's "(" stands, for 20259
    int32_t Column = 0;
  };

  void ParseColumnNames();
  void ParseRows();
  void ParseRow();
  void ParseSelect();
  void RunValues(TKDXTable& Target);
  void RunSelect(TKDXDataSet& Query, bool AsRoot, TKDXTable& Target);
  // Copies every row of Rows into Target, the value of From[i] (a field of
  // Rows) to the i-th column (see the file comment).
  void CopyRows(TKDXTable& Rows, const std::vector<TField*>& From, TKDXTable& Target);
  [[noreturn]] static void RaiseCountMismatch(size_t Columns, const TRow& Row);

  TKDXTableName FName;  // the password is wiped when the statement goes
  std::vector<std::string> FColumns;
  std::vector<TRow> FRows;
  std::unique_ptr<TKDXSQLSelect> FSelect;  // null for VALUES
  TToken FSelectToken;                     // where the SELECT starts, for 20259
};

}  // namespace orrivane
