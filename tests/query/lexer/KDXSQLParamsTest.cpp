// SQL parameters: the list itself, and how the lexer gives ":name" and "?"
// tokens copies of their values.
#include "engine/query/lexer/KDXSQLParams.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/query/lexer/KDXLexer.h"

namespace orrivane {
namespace {

// Add appends a parameter that starts with no type (bftNone), NULL and an empty name. GetItem
// returns a pointer to the stored item, so the reference taken from the first Add still equals
// GetItem(0) after a second Add. An index outside 0..Count()-1, such as 2 or -1 here, gives
// nullptr instead of failing.
TEST(KDXSQLParams, AddsUntypedNullParametersInOrder) {
  TKDXSQLParams params;
  EXPECT_EQ(params.Count(), 0);
  TKDXSQLParam& first = params.Add();
  EXPECT_EQ(first.DataType(), bftNone);
  EXPECT_TRUE(first.IsNull());
  EXPECT_EQ(first.Name(), "");
  params.Add().SetName("second");
  EXPECT_EQ(params.Count(), 2);
  EXPECT_EQ(params.GetItem(0), &first);
  EXPECT_EQ(params.GetItem(1)->Name(), "second");
  EXPECT_EQ(params.GetItem(2), nullptr);
  EXPECT_EQ(params.GetItem(-1), nullptr);
  params.Clear();
  EXPECT_EQ(params.Count(), 0);
}

// FindParam compares names ignoring case, including letters written with bytes beyond ASCII. It
// returns the first match in list order, so "alpha" at index 2 is never found: "Alpha" at index 0
// comes first. A prefix ("alph") or an empty name matches nothing, and an empty list gives
// nullptr.
TEST(KDXSQLParams, FindsTheFirstNameEqualIgnoringCase) {
  TKDXSQLParams params;
  EXPECT_EQ(params.FindParam("a"), nullptr);
  const char* names[] = {"Alpha", "\xC3\x84rger", "alpha", "b c"};
  for (const char* n : names) params.Add().SetName(n);
  EXPECT_EQ(params.FindParam("ALPHA"), params.GetItem(0));
  EXPECT_EQ(params.FindParam("alpha"), params.GetItem(0));
  EXPECT_EQ(params.FindParam("\xC3\xA4RGER"), params.GetItem(1));  // beyond ASCII too
  EXPECT_EQ(params.FindParam("B C"), params.GetItem(3));
  EXPECT_EQ(params.FindParam("alph"), nullptr);
  EXPECT_EQ(params.FindParam(""), nullptr);
}

// The three parameters in order are "a" = 7, "b c" = "text" and "n", which has a name but no value
// and so is NULL. The name "b c" has a space, so SQL must quote or bracket it. The order matters
// to the "?" test, which takes parameters by position.
class LexerParameters : public ::testing::Test {
 protected:
  LexerParameters() {
    TKDXSQLParam& a = Params.Add();
    a.SetName("a");
    a.SetAsInteger(7);
    TKDXSQLParam& bc = Params.Add();
    bc.SetName("b c");
    bc.SetAsString("text");
    Params.Add().SetName("n");  // present, but NULL
  }

  // The tokens of the first command.
  std::vector<TToken> Tokens(const std::string& Text) {
    // The lexer is handed the list when it is made; TokensKeepTheValueTakenAtCreation shows that
    // the values are copied at this point.
    TKDXLexer lexer(Text, &Params);
    std::vector<TToken> out;
    // A text with no command gives an empty vector.
    if (!lexer.NextCommand()) return out;
    TToken t;
    // GetCurrentToken yields the command's first token, and GetNextToken continues until it
    // returns false at the command's end. Each token is copied into the vector.
    for (bool ok = lexer.GetCurrentToken(t); ok; ok = lexer.GetNextToken(t)) out.push_back(t);
    return out;
  }

