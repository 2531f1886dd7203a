// UPDATE in its column and row forms.
#include "engine/sql/statements/KDXSQLUpdate.h"

#include "engine/foundation/base/KDXExcept.h"
#include "engine/sql/command/KDXStatementWords.h"
#include "engine/sql/statements/KDXRowStatement.h"
#include "engine/sql/statements/KDXStatementTokens.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

// Parses UPDATE into a target table, a list of column names, and either one value expression per
// column or one shared row sub-select, plus an optional WHERE condition. Run then pairs the
// columns with their values and hands them to ChangeRows, so Parse must come first.
TKDXSQLUpdate::~TKDXSQLUpdate() = default;

void TKDXSQLUpdate::Parse() {
  if (AtEnd()) throw EKDXException(30216, "Blank SQL command");
  if (!NextToken()) RaiseAt(30217, "Table name expected, but '%s' found at line %d, column %d", {FToken.Text});
  TKDXTableNameCodes codes;
  codes.Name = 30217;
  ParseTableName(FName, codes);
  if (!IsKeyword(FToken, "SET")) RaiseExpected(30220, "SET");
  if (!NextToken()) RaiseUnexpectedEnd();
  // A "(" right after SET selects the row form; any other token is read as the first column of a
  // SET list.
  if (FToken.Kind == tktLeftParenthesis) {
    ParseRowForm();
  } else {
    ParseSetList();
  }
  FCondition = ParseWhereToEnd(FLexer, FToken, FQuery);
}

void TKDXSQLUpdate::ParseSetList() {
  for (;;) {
    std::string column = FToken.Text;
    NextToken();
    // "table.column" names the column; only the column is kept.
    if (FToken.Kind == tktDot && UpperA(column) == UpperA(FName.Table)) {
      if (!NextToken()) RaiseUnexpectedEnd();
      column = FToken.Text;
      NextToken();
    }
    if (FToken.Kind != tktString || FToken.Text != "=") RaiseExpected(30221, "=");
    if (!NextToken()) RaiseUnexpectedEnd();
    auto value = std::make_unique<TKDXExpression>();
    value->ParseValueExpression(FQuery, FLexer);
    CurrentToken();
    if (value->Root() == nullptr) RaiseExpected(30222, ",");
    FColumns.push_back(std::move(column));
    FValues.push_back(std::move(value));
    // The list ends at the end of the command or at WHERE; any other token must be a comma.
    if (AtEnd() || IsWord(swWhere)) return;
    if (FToken.Kind != tktComma) RaiseExpected(30222, ",");
    if (!NextToken()) RaiseAt(30223, "Unexpected end of SQL command found at line %d, column %d", {});
  }
}

void TKDXSQLUpdate::ParseRowForm() {
  if (!NextToken()) RaiseUnexpectedEnd();
  ParseNameList(FColumns);
  if (FToken.Kind != tktRightParenthesis) RaiseExpected(30494, ")");
  if (!NextToken()) RaiseUnexpectedEnd();
  if (FToken.Kind != tktString || FToken.Text != "=") RaiseExpected(30495, "=");
  if (!NextToken()) RaiseUnexpectedEnd();
  FRow = std::make_unique<TKDXExpression>();
  FRow->ParseSubquery(FQuery, FLexer);
  CurrentToken();
  if (FRow->Root() == nullptr) RaiseExpected(30495, "SELECT");
}

void TKDXSQLUpdate::Run(TKDXDataSet& Query) {
  FRowsAffected = 0;
  std::vector<TKDXSetColumn> columns;
  for (size_t i = 0; i < FColumns.size(); ++i) {
    if (FRow) {
      // In the row form every column shares the one sub-select and carries its own index, so the
      // first column takes the sub-select's first column.
      columns.push_back({FColumns[i], FRow.get(), static_cast<int32_t>(i)});
    } else {
      columns.push_back({FColumns[i], FValues[i].get()});
    }
  }
  FRowsAffected = ChangeRows(Query, FName, FCondition.get(), &columns);
}

}  // namespace orrivane
