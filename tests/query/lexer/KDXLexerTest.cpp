// The lexer: what every kind of text is cut into, where each token stands,
// which errors a text raises (code and exact message), and the token walk
// that the parsers use.
#include "engine/query/lexer/KDXLexer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {
namespace {

struct Tok {
  int Kind;
  int Code;
  std::string Text;
  int Line;
  int Column;
  bool operator==(const Tok&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << t.Kind << ", " << t.Code << ", \"" << t.Text << "\", " << t.Line << ", " << t.Column << "}";
}

constexpr int N = NoReservedWord;

// Every token of every command, in order.
std::vector<std::vector<Tok>> Commands(TKDXLexer& lexer) {
  std::vector<std::vector<Tok>> out;
  while (lexer.NextCommand()) {
    auto& cmd = out.emplace_back();
    TToken t;
    for (bool ok = lexer.GetCurrentToken(t); ok; ok = lexer.GetNextToken(t))
      cmd.push_back({t.Kind, t.Code, t.Text, t.Line, t.Column});
  }
  return out;
}

struct Case {
  std::string Text;
  std::vector<Tok> Tokens;  // the one command's tokens; empty: no command
};

// Texts of one command (or none) and the tokens they give.
const Case TokenCases[] = {
    {"select", {{tktReservedWord, 179, "select", 1, 1}}},
    {"SeLeCt", {{tktReservedWord, 179, "SeLeCt", 1, 1}}},
    {"ABSOLUTE", {{tktReservedWord, 0, "ABSOLUTE", 1, 1}}},
    {"`Select`", {{tktReservedWord, N, "Select", 1, 1}}},
    {"`my name`", {{tktString, N, "my name", 1, 1}}},
    {"[Select]", {{tktBracketedString, N, "Select", 1, 1}}},
    {"[my col]", {{tktBracketedString, N, "my col", 1, 1}}},
    {"[a]]b]", {{tktBracketedString, N, "a]b", 1, 1}}},
    {"'It''s'", {{tktQuotedString, N, "It's", 1, 1}}},
    {"\"say \"\"hi\"\"\" x", {{tktQuotedString, N, "say \"hi\"", 1, 1}, {tktString, N, "x", 1, 14}}},
    {"'' x", {{tktQuotedString, N, "", 1, 1}, {tktString, N, "x", 1, 4}}},
    {"'a;b--c/*d' e", {{tktQuotedString, N, "a;b--c/*d", 1, 1}, {tktString, N, "e", 1, 13}}},
    // Backquoted names: a backslash takes the next character as it is, and an
    // escaped backquote still closes the name.
    {"`a\\\\b\\xc`", {{tktString, N, "a\\bxc", 1, 1}}},
    {"`a``b`", {{tktString, N, "a`b", 1, 1}}},
    {"`a\\`b", {{tktString, N, "a", 1, 1}, {tktString, N, "b", 1, 5}}},
    // Operators.
    {"a-b", {{tktString, N, "a", 1, 1}, {tktString, N, "-", 1, 2}, {tktString, N, "b", 1, 3}}},
    {"a+b*c/d=e",
     {{tktString, N, "a", 1, 1}, {tktString, N, "+", 1, 2}, {tktString, N, "b", 1, 3}, {tktString, N, "*", 1, 4},
      {tktString, N, "c", 1, 5}, {tktString, N, "/", 1, 6}, {tktString, N, "d", 1, 7}, {tktString, N, "=", 1, 8},
      {tktString, N, "e", 1, 9}}},
    {"a<=b<>c>=d||e<f>g|h",
     {{tktString, N, "a", 1, 1},   {tktString, N, "<=", 1, 2}, {tktString, N, "b", 1, 4},  {tktString, N, "<>", 1, 5},
      {tktString, N, "c", 1, 7},   {tktString, N, ">=", 1, 8}, {tktString, N, "d", 1, 10}, {tktString, N, "||", 1, 11},
      {tktString, N, "e", 1, 13},  {tktString, N, "<", 1, 14}, {tktString, N, "f", 1, 15}, {tktString, N, ">", 1, 16},
      {tktString, N, "g", 1, 17},  {tktString, N, "|", 1, 18}, {tktString, N, "h", 1, 19}}},
    {"x != y == z",
     {{tktString, N, "x", 1, 1}, {tktString, N, "!", 1, 3}, {tktString, N, "=", 1, 4}, {tktString, N, "y", 1, 6},
      {tktString, N, "=", 1, 8}, {tktString, N, "=", 1, 9}, {tktString, N, "z", 1, 11}}},
    {"f(a,b)",
     {{tktString, N, "f", 1, 1}, {tktLeftParenthesis, N, "(", 1, 2}, {tktString, N, "a", 1, 3}, {tktComma, N, ",", 1, 4},
      {tktString, N, "b", 1, 5}, {tktRightParenthesis, N, ")", 1, 6}}},
    // Parentheses are balanced per command only at its end.
    {"a)(", {{tktString, N, "a", 1, 1}, {tktRightParenthesis, N, ")", 1, 2}, {tktLeftParenthesis, N, "(", 1, 3}}},
    // Quotes inside a word are part of it.
    {"abc'def' g[h]", {{tktString, N, "abc'def'", 1, 1}, {tktString, N, "g[h]", 1, 10}}},
    {"END-EXEC",
     {{tktReservedWord, 73, "END", 1, 1}, {tktString, N, "-", 1, 4}, {tktReservedWord, 78, "EXEC", 1, 5}}},
    // Numbers.
    {"1-2", {{tktInt, N, "1", 1, 1}, {tktString, N, "-", 1, 2}, {tktInt, N, "2", 1, 3}}},
    {"1+2", {{tktInt, N, "1", 1, 1}, {tktString, N, "+", 1, 2}, {tktInt, N, "2", 1, 3}}},
    {"1E-2", {{tktFloat, N, "1E-2", 1, 1}}},
    {"1.5e+10", {{tktFloat, N, "1.5e+10", 1, 1}}},
    {"2e3", {{tktFloat, N, "2e3", 1, 1}}},
    {"1.", {{tktFloat, N, "1.", 1, 1}}},
    {".5", {{tktFloat, N, ".5", 1, 1}}},
    {".5e3", {{tktFloat, N, ".5e3", 1, 1}}},
    {"t.5", {{tktString, N, "t", 1, 1}, {tktFloat, N, ".5", 1, 2}}},
    {"t.col", {{tktString, N, "t", 1, 1}, {tktDot, N, ".", 1, 2}, {tktString, N, "col", 1, 3}}},
    {"..", {{tktDot, N, ".", 1, 1}, {tktDot, N, ".", 1, 2}}},
    {"12,345", {{tktInt, N, "12", 1, 1}, {tktComma, N, ",", 1, 3}, {tktInt, N, "345", 1, 4}}},
    {"x1e5", {{tktString, N, "x1e5", 1, 1}}},
    // Comments. A line comment ends the word before it; a block comment
    // written between two words joins them.
    {"a--b", {{tktString, N, "a", 1, 1}}},
    {"SELECT a--x\nFROM t",
     {{tktReservedWord, 179, "SELECT", 1, 1}, {tktString, N, "a", 1, 8}, {tktReservedWord, 90, "FROM", 2, 1},
      {tktString, N, "t", 2, 6}}},
    {"SELECT a -- x\nFROM t",
     {{tktReservedWord, 179, "SELECT", 1, 1}, {tktString, N, "a", 1, 8}, {tktReservedWord, 90, "FROM", 2, 1},
      {tktString, N, "t", 2, 6}}},
    {"a/*x*/b", {{tktString, N, "ab", 1, 1}}},
    {"a /* x\n y */ b", {{tktString, N, "a", 1, 1}, {tktString, N, "b", 2, 7}}},
    {"a /*/ b", {{tktString, N, "a", 1, 1}}},
    {"a /* unclosed", {{tktString, N, "a", 1, 1}}},
    {"-- only", {}},
    {"/**/", {}},
    {"", {}},
    {" \t\r\n ", {}},
    // Lines and columns: a tab is one column, a carriage return none, a UTF-8
    // character one whatever its length.
    {"a\tb\r\nc", {{tktString, N, "a", 1, 1}, {tktString, N, "b", 1, 3}, {tktString, N, "c", 2, 1}}},
    {"x\ry", {{tktString, N, "x", 1, 1}, {tktString, N, "y", 1, 2}}},
    {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC b",
     {{tktString, N, "\xC3\xA9t\xC3\xA9", 1, 1}, {tktString, N, "\xE2\x82\xAC", 1, 5}, {tktString, N, "b", 1, 7}}},
    {"'a\nb' c", {{tktQuotedString, N, "a\nb", 1, 1}, {tktString, N, "c", 2, 4}}},
    // The viewer's two filters.
    {"word LIKE \"abc%\"",
     {{tktString, N, "word", 1, 1}, {tktReservedWord, 123, "LIKE", 1, 6}, {tktQuotedString, N, "abc%", 1, 11}}},
    {"wordID=\"17\"", {{tktString, N, "wordID", 1, 1}, {tktString, N, "=", 1, 7}, {tktQuotedString, N, "17", 1, 8}}},
};

TEST(KDXLexer, CutsTextsIntoTokens) {
  for (const Case& c : TokenCases) {
    SCOPED_TRACE(c.Text);
    TKDXLexer lexer(c.Text, nullptr);
    const auto commands = Commands(lexer);
    if (c.Tokens.empty()) {
      EXPECT_TRUE(commands.empty());
    } else {
      ASSERT_EQ(commands.size(), 1u);
      EXPECT_EQ(commands[0], c.Tokens);
    }
  }
}

// The message of the error that lexing Text raises, "" when it raises none.
std::string ErrorOf(const std::string& Text, const TKDXSQLParams* Params = nullptr, int* Code = nullptr) {
  try {
    TKDXLexer lexer(Text, Params);
  } catch (const EKDXException& e) {
    if (Code) *Code = e.NativeError();
    return e.what();
  }
  return "";
}

struct ErrorCase {
  std::string Text;
  int Code;
  std::string Message;
};

const ErrorCase ErrorCases[] = {
    {"12ab", 30062, "Invalid numeric symbol 'a' at line 1, column 3 - Native error: 30062"},
    {"x\n 1.5_", 30062, "Invalid numeric symbol '_' at line 2, column 5 - Native error: 30062"},
    {"1'2'", 30062, "Invalid numeric symbol ''' at line 1, column 2 - Native error: 30062"},
    {"1\xC3\xA9", 30062, "Invalid numeric symbol '\xC3\xA9' at line 1, column 2 - Native error: 30062"},
    {"(a", 30059, "Missing symbol ')' at line 1, column 1 - Native error: 30059"},
    {"((a) x", 30059, "Missing symbol ')' at line 1, column 2 - Native error: 30059"},
    {"a; (b", 30059, "Missing symbol ')' at line 1, column 4 - Native error: 30059"},
    {"(a; b)", 30059, "Missing symbol ')' at line 1, column 1 - Native error: 30059"},
    {"a)", 30060, "Unexpected symbol ')' found at line 1, column 2 - Native error: 30060"},
    {"a))(\n)", 30060, "Unexpected symbol ')' found at line 2, column 1 - Native error: 30060"},
    {"'abc", 30061, "Unterminated string at line 1, column 1 - Native error: 30061"},
    {"x\n  [abc", 30061, "Unterminated string at line 2, column 3 - Native error: 30061"},
    {"`abc", 30061, "Unterminated string at line 1, column 1 - Native error: 30061"},
    {"`ab\\", 30061, "Unterminated string at line 1, column 1 - Native error: 30061"},
    {"a 'b''", 30061, "Unterminated string at line 1, column 3 - Native error: 30061"},
    // Bracket balance is judged before an open string.
    {"('abc", 30059, "Missing symbol ')' at line 1, column 1 - Native error: 30059"},
    // Parameters with no list to take their values from.
    {"a = :x", 30358, "Value for parameter 'x' not found - Native error: 30358"},
    {"a = ?", 30358, "Value for parameter 'Param1' not found - Native error: 30358"},
};

TEST(KDXLexer, RaisesCodedErrorsWithPositions) {
  for (const ErrorCase& c : ErrorCases) {
    SCOPED_TRACE(c.Text);
    int code = 0;
    EXPECT_EQ(ErrorOf(c.Text, nullptr, &code), c.Message);
    EXPECT_EQ(code, c.Code);
  }
}

// Long texts of one repeated piece: each is scanned in one pass (a quadratic
// scan would not finish), and the counts stay exact at the end.
TEST(KDXLexer, HugeDegenerateTextsEndCleanly) {
  constexpr int Size = 1 << 18;
  EXPECT_EQ(ErrorOf(std::string(Size, '(')), "Missing symbol ')' at line 1, column 262144 - Native error: 30059");
  // Pairs of doubled quotes never close the string they open.
  EXPECT_EQ(ErrorOf(std::string(Size + 1, '\'')), "Unterminated string at line 1, column 1 - Native error: 30061");
  EXPECT_EQ(ErrorOf("1" + std::string(Size, '.') + "x"),
            "Invalid numeric symbol 'x' at line 1, column 262146 - Native error: 30062");

  TKDXLexer words(std::string(Size, 'x') + " " + std::string(Size, '\n') + "y", nullptr);
  const auto commands = Commands(words);
  ASSERT_EQ(commands.size(), 1u);
  ASSERT_EQ(commands[0].size(), 2u);
  EXPECT_EQ(commands[0][0].Text.size(), size_t{Size});
  EXPECT_EQ(commands[0][1], (Tok{tktString, N, "y", Size + 1, 1}));

  std::string comments;
  for (int i = 0; i < Size / 8; ++i) comments += "/*--*/--";
  EXPECT_EQ(TKDXLexer(comments, nullptr).CommandCount(), 0);
  const std::string semicolons(Size, ';');
  EXPECT_EQ(TKDXLexer(semicolons + "a" + semicolons, nullptr).CommandCount(), 1);
}

TEST(KDXLexer, SemicolonsCutCommandsAndEmptyOnesVanish) {
  TKDXLexer lexer("SELECT 1;;SELECT 2;  /* c */ ; -- x\n;", nullptr);
  const auto commands = Commands(lexer);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], (std::vector<Tok>{{tktReservedWord, 179, "SELECT", 1, 1}, {tktInt, N, "1", 1, 8}}));
  EXPECT_EQ(commands[1], (std::vector<Tok>{{tktReservedWord, 179, "SELECT", 1, 11}, {tktInt, N, "2", 1, 18}}));
}

