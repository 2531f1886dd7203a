// Filters and defaults through a real table data once the expression
// services are registered with the storage layer: what a cursor will see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/query/expr/KDXExpression.h"
#include "engine/storage/table/record/KDXFieldManager.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/table/scan/KDXStoredFieldTest.h"
#include "engine/storage/table/data/KDXTableHooks.h"
#include "tests/storage/TableTestSupport.h"
#include "tests/query/expr/ExpressionServicesScope.h"

namespace orrivane {
namespace {

using Services = testing::ExpressionServicesScope;

struct Fixture : testing::TableFixture {
  Fixture() : TableFixture({{"n", aftInteger}, {"word", aftString, 20}}) {}
  void Insert(int32_t N, const char* Word) {
    std::vector<uint8_t> record(Cursor.RecordBufferSize(), 0);
    SetFieldData(0, Fields, &N, record.data());
    char text[21] = {};
    std::strncpy(text, Word, 20);
    SetFieldData(1, Fields, text, record.data());
    const TKDXCursorBufferSwap lend(Cursor, record.data());
    ASSERT_TRUE(Table->InsertRecord(Cursor));
  }
  std::vector<int32_t> Visible() {
    std::vector<int32_t> seen;
    Cursor.MoveToBof();
    while (Table->GetRecord(Cursor, grmNext) == nrFound) {
      int32_t n = 0;
      GetFieldData(0, Fields, &n, Cursor.CurrentRecordBuffer());
      seen.push_back(n);
    }
    return seen;
  }
};

TEST(ExprTable, AFilterTextDecidesWhichRecordsAScanSees) {
  Services services;
  Fixture f;
  f.Insert(1, "abcd");
  f.Insert(7, "abc");
  f.Insert(9, "abx");
  f.Insert(12, "ABCDE");
  f.Insert(3, "xabc");
  const struct {
    const char* Filter;
    bool CaseInsensitive;
    std::vector<int32_t> Expected;
  } cases[] = {
      {"word LIKE 'abc%' AND n > 5", false, {7}},
      {"word LIKE 'abc%'", true, {1, 7, 12}},
      {"n > 100", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Filter);
    auto filter = std::make_unique<TKDXExpression>();
    filter->ParseFilter(&f.Cursor, c.Filter, c.CaseInsensitive, false);
    f.Cursor.SetFilterExpression(TKDXExpressionOwner(filter.release()));
    EXPECT_EQ(f.Visible(), c.Expected);
  }
}

// A filter reads the clock of its table's database (RAND here; NOW and its
// relatives read the same clock).
TEST(ExprTable, AFilterReadsTheClockOfItsDatabase) {
  Services services;
  Fixture f;
  f.Clock.SetRandom(7);
  f.Insert(29, "a");
  f.Insert(7, "b");
  f.Insert(3, "c");
  auto filter = std::make_unique<TKDXExpression>();
  filter->ParseFilter(&f.Cursor, "n = RAND(10)", false, false);
  f.Cursor.SetFilterExpression(TKDXExpressionOwner(filter.release()));
  EXPECT_EQ(f.Visible(), (std::vector<int32_t>{7}));
}

// The stored test a filter gives a scan: only an equality of the 32-bit
// column with an integer constant that column can hold, as the whole
// condition or one operand of its AND, and then its exact bytes.
TEST(ExprTable, OnlyAnIntegerEqualityGivesAStoredTest) {
  Services services;
  Fixture f;
  const struct {
    const char* Filter;
    bool Gives;
    int32_t Value;
  } cases[] = {
      {"n = 7", true, 7},
      {"7 = n", true, 7},
      {"n = -2", true, -2},  // a negative number is a constant as well
      {"n = '12'", true, 12},  // the text is brought to the column's type
      {"n = 2147483647", true, 2147483647},
      {"word LIKE 'a%' AND n = 300", true, 300},
      {"n = 4294967303", false, 0},  // no 32-bit column holds it
      {"n > 7", false, 0},
      {"n <> 7", false, 0},
      {"n = 7 OR n = 8", false, 0},
      {"n = NULL", false, 0},
      {"word = 'abc'", false, 0},
      {"n = n", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Filter);
    TKDXExpression filter;
    filter.ParseFilter(&f.Cursor, c.Filter, false, false);
    TKDXStoredFieldTest test;
    ASSERT_EQ(filter.StoredFieldTest(f.Cursor, test), c.Gives);
    if (!c.Gives) continue;
    EXPECT_EQ(test.FieldNo, 0);
    ASSERT_EQ(test.Size, 4);
    int32_t bytes = 0;
    std::memcpy(&bytes, test.Bytes.data(), 4);
    EXPECT_EQ(bytes, c.Value);
  }
  // Bound to another cursor, the expression gives this one no test.
  Fixture other;
  TKDXExpression filter;
  filter.ParseFilter(&f.Cursor, "n = 7", false, false);
  TKDXStoredFieldTest test;
  EXPECT_FALSE(filter.StoredFieldTest(other.Cursor, test));
}

// The stored test a prefix LIKE (or a partial-compare filter's 'prefix*')
// gives a scan: the prefix's bytes, only where every text it accepts
// begins with them.
TEST(ExprTable, OnlyAByteExactPrefixGivesAStoredTest) {
  Services services;
  Fixture f;
  const struct {
    const char* Filter;
    bool CaseInsensitive;
    bool PartialCompare;
    const char* Bytes;  // nullptr: no test
  } cases[] = {
      {"word LIKE 'match%'", false, false, "match"},
      {"n = 3 AND word LIKE 'ab c%'", false, false, "ab c"},
      {"word LIKE 'abcdefghijklmnopqrs%'", false, false, "abcdefghijklmnop"},  // the first 16 bytes
      {"word = 'mat*'", false, true, "mat"},
      {"word LIKE 'match%'", true, false, nullptr},  // case-insensitive filter
      {"word = 'mat*'", true, true, nullptr},
      {"word = 'mat'", false, false, nullptr},  // the whole text, not a prefix
      {"word LIKE 'm_tch%'", false, false, nullptr},  // another wildcard
      {"word LIKE 'ma%%'", false, false, nullptr},
      {"word LIKE 'ma%h'", false, false, nullptr},
      {"word LIKE 'match'", false, false, nullptr},  // no final wildcard
      {"word LIKE 'a!%%' ESCAPE '!'", false, false, nullptr},
      {"word LIKE '%'", false, false, nullptr},  // empty prefix: every text matches
      {"word LIKE NULL", false, false, nullptr},
      {"word LIKE '\xC5\xBEluv%'", false, false, nullptr},  // multibyte UTF-8
      {"word LIKE 'Kelvin%'", false, false, nullptr},  // KELVIN SIGN collates as K
      {"word LIKE 'x3%'", false, false, nullptr},      // other scripts' digits collate as 3
      {"word NOT LIKE 'match%'", false, false, nullptr},
      {"n LIKE '1%'", false, false, nullptr},  // no text column
      {"word LIKE 'a%' OR n = 1", false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Filter);
    TKDXExpression filter;
    filter.ParseFilter(&f.Cursor, c.Filter, c.CaseInsensitive, c.PartialCompare);
    TKDXStoredFieldTest test;
    ASSERT_EQ(filter.StoredPrefixTest(f.Cursor, test), c.Bytes != nullptr);
    if (!c.Bytes) continue;
    EXPECT_EQ(test.FieldNo, 1);
    EXPECT_TRUE(test.Prefix);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(test.Bytes.data()), static_cast<size_t>(test.Size)),
              c.Bytes);
  }
}

