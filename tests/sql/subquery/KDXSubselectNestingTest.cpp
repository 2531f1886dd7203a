// Sub-selects nested up to sixteen levels deep (scalar, EXISTS, NOT EXISTS
// and IN), each level reading the level just outside it, the one two levels
// out, or the innermost reading the outermost query: the rows they give over
// empty and non-empty tables with NULL keys and values, the type and size of
// a nested shown column, and the work of preparing them. A statement parses
// the text of each sub-select in full once (later parses of the query around
// it step over it) and plans it to learn its facts once alone and, when it
// reads an enclosing query, once more in that query: the work grows with the
// nesting depth, not with its powers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/sql/query/KDXQuery.h"
#include "engine/sql/rows/KDXTableRows.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

using TRows = std::vector<std::string>;

// Which enclosing level each sub-select's key is compared with.
enum class TReads {
  Next,       // level k reads level k - 1
  TwoOut,     // level k reads level k - 2 (level 1 the outermost)
  Outermost,  // the innermost reads the outermost, the others the next
};

// u (a, b, s): 1 10 'one' | 2 20 'two' | 3 NULL 'three' | 4 15 NULL |
// NULL 40 'none'. e: the same columns, no rows. o (n): one row.
class SubselectNesting : public ::testing::Test {
 protected:
  void SetUp() override {
    Database.SetDatabaseName("S");
    Database.SetDatabaseFileName(Dir.File("s.kdx"));
    Database.CreateDatabase();
    for (const char* sql :
         {"CREATE TABLE u (a INTEGER, b INTEGER, s VARCHAR(12))",
          "INSERT INTO u VALUES (1, 10, 'one'), (2, 20, 'two'), (3, NULL, 'three'), (4, 15, NULL), (NULL, 40, 'none')",
          "CREATE TABLE e (a INTEGER, b INTEGER, s VARCHAR(12))", "CREATE TABLE o (n INTEGER)",
          "INSERT INTO o VALUES (1)"})
      RunQueryRows("S", sql);
  }

  // The key level Level (1 the outermost sub-select) of Depth compares with.
  static std::string Above(int32_t Level, int32_t Depth, TReads Reads) {
    int32_t above = Level - 1;
    if (Reads == TReads::TwoOut && Level >= 2) above = Level - 2;
    if (Reads == TReads::Outermost && Level == Depth) above = 0;
    return "t" + std::to_string(above);
  }

  // Level's table, alias and its key condition.
  static std::string Source(int32_t Level, int32_t Depth, TReads Reads, const std::string& Inner) {
    const std::string name = "t" + std::to_string(Level);
    return " FROM " + Inner + " AS " + name + " WHERE " + name + ".a = " + Above(Level, Depth, Reads) + ".a";
  }

  // SUM over the outer rows of scalar sub-selects Depth deep, the innermost
  // showing its row's b.
  static std::string Scalar(int32_t Depth, TReads Reads, const std::string& Outer, const std::string& Inner) {
    std::string sql = "t" + std::to_string(Depth) + ".b";
    for (int32_t level = Depth; level >= 1; --level)
      sql = "(SELECT " + sql + Source(level, Depth, Reads, Inner) + ")";
    return "SELECT SUM(" + sql + ") FROM " + Outer + " AS t0";
  }

  // The outer rows counted under a chain of Kind (EXISTS or NOT EXISTS)
  // Depth deep whose innermost level also asks Last of its row.
  static std::string Chain(const std::string& Kind, int32_t Depth, TReads Reads, const std::string& Last,
                           const std::string& Outer, const std::string& Inner) {
    std::string sql = "t" + std::to_string(Depth) + "." + Last;
    for (int32_t level = Depth; level >= 1; --level)
      sql = Kind + " (SELECT *" + Source(level, Depth, Reads, Inner) + " AND " + sql + ")";
    return "SELECT COUNT(*) FROM " + Outer + " AS t0 WHERE " + sql;
  }