TEST(KDXLexer, EmptyTextHasNoCommand) {
  TKDXLexer lexer("", nullptr);
  EXPECT_EQ(lexer.CommandCount(), 0);
  EXPECT_FALSE(lexer.NextCommand());
  TToken t;
  EXPECT_FALSE(lexer.GetCurrentToken(t));
  EXPECT_FALSE(lexer.GetNextToken(t));
  EXPECT_FALSE(lexer.SetPosition(0));
}

TEST(KDXLexer, WalkingACommandBacksUpAndStopsAtTheEnd) {
  TKDXLexer lexer("a b c;d", nullptr);
  ASSERT_TRUE(lexer.NextCommand());
  TToken t;
  ASSERT_TRUE(lexer.GetCurrentToken(t));
  EXPECT_EQ(t.Text, "a");
  ASSERT_TRUE(lexer.PeekNextToken(t));
  EXPECT_EQ(t.Text, "b");
  EXPECT_EQ(lexer.GetPosition(), 0);
  ASSERT_TRUE(lexer.GetNextToken(t));
  EXPECT_EQ(t.Text, "b");
  EXPECT_EQ(lexer.GetPosition(), 1);
  ASSERT_TRUE(lexer.GetNextToken(t));
  EXPECT_EQ(t.Text, "c");
  // Past the end: the position still moves, the token says tktNone; a failed
  // GetCurrentToken keeps the rest of the token (parsers report its place).
  EXPECT_FALSE(lexer.GetNextToken(t));
  EXPECT_EQ(t.Kind, tktNone);
  EXPECT_EQ(t.Text, "");
  EXPECT_EQ(lexer.GetPosition(), 3);
  t.Text = "kept";
  t.Line = 7;
  EXPECT_FALSE(lexer.GetCurrentToken(t));
  EXPECT_EQ(t.Kind, tktNone);
  EXPECT_EQ(t.Text, "kept");
  EXPECT_EQ(t.Line, 7);
  EXPECT_FALSE(lexer.GetNextToken(t));
  EXPECT_EQ(lexer.GetPosition(), 4);
  // Back up to a saved position.
  ASSERT_TRUE(lexer.SetPositionAndGetToken(1, t));
  EXPECT_EQ(t.Text, "b");
  EXPECT_FALSE(lexer.SetPosition(3));
  EXPECT_FALSE(lexer.SetPosition(-1));
  EXPECT_FALSE(lexer.GetCurrentToken(t));
  ASSERT_TRUE(lexer.PeekNextToken(t));  // the token after -1 is the first
  EXPECT_EQ(t.Text, "a");
  // The next command starts at its first token.
  ASSERT_TRUE(lexer.NextCommand());
  ASSERT_TRUE(lexer.GetCurrentToken(t));
  EXPECT_EQ(t.Text, "d");
  EXPECT_FALSE(lexer.NextCommand());
  EXPECT_FALSE(lexer.NextCommand());
  EXPECT_FALSE(lexer.GetCurrentToken(t));
}

