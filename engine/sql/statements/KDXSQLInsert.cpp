// INSERT with VALUES rows.
#include "engine/sql/statements/KDXSQLInsert.h"

#include "engine/components/dataset/KDXDataSet.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXTypes.h"
#include "engine/query/expr/KDXSQLWords.h"
#include "engine/sql/processor/KDXStatementWords.h"
#include "engine/sql/statements/KDXDDLTable.h"
#include "engine/sql/statements/KDXStatementTokens.h"
#include "engine/sql/statements/KDXStoreValue.h"
#include "platform/rtl/Secret.h"

namespace orrivane {

namespace {

constexpr const char* kEnd = "Unexpected end of SQL command found at line %d, column %d";
constexpr const char* kListSymbol = "')' or ',' symbol expected, but '%s' found at line %d, column %d";
constexpr const char* kOpenSymbol = "'(' symbol expected, but '%s' found at line %d, column %d";

bool IsColumnNameToken(const TToken& T) {
  return T.Kind == tktString || T.Kind == tktQuotedString || T.Kind == tktBracketedString ||
         T.Kind == tktReservedWord;
}

}  // namespace

TKDXSQLInsert::~TKDXSQLInsert() { WipeSecret(FName.Password); }

void TKDXSQLInsert::RaiseCountMismatch(size_t Columns, const TRow& Row) {
  throw EKDXException::CreateFmt(
      20259, "Number of field names does not equal the number of field values: %d <> %d. Found at line %d, column %d",
      {static_cast<int32_t>(Columns), static_cast<int32_t>(Row.Values.size()), Row.Line, Row.Column});
}

void TKDXSQLInsert::Parse() {
  if (AtEnd()) throw EKDXException(30204, "Blank SQL command");
  if (!NextToken()) RaiseAt(30205, kEnd, {});
  if (!IsWord(swInto)) RaiseAt(30206, "Token '%s' expected, but '%s' found at line %d, column %d", {"INTO", FToken.Text});
  if (!NextToken()) RaiseUnexpectedEnd();
  TKDXTableNameCodes codes;
  codes.Name = 30207;
  codes.AfterMemory = 30208;
  codes.AfterDot = 30493;
  codes.Password = 30210;
  ParseTableName(FName, codes);
  if (AtEnd()) RaiseAt(FName.Password.empty() ? 30209 : 30211, kEnd, {});
  if (FToken.Kind == tktLeftParenthesis) {
    TToken next;
    FLexer.PeekNextToken(next);
    if (!IsReservedWord(next, rwSelect)) {
      ParseColumnNames();
      if (AtEnd()) RaiseAt(30213, kEnd, {});
    }
  }
  if (IsKeyword(FToken, "VALUES")) {
    ParseRows();
    return;
  }
  // INSERT ... SELECT needs the import of a SELECT's result, which this
  // build does not have.
  RaiseAt(30510, "SQL statement %s is not supported here at line %d, column %d", {"INSERT ... SELECT"});
}

void TKDXSQLInsert::ParseColumnNames() {
  for (;;) {
    if (!NextToken()) RaiseUnexpectedEnd();
    if (!IsColumnNameToken(FToken)) RaiseAt(2156, "Field name expected, but '%s' found at line %d, column %d", {FToken.Text});
    FColumns.push_back(FToken.Text);
    if (!NextToken()) RaiseUnexpectedEnd();
    if (FToken.Kind == tktRightParenthesis) break;
    if (FToken.Kind != tktComma) RaiseAt(30212, kListSymbol, {FToken.Text});
  }
  NextToken();
}

void TKDXSQLInsert::ParseRows() {
  if (!NextToken()) RaiseUnexpectedEnd();
  for (;;) {
    if (FToken.Kind != tktLeftParenthesis) RaiseAt(30214, kOpenSymbol, {FToken.Text});
    ParseRow();
    if (AtEnd()) return;
    if (FToken.Kind != tktComma) RaiseAt(30214, kOpenSymbol, {FToken.Text});
    if (!NextToken()) RaiseUnexpectedEnd();
  }
}

void TKDXSQLInsert::ParseRow() {
  TRow row;
  row.Line = FToken.Line;
  row.Column = FToken.Column;
  for (;;) {
    if (!NextToken()) RaiseAt(30203, kEnd, {});
    const TToken start = FToken;
    auto value = std::make_unique<TKDXExpression>();
    value->ParseValueExpression(FQuery, FLexer);
    CurrentToken();
    if (value->Root() == nullptr) {
      throw EKDXException::CreateFmt(30357, "Error parsing parameter '%s' at line %d, column %d",
                                     {start.Text, start.Line, start.Column});
    }
    row.Values.push_back(std::move(value));
    if (AtEnd()) RaiseAt(30203, kEnd, {});
    if (FToken.Kind == tktRightParenthesis) break;
    if (FToken.Kind != tktComma) RaiseAt(30212, kListSymbol, {FToken.Text});
  }
  NextToken();
  if (!FColumns.empty() && row.Values.size() != FColumns.size()) RaiseCountMismatch(FColumns.size(), row);
  FRows.push_back(std::move(row));
}

void TKDXSQLInsert::Run(TKDXDataSet& Query) {
  FRowsAffected = 0;
  TKDXDDLTable target(Query, TKDXDDLTarget{FName.Database, FName.Table, FName.Password, FName.InMemory},
                      nullptr);
  TKDXTable& table = target.Table();
  table.Open();
  for (const TRow& row : FRows) {
    if (FColumns.empty() && row.Values.size() != static_cast<size_t>(table.FieldCount())) {
      RaiseCountMismatch(static_cast<size_t>(table.FieldCount()), row);
    }
    table.Insert();
    try {
      for (size_t p = 0; p < row.Values.size(); ++p) {
        TField& field = FColumns.empty() ? table.Fields()[static_cast<int32_t>(p)] : table.FieldByName(FColumns[p]);
        const TKDXVariant* value = row.Values[p]->GetValue(true);
        if (value == nullptr) {
          throw EKDXException::CreateFmt(
              30356, "Parameter Value undefined (FieldName='%s', Type='%s')",
              {field.FieldName(), std::string(AdvancedFieldTypeName(FieldTypeToAdvancedFieldType(field.DataType())))});
        }
        StoreValueInField(value, field);
      }
      table.Post();
    } catch (...) {
      table.Cancel();
      throw;
    }
    ++FRowsAffected;
  }
  table.Close();
}

}  // namespace orrivane