  // The outer rows whose b is IN the b of a chain of IN sub-selects Depth
  // deep, the innermost keeping the b under 18.
  static std::string In(int32_t Depth, TReads Reads, const std::string& Outer, const std::string& Inner) {
    std::string sql = "t" + std::to_string(Depth) + ".b < 18";
    for (int32_t level = Depth; level >= 1; --level) {
      const std::string above = "t" + std::to_string(level - 1);
      sql = above + ".b IN (SELECT t" + std::to_string(level) + ".b" + Source(level, Depth, Reads, Inner) + " AND " +
            sql + ")";
    }
    return "SELECT COUNT(*) FROM " + Outer + " AS t0 WHERE " + sql;
  }

  // The query run, so that its facts can be read.
  void Run(TKDXQuery& Query, const std::string& Sql) {
    Query.SetDatabaseName("S");
    Query.SetSQL(Sql);
    Query.ExecSQL();
  }

  TKDXEngineScope Engine;
  testing::TempDir Dir;
  TKDXDatabase Database;
};

// Every form, depth and reading pattern over each pair of outer and inner
// tables. Over u: the scalar chain sums the b of every keyed row (10 + 20 +
// 15); the EXISTS chain finds the keys with a b over 12 (2 and 4); the NOT
// EXISTS chain alternates from its innermost level (key 1) outwards, so the
// outer rows outside it are 4 at odd depths and 2 at even ones; the IN chain
// keeps the rows whose b is under 18 (1 and 4). A NULL key matches nothing,
// a NULL b is no member.
TEST_F(SubselectNesting, EachFormGivesTheSameRowsAtEveryDepth) {
  struct TTables {
    const char* Outer;
    const char* Inner;
    const char* Sum;
    int32_t Exists, NotExistsOdd, NotExistsEven, In;
  };
  const TTables tables[] = {
      {"u", "u", "45", 2, 4, 2, 2},
      {"u", "e", "-", 0, 5, 5, 0},
      {"e", "u", "-", 0, 0, 0, 0},
      {"e", "e", "-", 0, 0, 0, 0},
  };
  for (const TTables& t : tables) {
    for (TReads reads : {TReads::Next, TReads::TwoOut, TReads::Outermost}) {
      for (int32_t depth : {1, 2, 3, 8, 16}) {
        const std::vector<std::pair<std::string, std::string>> cases = {
            {Scalar(depth, reads, t.Outer, t.Inner), t.Sum},
            {Chain("EXISTS", depth, reads, "b > 12", t.Outer, t.Inner), std::to_string(t.Exists)},
            {Chain("NOT EXISTS", depth, reads, "b = 10", t.Outer, t.Inner),
             std::to_string(depth % 2 ? t.NotExistsOdd : t.NotExistsEven)},
            {In(depth, reads, t.Outer, t.Inner), std::to_string(t.In)},
        };
        for (const auto& [sql, expected] : cases) {
          SCOPED_TRACE(sql);
          EXPECT_EQ(RunQueryRows("S", sql), TRows{expected});
        }
      }
    }
  }
}

// A column shown through nested sub-selects keeps the type and size of the
// column it shows, whether that is the innermost table's or the outermost
// query's, over rows and over none.
TEST_F(SubselectNesting, ANestedShownColumnKeepsItsTypeAndSize) {
  auto shown = [&](const std::string& Sql) {
    TKDXQuery query;
    Run(query, Sql);
    return LastShownColumn(*query.ResultRows());
  };
  for (const char* table : {"u", "e"}) {
    const std::string t = table;
    SCOPED_TRACE(t);
    const auto text = shown("SELECT a, s FROM " + t);
    const auto number = shown("SELECT s, b FROM " + t);
    ASSERT_EQ(text.first, aftString);
    EXPECT_EQ(shown("SELECT (SELECT (SELECT t0.s FROM o AS o2) FROM o AS o1) AS x FROM " + t + " AS t0"), text);
    EXPECT_EQ(shown("SELECT (SELECT (SELECT t2.s FROM " + t + " AS t2 WHERE t2.a = t1.a) FROM " + t +
                    " AS t1 WHERE t1.a = t0.a) AS x FROM " + t + " AS t0"),
              text);
    EXPECT_EQ(shown("SELECT (SELECT (SELECT t2.b FROM " + t + " AS t2 WHERE t2.a = t0.a) FROM o AS t1) AS x FROM " +
                    t + " AS t0"),
              number);
    EXPECT_EQ(shown("SELECT (SELECT (SELECT MAX(t2.s) FROM " + t + " AS t2) FROM o AS t1) AS x FROM " + t + " AS t0"),
              text);
  }
}

