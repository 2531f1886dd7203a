// The prepared set of an IN list answers as the walk over its items does:
// each tested value against each item with TKDXVariant::Compare,
// case-insensitively, NULL items never equal. The cases mix number types
// (whose common type orders otherwise than the items' own), texts that
// differ in case only and texts that are numbers, dates against time stamps,
// and the values the set must leave to the walk.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXConvert.h"
#include "engine/query/expr/KDXInListSet.h"
#include "tests/query/expr/ExprTestSupport.h"

namespace orrivane {
namespace {

using TMaker = std::function<void(TKDXVariant&)>;

TMaker SetInt(int32_t V) { return [V](TKDXVariant& X) { X.SetAsInteger(V); }; }
TMaker SetBig(int64_t V) { return [V](TKDXVariant& X) { X.SetAsLargeInt(V); }; }
TMaker SetDbl(double V) { return [V](TKDXVariant& X) { X.SetAsDouble(V); }; }
TMaker SetWrd(uint16_t V) { return [V](TKDXVariant& X) { X.SetAsWord(V); }; }
TMaker SetTxt(std::string V) { return [V](TKDXVariant& X) { X.SetAsString(V); }; }
TMaker SetWide(std::u16string V) { return [V](TKDXVariant& X) { X.SetAsWideString(V); }; }
TMaker SetDay(int32_t V) { return [V](TKDXVariant& X) { X.SetAsDate(V); }; }
TMaker SetStamp(int32_t Day, int32_t Ms) {
  return [Day, Ms](TKDXVariant& X) { X.SetAsTimeStamp(TKDXTimeStamp{Day, Ms}); };
}
TMaker SetNull(TKDXBaseFieldType Type) { return [Type](TKDXVariant& X) { X.Clear(Type); }; }

std::unique_ptr<TKDXVariant> MakeItem(const TMaker& M) {
  auto v = std::make_unique<TKDXVariant>();
  M(*v);
  return v;
}

// The walk's answer: 1 when some non-NULL item compares equal.
int WalkList(const TKDXVariant& Tested, const std::vector<std::unique_ptr<TKDXVariant>>& Items,
             bool CaseInsensitive = true) {
  for (const auto& item : Items)
    if (!item->IsNull() && Tested.Compare(*item, {.KeepNullCodes = true, .CaseInsensitive = CaseInsensitive}) == crEqual) return 1;
  return 0;
}

struct TListCase {
  const char* Name;
  std::vector<TMaker> Items;
  std::vector<TMaker> Tested;
};

TEST(InListSet, AnswersAsTheWalkOverTheItems) {
  const TListCase cases[] = {
      {"integers, repeated and NULL",
       {SetInt(5), SetInt(-3), SetInt(5), SetNull(bftInteger), SetInt(2147483647), SetInt(-2147483647 - 1)},
       {SetInt(5), SetInt(-3), SetInt(0), SetInt(2147483647), SetInt(-2147483647 - 1), SetInt(4), SetInt(6)}},
      {"integers against fractions and large integers",
       {SetDbl(2.5), SetInt(7), SetBig(3000000000LL), SetDbl(-0.0)},
       {SetInt(2), SetInt(3), SetInt(7), SetInt(0), SetBig(3000000000LL), SetBig(7), SetDbl(2.5), SetDbl(7.0)}},
      {"large integers beyond a double's precision",
       {SetBig(9007199254740993LL), SetBig(-9223372036854775807LL)},
       {SetBig(9007199254740992LL), SetBig(9007199254740993LL), SetBig(-9223372036854775807LL), SetDbl(9007199254740992.0)}},
      {"words and negative items", {SetInt(-1), SetWrd(65535), SetInt(3)}, {SetWrd(65535), SetWrd(3), SetWrd(0), SetWrd(1)}},
      {"texts by case and length",
       {SetTxt("b"), SetTxt("A"), SetTxt("abc"), SetTxt(""), SetTxt("Ab")},
       {SetTxt("a"), SetTxt("B"), SetTxt("ABC"), SetTxt("ab"), SetTxt("c"), SetTxt("abcd")}},
      {"numbers that order otherwise as text",
       {SetTxt("10"), SetTxt("9"), SetTxt("100"), SetTxt("x")},
       {SetInt(9), SetInt(10), SetInt(100), SetInt(2), SetTxt("9"), SetTxt("10")}},
      {"texts against numbers", {SetInt(10), SetInt(9), SetInt(100)}, {SetTxt("9"), SetTxt("10"), SetTxt("100"), SetTxt("1")}},
      {"wide texts against 8-bit ones", {SetTxt("Zeta"), SetWide(u"alpha"), SetTxt("beta")},
       {SetWide(u"ALPHA"), SetWide(u"zeta"), SetTxt("Alpha"), SetTxt("gamma"), SetWide(u"BETA")}},
      {"dates against time stamps",
       {SetDay(700010), SetStamp(700020, 0), SetStamp(700030, 36000000), SetDay(700040)},
       {SetDay(700010), SetDay(700020), SetDay(700030), SetDay(700041), SetStamp(700010, 0), SetStamp(700030, 36000000),
        SetStamp(700040, 1)}},
      {"only NULL items", {SetNull(bftInteger), SetNull(bftString)}, {SetInt(0), SetTxt("")}},
      {"an empty list", {}, {SetInt(1)}},
  };
  for (const TListCase& c : cases) {
    std::vector<std::unique_ptr<TKDXVariant>> items;
    std::vector<const TKDXVariant*> borrowed;
    for (const TMaker& m : c.Items) {
      items.push_back(MakeItem(m));
      borrowed.push_back(items.back().get());
    }
    for (const TMaker& m : c.Tested) {
      const std::unique_ptr<TKDXVariant> tested = MakeItem(m);
      for (const bool noCase : {true, false}) {
        TKDXInListSet set(borrowed, tested->DataType(), noCase);
        ASSERT_TRUE(set.Usable()) << c.Name;
        EXPECT_EQ(set.Contains(*tested), WalkList(*tested, items, noCase))
            << c.Name << ": " << Show(*tested) << (noCase ? " without case" : " with case");
      }
    }
  }
}

// The set refuses what it cannot order as the walk compares, and a tested
// value that does not convert to an item's type is left to the walk, which
// raises its error or finds an earlier item as before.
TEST(InListSet, LeavesToTheWalkWhatItCannotOrder) {
  TKDXVariant nan, number, text, memo;
  nan.SetAsDouble(std::numeric_limits<double>::quiet_NaN());
  number.SetAsInteger(1);
  text.SetAsString("1");
  memo.SetDataBuffer("m", 1, bftMemo, true);
  EXPECT_FALSE(TKDXInListSet({&number, &nan}, bftFloat, true).Usable());
  EXPECT_FALSE(TKDXInListSet({&number, nullptr}, bftInteger, true).Usable());
  EXPECT_FALSE(TKDXInListSet({&memo}, bftString, true).Usable());
  EXPECT_FALSE(TKDXInListSet({&text}, bftMemo, true).Usable());

  // Wherever comparing the tested value with an item raises, the set must
  // not answer on its own.
  const std::pair<TMaker, TMaker> raising[] = {
      {SetInt(1), SetTxt("not a number")}, {SetDay(700000), SetTxt("not a date")}, {SetTxt("abc"), SetDay(700000)},
      {SetDbl(1.5), SetStamp(700000, 0)},
  };
  for (const auto& [itemMaker, testedMaker] : raising) {
    std::vector<std::unique_ptr<TKDXVariant>> items;
    items.push_back(MakeItem(itemMaker));
    const std::unique_ptr<TKDXVariant> tested = MakeItem(testedMaker);
    bool walkRaises = false;
    try {
      WalkList(*tested, items);
    } catch (const Exception&) {
      walkRaises = true;
    }
    if (!walkRaises) continue;
    TKDXInListSet set({items[0].get()}, tested->DataType(), true);
    if (set.Usable()) {
      EXPECT_EQ(set.Contains(*tested), -1) << Show(*tested);
    }
  }
}

// Through the expression: NOT IN is the complement for every non-NULL
// value, a NULL tested value gives NULL, and texts compare without case.
TEST(InListSet, InAndNotInOverAPreparedList) {
  const std::pair<const char*, const char*> cases[] = {
      {"9 IN ('10', '9', '100')", "LOGICAL TRUE"},
      {"2 IN (10, 9, 100, 2.5)", "LOGICAL FALSE"},
      {"2 NOT IN (10, 9, 100, 2.5)", "LOGICAL TRUE"},
      {"'abc' IN ('x', 'ABC', NULL)", "LOGICAL TRUE"},
      {"'abd' NOT IN ('x', 'ABC', NULL)", "LOGICAL TRUE"},
      {"NULL NOT IN (1, 2)", "NULL LOGICAL"},
      {"3000000000 IN (1, 3000000000.0)", "LOGICAL TRUE"},
      {"-7 IN (7, -7.0)", "LOGICAL TRUE"},
  };
  for (auto [text, value] : cases) EXPECT_EQ(EvalCondition(text), value) << text;
}

}  // namespace
}  // namespace orrivane
