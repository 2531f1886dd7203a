/*
 * Runs CREATE TABLE and INSERT ... VALUES directly on the table component, walking the statement's
 * tokens instead of handing the text to SQL. RunTableStatement lexes the text into TTokens and
 * tries CREATE TABLE, then INSERT INTO on a fresh walk; CreateTable and Insert consume the tokens
 * through AddColumn and SetLiteral. A form these do not handle throws TNotHere and is reported as
 * not accepted under that cause. Errors raised by the table component or the standard library
 * count as failures, and LeadingWords names the cause of any other statement.
 */
#include "tests/sqllogictest/engine/TableStatements.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/components/dataset/KDXTable.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/query/lexer/KDXLexer.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TextServices.h"

namespace orrivane::sqllogic {

namespace {

// A statement outside the small path: its cause.
struct TNotHere {
  // Used both as the grouping cause and as the outcome's message.
  std::string Cause;
};

// The tokens of one command, walked front to back.
class TTokens {
 public:
  // Only the first command of the text is read: tokens from the current one until the lexer has no
  // next token, or none at all.
  explicit TTokens(const std::string& Sql) : FLexer(Sql, nullptr) {
    FLexer.NextCommand();
    TToken token;
    if (!FLexer.GetCurrentToken(token)) return;
    do FTokens.push_back(token);
    while (FLexer.GetNextToken(token));
  }
  bool AtEnd() const { return FAt >= FTokens.size(); }
  // Past the end, Peek yields a default token, so callers can inspect kinds without checking
  // bounds.
  const TToken& Peek() const {
    static const TToken none;
    return AtEnd() ? none : FTokens[FAt];
  }
  TToken Take() { return AtEnd() ? TToken() : FTokens[FAt++]; }
  bool TakeWord(const char* Word) {
    // The comparison is on upper-cased text, and a quoted string never counts as a keyword, so
    // 'values' in quotes is not VALUES.
    if (AtEnd() || UpperA(Peek().Text) != Word || Peek().Kind == tktQuotedString) return false;
    ++FAt;
    return true;
  }
  bool TakeKind(TTokenKind Kind) {
    if (Peek().Kind != Kind) return false;
    ++FAt;
    return true;
  }
  void Expect(TTokenKind Kind, const char* What) {
    if (!TakeKind(Kind)) throw TNotHere{std::string("syntax: ") + What};
  }
  // Only a parenthesis, comma or none-kind token is refused here; any other token, keywords and
  // literals included, passes as a name.
  std::string Name() {
    TToken t = Take();
    if (t.Kind == tktNone || t.Kind == tktLeftParenthesis || t.Kind == tktComma) throw TNotHere{"syntax: name"};
    return t.Text;
  }

