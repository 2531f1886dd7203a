// TKDXSQLCommand: the base of every SQL statement object.
//
// A statement parses its own command of tokens when it is made and runs when
// the SQL processor executes it. Statements are made through Create<T>, which
// constructs the object and then calls its Parse: a C++ constructor cannot
// reach the derived class's Parse, so the two steps are one call instead.
//
// Token walk. The statement reads the lexer's current command. FToken is the
// token at the lexer's position (Kind tktNone past the end of the command).
// Every parsing routine starts on the token in hand and leaves the lexer on
// the first token after what it consumed, as the expression parser does, so
// routines and expressions chain without re-reading.
//
// Names from parameters. Parameters bind values only: a parameter never
// names a table or a database file (30514). A table in another database file
// is named in the statement's own text, as "file".table. A parameter may give
// an alias or a password, which are values.
//
// Errors are EKDXException; the parse errors quote the offending token and
// its line and column:
//   30161 "Unexpected end of SQL command found at line %d, column %d"
//         (the line and column of the last token of the command)
//   10406 "Unexpected token '%s' found at line %d, column %d"
//   10407, 10408 "Field name expected, but expression '%s...' found at line %d, column %d"
//   10409, 10411, 10412 the same text; 10410 "Unexpected token ..."
//   30230, 30231 "Table name expected, but '%s' found at line %d, column %d"
//   30514 "Table name expected, but parameter '%s' found at line %d, column %d"
//   30177 "Field pseudonym expected, but '%s' found at line %d, column %d"
//   30238 "Quoted password expected (for PASSWORD "passwordData"), but '%s' found at line %d, column %d"
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/query/lexer/KDXLexer.h"
#include "engine/query/operator/KDXAO.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Secret.h"

namespace orrivane {

class TKDXCursor;
class TKDXDataSet;
class TKDXSQLDataSet;

// How a statement runs. AsRoot: the statement is the processor's own, not
// a part of another. OuterNode and OuterCursor are passed to expression
// binding (the outer query of a sub-select; null otherwise). RequestLive
// asks for an editable result.
struct TKDXExecuteOptions {
  bool AsRoot = true;
  TKDXAO* OuterNode = nullptr;
  TKDXCursor* OuterCursor = nullptr;
  bool RequestLive = false;
};

// Where ParseTableName reads a name, and the codes it raises there.
struct TKDXTableNameCodes {
  int32_t Name = 30230;         // the token is no name
  int32_t AfterMemory = 30231;  // MEMORY is not followed by a name
  int32_t AfterDot = 30230;     // "database." is not followed by a name
  int32_t Password = 30238;     // PASSWORD is not followed by a quoted string or parameter
};

// What ParseTableName read.
struct TKDXTableName {
  std::string Database;  // the text before the dot: a database name or a database file
  std::string Table;
  std::string Alias;
  TSecret Password;
  bool InMemory = false;
};

class TKDXSQLCommand {
 public:
  virtual ~TKDXSQLCommand();
  TKDXSQLCommand(const TKDXSQLCommand&) = delete;
  TKDXSQLCommand& operator=(const TKDXSQLCommand&) = delete;

  // Makes a statement of class T on Lexer's current command and parses it.
  // Parse errors pass on and no statement is made.
  template <typename T>
  static std::unique_ptr<T> Create(TKDXLexer& Lexer, TKDXSQLDataSet* Query) {
    auto statement = std::make_unique<T>(Lexer, Query);
    statement->Parse();
    return statement;
  }

  // Reads the statement from the token in hand (the command's first token).
  virtual void Parse() = 0;
  // Runs the statement. ResultReadOnly receives whether a result cursor may
  // not be edited.
  virtual void Execute(TKDXSQLDataSet* Query, const TKDXExecuteOptions& Options, bool& ResultReadOnly) = 0;
  // The cursor of the result table; null for a statement without result.
  virtual TKDXCursor* GetResultCursor() { return nullptr; }
  // The result table as a dataset; null for a statement without result.
  virtual TKDXDataSet* GetResultDataSet() { return nullptr; }

