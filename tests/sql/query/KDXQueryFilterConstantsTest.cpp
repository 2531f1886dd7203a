// Filters that compare a column with constants of another type (a date
// with a number, a timestamp with a date, a large integer or a float with
// an integer, an integer with a fraction or a text), as ranges and as IN
// lists, give the rows a model of the data says they must: evaluated on
// each record of a scan, and again through an index over the column of
// each kind. The lists hold NULL, repeats, one item, items of other types
// and items beyond the column's values; an empty table gives no rows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXEngine.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace filter_constants_test {

constexpr int kRows = 40;
constexpr int kDay = 738003;  // the day number of row 0's date, 2021-08-01

// Every column of row I is NULL when I % 7 == 3, so that NULLs lie among
// the values of every range.
bool IsNullRow(int I) { return I % 7 == 3; }

// The date of day kDay + Offset (0 to 30) as a literal's text.
std::string DayText(int Offset) { return "2021-08-" + std::string(Offset < 9 ? "0" : "") + std::to_string(Offset + 1); }

// Whether I is one of Values.
bool OneOf(int I, std::initializer_list<int> Values) {
  for (int v : Values)
    if (I == v) return true;
  return false;
}

class QueryFilterConstants : public ::testing::Test {
 protected:
  static constexpr const char* kColumns =
      "(id INTEGER, n INTEGER, b LARGEINT, f FLOAT, d DATE, t TIMESTAMP, w WORD, s VARCHAR(10))";

  void SetUp() override {
    Database = testing::NewDatabase("F", Dir.File("f.kdx"));
    Run(std::string("CREATE TABLE K ") + kColumns);
    Run(std::string("CREATE TABLE E ") + kColumns);
    Database->StartTransaction();
    // Stored in descending id order, so that storage order is no answer's.
    for (int id = kRows - 1; id >= 0; --id)
      Run("INSERT INTO K VALUES (" + std::to_string(id) + ", " + RowValues(id) + ")");
    Database->Commit(true);
  }

  // Row I: n = I - 10, b = (I - 10) * 3e9, f = I / 2, d = day kDay + I,
  // t = day kDay + I / 2 at I hours, w = I * 1000, s = "s" and the letter
  // of I % 26, in upper case for odd I.
  static std::string RowValues(int I) {
    if (IsNullRow(I)) return "NULL, NULL, NULL, NULL, NULL, NULL, NULL";
    const std::string hour = (I % 24 < 10 ? "0" : "") + std::to_string(I % 24);
    const char letter = static_cast<char>((I % 2 ? 'A' : 'a') + I % 26);
    return std::to_string(I - 10) + ", " + std::to_string((I - 10) * 3000000000LL) + ", " + std::to_string(I / 2) +
           "." + (I % 2 ? "5" : "0") + ", " + std::to_string(kDay + I) + ", " +
           "TIMESTAMP '" + DayText(I / 2) + " " + hour + ":00:00', " + std::to_string(I * 1000) + ", 's" + letter + "'";
  }

  std::vector<std::string> Run(const std::string& Text) { return RunQueryRows("F", Text, false); }

  // The ids of the rows of K that Holds accepts, as the query gives them.
  static std::vector<std::string> Ids(const std::function<bool(int)>& Holds) {
    std::vector<std::string> ids;
    for (int i = 0; i < kRows; ++i)
      if (!IsNullRow(i) && Holds(i)) ids.push_back(std::to_string(i));
    return ids;
  }

  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
};

struct TCase {
  const char* Column;
  std::string Where;
  std::function<bool(int)> Holds;  // over the row number, NULL rows aside
};

