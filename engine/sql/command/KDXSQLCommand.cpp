// The statement base: the token walk and the name routines every statement
// parser shares.
#include "engine/sql/command/KDXSQLCommand.h"

#include <algorithm>
#include <vector>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXVariant.h"
#include "engine/query/expr/KDXExpression.h"
#include "engine/query/expr/KDXSQLWords.h"
#include "engine/sql/command/KDXStatementWords.h"

namespace orrivane {

namespace {

// Tokens that structure a list rather than begin an expression.
bool IsPunctuation(TTokenKind Kind) {
  // After a comma these kinds choose the "Unexpected token" codes (10406, 10410) over the
  // field-name errors.
  return Kind == tktComma || Kind == tktLeftParenthesis || Kind == tktRightParenthesis || Kind == tktDot;
}

constexpr std::string_view kFieldNameExpected = "Field name expected, but expression '%s...' found at line %d, column %d";
constexpr std::string_view kUnexpectedToken = "Unexpected token '%s' found at line %d, column %d";
constexpr std::string_view kTableNameExpected = "Table name expected, but '%s' found at line %d, column %d";

}  // namespace

// Taking the first token here means Parse starts with FToken already in hand, Kind tktNone for an
// empty command.
TKDXSQLCommand::TKDXSQLCommand(TKDXLexer& Lexer, TKDXSQLDataSet* Query) : FLexer(Lexer), FQuery(Query) { CurrentToken(); }

TKDXSQLCommand::~TKDXSQLCommand() = default;

bool TKDXSQLCommand::CurrentToken() { return FLexer.GetCurrentToken(FToken); }

bool TKDXSQLCommand::NextToken() {
  // At the end the lexer stays put; GetNextToken alone would step on even without a token.
  if (AtEnd()) return false;
  FLexer.GetNextToken(FToken);
  return !AtEnd();
}

TToken TKDXSQLCommand::LastToken() {
  // Past the end of the command: step back to its last token, then restore
  // the position so the walk is not disturbed.
  const int32_t saved = FLexer.GetPosition();
  TToken last;
  int32_t position = saved;
  while (position >= 0 && !FLexer.SetPositionAndGetToken(position, last)) --position;
  FLexer.SetPosition(saved);
  return last;
}

void TKDXSQLCommand::RaiseUnexpectedEnd() {
  RaiseAtToken(30161, "Unexpected end of SQL command found at line %d, column %d", {}, LastToken());
}

void TKDXSQLCommand::RaiseAt(int32_t Code, std::string_view Message, std::initializer_list<FormatArg> Args) {
  // Past the end FToken holds no place in the command, so the error points at its last token.
  RaiseAtToken(Code, Message, Args, AtEnd() ? LastToken() : FToken);
}

void TKDXSQLCommand::RaiseExpected(int32_t Code, const char* Expected) {
  RaiseAt(Code, "Token '%s' expected, but '%s' found at line %d, column %d", {Expected, FToken.Text});
}

void TKDXSQLCommand::RaiseAtToken(int32_t Code, std::string_view Message, std::initializer_list<FormatArg> Args,
                                  const TToken& Token) {
  std::vector<FormatArg> all(Args);
  all.emplace_back(Token.Line);
  all.emplace_back(Token.Column);
  // Args plus line and column: 2 values for none, 3 for one text, 4 for two; calls here pass at
  // most two Args.
  switch (all.size()) {
    case 2: throw EKDXException::CreateFmt(Code, Message, {all[0], all[1]});
    case 3: throw EKDXException::CreateFmt(Code, Message, {all[0], all[1], all[2]});
    default: throw EKDXException::CreateFmt(Code, Message, {all[0], all[1], all[2], all[3]});
  }
}

bool TKDXSQLCommand::ExpectNextToken(std::initializer_list<TTokenKind> Kinds, int32_t Code, std::string_view Message) {
  if (!NextToken()) {
    // Code -1 lets a caller treat the end as an optional stop rather than an error.
    if (Code == -1) return false;
    RaiseUnexpectedEnd();
  }
  if (std::find(Kinds.begin(), Kinds.end(), FToken.Kind) == Kinds.end()) RaiseAt(Code, Message, {FToken.Text});
  return true;
}

bool TKDXSQLCommand::TakeWord(int16_t Code) {
  // The word is taken even when it is the command's last token; FToken is then tktNone.
  if (!IsWord(Code)) return false;
  NextToken();
  return true;
}

std::string TKDXSQLCommand::ParameterText() const {
  // A parameter without a value or holding NULL reads as an empty string.
  return FToken.Value && !FToken.Value->IsNull() ? FToken.Value->GetAsString() : std::string();
}

void TKDXSQLCommand::ParseNameList(std::vector<std::string>& Names) {
  if (AtEnd()) RaiseUnexpectedEnd();
  if (!IsNameToken(FToken)) RaiseAt(10408, kFieldNameExpected, {FToken.Text});
  for (;;) {
    Names.push_back(FToken.Text);
    // A name followed by anything but a comma ends the list with that token in hand: "a, b)" gives
    // a and b and leaves ')'.
    if (!NextToken() || FToken.Kind != tktComma) return;
    if (!NextToken()) RaiseUnexpectedEnd();
    if (IsPunctuation(FToken.Kind)) RaiseAt(10406, kUnexpectedToken, {FToken.Text});
    if (!IsNameToken(FToken)) RaiseAt(10407, kFieldNameExpected, {FToken.Text});
  }
}

void TKDXSQLCommand::ParseFieldList(TKDXFields& Fields) {
  int32_t missingCode = 10412;
  for (;;) {
    if (AtEnd()) RaiseUnexpectedEnd();
    const TToken start = FToken;
    TKDXExpression expression;
    expression.ParseValueExpression(FQuery, FLexer);
    // The expression parser moved the lexer past the expression, so FToken is reloaded from it.
    CurrentToken();
    if (!expression.Root()) RaiseAt(missingCode, kFieldNameExpected, {start.Text});
    // Raised at start, not at FToken, whose place is already past the expression: "t.a, c+1" takes
    // {t, a}, then 10409 points at c.
    if (!expression.IsFieldReference())
      throw EKDXException::CreateFmt(10409, kFieldNameExpected, {start.Text, start.Line, start.Column});
    TKDXFieldName name;
    expression.GetFieldReference(name.TableName, name.FieldName);
    Fields.push_back(std::move(name));
    if (FToken.Kind != tktComma) return;
    if (!NextToken()) RaiseUnexpectedEnd();
    if (IsPunctuation(FToken.Kind)) RaiseAt(10410, kUnexpectedToken, {FToken.Text});
    // Only the first item uses 10412; every item after a comma reports a missing expression as
    // 10411.
    missingCode = 10411;
  }
}

std::string TKDXSQLCommand::TakeTableNamePart(int32_t Code) {
  if (AtEnd()) RaiseUnexpectedEnd();
  // Checked before the name test so a parameter always gets 30514, not Code.
  if (FToken.Kind == tktParameter)
    RaiseAt(30514, "Table name expected, but parameter '%s' found at line %d, column %d", {FToken.Text});
  // Reserved words pass, so a table may carry a reserved name such as USER.
  if (!IsNameToken(FToken) && FToken.Kind != tktReservedWord) RaiseAt(Code, kTableNameExpected, {FToken.Text});
  std::string name = FToken.Text;
  NextToken();
  return name;
}

void TKDXSQLCommand::ParseTableName(TKDXTableName& Name, const TKDXTableNameCodes& Codes) {
  if (AtEnd()) RaiseUnexpectedEnd();
  if (IsWord(swMemory)) {
    Name.InMemory = true;
    if (!NextToken()) RaiseUnexpectedEnd();
    if (IsWord(swMemory)) RaiseAt(Codes.AfterMemory, kTableNameExpected, {FToken.Text});
    Name.Table = TakeTableNamePart(Codes.AfterMemory);
  } else {
    Name.Table = TakeTableNamePart(Codes.Name);
  }
  if (FToken.Kind == tktDot) {
    NextToken();
    // The part before the dot becomes Database: "mydb.Orders AS o" gives Database mydb, Table
    // Orders, Alias o.
    Name.Database = std::move(Name.Table);
    Name.Table = TakeTableNamePart(Codes.AfterDot);
  }
  ParseAlias(Name.Alias);
  if (IsWord(swPassword)) {
    ParsePassword(Name.Password, Codes.Password);
    // ParsePassword leaves the password token in hand.
    NextToken();
  }
}

void TKDXSQLCommand::ParsePassword(TSecret& Password, int32_t Code) {
  if (!NextToken()) RaiseUnexpectedEnd();
  if (FToken.Kind == tktQuotedString) {
    Password = FToken.Text;
  } else if (FToken.Kind == tktParameter) {
    std::string text = ParameterText();
    Password = text;
    WipeSecret(text);
  } else
    RaiseAt(Code, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d",
            {FToken.Text});
}

bool TKDXSQLCommand::ParseAlias(std::string& Alias) {
  if (IsWord(rwAs)) {
    if (!NextToken()) RaiseUnexpectedEnd();
    if (!IsNameToken(FToken) && FToken.Kind != tktParameter)
      RaiseAt(30177, "Field pseudonym expected, but '%s' found at line %d, column %d", {FToken.Text});
  } else if (FToken.Kind != tktString && FToken.Kind != tktBracketedString && FToken.Kind != tktParameter) {
    return false;
  }
  Alias = FToken.Kind == tktParameter ? ParameterText() : FToken.Text;
  NextToken();
  return true;
}

}  // namespace orrivane
