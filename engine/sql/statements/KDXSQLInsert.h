// TKDXSQLInsert: INSERT INTO [MEMORY] [database .] table [PASSWORD password]
// [( columns )] VALUES ( values ) [, ( values ) ...].
//
// Rows go in one by one through a table component (insert, store each
// value converted to its field's type, post); each posted row counts in
// rows affected. A row whose value count differs from the column list, or
// without a list from the table's field count, raises 20259: a short row
// is never spread over the first fields.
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
// and at execution 30356 "Parameter Value undefined (FieldName='%s', Type='%s')".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/query/expr/KDXExpression.h"
#include "engine/sql/processor/KDXSQLCommand.h"
#include "engine/sql/statements/KDXStatementTokens.h"

namespace orrivane {

class TKDXSQLInsert final : public TKDXSQLCommand {
 public:
  TKDXSQLInsert(TKDXLexer& Lexer, TKDXQuery* Query) : TKDXSQLCommand(Lexer, Query) {}
  ~TKDXSQLInsert() override;
  void Parse() override;
  void Execute(TKDXQuery* Query, bool, TKDXAO*, TKDXCursor*, bool&, bool) override { Run(QueryDataSet(Query)); }
  // Runs for the dataset side of the query: its session, database and
  // in-memory flag.
  void Run(TKDXDataSet& Query);

  const TKDXTableName& TableName() const { return FName; }
  const std::vector<std::string>& Columns() const { return FColumns; }

 private:
  struct TRow {
    std::vector<std::unique_ptr<TKDXExpression>> Values;
    int32_t Line = 0;  // where the row's "(" stands, for 20259
    int32_t Column = 0;
  };

  void ParseColumnNames();
  void ParseRows();
  void ParseRow();
  [[noreturn]] static void RaiseCountMismatch(size_t Columns, const TRow& Row);

  TKDXTableName FName;  // the password is wiped when the statement goes
  std::vector<std::string> FColumns;
  std::vector<TRow> FRows;
};

}  // namespace orrivane