 private:
  TKDXLexer FLexer;
  std::vector<TToken> FTokens;
  size_t FAt = 0;
};

void AddColumn(TTokens& Tokens, TKDXTable& Table) {
  TKDXAdvFieldDef& field = Table.AdvFieldDefs().Add();
  field.Name = Tokens.Name();
  // The type is the next token upper-cased. INT and INTEGER map to a large integer; REAL, FLOAT
  // and DOUBLE map to float; TEXT and VARCHAR map to a string of size 250 unless a size follows.
  const std::string type = UpperA(Tokens.Name());
  if (type == "INTEGER" || type == "INT") {
    field.AdvancedType = aftLargeInt;
  } else if (type == "REAL" || type == "FLOAT" || type == "DOUBLE") {
    field.AdvancedType = aftFloat;
  } else if (type == "TEXT" || type == "VARCHAR") {
    field.AdvancedType = aftString;
    field.Size = 250;
  } else {
    throw TNotHere{"CREATE TABLE type " + type};
  }
  if (Tokens.TakeKind(tktLeftParenthesis)) {
    // std::stoi throws on a non-number, which RunTableStatement catches as std::exception and
    // reports as a failure.
    field.Size = std::stoi(Tokens.Take().Text);
    Tokens.Expect(tktRightParenthesis, ")");
  }
  // Column constraints up to the next column.
  int depth = 0;
  // Skips constraints such as PRIMARY KEY. depth keeps commas and parentheses nested in a
  // constraint, e.g. CHECK(a IN (1,2)), from ending the column, which ends only at a top-level
  // comma or closing parenthesis.
  while (!Tokens.AtEnd() &&
         !(depth == 0 && (Tokens.Peek().Kind == tktComma || Tokens.Peek().Kind == tktRightParenthesis))) {
    TToken t = Tokens.Take();
    depth += t.Kind == tktLeftParenthesis ? 1 : t.Kind == tktRightParenthesis ? -1 : 0;
  }
}

void CreateTable(const std::string& Database, TTokens& Tokens) {
  TKDXTable table;
  table.SetDatabaseName(Database);
  table.SetTableName(Tokens.Name());
  Tokens.Expect(tktLeftParenthesis, "(");
  do AddColumn(Tokens, table);
  while (Tokens.TakeKind(tktComma));
  Tokens.Expect(tktRightParenthesis, ")");
  // Trailing tokens are refused before CreateTable, so no table is made for an unhandled form.
  if (!Tokens.AtEnd()) throw TNotHere{"CREATE TABLE options"};
  table.CreateTable();
}

// One literal into Field.
void SetLiteral(TTokens& Tokens, TField& Field) {
  std::string sign;
  // A sign is a token of its own; "+" is dropped, and "-" is prefixed to the number's text, so
  // "-0.5" is stored from "-0.5".
  if (Tokens.Peek().Text == "-" || Tokens.Peek().Text == "+") sign = Tokens.Take().Text;
  TToken t = Tokens.Take();
  if (t.Kind == tktInt || t.Kind == tktFloat) {
    // Numbers go in as text, leaving conversion to the field's type to the table component.
    Field.SetAsString((sign == "-" ? "-" : "") + t.Text);
  } else if (t.Kind == tktQuotedString && sign.empty()) {
    Field.SetAsString(t.Text);
  } else if (UpperA(t.Text) == "NULL" && sign.empty()) {
    Field.Clear();
  } else {
    throw TNotHere{"INSERT with expressions"};
  }
}

void Insert(const std::string& Database, TTokens& Tokens) {
  TKDXTable table;
  table.SetDatabaseName(Database);
  table.SetTableName(Tokens.Name());
  std::vector<std::string> columns;
  if (Tokens.TakeKind(tktLeftParenthesis)) {
    do columns.push_back(Tokens.Name());
    while (Tokens.TakeKind(tktComma));
    Tokens.Expect(tktRightParenthesis, ")");
  }
  // INSERT ... SELECT is refused here and left to the caller.
  if (!Tokens.TakeWord("VALUES")) throw TNotHere{"INSERT with SELECT"};
  table.Open();
  do {
    Tokens.Expect(tktLeftParenthesis, "(");
    // Each parenthesised tuple becomes one appended row, posted once all its values are set.
    table.Append();
    size_t i = 0;
    do {
      // Without a column list, values fill fields by position. With one, columns.at throws
      // std::out_of_range when a tuple has more values than named columns, which is reported as a
      // failure.
      TField& field = columns.empty() ? table.Fields()[static_cast<int32_t>(i)] : table.FieldByName(columns.at(i));
      SetLiteral(Tokens, field);
      ++i;
    } while (Tokens.TakeKind(tktComma));
    Tokens.Expect(tktRightParenthesis, ")");
    table.Post();
  } while (Tokens.TakeKind(tktComma));
  if (!Tokens.AtEnd()) throw TNotHere{"INSERT options"};
}

}  // namespace

// Returns at most two upper-cased words: "create table t(a)" gives "CREATE TABLE", and "update t1
// set" gives "UPDATE".
std::string LeadingWords(const std::string& Sql) {
  std::string words;
  size_t at = 0;
  for (int n = 0; n < 2; ++n) {
    at = Sql.find_first_not_of(" \t\r\n", at);
    if (at == std::string::npos) break;
    size_t end = Sql.find_first_of(" \t\r\n(", at);
    // A word starting at "(" would be empty, so the parenthesis alone becomes the word and the
    // scan moves on.
    if (end == at) end = at + 1;
    const std::string word = UpperA(Sql.substr(at, end == std::string::npos ? std::string::npos : end - at));
    words += (n ? " " : "") + word;
    // Only these words take an object kind after them; after others the
    // next word is a name, which would split one cause into many.
    if (word != "CREATE" && word != "DROP" && word != "ALTER") break;
    at = end;
  }
  return words;
}

TSqlOutcome RunTableStatement(const std::string& Database, const std::string& Sql) {
  try {
    TTokens tokens(Sql);
    if (tokens.TakeWord("CREATE") && tokens.TakeWord("TABLE")) {
      CreateTable(Database, tokens);
      return {};
    }
    // A fresh walk, since the first one may have consumed CREATE before failing on TABLE.
    TTokens again(Sql);
    if (again.TakeWord("INSERT") && again.TakeWord("INTO")) {
      Insert(Database, again);
      return {};
    }
    // The statement is neither form, so it is grouped by its leading words.
    return {TSqlOutcome::TKind::NotAccepted, LeadingWords(Sql), "not a table statement"};
  } catch (const TNotHere& N) {
    return {TSqlOutcome::TKind::NotAccepted, N.Cause, N.Cause};
  } catch (const Exception& E) {
    return {TSqlOutcome::TKind::Failed, "", E.Message()};
  } catch (const std::exception& E) {
    return {TSqlOutcome::TKind::Failed, "", E.what()};
  }
}

}  // namespace orrivane::sqllogic
