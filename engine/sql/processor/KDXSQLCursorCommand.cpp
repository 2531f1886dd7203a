// ORDER BY of a statement with a result: its syntax and how it names the
// root's columns.
#include "engine/sql/processor/KDXSQLCursorCommand.h"

#include <charconv>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/query/expr/KDXSQLWords.h"
#include "engine/sql/operator/KDXAONode.h"
#include "engine/sql/processor/KDXStatementWords.h"

namespace orrivane {

namespace {

constexpr std::string_view kSortExpected = "Sort specification expected, but '%s' found at line %d, column %d";
constexpr std::string_view kFieldNameExpected = "Field name expected, but '%s' found at line %d, column %d";

// The token kinds accepted as a sort name; an integer is read later as a position.
bool IsSortNameKind(TTokenKind Kind) {
  return Kind == tktString || Kind == tktQuotedString || Kind == tktBracketedString || Kind == tktInt ||
         Kind == tktReservedWord || Kind == tktParameter;
}

// A whole decimal number: an ORDER BY position.
bool ParsePosition(const std::string& Text, int32_t& Position) {
  const char* end = Text.data() + Text.size();
  auto [ptr, ec] = std::from_chars(Text.data(), end, Position);
  // The whole text must be consumed: "2" gives 2, while "2a" and "" fail.
  return ec == std::errc() && ptr == end && !Text.empty();
}

}  // namespace

TKDXSQLCursorCommand::~TKDXSQLCursorCommand() = default;

// Moves the lexer back to the command's first token and raises 30510 naming it, so a cursor
// command that does not override Execute cannot run.
void TKDXSQLCursorCommand::Execute(TKDXQuery*, bool, TKDXAO*, TKDXCursor*, bool&, bool) {
  FLexer.SetPosition(0);
  CurrentToken();
  RaiseAt(30510, "SQL statement %s is not supported here at line %d, column %d", {FToken.Text});
}

void TKDXSQLCursorCommand::ParseOrderBy() {
  // Without ORDER nothing is parsed, and the current token stays where it is.
  if (!IsWord(swOrder)) return;
  if (!NextToken()) RaiseUnexpectedEnd();
  if (!IsWord(swBy)) RaiseAt(30188, "Token '%s' expected, but '%s' found at line %d, column %d", {"BY", FToken.Text});
  // The first sort item raises 30191 or 30187; items after a comma raise 30190 or 30189.
  int32_t missingCode = 30191;
  int32_t kindCode = 30187;
  for (;;) {
    if (!NextToken()) RaiseAt(missingCode, kSortExpected, {""});
    if (!IsSortNameKind(FToken.Kind)) RaiseAt(kindCode, kFieldNameExpected, {FToken.Text});
    TKDXSortSpecification spec;
    spec.FieldName = FToken.Kind == tktParameter ? ParameterText() : FToken.Text;
    NextToken();
    if (FToken.Kind == tktDot) {
      if (!NextToken()) RaiseUnexpectedEnd();
      // After a dot, a number is not accepted as a column name.
      if (!IsSortNameKind(FToken.Kind) || FToken.Kind == tktInt) RaiseAt(30186, kFieldNameExpected, {FToken.Text});
      // In a two-part name the first part becomes the table name.
      spec.TableName = std::move(spec.FieldName);
      spec.FieldName = FToken.Kind == tktParameter ? ParameterText() : FToken.Text;
      NextToken();
    }
    if (IsWord(swDesc)) {
      spec.Descending = true;
      NextToken();
    } else {
      TakeWord(swAsc);
    }
    FOrderBy.push_back(std::move(spec));
    // Parsing stops at the first token that is not a comma, and that token stays current for the
    // caller.
    if (FToken.Kind != tktComma) return;
    missingCode = 30190;
    kindCode = 30189;
  }
}

void TKDXSQLCursorCommand::ApplyOrderBy(TKDXAONode& Root) const {
  if (FOrderBy.empty()) return;
  std::string fields;
  std::string descending;
  for (const TKDXSortSpecification& spec : FOrderBy) {
    std::string name = spec.FieldName;
    int32_t position = 0;
    // A bare integer is a 1-based position, so ORDER BY 2 asks the root for the name at index 1; a
    // qualified name is never read as a position.
    if (spec.TableName.empty() && ParsePosition(name, position)) name = Root.GetOrderByFieldName(position - 1);
    std::vector<int32_t> matches;
    if (Root.FindField(name, spec.TableName, false, Root.IsGroupBy(), &matches, true) == 0 || matches.empty())
      throw EKDXException::CreateFmt(30195, "Column '%s' from ORDER BY clause not found", {name});
    // The first match's stored name is used: ORDER BY b DESC, a gives the fields "b;a" and the
    // descending list "b".
    const std::string stored = Root.GetFieldName(matches.front(), true);
    fields += (fields.empty() ? "" : ";") + stored;
    if (spec.Descending) descending += (descending.empty() ? "" : ";") + stored;
  }
  Root.SetOrderBy(fields, descending, "");
}

}  // namespace orrivane