// The prefix test decides exactly what the typed comparison decides: a
// scan that lets the test stand in for the comparison sees the records the
// comparison accepts, also texts whose bytes trick a byte-wise reading (a
// combining accent, an ignorable control character, a stray continuation
// byte after the prefix); the records it accepts pass the test.
TEST(ExprTable, APrefixLikeAndItsStoredTestAcceptTheSameRecords) {
  Services services;
  Fixture f;
  const std::vector<std::string> words = {"match", "matches", "Match", "mat", "xmatch", "", "ma\u0301tch",
                                          "m\x01" "atch", "match\x01", "matc\xC5\xBE", "mat ch", "MATCH",
                                          "match\x80", "ma\x80"};
  for (int32_t i = 0; i < static_cast<int32_t>(words.size()); ++i) f.Insert(i, words[i].c_str());
  const TKDXFieldDef& word = *f.Table->FieldManager()->FieldDefs().GetFieldDef(1);
  for (const char* pattern : {"match%", "ma%", "m%", "mat %"}) {
    SCOPED_TRACE(pattern);
    auto filter = std::make_unique<TKDXExpression>();
    filter->ParseFilter(&f.Cursor, std::string("word LIKE '") + pattern + "'", false, false);
    TKDXStoredFieldTest test;
    ASSERT_TRUE(filter->StoredPrefixTest(f.Cursor, test));
    test.StoredOffset = word.StoredOffset();
    TKDXExpression typed;
    typed.ParseFilter(&f.Cursor, std::string("word LIKE '") + pattern + "'", false, false);
    f.Cursor.SetFilterExpression(TKDXExpressionOwner(filter.release()));
    const std::vector<int32_t> visible = f.Visible();
    std::vector<int32_t> accepted;
    int32_t rejected = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(words.size()); ++i) {
      std::vector<uint8_t> record(f.Cursor.RecordBufferSize(), 0), stored(f.Cursor.RecordBufferSize(), 0);
      char text[21] = {};
      std::strncpy(text, words[i].c_str(), 20);
      SetFieldData(1, f.Fields, text, record.data());
      f.Table->FieldManager()->BufferToStored(record.data(), stored.data());
      typed.BindToRecordBuffer(record.data(), false);
      if (typed.GetBoolean()) accepted.push_back(i);
      const bool passes = test.Passes(stored.data());
      rejected += passes ? 0 : 1;
      if (std::find(visible.begin(), visible.end(), i) != visible.end()) {
        EXPECT_TRUE(passes) << words[i];
      }
    }
    EXPECT_GT(rejected, 0);
    EXPECT_EQ(visible, accepted);
  }
}

TEST(ExprTable, ADefaultTextIsEvaluatedForEachNewRecord) {
  Services services;
  Fixture f;
  TKDXVariant text(bftString);
  text.SetAsString("6 * 7");
  testing::EditFields(*f.Table->FieldManager(), [&](TKDXFieldDefs& Defs) { Defs.GetFieldDef(0)->SetDefaultValue(text); });
  ASSERT_NE(f.Table->FieldManager()->FieldDefs().GetFieldDef(0)->DefaultExpression(), nullptr);
  std::vector<uint8_t> record(f.Cursor.RecordBufferSize(), 0);
  record[0] = 0x03;  // both fields NULL
  f.Table->FieldManager()->ApplyDefaultValues(nullptr, record.data());
  int32_t value = 0;
  ASSERT_TRUE(GetFieldData(0, f.Table->FieldManager()->FieldDefs(), &value, record.data()));
  EXPECT_EQ(value, 42);
}

}  // namespace
}  // namespace orrivane
