// The table statements: CREATE TABLE, DROP TABLE, TRUNCATE TABLE, ALTER
// TABLE and RENAME TABLE. Each drives a table component (KDXDDLTable.h);
// none touches the storage engine. Errors of the component are wrapped in
// the statement's own code with the caught message inside:
//   30248 "Error creating table: '%s'"   30250 "Error dropping table: '%s'"
//   30491 "Error truncating table: '%s'" 30265 "Error altering table: '%s'"
// and CREATE TABLE of an existing table without IF NOT EXISTS raises 30247
// "Cannot create table. Table '%s' already exists".
//
// Parse errors (the token's text, line and column where the text has them):
//   30249, 30251, 30261, 30354, 30490 "Blank SQL command"
//   30485-30487 "Token '%s' expected, ..." (IF [NOT] EXISTS)
//   30226 "Token '(' expected, ..."; the column list's own errors
//   30246 "Unexpected token '%s' found at line %d, column %d" (text after the statement)
//   30252, 30253 "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d"
//   30352, 30355 "Token 'TO' expected, ..."
#pragma once

#include <string>
#include <vector>

#include "engine/sql/command/KDXSQLCommand.h"
#include "engine/sql/statements/KDXStatementTokens.h"
#include "engine/sql/statements/KDXDDLTable.h"
#include "engine/sql/statements/KDXSQLFieldDefs.h"

namespace orrivane {

// What every table statement reads: the table reference, and for CREATE
// and ALTER ... ADD / MODIFY a column list.
class TKDXDDLTableManipulation : public TKDXSQLCommand {
 public:
  TKDXDDLTableManipulation(TKDXLexer& Lexer, TKDXSQLDataSet* Query) : TKDXSQLCommand(Lexer, Query) {}
  ~TKDXDDLTableManipulation() override;

  const TKDXTableName& TableName() const { return FName; }
  const TSQLFieldDefs& FieldDefs() const { return FFieldDefs; }
  const std::vector<TKDXSQLIndexClause>& Indexes() const { return FIndexes; }

 protected:
  // Skips the words that chose the statement (Count of them), then 
  // raises BlankCode when nothing follows.
  void SkipStatementWords(int Count, int32_t BlankCode);
  // The column list at the token in hand; leaves the token after its ")".
  void ParseColumnList();
  // 30246 for any token left.
  void ExpectEnd();
  TKDXDDLTarget Target() const;

  TKDXTableName FName;  // the password is wiped when the statement goes
  TSQLFieldDefs FFieldDefs;
  std::vector<TKDXSQLIndexClause> FIndexes;
};

class TKDXDDLCreateTable final : public TKDXDDLTableManipulation {
 public:
  TKDXDDLCreateTable(TKDXLexer& Lexer, TKDXSQLDataSet* Query) : TKDXDDLTableManipulation(Lexer, Query) {}
  // CREATE TABLE [IF NOT EXISTS] table "(" items ")"
  void Parse() override;
  void Execute(TKDXSQLDataSet* Query, const TKDXExecuteOptions&, bool&) override { Run(QueryDataSet(Query)); }
  // Runs for the dataset side of the query: its session, database and
  // in-memory flag.
  void Run(TKDXDataSet& Query);

 private:
  bool FIfNotExists = false;
};

class TKDXDDLDropTable final : public TKDXDDLTableManipulation {
 public:
  TKDXDDLDropTable(TKDXLexer& Lexer, TKDXSQLDataSet* Query) : TKDXDDLTableManipulation(Lexer, Query) {}
  // DROP TABLE [IF EXISTS] table; a missing table is no error either way.
  void Parse() override;
  void Execute(TKDXSQLDataSet* Query, const TKDXExecuteOptions&, bool&) override { Run(QueryDataSet(Query)); }
  // Runs for the dataset side of the query: its session, database and
  // in-memory flag.
  void Run(TKDXDataSet& Query);

 private:
  bool FIfExists = false;
};

class TKDXDDLTruncateTable final : public TKDXDDLTableManipulation {
 public:
  TKDXDDLTruncateTable(TKDXLexer& Lexer, TKDXSQLDataSet* Query) : TKDXDDLTableManipulation(Lexer, Query) {}
  // TRUNCATE [TABLE] table
  void Parse() override;
  void Execute(TKDXSQLDataSet* Query, const TKDXExecuteOptions&, bool&) override { Run(QueryDataSet(Query)); }
  // Runs for the dataset side of the query: its session, database and
  // in-memory flag.
  void Run(TKDXDataSet& Query);
};

class TKDXDDLAlterTable : public TKDXDDLTableManipulation {
 public:
  enum TAction : uint8_t { atAdd = 0, atDrop = 1, atModify = 2, atRenameColumn = 3, atRenameTable = 4 };

  TKDXDDLAlterTable(TKDXLexer& Lexer, TKDXSQLDataSet* Query) : TKDXDDLTableManipulation(Lexer, Query) {}
  // ALTER TABLE table ( ADD (list) | MODIFY (list) | DROP <token> names
  //                   | RENAME [COLUMN] old TO new | RENAME TO new-table )
  void Parse() override;
  void Execute(TKDXSQLDataSet* Query, const TKDXExecuteOptions&, bool&) override { Run(QueryDataSet(Query)); }
  // Runs for the dataset side of the query: its session, database and
  // in-memory flag.
  void Run(TKDXDataSet& Query);

  TAction Action() const { return FAction; }
  const std::vector<std::string>& DropColumns() const { return FDropColumns; }
  const std::string& NewTableName() const { return FNewTableName; }

 protected:
  // RENAME ... TO: TO missing raises Code; the new name follows.
  std::string ParseRenameTarget(int32_t Code);

  TAction FAction = atAdd;
  std::vector<std::string> FDropColumns;
  std::vector<std::string> FOldNames;
  std::vector<std::string> FNewNames;
  std::string FNewTableName;

 private:
  void ChangeDefinitions(TKDXTable& Table);
};

class TKDXDDLRenameTable final : public TKDXDDLAlterTable {
 public:
  TKDXDDLRenameTable(TKDXLexer& Lexer, TKDXSQLDataSet* Query) : TKDXDDLAlterTable(Lexer, Query) {}
  // RENAME [TABLE] table TO new-name
  void Parse() override;
};

}  // namespace orrivane
