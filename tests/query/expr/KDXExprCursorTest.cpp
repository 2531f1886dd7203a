// Expressions over a cursor's record buffers: filters, Locate conditions,
// index scan conditions and the facade's operations on AND conditions.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/foundation/base/KDXMemory.h"
#include "engine/storage/table/scan/KDXCompiledFilter.h"
#include "engine/storage/table/scan/KDXScan.h"
#include "platform/rtl/TextServices.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/query/expr/ExprTestCursor.h"
#include "tests/query/expr/ExprTestSupport.h"

namespace orrivane {
namespace {

// The variant is returned on the heap so a caller can pass *Str(...) or *Int(...) straight into
// Set; the temporary lives until the end of that full expression.
std::unique_ptr<TKDXVariant> Make(TKDXBaseFieldType Type) { return std::make_unique<TKDXVariant>(Type); }

std::unique_ptr<TKDXVariant> Str(const std::string& S) {
  auto v = Make(bftString);
  v->SetAsString(S);
  return v;
}

std::unique_ptr<TKDXVariant> Int(int32_t I) {
  auto v = Make(bftInteger);
  v->SetAsInteger(I);
  return v;
}

// A vocabulary table as the help viewer searches it.
class ExprCursor : public ::testing::Test {
 protected:
  // The columns, in order word, wordID, n, note and d, get field numbers 0 to 4. Later tests rely
  // on wordID being field 1 and on word holding at most 20 characters.
  ExprCursor()
      : cursor({{"word", aftString, 20}, {"wordID", aftInteger}, {"n", aftInteger}, {"note", aftMemo}, {"d", aftDate}}) {}

  bool Matches(TKDXExpression& E) { return E.GetBoolean(); }

  // Which of the words pass the filter, in order.
  std::string FilterWords(const std::string& Filter, const std::vector<std::pair<const char*, int>>& Rows,
                          bool CaseInsensitive = false) {
    // The filter is parsed once and then evaluated again for each row, so every GetBoolean reads
    // whatever record the cursor holds at that moment.
    TKDXExpression e;
    e.ParseFilter(&cursor, Filter, CaseInsensitive, false);
    std::string out;
    for (auto [word, id] : Rows) {
      // Clear leaves every column NULL. A null word or a negative id therefore leaves that column
      // NULL rather than keeping the previous row's value.
      cursor.Clear();
      if (word) cursor.Set("word", *Str(word));
      if (id >= 0) cursor.Set("wordID", *Int(id));
      // Each passing word is followed by ';', and a NULL word is written as <null>, so a filter
      // that matches nothing gives an empty string.
      if (e.GetBoolean()) out += std::string(word ? word : "<null>") + ";";
    }
    return out;
  }