  TKDXSQLParams Params;
};

// The token keeps the name as written ("A" for ":A") while the lookup ignores case. Column is the
// 1-based position of the ':', e.g. 3 in "x=:A". Since "x:a" gives column 2, no space is needed
// before ':'. Double quotes, brackets and single quotes all give the bare name "b c".
TEST_F(LexerParameters, NamedParametersTakeTheirValues) {
  struct Case {
    std::string Text;
    std::string Name;
    int Column;
  };
  const Case cases[] = {
      {":a", "a", 1},       {"x=:A", "A", 3},       {"x:a", "a", 2},        {":\"b c\"", "b c", 1},
      {":[b c]", "b c", 1}, {":'b c'", "b c", 1},   {":[B C] x", "B C", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto tokens = Tokens(c.Text);
    ASSERT_FALSE(tokens.empty());
    const TToken* p = nullptr;
    for (const TToken& t : tokens)
      if (t.Kind == tktParameter) p = &t;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Text, c.Name);
    EXPECT_EQ(p->Code, NoReservedWord);
    EXPECT_EQ(p->Line, 1);
    EXPECT_EQ(p->Column, c.Column);
    ASSERT_NE(p->Value, nullptr);
    EXPECT_FALSE(p->Value->IsNull());
  }
  // ":n" gives a value object that is NULL, not a missing pointer. A parameter present without a
  // value is not an error, unlike an absent one.
  EXPECT_EQ(Tokens(":a")[0].Value->GetAsInteger(), 7);
  EXPECT_EQ(Tokens(":[b c]")[0].Value->GetAsString(), "text");
  const auto nullParam = Tokens(":n");
  ASSERT_NE(nullParam[0].Value, nullptr);
  EXPECT_TRUE(nullParam[0].Value->IsNull());
}

// Each "?" takes the next parameter by position across the whole text, and the count does not
// restart after ';'. So "z=?" in the second command gets the third parameter, "n", which is NULL.
// The token text is "Param" followed by that 1-based position.
TEST_F(LexerParameters, QuestionMarksCountAcrossTheWholeText) {
  TKDXLexer lexer("x = ? AND y = ?;z=?", &Params);
  std::vector<std::pair<std::string, const TKDXVariant*>> seen;
  while (lexer.NextCommand()) {
    TToken t;
    for (bool ok = lexer.GetCurrentToken(t); ok; ok = lexer.GetNextToken(t))
      if (t.Kind == tktParameter) seen.emplace_back(t.Text, t.Value.get());
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first, "Param1");
  EXPECT_EQ(seen[0].second->GetAsInteger(), 7);
  EXPECT_EQ(seen[1].first, "Param2");
  EXPECT_EQ(seen[1].second->GetAsString(), "text");
  EXPECT_EQ(seen[2].first, "Param3");
  EXPECT_TRUE(seen[2].second->IsNull());
}

// The lexer's constructor raises these errors, so a missing parameter is found when the lexer is
// made, before any NextCommand. "? ? ? ?" fails at the fourth mark because the list holds only
// three parameters. In ": a" the space after ':' leaves an empty name, which FindParam never
// matches.
TEST_F(LexerParameters, MissingValuesAreErrors) {
  const std::pair<std::string, std::string> cases[] = {
      {"? ? ? ?", "Value for parameter 'Param4' not found - Native error: 30358"},
      {"x = :zz", "Value for parameter 'zz' not found - Native error: 30358"},
      {"x = :\"a b\"", "Value for parameter 'a b' not found - Native error: 30358"},
      {"x = : a", "Value for parameter '' not found - Native error: 30358"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    try {
      TKDXLexer lexer(text, &Params);
      // Reached only when the constructor returns without throwing.
      ADD_FAILURE() << "no error";
    } catch (const EKDXException& e) {
      EXPECT_EQ(e.NativeError(), 30358);
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

// The lexer copies each parameter's value when it is constructed. Setting item 0 to 99 afterwards
// leaves the token at 7. The copied token then outlives both Clear and the lexer's destruction.
TEST_F(LexerParameters, TokensKeepTheValueTakenAtCreation) {
  TToken kept;
  {
    TKDXLexer lexer("x = :a", &Params);
    Params.GetItem(0)->SetAsInteger(99);  // after the lexer was made
    ASSERT_TRUE(lexer.NextCommand());
    // Index 2 counts from 0 over "x", "=", ":a", so it selects the parameter token.
    ASSERT_TRUE(lexer.SetPositionAndGetToken(2, kept));
    Params.Clear();
  }
  // The lexer and the list are gone; the copied token still holds its value.
  ASSERT_EQ(kept.Kind, tktParameter);
  EXPECT_EQ(kept.Value->GetAsInteger(), 7);
}

}  // namespace
}  // namespace orrivane
