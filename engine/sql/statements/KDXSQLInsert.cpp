// INSERT with VALUES rows or a SELECT.
#include "engine/sql/statements/KDXSQLInsert.h"

#include "engine/components/dataset/KDXDataSet.h"
#include "engine/components/session/KDXDatabase.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXUniqueName.h"
#include "engine/foundation/value/KDXCopyFieldValue.h"
#include "engine/foundation/value/KDXTypes.h"
#include "engine/query/expr/KDXSQLWords.h"
#include "engine/sql/command/KDXStatementWords.h"
#include "engine/sql/command/KDXSQLDataSet.h"
#include "engine/sql/rows/KDXTableRows.h"
#include "engine/sql/statements/KDXDDLTable.h"
#include "engine/sql/statements/KDXStatementLocks.h"
#include "engine/sql/statements/KDXStatementTokens.h"
#include "engine/sql/statements/KDXStoreValue.h"
#include "platform/rtl/ScopeExit.h"

namespace orrivane {

namespace {

// Message texts shared by several error codes below.
constexpr const char* kEnd = "Unexpected end of SQL command found at line %d, column %d";
constexpr const char* kListSymbol = "')' or ',' symbol expected, but '%s' found at line %d, column %d";
constexpr const char* kOpenSymbol = "'(' symbol expected, but '%s' found at line %d, column %d";

}  // namespace

TKDXSQLInsert::~TKDXSQLInsert() = default;

void TKDXSQLInsert::RaiseCountMismatch(size_t Columns, const TRow& Row) {
  throw EKDXException::CreateFmt(
      20259, "Number of field names does not equal the number of field values: %d <> %d. Found at line %d, column %d",
      {static_cast<int32_t>(Columns), static_cast<int32_t>(Row.Values.size()), Row.Line, Row.Column});
}

void TKDXSQLInsert::Parse() {
  // Tested before reading any token, so an empty command gets its own code.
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
  // The code tells whether the end came after a password (30211) or after the table name (30209).
  if (AtEnd()) RaiseAt(FName.Password.empty() ? 30209 : 30211, kEnd, {});
  if (FToken.Kind == tktLeftParenthesis) {
    // Peeks at the next token without consuming it: "(" followed by SELECT opens a parenthesised
    // SELECT, not a column list.
    const TToken* next = FLexer.TokenAhead();
    if (!next || !IsReservedWord(*next, rwSelect)) {
      ParseColumnNames();
      if (AtEnd()) RaiseAt(30213, kEnd, {});
    }
  }
  // Anything but VALUES goes to ParseSelect, which raises 30213 unless it sees a SELECT or a
  // parenthesis.
  if (IsKeyword(FToken, "VALUES")) {
    ParseRows();
    return;
  }
  ParseSelect();
}

void TKDXSQLInsert::ParseSelect() {
  if (FToken.Kind != tktLeftParenthesis && FToken.Kind != tktRightParenthesis && !IsWord(rwSelect)) {
    RaiseAt(30213, kEnd, {});
  }
  const bool parenthesised = FToken.Kind == tktLeftParenthesis;
  // Steps past the parenthesis so the SELECT parser starts at its own first word.
  if (parenthesised || FToken.Kind == tktRightParenthesis) NextToken();
  // Kept so a column-count mismatch found at run time can point at the SELECT.
  FSelectToken = FToken;
  FSelect = TKDXSQLCommand::Create<TKDXSQLSelect>(FLexer, FQuery);
  // The SELECT consumed tokens from the shared lexer, so FToken is resynchronised.
  CurrentToken();
  // A closing parenthesis is demanded only when the SELECT was opened with one.
  if (parenthesised && FToken.Kind != tktRightParenthesis) {
    RaiseAt(20256, "Missing symbol ')' at line %d, column %d", {});
  }
  if (FToken.Kind == tktRightParenthesis) NextToken();
  if (!AtEnd()) RaiseAt(20260, "Unexpected token '%s' found at line %d, column %d", {FToken.Text});
}

void TKDXSQLInsert::ParseColumnNames() {
  for (;;) {
    if (!NextToken()) RaiseUnexpectedEnd();
    // Reserved words are accepted as field names here.
    if (!IsNameOrReservedWord(FToken)) RaiseAt(2156, "Field name expected, but '%s' found at line %d, column %d", {FToken.Text});
    FColumns.push_back(FToken.Text);
    if (!NextToken()) RaiseUnexpectedEnd();
    if (FToken.Kind == tktRightParenthesis) break;
    if (FToken.Kind != tktComma) RaiseAt(30212, kListSymbol, {FToken.Text});
  }
  // Steps past ")" to the token that follows the list.
  NextToken();
}

void TKDXSQLInsert::ParseRows() {
  if (!NextToken()) RaiseUnexpectedEnd();
  for (;;) {
    // Each row must open with "(". After a row only "," or the end may follow, and both cases
    // raise 30214.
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
    // A copy of the first token of the value, for the 30357 message.
    const TToken start = FToken;
    auto value = std::make_unique<TKDXExpression>();
    value->ParseValueExpression(FQuery, FLexer);
    CurrentToken();
    // A null root means the expression parser read no value.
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
  // The count is checked here only against a column list; without one, RunValues checks it against
  // the table's field count.
  if (!FColumns.empty() && row.Values.size() != FColumns.size()) RaiseCountMismatch(FColumns.size(), row);
  FRows.push_back(std::move(row));
}

void TKDXSQLInsert::Run(TKDXDataSet& Query, bool AsRoot) {
  // Reset first so a run that throws reports only the rows posted before the error.
  FRowsAffected = 0;
  TKDXDDLTable target(Query, TKDXDDLTarget{FName.Database, FName.Table, FName.Password, FName.InMemory},
                      nullptr);
  TKDXTable& table = target.Table();
  table.Open();
  if (FSelect) {
    RunSelect(Query, AsRoot, table);
  } else {
    RunValues(table);
  }
  table.Close();
}

void TKDXSQLInsert::RunValues(TKDXTable& Target) {
  for (const TRow& row : FRows) {
    // For a 3-field table and a row (1, 2) without a column list, this raises 20259 with "3 <> 2".
    if (FColumns.empty() && row.Values.size() != static_cast<size_t>(Target.FieldCount())) {
      RaiseCountMismatch(static_cast<size_t>(Target.FieldCount()), row);
    }
    Target.Insert();
    try {
      for (size_t p = 0; p < row.Values.size(); ++p) {
        // Without a column list value p goes to the p-th field; with one, to the field named p-th
        // in the list.
        TField& field =
            FColumns.empty() ? Target.Fields()[static_cast<int32_t>(p)] : Target.FieldByName(FColumns[p]);
        const TKDXVariant* value = row.Values[p]->GetValue(true);
        // A null value raises 30356 naming the field and its type; the catch below cancels the
        // half-filled row.
        if (value == nullptr) {
          throw EKDXException::CreateFmt(
              30356, "Parameter Value undefined (FieldName='%s', Type='%s')",
              {field.FieldName(), std::string(AdvancedFieldTypeName(FieldTypeToAdvancedFieldType(field.DataType())))});
        }
        StoreValueInField(value, field);
      }
      Target.Post();
    } catch (...) {
      Target.Cancel();
      throw;
    }
    // There is no batch here, so rows posted before a failing row stay posted.
    ++FRowsAffected;
  }
}

void TKDXSQLInsert::RunSelect(TKDXDataSet& Query, bool AsRoot, TKDXTable& Target) {
  bool readOnly = true;
  FSelect->Execute(dynamic_cast<TKDXSQLDataSet*>(&Query), {.AsRoot = AsRoot}, readOnly);
  // The rows are read from a copy, never from the table they go into.
  TKDXTable rows;
  rows.SetSessionName(Query.SessionName());
  // The copy goes to the TEMP database under a unique name. It is kept in memory when the query is
  // in memory or the database disables temporary files.
  rows.SetDatabaseName("TEMP");
  rows.SetTableName(MakeUniqueName("TmpTableForInsert"));
  const TKDXDatabase* database = Query.Database();
  rows.SetTemporaryInMemory(Query.InMemory() || (database != nullptr && database->DisableTempFiles()));
  // Runs on every exit, success or error, and closes and deletes the copy.
  TScopeExit drop([&rows] {
    // A failure here must not hide the statement's own error.
    try {
      rows.Close();
      if (rows.Exists()) rows.DeleteTable();
    } catch (const Exception&) {
    }
  });
  FSelect->ImportResult(Query, rows);
  rows.Open();
  const size_t wanted = FColumns.empty() ? static_cast<size_t>(Target.FieldCount()) : FColumns.size();
  // The check runs before any row is copied and reports the SELECT's line and column.
  if (static_cast<size_t>(rows.FieldCount()) != wanted) {
    throw EKDXException::CreateFmt(
        20259, "Number of field names does not equal the number of field values: %d <> %d. Found at line %d, column %d",
        {static_cast<int32_t>(wanted), rows.FieldCount(), FSelectToken.Line, FSelectToken.Column});
  }
  // The copy holds the columns as the result stores them; the select
  // list's order is the order of the names shown.
  std::vector<TField*> from;
  const TKDXTableRows& result = *FSelect->ResultRows();
  for (size_t i = 0; i < wanted; ++i) {
    // Without projection names the copy's fields are taken by position. Otherwise each is found by
    // its output name, or by its projection name when the output name is empty.
    if (result.ProjectionNames().empty()) {
      from.push_back(&rows.Fields()[static_cast<int32_t>(i)]);
    } else {
      const std::string& shown = result.ProjectionOutputNames().at(i);
      from.push_back(&rows.FieldByName(shown.empty() ? result.ProjectionNames().at(i) : shown));
    }
  }
  TKDXCursor& cursor = *Target.Cursor();
  // Inside a session transaction the rows go in directly, with no table locks and no batch.
  if (SessionInTransaction(cursor)) {
    CopyRows(rows, from, Target);
    return;
  }
  // The locks are released when this scope ends, after the commit or the rollback.
  TKDXStatementLocks locks(cursor);
  cursor.BeginBatchUpdate();
  try {
    CopyRows(rows, from, Target);
  } catch (...) {
    // Rolling back undoes the rows already posted in this batch before the error passes on.
    cursor.RollbackBatchUpdate();
    throw;
  }
  cursor.CommitBatchUpdate();
}

void TKDXSQLInsert::CopyRows(TKDXTable& Rows, const std::vector<TField*>& From, TKDXTable& Target) {
  std::vector<TField*> into;
  for (size_t i = 0; i < From.size(); ++i) {
    // Target column i follows the same rule as VALUES rows: the i-th field without a column list,
    // otherwise the i-th named field.
    into.push_back(FColumns.empty() ? &Target.Fields()[static_cast<int32_t>(i)] : &Target.FieldByName(FColumns[i]));
  }
  for (Rows.First(); !Rows.Eof(); Rows.Next()) {
    Target.Insert();
    try {
      for (size_t i = 0; i < From.size(); ++i) CopyFieldValue(*From[i], *into[i]);
      Target.Post();
    } catch (...) {
      Target.Cancel();
      throw;
    }
    // Counted only after the row's Post succeeded.
    ++FRowsAffected;
  }
}

}  // namespace orrivane
