// TKDXSQLUpdate: UPDATE [MEMORY] [database .] table [alias] [PASSWORD p]
// SET column = value [, column = value ...] [WHERE condition].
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
//   30510 for the row form SET (columns) = (sub-select), which needs sub-selects
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/query/expr/KDXExpression.h"
#include "engine/sql/processor/KDXSQLCommand.h"
#include "engine/sql/statements/KDXStatementTokens.h"

namespace orrivane {

class TKDXSQLUpdate final : public TKDXSQLCommand {
 public:
  TKDXSQLUpdate(TKDXLexer& Lexer, TKDXQuery* Query) : TKDXSQLCommand(Lexer, Query) {}
  ~TKDXSQLUpdate() override;
  void Parse() override;
  void Execute(TKDXQuery* Query, bool, TKDXAO*, TKDXCursor*, bool&, bool) override { Run(QueryDataSet(Query)); }
  // Runs for the dataset side of the query: its session, database and
  // in-memory flag.
  void Run(TKDXDataSet& Query);

  const TKDXTableName& TableName() const { return FName; }
  const std::vector<std::string>& SetColumns() const { return FColumns; }
  bool HasCondition() const { return FCondition != nullptr; }

 private:
  void ParseSetList();

  TKDXTableName FName;  // the password is wiped when the statement goes
  std::vector<std::string> FColumns;
  std::vector<std::unique_ptr<TKDXExpression>> FValues;  // parallel to FColumns
  std::unique_ptr<TKDXExpression> FCondition;            // null without WHERE
};

}  // namespace orrivane
