// GROUP BY and DISTINCT hash their keys with a memory of texts' hashes by
// their bytes, and take keys of the same bytes as equal without comparing
// them: texts that compare equal with other bytes (a composed and a
// decomposed letter) still make one group, hashed or sorted, with and
// without an index.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXEngine.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

const char kComposed[] = "caf\xC3\xA9";     // "café", é as one character
const char kDecomposed[] = "cafe\xCC\x81";  // e and a combining acute accent

class CollationGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    Database = testing::NewDatabase("H", Dir.File("h.kdx"));
    // The composed text first, so that the decomposed one meets a group
    // whose text was remembered with other bytes.
    MakeKeyTextTable("H", "T", "K", "S",
                     {{"1", kComposed}, {"2", "b"}, {"3", kComposed}, {"4", kDecomposed}, {"5", std::nullopt},
                      {"6", "b"}, {"7", kDecomposed}, {"8", "B"}});
  }
  std::vector<std::string> Run(const std::string& Text) { return RunQueryRows("H", Text); }

  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
};

TEST_F(CollationGroups, TextsEqualUnderTheCollationMakeOneGroup) {
  struct TCase {
    const char* Statement;
    std::vector<std::string> Expected;
  };
  // A group shows its last row: the decomposed text.
  const std::string decomposed = kDecomposed;
  const std::vector<TCase> cases = {
      {"SELECT S, COUNT(*), MIN(K) FROM T GROUP BY S", {"-|1|5", "b|2|2", "B|1|8", decomposed + "|4|1"}},
      {"SELECT COUNT(*) FROM (SELECT DISTINCT S FROM T)", {"4"}},
      // Over a join the rows are sorted and each compared with its group's
      // first: the decomposed texts follow a composed one.
      {"SELECT COUNT(*), MIN(T.K) FROM T JOIN T U ON T.K = U.K GROUP BY T.S", {"1|5", "2|2", "1|8", "4|1"}},
  };
  for (const char* index : {"", "CREATE INDEX T_S ON T (S)"}) {
    if (*index) Run(index);
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Statement) + (*index ? ", indexed" : ""));
      EXPECT_EQ(Run(c.Statement), c.Expected);
    }
  }
}

}  // namespace
}  // namespace orrivane
