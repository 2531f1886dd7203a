#include "engine/sql/query/KDXSQLTextFacts.h"

#include <algorithm>
#include <cstddef>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/query/expr/KDXSQLWords.h"
#include "engine/query/lexer/KDXLexer.h"
#include "engine/query/lexer/KDXSQLParams.h"
#include "engine/sql/command/KDXStatementWords.h"

namespace orrivane {

namespace {

// The tokens of the text's last statement; empty when the lexer cannot cut
// the text. Every parameter is given a NULL value, for the lexer refuses a
// parameter it has none for.
std::vector<TToken> LastStatement(const std::string& Text) {
  TKDXSQLParams params;
  for (const std::string& name : SQLParameterNames(Text)) params.Add().SetName(name);
  std::vector<TToken> last;
  try {
    TKDXLexer lexer(Text, &params);
    while (lexer.NextCommand()) {
      last.clear();
      TToken token;
      for (bool more = lexer.GetCurrentToken(token); more; more = lexer.GetNextToken(token)) last.push_back(token);
    }
  } catch (const EKDXException&) {
    return {};
  }
  return last;
}

bool IsSetOperation(const TToken& Token) {
  return IsReservedWord(Token, swUnion) || IsReservedWord(Token, swIntersect) || IsReservedWord(Token, swExcept) ||
         IsReservedWord(Token, swMinus);
}

// Clauses that may follow the FROM clause of a single-table SELECT.
bool EndsFromClause(const TToken& Token) {
  return IsReservedWord(Token, swWhere) || IsReservedWord(Token, swGroup) || IsReservedWord(Token, swHaving) ||
         IsReservedWord(Token, swOrder);
}

}  // namespace

std::vector<std::string> SQLParameterNames(const std::string& Text) {
  // A parameter token begins with a ':' or a '?' of the text itself, so a
  // text without either has none and is not cut once more: every query's
  // text comes here when it is set, before it is cut to be run.
  if (std::none_of(Text.begin(), Text.end(), [](char C) { return C == ':' || C == '?'; })) return {};
  // The lexer refuses a parameter it has no value for (30358, naming it), so
  // each refusal adds that name and the text is read again.
  TKDXSQLParams found;
  std::vector<std::string> names;
  for (;;) {
    try {
      TKDXLexer lexer(Text, &found);
      return names;
    } catch (const EKDXException& e) {
      if (e.NativeError() != 30358) return names;
      const std::string& message = e.Message();
      const size_t open = message.find('\'');
      const size_t close = message.find('\'', open + 1);
      if (open == std::string::npos || close == std::string::npos) return names;
      std::string name = message.substr(open + 1, close - open - 1);
      if (found.FindParam(name)) return names;
      found.Add().SetName(name);
      names.push_back(std::move(name));
    }
  }
}

std::string SQLTableName(const std::string& Text) {
  const std::vector<TToken> tokens = LastStatement(Text);
  const size_t count = tokens.size();
  if (count == 0 || !IsReservedWord(tokens[0], rwSelect)) return {};
  // FROM of the statement itself, not of EXTRACT(... FROM ...) and the like.
  size_t from = 0;
  int32_t depth = 0;
  for (size_t i = 1; i < count; ++i) {
    const TToken& token = tokens[i];
    if (IsReservedWord(token, rwSelect) || IsSetOperation(token)) return {};
    if (token.Kind == tktLeftParenthesis) ++depth;
    if (token.Kind == tktRightParenthesis) --depth;
    if (depth == 0 && from == 0 && IsReservedWord(token, rwFrom)) from = i;
  }
  size_t at = from + 1;
  if (from == 0 || at >= count || !IsNameOrReservedWord(tokens[at]) || IsReservedWord(tokens[at], swMemory)) return {};
  const std::string& name = tokens[at++].Text;
  if (at < count && IsReservedWord(tokens[at], rwAs))
    at += 2;
  else if (at < count && (tokens[at].Kind == tktString || tokens[at].Kind == tktBracketedString))
    ++at;
  if (at < count && IsReservedWord(tokens[at], swPassword)) at += 2;
  return at == count || (at < count && EndsFromClause(tokens[at])) ? name : std::string();
}

std::optional<TIndexDef> SQLOrderByIndex(const std::string& Text) {
  const std::vector<TToken> tokens = LastStatement(Text);
  const size_t count = tokens.size();
  size_t at = 0;
  int32_t depth = 0;
  for (; at + 1 < count; ++at) {
    if (tokens[at].Kind == tktLeftParenthesis) ++depth;
    if (tokens[at].Kind == tktRightParenthesis) --depth;
    if (depth == 0 && IsReservedWord(tokens[at], swOrder) && IsReservedWord(tokens[at + 1], swBy)) break;
  }
  if (at + 1 >= count) return std::nullopt;
  at += 2;
  TIndexDef order;
  for (;;) {
    if (at >= count || !IsNameOrReservedWord(tokens[at])) return std::nullopt;
    std::string column = tokens[at++].Text;
    if (at < count && tokens[at].Kind == tktDot) {
      if (++at >= count || !IsNameOrReservedWord(tokens[at])) return std::nullopt;
      column = tokens[at++].Text;
    }
    const bool descending = at < count && IsReservedWord(tokens[at], swDesc);
    if (descending || (at < count && IsReservedWord(tokens[at], swAsc))) ++at;
    order.Fields += (order.Fields.empty() ? "" : ";") + column;
    if (descending) order.DescFields += (order.DescFields.empty() ? "" : ";") + column;
    if (at == count) return order;
    if (tokens[at].Kind != tktComma) return std::nullopt;
    ++at;
  }
}

}  // namespace orrivane
