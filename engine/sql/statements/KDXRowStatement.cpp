// The WHERE clause and the components of UPDATE and DELETE.
#include "engine/sql/statements/KDXRowStatement.h"

#include "engine/foundation/base/KDXExcept.h"
#include "engine/query/expr/KDXSQLWords.h"
#include "engine/sql/command/KDXStatementWords.h"
#include "engine/sql/statements/KDXDDLTable.h"
#include "engine/sql/statements/KDXStatementTokens.h"

namespace orrivane {

std::unique_ptr<TKDXExpression> ParseWhereToEnd(TKDXLexer& Lexer, TToken& Token, TKDXSQLDataSet* Query) {
  std::unique_ptr<TKDXExpression> condition;
  // WHERE is optional: without it the condition stays null and the token in hand must already be
  // the end.
  if (IsReservedWord(Token, swWhere)) {
    Lexer.GetNextToken(Token);
    condition = std::make_unique<TKDXExpression>();
    condition->ParseSearchCondition(Query, Lexer);
    // The expression parser moved the lexer on, so Token is refreshed from it.
    Lexer.GetCurrentToken(Token);
  }
  // tktNone marks the end of the command; anything else left over is rejected.
  if (Token.Kind != tktNone) {
    throw EKDXException::CreateFmt(20260, "Unexpected token '%s' found at line %d, column %d",
                                   {Token.Text, Token.Line, Token.Column});
  }
  return condition;
}

int32_t ChangeRows(TKDXDataSet& Query, const TKDXTableName& Name, TKDXExpression* Condition,
                   const std::vector<TKDXSetColumn>* Columns) {
  const TKDXDDLTarget target{Name.Database, Name.Table, Name.Password, Name.InMemory};
  TKDXDDLTable source(Query, target, nullptr);
  // Two components on one table: source is scanned and changed is edited or deleted, so a change
  // never moves the scan.
  TKDXDDLTable changed(Query, target, nullptr);
  source.Table().Open();
  changed.Table().Open();
  // Declared after both components, so it is destroyed first and its destructor still reaches the
  // source's cursor.
  TKDXRowChanges changes(source.Table(), changed.Table(), Condition);
  return Columns != nullptr ? changes.Update(*Columns) : changes.Delete();
}

}  // namespace orrivane
