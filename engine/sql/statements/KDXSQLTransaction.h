// START TRANSACTION, COMMIT [WORK] [FLUSH] and ROLLBACK: the transaction
// statements, which act on the database component of the query's database
// name (whatever that component raises passes on: no database, a
// transaction already running or none running).
//
// Parse errors:
//   30457, 30461, 30463 "Blank SQL command"
//   30458, 30460, 30462, 30464 "Token '%s' expected, but '%s' found at line %d, column %d"
//   30459 "Unexpected end of SQL command found at line %d, column %d"
#pragma once

#include "engine/sql/command/KDXSQLCommand.h"
#include "engine/sql/statements/KDXStatementTokens.h"

namespace orrivane {

class TKDXSQLStartTransaction final : public TKDXSQLCommand {
 public:
  TKDXSQLStartTransaction(TKDXLexer& Lexer, TKDXSQLDataSet* Query) : TKDXSQLCommand(Lexer, Query) {}
  // START TRANSACTION
  void Parse() override;
  void Execute(TKDXSQLDataSet* Query, const TKDXExecuteOptions&, bool&) override { Run(QueryDataSet(Query)); }
  // Runs for the dataset side of the query: its session, database and
  // in-memory flag.
  void Run(TKDXDataSet& Query);
};

class TKDXSQLCommit final : public TKDXSQLCommand {
 public:
  TKDXSQLCommit(TKDXLexer& Lexer, TKDXSQLDataSet* Query) : TKDXSQLCommand(Lexer, Query) {}
  // COMMIT { token }: FLUSH anywhere among the tokens asks for a flush; the
  // other tokens (WORK, say) are read and ignored.
  void Parse() override;
  void Execute(TKDXSQLDataSet* Query, const TKDXExecuteOptions&, bool&) override { Run(QueryDataSet(Query)); }
  // Runs for the dataset side of the query: its session, database and
  // in-memory flag.
  void Run(TKDXDataSet& Query);
  bool Flush() const { return FFlush; }

 private:
  bool FFlush = false;
};

class TKDXSQLRollback final : public TKDXSQLCommand {
 public:
  TKDXSQLRollback(TKDXLexer& Lexer, TKDXSQLDataSet* Query) : TKDXSQLCommand(Lexer, Query) {}
  // ROLLBACK
  void Parse() override;
  void Execute(TKDXSQLDataSet* Query, const TKDXExecuteOptions&, bool&) override { Run(QueryDataSet(Query)); }
  // Runs for the dataset side of the query: its session, database and
  // in-memory flag.
  void Run(TKDXDataSet& Query);
};

}  // namespace orrivane
