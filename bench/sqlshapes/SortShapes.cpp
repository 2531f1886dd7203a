// The shapes of sorting, grouping, DISTINCT, UNION, counting over joins and
// a statement's fixed cost, over the unindexed tables (ShapesHarness.h).
#include "bench/sqlshapes/ShapesHarness.h"

namespace orrivane::sqlshapes {

std::vector<TShape> SortShapes() {
  // Every typed column, sorted both ways: all rows, and the best ten.
  const char* columns[] = {"C_INT", "C_BIG", "C_DBL", "C_STR", "C_NAME", "C_DATE", "C_TS", "C_WORD"};
  std::vector<TShape> shapes;
  for (const char* column : columns) {
    for (const char* direction : {"ASC", "DESC"}) {
      const std::string c = column;
      shapes.push_back({"order by " + c + " " + direction, "SELECT " + c + ", ID FROM T ORDER BY " + c + " " +
                                                                direction + ", ID",
                        -1, 2, true});
      shapes.push_back(
          {"top 10 order by " + c + " " + direction,
           "SELECT " + c + ", ID FROM T ORDER BY " + c + " " + direction + ", ID", 10, 2, false});
    }
  }
  shapes.push_back({"order by two columns", "SELECT C_STR, C_DBL, ID FROM T ORDER BY C_STR DESC, C_DBL, ID", -1, 3, true});
  shapes.push_back({"group by varchar (1000 groups)",
                    "SELECT C_STR, COUNT(*), SUM(C_INT) FROM T GROUP BY C_STR", -1, 0, true});
  shapes.push_back({"group by two columns",
                    "SELECT C_STR, C_GRP, COUNT(*) FROM T GROUP BY C_STR, C_GRP", -1, 0, true});
  shapes.push_back({"group by integer (n groups)", "SELECT C_INT, COUNT(*) FROM T GROUP BY C_INT", -1, 0, true});
  shapes.push_back({"group by double", "SELECT C_DBL, COUNT(*), MAX(ID) FROM T GROUP BY C_DBL", -1, 0, true});
  shapes.push_back({"group by date", "SELECT C_DATE, COUNT(*) FROM T GROUP BY C_DATE", -1, 0, true});
  shapes.push_back({"group by timestamp", "SELECT C_TS, COUNT(*) FROM T GROUP BY C_TS", -1, 0, true});
  shapes.push_back({"group by word", "SELECT C_WORD, SUM(C_GRP) FROM T GROUP BY C_WORD", -1, 0, true});
  shapes.push_back({"distinct varchar", "SELECT DISTINCT C_STR FROM T", -1, 0, true});
  shapes.push_back({"distinct two columns", "SELECT DISTINCT C_STR, C_WORD FROM T", -1, 0, true});
  shapes.push_back({"distinct double", "SELECT DISTINCT C_DBL FROM T", -1, 0, true});
  // DISTINCT over many distinct values of each kind: the set of rows kept.
  shapes.push_back({"distinct integer (n values)", "SELECT DISTINCT C_INT FROM T", -1, 0, true});
  shapes.push_back({"distinct large integer", "SELECT DISTINCT C_BIG FROM T", -1, 0, true});
  shapes.push_back({"distinct timestamp", "SELECT DISTINCT C_TS FROM T", -1, 0, true});
  shapes.push_back({"distinct word", "SELECT DISTINCT C_WORD FROM T", -1, 0, true});
  shapes.push_back({"distinct name and date", "SELECT DISTINCT C_NAME, C_DATE FROM T", -1, 0, true});
  shapes.push_back({"union of two reads",
                    "SELECT C_STR, C_GRP FROM T WHERE C_GRP < 500 UNION SELECT C_STR, C_GRP FROM T WHERE C_GRP >= 400",
                    -1, 0, true});
  shapes.push_back({"distinct integer", "SELECT DISTINCT C_GRP FROM T", -1, 0, true});
  shapes.push_back({"distinct date", "SELECT DISTINCT C_DATE FROM T", -1, 0, true});
  shapes.push_back({"union of doubles and dates",
                    "SELECT C_DBL, C_DATE FROM T WHERE C_GRP < 500 UNION SELECT C_DBL, C_DATE FROM T WHERE C_GRP >= 400",
                    -1, 0, true});
  shapes.push_back({"union of timestamps", "SELECT C_TS FROM T WHERE C_GRP < 100 UNION SELECT C_TS FROM T", -1, 0, true});
  shapes.push_back({"union all of two reads",
                    "SELECT C_STR, C_GRP FROM T WHERE C_GRP < 500 UNION ALL SELECT C_STR, C_GRP FROM T WHERE C_GRP >= 400",
                    -1, 0, true});
  // Every row copied into a result table: a column of each type, then only
  // the rows a filter keeps (about half).
  const std::string everyType = "SELECT ID, C_INT, C_BIG, C_DBL, C_STR, C_NAME, C_DATE, C_TS, C_WORD FROM T";
  shapes.push_back({"all rows, a column of each type", everyType, -1, 0, false});
  shapes.push_back({"all rows, a column of each type, filtered", everyType + " WHERE C_GRP < 500", -1, 0, false});
  shapes.push_back({"intersect of two reads",
                    "SELECT C_STR, C_INT FROM T WHERE C_GRP < 500 INTERSECT SELECT C_STR, C_INT FROM T WHERE C_GRP >= 400",
                    -1, 0, true});
  shapes.push_back({"except of two reads",
                    "SELECT C_NAME, C_BIG FROM T WHERE C_GRP < 500 EXCEPT SELECT C_NAME, C_BIG FROM T WHERE C_GRP >= 400",
                    -1, 0, true});
  shapes.push_back({"count over a join", "SELECT COUNT(*), SUM(T.C_DBL) FROM T JOIN B ON T.ID = B.FK", -1, 0, false});
  shapes.push_back({"min and max over a join", "SELECT MIN(T.C_STR), MAX(B.V), MAX(T.C_DATE) FROM T JOIN B ON T.ID = B.FK",
                    -1, 0, false});
  shapes.push_back({"sum over a left join", "SELECT COUNT(*), SUM(B.V) FROM T LEFT JOIN B ON T.ID = B.FK", -1, 0, false});
  shapes.push_back({"count over a cross join", "SELECT COUNT(*) FROM T, X", -1, 0, false});
  shapes.push_back({"sum over a cross join", "SELECT COUNT(*), SUM(X.ID) FROM T, X", -1, 0, false});
  shapes.push_back({"max over a cross join, small outside", "SELECT COUNT(*), MAX(T.C_STR), SUM(X.ID) FROM X, T", -1, 0,
                    false});
  // One row or none, so that what is measured is the statement's own cost.
  shapes.push_back({"one row by constant (fixed cost)", "SELECT ID FROM X WHERE ID = 3", -1, 0, false});
  shapes.push_back({"count of a small table (fixed cost)", "SELECT COUNT(*) FROM X", -1, 0, false});
  shapes.push_back({"one row of an index (fixed cost)", "SELECT ID, C_NAME FROM TX WHERE ID = 12345", -1, 0, false});
  // Neighbours of the sorts of several columns and of the large DISTINCT:
  // a date, a timestamp or a text first, the other direction behind it.
  shapes.push_back({"order by date then name", "SELECT C_DATE, C_NAME, ID FROM T ORDER BY C_DATE DESC, C_NAME, ID", -1,
                    3, true});
  shapes.push_back({"order by timestamp then double", "SELECT C_TS, C_DBL, ID FROM T ORDER BY C_TS, C_DBL DESC, ID", -1,
                    3, true});
  shapes.push_back({"order by name then integer", "SELECT C_NAME, C_INT, ID FROM T ORDER BY C_NAME, C_INT DESC, ID", -1,
                    3, true});
  shapes.push_back({"distinct name", "SELECT DISTINCT C_NAME FROM T", -1, 0, true});
  // Neighbours of the hashed groupings: many text groups, past what the
  // memory of texts' hashes keeps, and many 64-bit integer groups.
  shapes.push_back({"group by name (n groups)", "SELECT C_NAME, COUNT(*) FROM T GROUP BY C_NAME", -1, 0, true});
  shapes.push_back({"group by large integer (n groups)", "SELECT C_BIG, COUNT(*) FROM T GROUP BY C_BIG", -1, 0, true});
  shapes.push_back({"group by varchar, sum and max", "SELECT C_STR, SUM(C_DBL), MAX(C_DATE) FROM T GROUP BY C_STR", -1,
                    0, true});
  return shapes;
}

}  // namespace orrivane::sqlshapes
