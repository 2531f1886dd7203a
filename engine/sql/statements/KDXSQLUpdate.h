// TKDXSQLUpdate: UPDATE [MEMORY] [database .] table [alias] [PASSWORD p]
// SET ( column = value [, column = value ...] | ( columns ) = ( sub-select ) )
// [WHERE condition].
//
// In the row form the sub-select runs for each row changed (with that row's
// columns at hand when it names them) and its first row gives the columns
// their values in order; no row gives them NULL, and a column beyond the
// sub-select's columns has no value (30359 "Value is Null").
//
// The rows the condition selects are changed by TKDXRowChanges
// (KDXRowChanges.h): every SET value is computed from the row as it was,
// the changes run in one batch under table locks outside a transaction,
// and a failed batch is retried only where it rolls back.
//
// Parse errors (the token's text, line and column):
//   30216 "Blank SQL command"
//   30217 "Table name expected, but '%s' found at line %d, column %d"
//   30220, 30221, 30222 "Token '%s' expected, but '%s' found at line %d, column %d" (SET, "=", ",")
//   30223 "Unexpected end of SQL command found at line %d, column %d" (after a comma)
//   20260 "Unexpected token '%s' found at line %d, column %d" (after the condition)
//   10406-10408 for the row form's column names (see KDXSQLCommand.h)
//   30494, 30495 "Token '%s' expected, but '%s' found at line %d, column %d"
//         (")" after the row form's columns; "=" after them, or "SELECT"
//         where the sub-select should stand)
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/query/expr/KDXExpression.h"
#include "engine/sql/command/KDXSQLCommand.h"
#include "engine/sql/statements/KDXStatementTokens.h"

namespace orrivane {

class TKDXSQLUpdate final : public TKDXSQLCommand {
 public:
  TKDXSQLUpdate(TKDXLexer& Lexer, TKDXSQLDataSet* Query) : TKDXSQLCommand(Lexer, Query) {}
  ~TKDXSQLUpdate() override;
  void Parse() override;
  void Execute(TKDXSQLDataSet* Query, const TKDXExecuteOptions&, bool&) override { Run(QueryDataSet(Query)); }
  // Runs for the dataset side of the query: its session, database and
  // in-memory flag.
  void Run(TKDXDataSet& Query);

  const TKDXTableName& TableName() const { return FName; }
  const std::vector<std::string>& SetColumns() const { return FColumns; }
  bool HasCondition() const { return FCondition != nullptr; }

 private:
  void ParseSetList();
  // ( columns ) = ( sub-select ), from the "(".
  void ParseRowForm();

  TKDXTableName FName;  // the password is wiped when the statement goes
  std::vector<std::string> FColumns;
  std::vector<std::unique_ptr<TKDXExpression>> FValues;  // parallel to FColumns
  std::unique_ptr<TKDXExpression> FRow;                  // the row form's sub-select; null in the column form
  std::unique_ptr<TKDXExpression> FCondition;            // null without WHERE
};

}  // namespace orrivane