std::vector<TCase> Cases() {
  return {
      // Ranges with constants of the column's type and of others.
      {"n", "n >= -3 AND n < 4", [](int I) { return I >= 7 && I < 14; }},
      {"n", "n > 1.5", [](int I) { return I >= 12; }},
      {"n", "n <= 2", [](int I) { return I <= 12; }},
      {"n", "n < -2147483648", [](int) { return false; }},
      {"b", "b >= 0 AND b < 10000000000", [](int I) { return I >= 10 && I < 14; }},
      {"b", "b > -3000000000 AND b <= 6000000000", [](int I) { return I >= 10 && I <= 12; }},
      {"b", "b > 9223372036854775807", [](int) { return false; }},
      {"d", "d BETWEEN " + std::to_string(kDay + 5) + " AND " + std::to_string(kDay + 12),
       [](int I) { return I >= 5 && I <= 12; }},
      {"d", "d NOT BETWEEN " + std::to_string(kDay + 5) + " AND " + std::to_string(kDay + 30),
       [](int I) { return I < 5 || I > 30; }},
      {"t", "t BETWEEN DATE '" + DayText(3) + "' AND DATE '" + DayText(6) + "'",
       [](int I) { return (I / 2 >= 3 && I / 2 < 6) || (I / 2 == 6 && I % 24 == 0); }},
      {"b", "b BETWEEN -3000000000 AND 2", [](int I) { return I == 9 || I == 10; }},
      {"f", "f >= 3 AND f < 7", [](int I) { return I >= 6 && I < 14; }},
      {"f", "f > 2.5 AND f <= 4", [](int I) { return I >= 6 && I <= 8; }},
      {"d", "d >= " + std::to_string(kDay + 5) + " AND d < " + std::to_string(kDay + 12),
       [](int I) { return I >= 5 && I < 12; }},
      {"d", std::to_string(kDay + 30) + " <= d", [](int I) { return I >= 30; }},
      {"d", "d >= DATE '" + DayText(20) + "' AND d < DATE '" + DayText(25) + "'",
       [](int I) { return I >= 20 && I < 25; }},
      {"t", "t >= DATE '" + DayText(3) + "' AND t < DATE '" + DayText(6) + "'",
       [](int I) { return I / 2 >= 3 && I / 2 < 6; }},
      {"t", "t > DATE '" + DayText(18) + "'", [](int I) { return I / 2 > 18 || (I / 2 == 18 && I % 24 > 0); }},
      {"w", "w >= 5000 AND w < 9000", [](int I) { return I >= 5 && I < 9; }},
      {"w", "w > 2.5", [](int I) { return I >= 1; }},
      {"s", "s >= 'sc' AND s < 'sg'", [](int I) { return I % 26 >= 2 && I % 26 < 6; }},
      // A text or date constant alone, on either side, under every operator:
      // a NULL column value makes the comparison false, as with a number.
      {"n", "n <= '2'", [](int I) { return I <= 12; }},
      {"n", "n < '2'", [](int I) { return I < 12; }},
      {"n", "'2' >= n", [](int I) { return I <= 12; }},
      {"n", "'2' > n", [](int I) { return I < 12; }},
      {"n", "n <> '2'", [](int I) { return I != 12; }},
      {"n", "'2' <> n", [](int I) { return I != 12; }},
      {"n", "n = '2'", [](int I) { return I == 12; }},
      {"n", "n >= '2'", [](int I) { return I >= 12; }},
      {"n", "'2' < n", [](int I) { return I > 12; }},
      {"n", "n + 0 <> '2'", [](int I) { return I != 12; }},
      {"s", "UPPER(s) < 'SC'", [](int I) { return I % 26 < 2; }},
      {"b", "b < '3000000000'", [](int I) { return I < 11; }},
      {"b", "'0' >= b", [](int I) { return I <= 10; }},
      {"b", "b <> '0'", [](int I) { return I != 10; }},
      {"f", "f <= '2.5'", [](int I) { return I <= 5; }},
      {"f", "'3' > f", [](int I) { return I < 6; }},
      {"f", "f <> '2'", [](int I) { return I != 4; }},
      {"d", "d < DATE '" + DayText(5) + "'", [](int I) { return I < 5; }},
      {"d", "DATE '" + DayText(5) + "' >= d", [](int I) { return I <= 5; }},
      {"d", "d <> DATE '" + DayText(5) + "'", [](int I) { return I != 5; }},
      {"s", "s < 'sc'", [](int I) { return I % 26 < 2; }},
      {"s", "'sc' <> s", [](int I) { return I % 26 != 2; }},
      {"t", "t < DATE '" + DayText(3) + "'", [](int I) { return I / 2 < 3; }},
      {"t", "DATE '" + DayText(3) + "' >= t", [](int I) { return I / 2 < 3 || (I / 2 == 3 && I % 24 == 0); }},
      {"t", "t <= TIMESTAMP '" + DayText(2) + " 04:00:00'", [](int I) { return I / 2 < 2 || I == 4; }},
      {"t", "t <> TIMESTAMP '" + DayText(2) + " 04:00:00'", [](int I) { return I != 4; }},
      // IN lists: NULL, repeats, one item, items of other types and beyond
      // every value.
      {"n", "n IN (3, NULL, 3, '4', 1.5, 99999, -10)", [](int I) { return OneOf(I, {13, 14, 0}); }},
      {"n", "n IN (-7)", [](int I) { return OneOf(I, {3}); }},
      {"n", "n IN (NULL)", [](int) { return false; }},
      {"b", "b IN (3000000000, 0, 3000000000, 4, NULL, 9223372036854775807)", [](int I) { return OneOf(I, {11, 10}); }},
      {"f", "f IN (2, 2.5, 2, 3.25, NULL, 1e300)", [](int I) { return OneOf(I, {4, 5}); }},
      {"d", "d IN (" + std::to_string(kDay + 2) + ", " + std::to_string(kDay + 2) + ", NULL, DATE '" + DayText(8) +
                "', 2147483647)",
       [](int I) { return OneOf(I, {2, 8}); }},
      // A timestamp with a time of day finds its day's records by the key of
      // its date, which do not equal it: those are tested on the list,
      // where the items around it are answered by their seeks.
      {"d", "d IN (DATE '" + DayText(1) + "', TIMESTAMP '" + DayText(4) + " 05:00:00', TIMESTAMP '" + DayText(5) +
                " 00:00:00')",
       [](int I) { return OneOf(I, {1, 5}); }},
      {"t", "t IN (TIMESTAMP '" + DayText(2) + " 04:00:00', TIMESTAMP '" + DayText(2) + " 04:00:00', NULL)",
       [](int I) { return OneOf(I, {4}); }},
      {"w", "w IN (4000, 4000.5, 65535, 70000, NULL, 39000)", [](int I) { return OneOf(I, {4, 39}); }},
      {"s", "s IN ('SC', 'sd', 'sd', NULL, 'zz', 'SB')", [](int I) { return OneOf(I % 26, {2, 3, 1}); }},
      {"s", "s IN ('sE')", [](int I) { return I % 26 == 4; }},
  };
}

TEST_F(QueryFilterConstants, FiltersWithConstantsOfOtherTypesGiveTheModelsRows) {
  for (const TCase& c : Cases()) {
    const std::string text = "SELECT id FROM K WHERE " + c.Where + " ORDER BY id";
    const std::vector<std::string> expected = Ids(c.Holds);
    EXPECT_EQ(Run(text), expected) << text << " without an index";
    const bool isText = std::string(c.Column) == "s";
    for (const char* kind : {"", " DESC", " NOCASE"}) {
      if (!isText && std::string(kind) == " NOCASE") continue;
      Run(std::string("CREATE INDEX K_X ON K (") + c.Column + kind + ")");
      EXPECT_EQ(Run(text), expected) << text << " over index" << kind;
      EXPECT_EQ(Run("SELECT COUNT(*) FROM K WHERE " + c.Where),
                std::vector<std::string>{std::to_string(expected.size())})
          << c.Where << " over index" << kind;
      Run("DROP INDEX K.K_X");
    }
    EXPECT_EQ(Run("SELECT id FROM E WHERE " + c.Where), std::vector<std::string>{}) << c.Where;
  }
}

}  // namespace filter_constants_test
}  // namespace orrivane
