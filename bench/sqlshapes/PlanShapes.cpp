// The shapes of scan choice, index order, joins by index and sub-selects,
// over the indexed tables (ShapesHarness.h).
#include "bench/sqlshapes/ShapesHarness.h"

namespace orrivane::sqlshapes {

// Returns every benchmark shape as a TShape: a name, a statement, then three values the harness
// reads in turn. The first is the row limit: -1 means none, and 10 becomes TOP 10 on our side and
// LIMIT 10 on SQLite's. The second is how many leading result columns have their order checked.
// The third is whether peak memory is measured. Statements name T, TX, B, BX and X, the tables
// ShapesHarness.cpp builds, so any table or column named here must exist there.
std::vector<TShape> PlanShapes() {
  // The four IN lists each carry 100 constants. Three derive from the same numbers i * 97 + 11, so
  // the IN shapes over different types compare lists of equal length and spread. textList steps by
  // i * 7 + 3 instead.
  std::string inList, dateList, doubleList, textList;
  // Exactly 100 iterations, which the shape names "(100 constants)" count on; changing the bound
  // makes those names wrong.
  for (int i = 0; i < 100; ++i) {
    // A comma goes before every item but the first. The numbers run 11, 108, 205 and so on up to
    // 99 * 97 + 11 = 9614, all distinct. C_INT, ID and C_WORD are all tested against this list, so
    // how many constants hit rows depends on the values each column takes at the size measured.
    inList += (i ? ", " : "") + std::to_string(i * 97 + 11);
    // Day numbers 700011 to 709614 lie inside the span C_DATE takes, which is 700000 plus a
    // remainder below 20000, so many constants land on stored dates.
    dateList += (i ? ", " : "") + std::to_string(700000 + i * 97 + 11);
    // Quarters shifted as C_DBL's own values are, a number times 0.25 minus 100000: for i = 0 the
    // constant is 11 * 0.25 - 100000 = -99997.25. std::to_string prints six decimals
    // ("-99997.250000"), which hold a quarter exactly, so the literal parses back to the same
    // double.
    doubleList += (i ? ", " : "") + std::to_string((i * 97 + 11) * 0.25 - 100000.0);
    // C_STR's values are "S" and three letters of a number below 1000.
    const int k = (i * 7 + 3) % 1000;
    // The std::string wrap makes the + chain concatenate instead of adding two pointers. The
    // letters are k's three base-26 digits, most significant first, as Letters(k, 3) writes them:
    // i = 0 gives k = 3 and 'SAAD', and i = 1 gives k = 10 and 'SAAK'. k stays at most 696 for i <
    // 100, so the first letter is A or B; for example k = 679 gives 1, 0, 3 and 'SBAD'.
    textList += std::string(i ? ", " : "") + "'S" + char('A' + k / 676) + char('A' + k / 26 % 26) + char('A' + k % 26) +
                "'";
  }
  // T and TX hold the same columns and rows, but only TX (and BX over B's rows) gets an index per
  // column, so most indexed shapes have a twin over T or B that differs only in the plan. Shapes
  // with a row limit must begin with "SELECT ", since our side inserts "TOP n " at offset 7. Where
  // two columns are checked in order, the keys end with ID so that ties are fully ordered. With
  // one checked column, rows tied on it hash alike in any order.
  std::vector<TShape> shapes = {
      {"top 10 order by indexed int desc", "SELECT ID, C_INT FROM TX ORDER BY C_INT DESC, ID", 10, 2, false},
      {"top 10 order by indexed int desc, one key", "SELECT C_INT FROM TX ORDER BY C_INT DESC", 10, 1, false},
      {"top 10 order by indexed double desc", "SELECT C_DBL FROM TX ORDER BY C_DBL DESC", 10, 1, false},
      {"top 10 order by indexed varchar desc", "SELECT C_NAME FROM TX ORDER BY C_NAME DESC", 10, 1, false},
      {"top 10 order by indexed date", "SELECT C_DATE FROM TX ORDER BY C_DATE", 10, 1, false},
      {"top 10 with a where on an indexed int", "SELECT C_INT FROM TX WHERE C_INT >= 5000 ORDER BY C_INT", 10, 1,
       false},
      {"top 10 order by indexed varchar", "SELECT C_NAME, ID FROM TX ORDER BY C_NAME, ID", 10, 2, false},
      {"top 10 with a where", "SELECT ID, C_DBL FROM T WHERE C_GRP = 7 ORDER BY C_DBL DESC, ID", 10, 2, false},
      {"where in (100 constants), indexed", "SELECT ID, C_INT FROM TX WHERE C_INT IN (" + inList + ")", -1, 0, false},
      {"range 1% on indexed int",
       "SELECT COUNT(*), SUM(C_BIG) FROM TX WHERE C_INT >= 1000 AND C_INT < 2000", -1, 0, false},
      {"range on indexed date", "SELECT COUNT(*) FROM TX WHERE C_DATE >= 700100 AND C_DATE < 700300", -1, 0, false},
      // The neighbours of the few-row shapes: every indexed type, and the
      // same range without an index.
      {"range on date, no index", "SELECT COUNT(*) FROM T WHERE C_DATE >= 700100 AND C_DATE < 700300", -1, 0, false},
      {"range on indexed largeint",
       "SELECT COUNT(*) FROM TX WHERE C_BIG >= 0 AND C_BIG < 10000000000", -1, 0, false},
      {"range on indexed double", "SELECT COUNT(*) FROM TX WHERE C_DBL >= 0 AND C_DBL < 2500", -1, 0, false},
      {"range on indexed varchar", "SELECT COUNT(*) FROM TX WHERE C_STR >= 'SAAA' AND C_STR < 'SAAK'", -1, 0,
       false},
      {"range on indexed word", "SELECT COUNT(*) FROM TX WHERE C_WORD >= 1000 AND C_WORD < 1655", -1, 0, false},
      {"range on indexed date, rows read", "SELECT ID, C_DATE FROM TX WHERE C_DATE >= 700100 AND C_DATE <= 700300",
       -1, 0, false},
      {"top 10 order by indexed largeint desc", "SELECT C_BIG FROM TX ORDER BY C_BIG DESC", 10, 1, false},
      {"top 10 order by indexed timestamp desc", "SELECT C_TS FROM TX ORDER BY C_TS DESC", 10, 1, false},
      {"top 10 order by indexed word desc", "SELECT C_WORD FROM TX ORDER BY C_WORD DESC", 10, 1, false},
      {"top 10 order by indexed date desc", "SELECT C_DATE FROM TX ORDER BY C_DATE DESC", 10, 1, false},
      {"where in (100 constants), indexed largeint", "SELECT ID FROM TX WHERE ID IN (" + inList + ")", -1, 0, false},
      {"where in (100 constants), indexed date", "SELECT ID FROM TX WHERE C_DATE IN (" + dateList + ")", -1, 0,
       false},
      {"where in (100 constants), indexed double", "SELECT ID FROM TX WHERE C_DBL IN (" + doubleList + ")", -1, 0,
       false},
      {"where in (100 constants), indexed word", "SELECT ID FROM TX WHERE C_WORD IN (" + inList + ")", -1, 0, false},
      {"where in (100 constants), no index", "SELECT ID, C_INT FROM T WHERE C_INT IN (" + inList + ")", -1, 0, false},
      // The same lists over other types, without an index, and over a text
      // column whose index keeps case (the list compares without it).
      {"where in (100 constants), no index, double", "SELECT COUNT(*) FROM T WHERE C_DBL IN (" + doubleList + ")", -1,
       0, false},
      {"where in (100 constants), no index, date", "SELECT COUNT(*) FROM T WHERE C_DATE IN (" + dateList + ")", -1, 0,
       false},
      {"where in (100 constants), no index, varchar", "SELECT COUNT(*) FROM T WHERE C_STR IN (" + textList + ")", -1,
       0, false},
      {"where in (100 constants), indexed varchar with case",
       "SELECT COUNT(*) FROM TX WHERE C_STR IN (" + textList + ")", -1, 0, false},
      {"in sub-select of texts", "SELECT COUNT(*) FROM T WHERE C_STR IN (SELECT C_STR FROM TX WHERE C_INT < 2000)", -1,
       0, false},
      {"join with an indexed fk", "SELECT COUNT(*), SUM(T.C_DBL) FROM T JOIN BX ON T.ID = BX.FK", -1, 0, false},
      {"join with an indexed fk, min and max", "SELECT MIN(T.C_DATE), MAX(BX.V) FROM T JOIN BX ON T.ID = BX.FK", -1, 0,
       false},
      // A few driving rows against an indexed key: each seeks its key. Every
      // join kind, the same without the index, and keys of several types.
      {"join of 10 rows with an indexed fk", "SELECT COUNT(*), SUM(BX.V) FROM X JOIN BX ON X.ID = BX.FK", -1, 0,
       false},
      {"left join of 10 rows with an indexed fk", "SELECT COUNT(*), SUM(BX.V) FROM X LEFT JOIN BX ON X.ID = BX.FK",
       -1, 0, false},
      {"right join of 10 rows with an indexed fk",
       "SELECT COUNT(*), SUM(BX.V) FROM BX RIGHT JOIN X ON X.ID = BX.FK", -1, 0, false},
      {"join of 10 rows, no index", "SELECT COUNT(*), SUM(B.V) FROM X JOIN B ON X.ID = B.FK", -1, 0, false},
      {"join of 200 rows on an indexed int",
       "SELECT COUNT(*), SUM(TX.C_GRP) FROM T JOIN TX ON T.C_INT = TX.C_INT WHERE T.ID < 200", -1, 0, false},
      {"join of 200 rows on an indexed date",
       "SELECT COUNT(*), SUM(TX.C_GRP) FROM T JOIN TX ON T.C_DATE = TX.C_DATE WHERE T.ID < 200", -1, 0, false},
      {"join of 200 rows on an indexed varchar",
       "SELECT COUNT(*), SUM(TX.C_GRP) FROM T JOIN TX ON T.C_NAME = TX.C_NAME WHERE T.ID < 200", -1, 0, false},
      {"left join of 200 rows on an indexed word",
       "SELECT COUNT(*), SUM(TX.C_GRP) FROM T LEFT JOIN TX ON T.C_WORD = TX.C_WORD WHERE T.ID < 200", -1, 0, false},
      {"left join of 200 rows on an indexed date",
       "SELECT COUNT(*), SUM(TX.C_GRP) FROM T LEFT JOIN TX ON T.C_DATE = TX.C_DATE WHERE T.ID < 200", -1, 0, false},
      {"left join of 200 rows on a varchar, no index",
       "SELECT COUNT(*), SUM(U.C_GRP) FROM T LEFT JOIN T AS U ON T.C_NAME = U.C_NAME WHERE T.ID < 200", -1, 0, false},
      {"join of 200 rows on a date, no index",
       "SELECT COUNT(*), SUM(U.C_GRP) FROM T JOIN T AS U ON T.C_DATE = U.C_DATE WHERE T.ID < 200", -1, 0, false},
      {"distinct indexed varchar", "SELECT DISTINCT C_NAME FROM TX", -1, 0, false},
      {"group by indexed integer", "SELECT C_INT, COUNT(*) FROM TX GROUP BY C_INT", -1, 0, false},
      {"union of two indexed ranges",
       "SELECT C_INT, C_DATE FROM TX WHERE C_INT < 1000 UNION SELECT C_INT, C_DATE FROM TX WHERE C_INT >= 500 AND C_INT < 3000",
       -1, 0, false},
      {"sum over a cross join, indexed", "SELECT COUNT(*), SUM(X.ID) FROM TX, X", -1, 0, false},
      {"exists correlated, indexed",
       "SELECT COUNT(*) FROM T WHERE EXISTS (SELECT * FROM BX WHERE BX.FK = T.ID)", -1, 0, false},
      {"in sub-select, indexed", "SELECT COUNT(*) FROM T WHERE ID IN (SELECT FK FROM BX WHERE V < 10)", -1, 0, false},
      // Correlated sub-selects of each form, over keys of several types,
      // with and without an index on the inner key.
      {"not exists correlated, indexed",
       "SELECT COUNT(*) FROM T WHERE NOT EXISTS (SELECT * FROM BX WHERE BX.FK = T.ID AND BX.V < 500)", -1, 0, false},
      {"exists correlated, indexed varchar",
       "SELECT COUNT(*) FROM T WHERE EXISTS (SELECT * FROM TX WHERE TX.C_NAME = T.C_NAME)", -1, 0, false},
      {"exists correlated, indexed date",
       "SELECT COUNT(*) FROM T WHERE EXISTS (SELECT * FROM TX WHERE TX.C_DATE = T.C_DATE AND TX.ID > T.ID)", -1, 0,
       false},
      {"exists correlated, no index, 10 outer rows",
       "SELECT COUNT(*) FROM X WHERE EXISTS (SELECT * FROM B WHERE B.FK = X.ID)", -1, 0, false},
      {"in correlated sub-select, indexed",
       "SELECT COUNT(*) FROM T WHERE C_GRP IN (SELECT V FROM BX WHERE BX.FK = T.ID)", -1, 0, false},
      {"scalar count correlated in the select list, indexed",
       "SELECT SUM((SELECT COUNT(*) FROM BX WHERE BX.FK = T.ID)) FROM T", -1, 0, false},
      {"scalar max correlated in where, indexed varchar",
       "SELECT COUNT(*) FROM T WHERE T.C_INT < (SELECT MAX(TX.C_INT) FROM TX WHERE TX.C_NAME = T.C_NAME)", -1, 0,
       false},
      {"scalar sum correlated in where, indexed date",
       "SELECT COUNT(*) FROM T WHERE 0 < (SELECT SUM(TX.C_GRP) FROM TX WHERE TX.C_DATE = T.C_DATE)", -1, 0, false},
      {"exists correlated in having, indexed",
       "SELECT C_GRP, COUNT(*) FROM T GROUP BY C_GRP HAVING EXISTS (SELECT * FROM BX WHERE BX.FK = T.C_GRP)", -1, 0,
       false},
      {"nested scalar sub-selects",
       "SELECT SUM((SELECT (SELECT MAX(t2.C_GRP) FROM X AS t3 WHERE t3.ID = t1.ID) FROM TX AS t2 WHERE t2.ID = "
       "t1.ID)) FROM X AS t1",
       -1, 0, false},
      // The correlated EXISTS over the other indexed key types (NULLs in
      // each), and the unindexed neighbours of the scalar and IN forms.
      {"exists correlated, indexed integer",
       "SELECT COUNT(*) FROM T WHERE EXISTS (SELECT * FROM TX WHERE TX.C_INT = T.C_INT)", -1, 0, false},
      {"exists correlated, indexed largeint",
       "SELECT COUNT(*) FROM T WHERE EXISTS (SELECT * FROM TX WHERE TX.C_BIG = T.C_BIG)", -1, 0, false},
      {"exists correlated, indexed double",
       "SELECT COUNT(*) FROM T WHERE EXISTS (SELECT * FROM TX WHERE TX.C_DBL = T.C_DBL)", -1, 0, false},
      {"exists correlated, indexed timestamp",
       "SELECT COUNT(*) FROM T WHERE EXISTS (SELECT * FROM TX WHERE TX.C_TS = T.C_TS)", -1, 0, false},
      {"exists correlated, indexed word",
       "SELECT COUNT(*) FROM T WHERE EXISTS (SELECT * FROM TX WHERE TX.C_WORD = T.C_WORD)", -1, 0, false},
      {"scalar count correlated, no index, 10 outer rows",
       "SELECT SUM((SELECT COUNT(*) FROM B WHERE B.FK = X.ID)) FROM X", -1, 0, false},
      {"in correlated sub-select, no index, 10 outer rows",
       "SELECT COUNT(*) FROM X WHERE ID IN (SELECT FK FROM B WHERE B.V = X.ID)", -1, 0, false},
      // Their neighbours: NOT EXISTS and IN over texts, counts and maxima in
      // the select list over other keys, a range for a key, a count in HAVING.
      {"not exists correlated, indexed varchar",
       "SELECT COUNT(*) FROM T WHERE NOT EXISTS (SELECT * FROM TX WHERE TX.C_STR = T.C_STR)", -1, 0, false},
      {"in correlated sub-select, indexed varchar",
       "SELECT COUNT(*) FROM T WHERE C_INT IN (SELECT TX.C_INT FROM TX WHERE TX.C_NAME = T.C_NAME)", -1, 0, false},
      {"scalar count correlated in the select list, indexed date",
       "SELECT SUM((SELECT COUNT(*) FROM TX WHERE TX.C_DATE = T.C_DATE)) FROM T", -1, 0, false},
      {"scalar max correlated in the select list, indexed",
       "SELECT SUM((SELECT MAX(BX.V) FROM BX WHERE BX.FK = T.ID)) FROM T", -1, 0, false},
      {"exists correlated over an indexed range",
       "SELECT COUNT(*) FROM T WHERE EXISTS (SELECT * FROM BX WHERE BX.FK > T.ID AND BX.FK <= T.ID + 2)", -1, 0,
       false},
      {"exists correlated over an indexed date range",
       "SELECT COUNT(*) FROM T WHERE EXISTS (SELECT * FROM TX WHERE TX.C_DATE > T.C_DATE AND TX.C_DATE <= T.C_DATE + 2)",
       -1, 0, false},
      {"exists correlated over an indexed text range",
       "SELECT COUNT(*) FROM T WHERE EXISTS (SELECT * FROM TX WHERE TX.C_STR > T.C_STR AND TX.C_STR < T.C_NAME)", -1, 0,
       false},
      {"scalar count correlated in having, indexed",
       "SELECT C_GRP, COUNT(*) FROM T GROUP BY C_GRP HAVING COUNT(*) > (SELECT COUNT(*) FROM BX WHERE BX.FK = "
       "T.C_GRP)",
       -1, 0, false},
      // Aggregates reading a join's rows as they come: values of several
      // types (texts, dates, timestamps, doubles, integers) over inner and
      // LEFT joins and cross joins, with and without an index on the key.
      // (RIGHT and FULL joins of two large tables are left out: SQLite pairs
      // them by a nested loop, 20 s already for a RIGHT join at 10k rows.)
      {"sum over a left join with an indexed fk",
       "SELECT COUNT(*), SUM(BX.V), MAX(T.C_STR) FROM T LEFT JOIN BX ON T.ID = BX.FK", -1, 0, false},
      {"group by over a join with an indexed fk",
       "SELECT T.C_GRP, COUNT(*), SUM(BX.V) FROM T JOIN BX ON T.ID = BX.FK GROUP BY T.C_GRP", -1, 0, false},
      {"min and max of texts over a cross join",
       "SELECT COUNT(*), MIN(T.C_NAME), MAX(T.C_TS) FROM T, X", -1, 0, false},
      {"min and max over a cross join, indexed",
       "SELECT MIN(TX.C_NAME), MAX(TX.C_DATE), SUM(TX.C_BIG) FROM TX, X", -1, 0, false},
  };
  // The neighbours of IN over an index that keeps case, of DISTINCT and
  // GROUP BY over an index in their order, and of the set operations'
  // copies: other types, with and without an index.
  const std::vector<TShape> neighbours = {
      {"where in (100 constants), indexed varchar with case, rows read",
       "SELECT ID, C_STR FROM TX WHERE C_STR IN (" + textList + ")", -1, 0, false},
      {"distinct indexed integer", "SELECT DISTINCT C_INT FROM TX", -1, 0, true},
      {"distinct indexed date", "SELECT DISTINCT C_DATE FROM TX", -1, 0, true},
      {"distinct indexed double", "SELECT DISTINCT C_DBL FROM TX", -1, 0, true},
      {"distinct varchar names, no index", "SELECT DISTINCT C_NAME FROM T", -1, 0, true},
      {"group by indexed varchar", "SELECT C_STR, COUNT(*) FROM TX GROUP BY C_STR", -1, 0, true},
      {"group by indexed date", "SELECT C_DATE, COUNT(*) FROM TX GROUP BY C_DATE", -1, 0, true},
      {"group by indexed double, max", "SELECT C_DBL, COUNT(*), MAX(ID) FROM TX GROUP BY C_DBL", -1, 0, true},
      {"group by indexed timestamp", "SELECT C_TS, COUNT(*) FROM TX GROUP BY C_TS", -1, 0, true},
      {"union all of doubles and dates",
       "SELECT C_DBL, C_DATE FROM T WHERE C_GRP < 500 UNION ALL SELECT C_DBL, C_DATE FROM T WHERE C_GRP >= 400", -1,
       0, true},
      {"union all of names and timestamps",
       "SELECT C_NAME, C_TS FROM T WHERE C_GRP < 500 UNION ALL SELECT C_NAME, C_TS FROM T WHERE C_GRP >= 400", -1, 0,
       true},
      {"except of integers and words",
       "SELECT C_INT, C_WORD FROM T WHERE C_GRP < 500 EXCEPT SELECT C_INT, C_WORD FROM T WHERE C_GRP >= 400", -1, 0,
       true},
      {"union all of two indexed ranges",
       "SELECT C_STR, C_DATE FROM TX WHERE C_INT < 20000 UNION ALL SELECT C_STR, C_DATE FROM TX WHERE C_INT >= 10000 "
       "AND C_INT < 30000",
       -1, 0, false},
  };
  // The neighbours go after the main list, so both the run and the summary table show them last;
  // most of them set the memory flag.
  shapes.insert(shapes.end(), neighbours.begin(), neighbours.end());
  // The caller must keep this vector alive while RunShapes runs, since RunShapes holds pointers
  // into it.
  return shapes;
}

}  // namespace orrivane::sqlshapes
