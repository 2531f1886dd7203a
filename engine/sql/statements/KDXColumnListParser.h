// TKDXColumnListParser: reads the parenthesised column list of CREATE TABLE
// and of ALTER TABLE ... ADD / MODIFY into column definitions and index
// clauses (KDXSQLFieldDefs.h).
//
// The parser walks the statement's own lexer; Token is the statement's token
// in hand, which the parser moves on, so that the statement goes on from the
// first token after the list. All failures are EKDXException with the
// offending token's text, line and column.
#pragma once

#include <vector>

#include "engine/query/lexer/KDXLexer.h"
#include "engine/sql/statements/KDXSQLFieldDefs.h"

namespace orrivane {

class TKDXSQLDataSet;

class TKDXColumnListParser {
 public:
  // Query may be null; it is handed to the parser of DEFAULT expressions.
  TKDXColumnListParser(TKDXLexer& Lexer, TToken& Token, TKDXSQLDataSet* Query)
      : FLexer(Lexer), FToken(Token), FQuery(Query) {}

  // The token in hand must be the opening "(" (30226); the list runs to its
  // closing ")", which is left as the token in hand.
  void Parse(TSQLFieldDefs& FieldDefs, std::vector<TKDXSQLIndexClause>& Indexes);

 private:
  bool Next();
  // Moves on; at the end of the command raises EndCode "Unexpected end of
  // SQL command found at line %d, column %d" at the last token.
  void ExpectNext(int32_t EndCode);
  [[noreturn]] void RaiseAtToken(int32_t Code, const char* Format);
  [[noreturn]] void RaiseExpected(int32_t Code, const char* Expected);

  void ParseIndexItem(std::vector<TKDXSQLIndexClause>& Indexes);
  void ParseIndexColumns(TKDXSQLIndexClause& Clause);
  void ParseColumn(TSQLFieldDef& Def, std::vector<TKDXSQLIndexClause>& Indexes);
  void ParseColumnType(TSQLFieldDef& Def);
  void ParseAutoincOptions(TSQLFieldDef& Def);
  int64_t ReadInteger(int32_t EndCode);
  void ParseColumnClause(TSQLFieldDef& Def, std::vector<TKDXSQLIndexClause>& Indexes);
  void ParseDefault(TSQLFieldDef& Def);

  TKDXLexer& FLexer;
  TToken& FToken;
  TKDXSQLDataSet* FQuery;  // not owned
  int32_t FLastLine = 0;  // where the last real token stood, for end-of-command errors
  int32_t FLastColumn = 0;
};

}  // namespace orrivane
