// CREATE [UNIQUE] INDEX and DROP INDEX: they change one index of a table
// through a table component (KDXDDLTable.h).
//
// Parse errors (the token's text, line and column):
//   30266 "Blank SQL command"
//   30267, 30268 "'INDEX' keyword expected, but '%s' found at line %d, column %d"
//   30269 "index name expected, but '%s' found at line %d, column %d"
//   30270, 30271 "'ON' keyword expected, but '%s' found at line %d, column %d"
//   30273 "'(' symbol expected, but '%s' found at line %d, column %d"
//   30274 "Field name expected, but '%s' found at line %d, column %d"
//   30275, 30282 "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d"
//   30276 "')' or ',' symbol expected, but '%s' found at line %d, column %d"
//   30278, 30281 "Unexpected end of SQL command found at line %d, column %d"
//   30498 "Table name expected, but '%s' found at line %d, column %d" (DROP INDEX without a table)
#pragma once

#include <string>
#include <vector>

#include "engine/sql/command/KDXSQLCommand.h"
#include "engine/sql/statements/KDXStatementTokens.h"
#include "engine/sql/statements/KDXSQLFieldDefs.h"

namespace orrivane {

class TKDXDDLCreateIndex final : public TKDXSQLCommand {
 public:
  TKDXDDLCreateIndex(TKDXLexer& Lexer, TKDXSQLDataSet* Query) : TKDXSQLCommand(Lexer, Query) {}
  ~TKDXDDLCreateIndex() override;
  // CREATE [UNIQUE] INDEX name ON table "(" item { "," item } ")"; an item
  // is a column with ASC / DESC / CASE / NOCASE, or PASSWORD 'text'.
  void Parse() override;
  void Execute(TKDXSQLDataSet* Query, const TKDXExecuteOptions&, bool&) override { Run(QueryDataSet(Query)); }
  // Runs for the dataset side of the query: its session, database and
  // in-memory flag.
  void Run(TKDXDataSet& Query);

  const TKDXSQLIndexClause& Index() const { return FIndex; }
  const TKDXTableName& TableName() const { return FName; }

 private:
  void ParseItems();

  TKDXSQLIndexClause FIndex;
  TKDXTableName FName;  // the password is wiped when the statement goes
};

class TKDXDDLDropIndex final : public TKDXSQLCommand {
 public:
  TKDXDDLDropIndex(TKDXLexer& Lexer, TKDXSQLDataSet* Query) : TKDXSQLCommand(Lexer, Query) {}
  ~TKDXDDLDropIndex() override;
  // DROP INDEX [file "."] table "." index [PASSWORD 'text']
  void Parse() override;
  void Execute(TKDXSQLDataSet* Query, const TKDXExecuteOptions&, bool&) override { Run(QueryDataSet(Query)); }
  // Runs for the dataset side of the query: its session, database and
  // in-memory flag.
  void Run(TKDXDataSet& Query);

  const std::string& IndexName() const { return FIndexName; }
  const TKDXTableName& TableName() const { return FName; }

 private:
  std::string FIndexName;
  TKDXTableName FName;
};

}  // namespace orrivane