// An error at the innermost of three levels, in its text, its plan or its
// run (a missing table or column, a second shown column), or a chain past
// the nesting limit, is raised as the statement's first parse or planning
// raises it: stepping over a text parsed before and keeping what plannings
// learnt change no error.
TEST_F(SubselectNesting, AnErrorDeepInsideIsRaisedWithItsCodeAndMessage) {
  auto threeDeep = [](const std::string& Innermost) {
    return "SELECT SUM((SELECT (SELECT " + Innermost +
           " FROM u AS t2 WHERE t2.a = t1.a) FROM u AS t1 WHERE t1.a = t0.a)) FROM u AS t0";
  };
  const struct {
    std::string Sql;
    int32_t Code;
    std::string Message;
  } cases[] = {
      {threeDeep("(SELECT x.b FROM nosuch AS x WHERE x.a = t2.a)"), 10303,
       "Error on opening table \"nosuch\" (InMemory = 0) in SQL query: Table 'nosuch' not exists. - Native error: "
       "30396 - Native error: 10303"},
      {threeDeep("(SELECT t3.b FROM u AS t3 WHERE t3.a = )"), 30184,
       "Token 'FROM' expected, but ')' found at line 1, column 67 - Native error: 30184"},
      {threeDeep("(SELECT t3.zz FROM u AS t3 WHERE t3.a = t2.a)"), 30197,
       "Field 't3.zz' not found - Native error: 30197"},
      {threeDeep("(SELECT t3.b FROM u AS t3 WHERE t3.a = t2.zz)"), 30144,
       "Search condition is not applicable - Native error: 30144"},
      {threeDeep("(SELECT t3.a, t3.b FROM u AS t3 WHERE t3.a = t2.a)"), 20246,
       "Subquery must have only one result field, but subquery's FieldCount=2 - Native error: 20246"},
      {Scalar(33, TReads::Next, "u", "u"), 30509,
       "Expression nested too deeply at line 1, column 269 - Native error: 30509"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_TRUE(RaisesKDXError([&] { RunQueryRows("S", c.Sql); }, c.Code, c.Message));
  }
}

// Preparing a chain twelve deep parses each sub-select's text in full once
// for its node, and plans it for its facts once alone and once in its
// enclosing query; one that reads a query beyond the nearest is planned once
// more, in the nearest alone, which lacks that column. Over empty tables
// nothing runs, so every parse besides the first is one of those plannings.
// Over rows the runs parse more, but plan for facts no more.
TEST_F(SubselectNesting, EachSubselectIsParsedAndPlannedOnceForItsFacts) {
  const int32_t depth = 12;
  for (const char* table : {"e", "u"}) {
    const std::string t = table;
    for (TReads reads : {TReads::Next, TReads::TwoOut, TReads::Outermost}) {
      for (const std::string& sql :
           {Scalar(depth, reads, t, t), Chain("EXISTS", depth, reads, "b > 12", t, t),
            Chain("NOT EXISTS", depth, reads, "b = 10", t, t), In(depth, reads, t, t),
            "SELECT (SELECT (SELECT MAX(t2.s) FROM " + t + " AS t2) FROM o AS t1) FROM " + t + " AS t0"}) {
        SCOPED_TRACE(sql);
        TKDXQuery query;
        Run(query, sql);
        const auto& work = query.SubselectFacts().Work();
        EXPECT_GE(work.size(), 2u);
        for (const auto& [place, done] : work) {
          SCOPED_TRACE(place.second);
          const TKDXSubselectFact* fact = query.SubselectFacts().Find(place.first, place.second);
          ASSERT_NE(fact, nullptr);
          EXPECT_LE(done.Plannings, !fact->Correlated ? 1 : reads == TReads::Next ? 2 : 3);
          if (t == "e") {
            EXPECT_LE(done.Parses, 1 + done.Plannings);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace orrivane