  // Raises Code with Message formatted with Args followed by Token's line
  // and column: the one form of every error at a token.
  [[noreturn]] static void RaiseAtToken(int32_t Code, std::string_view Message, std::initializer_list<FormatArg> Args,
                                        const TToken& Token);

  // Rows the last Execute inserted, changed or deleted.
  int32_t RowsAffected() const { return FRowsAffected; }

 protected:
  // Keeps Lexer and Query (neither owned; both outlive the statement's
  // parse) and takes the token at the lexer's position in hand.
  TKDXSQLCommand(TKDXLexer& Lexer, TKDXSQLDataSet* Query);

  // ---- the token walk ----
  // Takes the token at the lexer's position in hand; false at the end.
  bool CurrentToken();
  // Moves on one token; false at the end.
  bool NextToken();
  // Moves on one token and requires it to be of one of Kinds: at the end
  // raises 30161 at the last token (Code -1: answers false instead); another
  // kind raises Code with Message formatted with the token's text, line and
  // column.
  bool ExpectNextToken(std::initializer_list<TTokenKind> Kinds, int32_t Code, std::string_view Message);
  // The token in hand is the reserved word Code.
  bool IsWord(int16_t Code) const { return IsReservedWord(FToken, Code); }
  // Steps over the reserved word Code when it is in hand.
  bool TakeWord(int16_t Code);
  bool AtEnd() const { return FToken.Kind == tktNone; }
  // Raises Code with Message formatted with Args followed by the line and
  // column of the token in hand (of the command's last token at the end).
  [[noreturn]] void RaiseAt(int32_t Code, std::string_view Message, std::initializer_list<FormatArg> Args);
  // Code as "Token '<Expected>' expected, but '<token>' found at line %d,
  // column %d" (RaiseAt's place).
  [[noreturn]] void RaiseExpected(int32_t Code, const char* Expected);
  // 30161 at the last token of the command.
  [[noreturn]] void RaiseUnexpectedEnd();
  // The text a parameter token stands for: its value as text.
  std::string ParameterText() const;

  // ---- shared name routines ----
  // Names (plain words, quoted or bracketed names) separated by commas,
  // appended to Names. 10408: no name first; after a comma 10407 for a token
  // that is no name, 10406 for a comma, parenthesis or dot, 30161 at the end.
  void ParseNameList(std::vector<std::string>& Names);
  // Plain column references separated by commas, appended to Fields. 10412:
  // nothing parses first, 10411 after a comma; 10409 an expression that is
  // no plain column; 10410 a comma, parenthesis or dot after a comma.
  void ParseFieldList(TKDXFields& Fields);
  // [MEMORY] [database.]table [alias] [PASSWORD 'text' | PASSWORD :param]
  // with the codes given (see TKDXTableNameCodes).
  void ParseTableName(TKDXTableName& Name, const TKDXTableNameCodes& Codes = {});
  // On the word PASSWORD: reads the quoted string or parameter after it
  // into Password and stays on it; Code for any other token.
  void ParsePassword(TSecret& Password, int32_t Code);
  // AS name, or a plain word, bracketed name or parameter standing alone;
  // false when there is none. 30177 when AS is not followed by a name.
  bool ParseAlias(std::string& Alias);

  TKDXLexer& FLexer;     // not owned
  TToken FToken;         // the token in hand
  TKDXSQLDataSet* FQuery;     // not owned
  int32_t FRowsAffected = 0;
  bool FIntoInMemory = false;

 private:
  // The last token of the command, for errors at its end.
  TToken LastToken();
  // Reads the name at the token in hand (a word, quoted or bracketed name,
  // or reserved word); a parameter raises 30514, any other token Code.
  std::string TakeTableNamePart(int32_t Code);
};

}  // namespace orrivane