// Looking at a token without copying it: at every position of a walk that
// backs up, runs past the end and changes command, the token here and the
// one ahead are the lexer's own (the one ahead is the next position's token
// here, the same object) and read as the copying reads do.
TEST(KDXLexer, TokensAreReadWhereTheLexerKeepsThem) {
  TKDXLexer lexer("a 'b' 12;d", nullptr);
  EXPECT_EQ(lexer.TokenHere(), nullptr);  // before the first command
  EXPECT_EQ(lexer.TokenAhead(), nullptr);
  ASSERT_TRUE(lexer.NextCommand());
  struct Case {
    int32_t Position;
    const char* Here;   // null: past either end
    const char* Ahead;  // null: nothing after
  };
  const Case cases[] = {{-1, nullptr, "a"}, {0, "a", "b"}, {1, "b", "12"}, {2, "12", nullptr},
                        {3, nullptr, nullptr}, {1, "b", "12"}, {-2, nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Position);
    lexer.SetPosition(c.Position);
    const TToken* here = lexer.TokenHere();
    const TToken* ahead = lexer.TokenAhead();
    TToken copy;
    copy.Text = "kept";
    EXPECT_EQ(lexer.GetCurrentToken(copy), here != nullptr);
    if (c.Here) {
      ASSERT_NE(here, nullptr);
      EXPECT_EQ(here->Text, c.Here);
      EXPECT_EQ((Tok{here->Kind, here->Code, here->Text, here->Line, here->Column}),
                (Tok{copy.Kind, copy.Code, copy.Text, copy.Line, copy.Column}));
    } else {
      EXPECT_EQ(here, nullptr);
      EXPECT_EQ(copy.Kind, tktNone);
      EXPECT_EQ(copy.Text, "kept");
    }
    EXPECT_EQ(lexer.PeekNextToken(copy), ahead != nullptr);
    if (c.Ahead) {
      ASSERT_NE(ahead, nullptr);
      EXPECT_EQ(ahead->Text, c.Ahead);
      EXPECT_EQ(ahead->Kind, copy.Kind);
      EXPECT_EQ(ahead->Column, copy.Column);
      lexer.SetPosition(c.Position + 1);
      EXPECT_EQ(lexer.TokenHere(), ahead);  // the same token, not a copy
    } else {
      EXPECT_EQ(ahead, nullptr);
      EXPECT_EQ(copy.Kind, tktNone);
      EXPECT_EQ(copy.Text, "");
    }
  }
  ASSERT_TRUE(lexer.NextCommand());
  ASSERT_NE(lexer.TokenHere(), nullptr);
  EXPECT_EQ(lexer.TokenHere()->Text, "d");
  EXPECT_EQ(lexer.TokenAhead(), nullptr);
  EXPECT_FALSE(lexer.NextCommand());
  EXPECT_EQ(lexer.TokenHere(), nullptr);
}

