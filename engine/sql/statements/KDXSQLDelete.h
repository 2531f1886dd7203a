// TKDXSQLDelete: DELETE FROM [MEMORY] [database .] table [alias]
// [PASSWORD p] [WHERE condition]. The rows the condition selects are
// deleted by TKDXRowChanges (KDXRowChanges.h) in one batch under table
// locks outside a transaction.
//
// Parse errors (the token's text, line and column):
//   30224 "Unexpected end of SQL command found at line %d, column %d"
//   20260 "Unexpected token '%s' found at line %d, column %d" (no FROM, or text after the condition)
#pragma once

#include <memory>

#include "engine/query/expr/KDXExpression.h"
#include "engine/sql/command/KDXSQLCommand.h"
#include "engine/sql/statements/KDXStatementTokens.h"

namespace orrivane {

class TKDXSQLDelete final : public TKDXSQLCommand {
 public:
  TKDXSQLDelete(TKDXLexer& Lexer, TKDXSQLDataSet* Query) : TKDXSQLCommand(Lexer, Query) {}
  ~TKDXSQLDelete() override;
  void Parse() override;
  void Execute(TKDXSQLDataSet* Query, const TKDXExecuteOptions&, bool&) override { Run(QueryDataSet(Query)); }
  // Runs for the dataset side of the query: its session, database and
  // in-memory flag.
  void Run(TKDXDataSet& Query);

  const TKDXTableName& TableName() const { return FName; }
  bool HasCondition() const { return FCondition != nullptr; }

 private:
  TKDXTableName FName;
  std::unique_ptr<TKDXExpression> FCondition;  // null without WHERE
};

}  // namespace orrivane