  TExprTestCursor cursor;
};

TEST_F(ExprCursor, FiltersReadTheCurrentRecord) {
  // The last row has both columns NULL; the NULL-related cases below pick it out.
  const std::vector<std::pair<const char*, int>> rows = {{"abc", 1}, {"abcd", 17}, {"Abc", 2}, {"ab", 170}, {nullptr, -1}};
  // wordID < '9' compares numerically: ids 1 and 2 pass, 17 and 170 do not. In word < 'b', 'Abc'
  // passes as well. In the BETWEEN case ids 2 and 17 are in range, and NOT word = 'Abc' then drops
  // id 2, leaving only abcd.
  const std::pair<const char*, const char*> cases[] = {
      {"word = 'abc'", "abc;"},
      {"word LIKE \"abc%\"", "abc;abcd;"},
      {"word LIKE 'a_c'", "abc;"},
      {"wordID = \"17\"", "abcd;"},
      {"wordID < '9'", "abc;Abc;<null>;"},  // numerically, and NULL first
      {"word < 'b'", "abc;abcd;Abc;ab;<null>;"},  // the Locate rule: NULL sorts first
      {"word = NULL", "<null>;"},
      {"word IS NULL OR wordID > 100", "ab;<null>;"},
      {"UPPER(word) = 'ABC'", "abc;Abc;"},
      {"LENGTH(word) = 2", "ab;"},
      {"wordID BETWEEN 2 AND 17 AND NOT word = 'Abc'", "abcd;"},
  };
  for (auto [filter, expected] : cases) EXPECT_EQ(FilterWords(filter, rows), expected) << filter;
  // The third argument makes the comparison case-insensitive, so 'Abc' now equals 'abc' as well.
  EXPECT_EQ(FilterWords("word = 'abc'", rows, true), "abc;Abc;");
}

TEST_F(ExprCursor, PrefixFilterEqualsANaivePrefixMatch) {
  // The words include ones shorter than the patterns, the empty string and one holding a pattern
  // after its first letter, so both outcomes of the prefix test occur.
  const char* words[] = {"abc", "abcdef", "ab", "abd", "ABC", "xabc", "abc def", "ab\xC3\xA7", "abca", ""};
  for (const char* pattern : {"abc", "ab", "a", "abcdef", "ABC", "ab\xC3\xA7"}) {
    for (bool ci : {false, true}) {
      TKDXExpression e;
      e.ParseFilter(&cursor, std::string("word LIKE '") + pattern + "%'", ci, false);
      // A LIKE whose only wildcard is a trailing % is parsed into a comparison node rather than a
      // pattern match. The inner loop checks that this node agrees with a plain prefix test.
      ASSERT_NE(dynamic_cast<TKDXExprNodeComparison*>(e.Root()), nullptr);
      for (const char* w : words) {
        cursor.Clear();
        cursor.Set("word", *Str(w));
        const std::string word = w, prefix = pattern;
        // In case-insensitive runs, both word and pattern are upper-cased with UpperA before the
        // byte-wise compare.
        const std::string a = ci ? UpperA(word) : word;
        const std::string b = ci ? UpperA(prefix) : prefix;
        // compare(0, n, b) looks at no more than n leading bytes of the word. A word shorter than
        // the pattern, such as 'ab' against 'abc', is therefore unequal and fails.
        const bool naive = a.compare(0, b.size(), b) == 0;
        EXPECT_EQ(e.GetBoolean(), naive) << w << " LIKE " << pattern << "% ci=" << ci;
      }
    }
  }
}

TEST_F(ExprCursor, MemoFieldsAreReadWholeThroughTheBlobStream) {
  TKDXExpression e;
  e.ParseFilter(&cursor, "note LIKE '%needle%'", false, false);
  cursor.Clear();
  // The match lies after 5000 filler characters, so the filter passes only if the memo is read
  // beyond them.
  cursor.SetMemo("note", std::string(5000, 'x') + "needle");
  EXPECT_TRUE(e.GetBoolean());
  // One evaluation opened exactly one blob stream and closed it again.
  EXPECT_EQ(cursor.OpenedBlobs, 1);
  EXPECT_EQ(cursor.ClosedBlobs, 1);
  cursor.Clear();
  // With the note NULL, the same LIKE yields false.
  EXPECT_FALSE(e.GetBoolean());
}

TEST_F(ExprCursor, BindingToAnotherRecordBufferReadsThatRecord) {
  TKDXExpression e;
  e.ParseFilter(&cursor, "n > 5", false, false);
  // A second buffer of the cursor's record size, filled below with the same layout as the cursor's
  // own record.
  std::vector<uint8_t> other(static_cast<size_t>(cursor.RecordBufferSize()));
  // Clear and Set take an optional buffer. Here n = 9 goes into the second buffer, while the
  // cursor's own record gets n = 1.
  cursor.Clear(other.data());
  cursor.Set("n", *Int(9), other.data());
  cursor.Clear();
  cursor.Set("n", *Int(1));
  EXPECT_FALSE(e.GetBoolean());
  // After binding, the filter reads n from the second buffer, so the same tree now passes.
  e.BindToRecordBuffer(other.data(), false);
  EXPECT_TRUE(e.GetBoolean());
}

// A copy of a bound column reads where the original reads: the same
// buffer (here another record's), field, type and size, NULLs included.
TEST_F(ExprCursor, ACloneOfABoundColumnReadsWhatTheOriginalReads) {
  // The other record has word, n and d set, while wordID and note stay NULL there. The current
  // record has only word and note set, so every column is NULL in at least one of the two buffers.
  std::vector<uint8_t> other(static_cast<size_t>(cursor.RecordBufferSize()));
  cursor.Clear(other.data());
  cursor.Set("word", *Str("other"), other.data());
  cursor.Set("n", *Int(9), other.data());
  auto day = Make(bftDate);
  day->SetAsDate(730000);
  cursor.Set("d", *day, other.data());
  cursor.Clear();
  cursor.Set("word", *Str("current"));
  cursor.SetMemo("note", "a note");
  for (const char* column : {"word", "wordID", "n", "note", "d"}) {
    TKDXExprNodeField original(&cursor, "", column);
    // nullptr means no binding, so the original reads the cursor's current record. The second pass
    // binds it to the other buffer.
    const uint8_t* const buffers[] = {nullptr, other.data()};
    for (const uint8_t* buffer : buffers) {
      if (buffer) original.BindToRecordBuffer(buffer, false);
      // The expected text comes from the original before cloning, so the clone must reproduce the
      // value and not only the metadata.
      const std::string expected = Show(original.GetValue());
      auto clone = original.Clone();
      // AsField gives null when the clone is not a field node; the ASSERT then stops the test.
      auto* field = AsField(clone.get());
      ASSERT_NE(field, nullptr);
      EXPECT_EQ(field->Cursor(), original.Cursor()) << column;
      EXPECT_EQ(field->RecordBuffer(), original.RecordBuffer()) << column;
      EXPECT_EQ(field->FieldNo(), original.FieldNo()) << column;
      EXPECT_EQ(field->Offset(), original.Offset()) << column;
      EXPECT_EQ(field->BaseType(), original.BaseType()) << column;
      EXPECT_EQ(clone->GetDataType(), original.GetDataType()) << column;
      EXPECT_EQ(clone->GetDataSize(), original.GetDataSize()) << column;
      EXPECT_EQ(Show(clone->GetValue()), expected) << column << (buffer ? " other" : " current");
    }
  }
}

TEST_F(ExprCursor, FilterErrors) {
  // Each message is checked with ' - Native error: ' and the code appended. Columns count from 1:
  // in the third case, wordID starts at the twelfth character.
  const std::tuple<const char*, int32_t, const char*> cases[] = {
      {"", 30119, "Blank SQL command"},
      {"  ", 30119, "Blank SQL command"},
      {"word = 'a' wordID = 2", 30064, "Unexpected token 'wordID' found at line 1, column 12"},
      {"word = 'a')", 30060, "Unexpected symbol ')' found at line 1, column 11"},
      {"nosuch = 1", 30115, "Field 'nosuch' not found"},
      {"word IN (SELECT word FROM t)", 30507, "Sub-queries are not supported here at line 1, column 10"},
      {"wordID = LASTAUTOINC(t, id)", 30508, "LASTAUTOINC is not supported here at line 1, column 10"},
  };
  for (auto [text, code, message] : cases)
    EXPECT_TRUE(RaisesKDXError([&] { TKDXExpression e; e.ParseFilter(&cursor, text, false, false); }, code,
                               std::string(message) + " - Native error: " + std::to_string(code)))
        << text;
  // Only the first command of a filter is read.
  TKDXExpression e;
  // Text after the first ';' is never parsed, so 'garbage' raises no error.
  e.ParseFilter(&cursor, "n = 1; garbage", false, false);
  EXPECT_EQ(Dump(e.Root()), "(n = INTEGER 1){100}");
}

// A filter of many ORs tests its terms in order; beyond the depth its tree
// may have it stops with the nesting error (the 4096th term, each of the
// terms and " OR " taking 15 characters) instead of overflowing the stack.
TEST_F(ExprCursor, LongOrChainsFilterOrStopWithTheNestingError) {
  // chain(Terms) builds exactly Terms terms: a leading wordID = 99, Terms - 2 more ORed after it,
  // and a final wordID = 17. Only the row with id 17 can pass.
  auto chain = [](int Terms) {
    std::string text = "wordID = 99";
    for (int i = 2; i < Terms; ++i) text += " OR wordID = 99";
    return text + " OR wordID = 17";
  };
  // 4000 terms stay within the depth limit, and only abcd, with id 17, passes.
  EXPECT_EQ(FilterWords(chain(4000), {{"abc", 1}, {"abcd", 17}, {"ab", 170}}), "abcd;");
  // The first term ends at column 11, and each later term adds 15 characters, so term k starts at
  // column 1 + 15 * (k - 1). Term 4096 therefore starts at 1 + 15 * 4095 = 61426. With no rows
  // given, the error can only come from parsing.
  EXPECT_TRUE(RaisesKDXError([&] { FilterWords(chain(5000), {}); }, 30509,
                             "Expression nested too deeply at line 1, column " + std::to_string(1 + 15 * 4095) +
                                 " - Native error: 30509"));
}

TEST_F(ExprCursor, LocateConditions) {
  TKDXExpression e;
  // A variant array with bounds 0 to 1 holds one key for each named field.
  Variant keys = Variant::CreateArray(0, 1);
  keys.PutElement(0, Variant("abc"));
  keys.PutElement(1, Variant(int32_t{7}));
  // The field list is split at ';' with the spaces dropped, and the dump shows the names
  // upper-cased.
  e.BuildLocateCondition(&cursor, "word; wordID", keys, false, false);
  EXPECT_EQ(Dump(e.Root()), "AND((WORD = STRING 'abc'){000}, (WORDID = INTEGER 7){000})");
  cursor.Clear();
  cursor.Set("word", *Str("abc"));
  cursor.Set("wordID", *Int(7));
  EXPECT_TRUE(e.GetBoolean());
  // A single non-array key counts as one value against two field names.
  EXPECT_TRUE(RaisesKDXError([&] { e.BuildLocateCondition(&cursor, "word;wordID", Variant("x"), false, false); },
                             30112,
                             "Count of FieldNames (2) not equal counts of KeyValues (1) - Native error: 30112"));
  // A NULL key finds NULL fields.
  e.BuildLocateCondition(&cursor, "n", Variant::Null(), false, false);
  cursor.Clear();
  EXPECT_TRUE(e.GetBoolean());
  // A number searched in a date field is that date's serial number.
  e.BuildLocateCondition(&cursor, "d", Variant(int32_t{40000}), false, false);
  TKDXVariant day(bftDate);
  day.SetAsTDate(40000);
  cursor.Set("d", day);
  EXPECT_TRUE(e.GetBoolean());
  // The comparison is strict, so d > day is false when d holds that same date.
  e.BuildFieldComparison(&cursor, "d", eoGreater, day);
  EXPECT_FALSE(e.GetBoolean());
}

// ---- index conditions ----

TKDXIndexDef& AddIndex(TKDXIndexDefs& Defs, int32_t ID, std::vector<std::string> Fields, bool Descending = false,
                       bool CaseInsensitive = false) {
  // Every column of the index gets the same Descending and CaseInsensitive flags, and the name is
  // 'I' followed by the ID.
  TKDXIndexDef& def = *Defs.AddIndexDef();
  def.SetName("I" + std::to_string(ID));
  def.SetObjectID(ID);
  def.SetColumnCount(static_cast<int32_t>(Fields.size()));
  for (size_t i = 0; i < Fields.size(); ++i) {
    def.GetColumn(static_cast<int32_t>(i)).FieldName = Fields[i];
    def.GetColumn(static_cast<int32_t>(i)).Descending = Descending;
    def.GetColumn(static_cast<int32_t>(i)).CaseInsensitive = CaseInsensitive;
  }
  // The definition is returned by reference so a caller can go on adjusting it, as the
  // SetTemporary call below does.
  return def;
}

// "index:code:keycount" for each condition a filter compiled for session 1
// gives, lengthened by its key extensions as a scan lengthens it.
std::string Conditions(TKDXCursor& Cursor, const std::string& Filter, const TKDXIndexDefs& Indexes) {
  TKDXExpression e;
  e.ParseFilter(&Cursor, Filter, false, false);
  // The last argument is the compiling session. The temporary index owned by session 2 below
  // yields no condition for session 1.
  std::unique_ptr<TKDXCompiledFilter> compiled = e.Compile(Cursor, Indexes, 1);
  std::string out;
  for (int32_t i = 0; i < compiled->Conditions.Count(); ++i) {
    TKDXScanSearchCondition c(false);
    c.Assign(compiled->Conditions[i]);
    // The index definition is found through the condition's index ID.
    const TKDXIndexDef& def = *Indexes.GetIndexDef(Indexes.IndexOfID(c.IndexID()));
    // ExtendCondition can add further index columns that are fixed by equalities. On the pair
    // index, 'wordID = 1 AND n = 2' or 'n IS NULL' therefore reaches two key fields, while n > 2
    // stays at one.
    ExtendCondition(c, def, TKDXScanFilters{compiled.get(), nullptr, nullptr}, Cursor);
    out += std::to_string(c.IndexID()) + ":" + std::to_string(c.ConditionCode()) + ":" + std::to_string(c.KeyFieldCount()) + ";";
  }
  return out;
}

TEST_F(ExprCursor, ComparisonsBecomeIndexConditions) {
  // Each set holds only the indexes a case may use, so a case's result depends on the set named in
  // it alone.
  TKDXIndexDefs asc, desc, ci, pair, temporary;
  AddIndex(asc, 1, {"wordID"});
  AddIndex(asc, 2, {"word"});
  AddIndex(desc, 3, {"wordID"}, true);
  AddIndex(ci, 4, {"word"}, false, true);
  AddIndex(pair, 5, {"wordID", "n"});
  AddIndex(temporary, 6, {"wordID"}).SetTemporary(true);
  temporary.GetIndexDef(0)->SetOwnerSessionID(2);
  // On the ascending index the codes are 1 for =, 2 for <, 3 for >, 4 for <= and 5 for >=. On the
  // descending index they swap directions, so >= gives 4 and < gives 3. IS NULL takes the = code,
  // and IS NOT NULL takes the > code (the < code when descending). A 26-letter constant exceeds
  // the 20-character column and 'x17' is no number, so neither gives a key. The case-insensitive
  // index only serves UPPER(word) against an upper-case constant.
  const std::tuple<const char*, const TKDXIndexDefs*, const char*> cases[] = {
      {"wordID = 5", &asc, "1:1:1;"},
      {"wordID <> 5", &asc, ""},
      {"wordID < 5", &asc, "1:2:1;"},
      {"wordID > 5", &asc, "1:3:1;"},
      {"5 < wordID", &asc, "1:3:1;"},
      {"wordID <= 5", &asc, "1:4:1;"},
      {"wordID >= 5", &asc, "1:5:1;"},
      {"wordID >= 5", &desc, "3:4:1;"},
      {"wordID < 5", &desc, "3:3:1;"},
      {"wordID IS NULL", &asc, "1:1:1;"},
      {"wordID IS NOT NULL", &asc, "1:3:1;"},
      {"wordID IS NOT NULL", &desc, "3:2:1;"},
      {"word = 'abc'", &asc, "2:1:1;"},
      {"word = 'abc'", &ci, ""},
      {"UPPER(word) = 'ABC'", &ci, "4:1:1;"},
      {"UPPER(word) = 'ABC'", &asc, ""},
      {"UPPER(word) = 'Abc'", &ci, ""},
      {"word LIKE 'abc%'", &asc, ""},
      {"word = 'abcdefghijklmnopqrstuvwxyz'", &asc, ""},
      {"wordID = '17'", &asc, "1:1:1;"},
      {"wordID = 'x17'", &asc, ""},
      {"wordID = 1 AND word = 'a'", &asc, "1:1:1;2:1:1;"},
      {"wordID = 1 OR word = 'a'", &asc, ""},
      {"wordID = 1 AND n > 2", &pair, "5:1:1;"},
      {"wordID = 1 AND n = 2", &pair, "5:1:2;"},
      {"wordID = 1 AND n IS NULL", &pair, "5:1:2;"},
      {"wordID = 1", &temporary, ""},
      // An expression of constants holds its value as a constant does.
      {"wordID < 2 + 3", &asc, "1:2:1;"},
      {"wordID >= 2 * 3", &desc, "3:4:1;"},
      {"wordID = 10 / 2", &asc, "1:1:1;"},
      {"wordID < 2.5 + 1", &asc, ""},
      {"wordID < n + 1", &asc, ""},
      {"word = 'ab' || 'c'", &asc, "2:1:1;"},
  };
  for (auto [filter, indexes, expected] : cases) EXPECT_EQ(Conditions(cursor, filter, *indexes), expected) << filter;
}

TEST_F(ExprCursor, IndexKeysHoldTheConstantInTheColumnsType) {
  TKDXIndexDefs indexes;
  AddIndex(indexes, 1, {"wordID"});
  TKDXExpression e;
  e.ParseFilter(&cursor, "wordID = '17'", false, false);
  std::unique_ptr<TKDXCompiledFilter> compiled = e.Compile(cursor, indexes, 1);
  ASSERT_EQ(compiled->Conditions.Count(), 1);
  const TKDXScanSearchCondition& c = compiled->Conditions[0];
  // The key buffer has the size and layout of a whole record, so the key value sits at the
  // column's record offset.
  EXPECT_EQ(c.KeySize(), cursor.RecordBufferSize());
  EXPECT_EQ(c.Answers(), (std::vector<TKDXAnsweredConjunct>{{0, 0}}));
  // Field 1 is wordID, the cursor's second column.
  const TKDXFieldDef& def = *cursor.TableFieldDefs().GetFieldDef(1);
  EXPECT_FALSE(IsFieldNull(c.KeyBuffer(), 1));
  const uint8_t* key = c.KeyBuffer() + def.BufferOffset();
  // The key holds the column's four-byte integer form, not the text of the constant.
  EXPECT_EQ(std::vector<uint8_t>(key, key + 4), (std::vector<uint8_t>{0x11, 0x00, 0x00, 0x00}));
  // The answered conjunct is skipped when the scan says so; the tree keeps
  // its shape either way.
  cursor.Clear();
  cursor.Set("wordID", *Int(18));
  // With no conjunct marked as answered, the whole tree is tested, and 18 fails the equality.
  EXPECT_FALSE(compiled->Predicate->Passes(cursor, TKDXConjunctSet()));
  // Marking the first conjunct as answered skips the equality, so the same record passes.
  EXPECT_TRUE(compiled->Predicate->Passes(cursor, TKDXConjunctSet{true}));
  ASSERT_NE(e.Root(), nullptr);
  EXPECT_EQ(e.Root()->Operator(), eoEqual);
  cursor.Set("wordID", *Int(17));
  EXPECT_TRUE(compiled->Predicate->Passes(cursor, TKDXConjunctSet()));
}

TEST_F(ExprCursor, NumericColumnsCompareWithTextTheSameWithAndWithoutAnIndex) {
  // The scan answers what the index range would: numerically.
  const std::vector<std::pair<const char*, int>> rows = {{"a", 1}, {"b", 10}, {"c", 9}, {"d", 100}};
  EXPECT_EQ(FilterWords("wordID < '9'", rows), "a;");  // as text, 10 and 100 would sort before 9
  EXPECT_EQ(FilterWords("wordID >= '10'", rows), "b;d;");
  // Text that is no number stays a text comparison, and no index answers it.
  EXPECT_EQ(FilterWords("wordID < 'x'", rows), "a;b;c;d;");
}

TEST_F(ExprCursor, IndexConditionErrors) {
  TKDXIndexDefs empty;
  // An index definition with no columns set, so no scan condition can be built against it.
  TKDXIndexDef& none = *empty.AddIndexDef();
  TKDXExpression e;
  e.ParseFilter(&cursor, "wordID = 5", false, false);
  TKDXScanSearchConditionArray conditions;
  // The three node kinds report different codes for the same empty index, so each is checked on
  // its own.
  EXPECT_TRUE(RaisesKDXError([&] { e.Root()->AddScanCondition(conditions, none, 0); }, 20057,
                             "Invalid index for search - Native error: 20057"));
  e.ParseFilter(&cursor, "wordID IS NULL", false, false);
  EXPECT_TRUE(RaisesKDXError([&] { e.Root()->AddScanCondition(conditions, none, 0); }, 20255,
                             "Invalid index for search - Native error: 20255"));
  e.ParseFilter(&cursor, "1 = 5", false, false);
  EXPECT_TRUE(RaisesKDXError([&] { e.Root()->AddScanCondition(conditions, none, 0); }, 20055,
                             "Pointer is nil - Native error: 20055"));
}

// ---- the facade's AND surgery and value texts ----

std::unique_ptr<TKDXExprNode> Leaf(const char* Name) { return std::make_unique<TKDXExprNodeField>(nullptr, "", Name); }

TEST(ExprFacade, FlattenAndAppendAnd) {
  // The tree built here is AND(a, AND(b, AND(c, d)), e), with ANDs nested three levels deep.
  auto inner = std::make_unique<TKDXExprNodeBoolean>(eoAnd);
  inner->AddOperand(Leaf("c"));
  inner->AddOperand(Leaf("d"));
  auto middle = std::make_unique<TKDXExprNodeBoolean>(eoAnd);
  middle->AddOperand(Leaf("b"));
  middle->AddOperand(std::move(inner));
  auto root = std::make_unique<TKDXExprNodeBoolean>(eoAnd);
  root->AddOperand(Leaf("a"));
  root->AddOperand(std::move(middle));
  root->AddOperand(Leaf("e"));
  TKDXExpression e(std::move(root));
  // Flattening keeps the root's direct operands first and appends the operands of nested ANDs
  // after them. That is why e comes before b, c and d.
  e.FlattenAnd();
  EXPECT_EQ(Dump(e.Root()), "AND(a, e, b, c, d)");
  TKDXExpression other(Leaf("f")), single(Leaf("x")), empty;
  // AppendAnd moves the other expression's root into this AND and leaves the other expression
  // without a tree.
  e.AppendAnd(other);
  EXPECT_EQ(Dump(e.Root()), "AND(a, e, b, c, d, f)");
  EXPECT_EQ(other.Root(), nullptr);
  // A root that is not an AND is wrapped in a new AND, with the old root as its first operand.
  single.AppendAnd(e);
  EXPECT_EQ(Dump(single.Root()), "AND(x, a, e, b, c, d, f)");
  // An empty expression takes over the appended tree as it stands.
  empty.AppendAnd(single);
  EXPECT_EQ(Dump(empty.Root()), "AND(x, a, e, b, c, d, f)");
  EXPECT_FALSE(empty.IsEmptyCondition());
  // An AND with no operands counts as an empty condition.
  EXPECT_TRUE(TKDXExpression(std::make_unique<TKDXExprNodeBoolean>(eoAnd)).IsEmptyCondition());
}

TEST(ExprFacade, GetValueTurnsNullIntoFalseUnlessKept) {
  // The lexer is moved onto its first command before parsing. No cursor is given, since the text
  // names no fields.
  TKDXLexer lexer("NULL AND TRUE", nullptr);
  lexer.NextCommand();
  TKDXExpression e;
  e.ParseSearchCondition(nullptr, lexer);
  // true keeps a NULL result; false turns NULL into FALSE.
  EXPECT_EQ(Show(*e.GetValue(true)), "NULL LOGICAL");
  EXPECT_EQ(Show(*e.GetValue(false)), "LOGICAL FALSE");
  TKDXExpression none;
  // An expression with no tree raises an error instead of returning a value.
  EXPECT_TRUE(RaisesKDXError([&] { none.GetBoolean(); }, 30110, "Value is Null - Native error: 30110"));
  EXPECT_TRUE(RaisesKDXError([&] { std::string t, f; none.GetFieldReference(t, f); }, 30198,
                             "Node is not a field - Native error: 30198"));
}

TEST(ExprFacade, TryParseValueExpression) {
  const std::pair<const char*, bool> cases[] = {
      {"1+2", true}, {"1 2", true}, {"1 2 3", false}, {"1;2", false}, {"'abc", false}, {"", false}, {",", false},
  };
  for (auto [text, ok] : cases) {
    TKDXExpression e;
    EXPECT_EQ(e.TryParseValueExpression(text), ok) << text;
  }
}

TEST(ExprFacade, ExpressionDefaults) {
  const std::pair<const char*, bool> cases[] = {
      {"NOW", true},       {"CURRENT_DATE", true}, {"'x'", true},   {"1+1", true},       {"UPPER('a')", true},
      {"x", false},        {"0", false},           {"123", false},  {"abc", false},      {"", false},
      {"x + 1", false},    {"ROWNUM", false},      {"UPPER(x) || 'a'", false},           {"COUNT(*)", false},
      {"(SELECT 1 FROM t)", false},               {"LASTAUTOINC(t, id)", false},         {"1 2 3", false},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(IsExpressionDefault(*Str(text)), expected) << text;
  // An integer default is not an expression default, even though constant texts are.
  EXPECT_FALSE(IsExpressionDefault(*Int(5)));
}

TEST(ExprFacade, FieldDefinitionsParseExpressionDefaultsOnceRegistered) {
  // The services are registered directly rather than through ExpressionServicesScope, so the
  // factory is cleared by hand at the end.
  RegisterExpressionServices();
  TKDXFieldDef def;
  def.SetDataType(aftDate, 0);
  // A default text that counts as an expression default makes the definition parse it and keep the
  // result.
  def.SetDefaultValue(*Str("CURRENT_DATE"));
  ASSERT_NE(def.DefaultExpression(), nullptr);
  auto* expression = dynamic_cast<const TKDXExpression*>(def.DefaultExpression());
  ASSERT_NE(expression, nullptr);
  EXPECT_EQ(Dump(expression->Root()), "#41()");
  def.SetDefaultValue(*Str("abc"));
  EXPECT_EQ(def.DefaultExpression(), nullptr);
  // Cleared so that later tests parse field defaults without a factory.
  SetDefaultExpressionFactory(nullptr);
}

}  // namespace
}  // namespace orrivane