TEST(KDXLexer, CommandsCanBeBuiltByHand) {
  TKDXLexer built("", nullptr);
  TToken t;
  t.Kind = tktString;
  t.Text = "x";
  built.AddCommand();
  built.AddToken(t);
  t.Text = "y";
  built.AddToken(t);
  EXPECT_EQ(built.CommandCount(), 1);
  EXPECT_EQ(built.GetPosition(), 1);  // the new last token is current
  ASSERT_TRUE(built.SetPositionAndGetToken(0, t));
  EXPECT_EQ(t.Text, "x");
  built.AddCommand();
  EXPECT_EQ(built.CommandCount(), 2);
  EXPECT_EQ(built.CurrentCommandIndex(), 1);
  EXPECT_FALSE(built.GetCurrentToken(t));
}

TEST(KDXLexer, IsReservedWordMatchesTheCodeOrAny) {
  TKDXLexer lexer("SELECT `FROM` x", nullptr);
  ASSERT_TRUE(lexer.NextCommand());
  TToken select, from, x;
  lexer.GetCurrentToken(select);
  lexer.GetNextToken(from);
  lexer.GetNextToken(x);
  EXPECT_TRUE(IsReservedWord(select, 179));
  EXPECT_TRUE(IsReservedWord(select, NoReservedWord));
  EXPECT_FALSE(IsReservedWord(select, 90));
  EXPECT_FALSE(IsReservedWord(from, 90));  // backquoted: kind kept, code dropped
  EXPECT_TRUE(IsReservedWord(from, NoReservedWord));
  EXPECT_FALSE(IsReservedWord(x, NoReservedWord));
}

}  // namespace
}  // namespace orrivane
