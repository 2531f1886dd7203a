// The incremental search's results over plain vocabulary data: the first
// 11 vocabulary words per search word, the union of earlier results as the
// candidates, the first 20 results in text order, deleted items left out.
#include <gtest/gtest.h>

#include <QStringList>

#include "tests/viewer/FakeHelpDataViewer.h"
#include "tests/viewer/ListedResults.h"
#include "viewer/SearchResults.h"

namespace orrivane::viewer {
namespace {

using testing::Listed;
using testing::TFakeHelpDataViewer;

// Items 1-30 titled "Item <n>"; words:
//   alpha: 1 2 3        beta: 2 3 4      gamma: 1 4 5    delta: (none)
//   alphabet: 10 (a second word with the prefix "alpha")
//   zeta: 6 7
TFakeHelpDataViewer MakeData() {
  TFakeHelpDataViewer data;
  for (int32_t id = 1; id <= 30; ++id) data.Items[id] = {id, QStringLiteral("Item %1").arg(id), QString()};
  data.AddWord(QStringLiteral("alpha"), {1, 2, 3});
  data.AddWord(QStringLiteral("beta"), {2, 3, 4});
  data.AddWord(QStringLiteral("gamma"), {1, 4, 5});
  data.AddWord(QStringLiteral("delta"), {});
  data.AddWord(QStringLiteral("alphabet"), {10});
  data.AddWord(QStringLiteral("zeta"), {6, 7});
  return data;
}

TEST(SearchResults, TextsGiveTheirItemsInTextOrder) {
  struct Case {
    const char* Text;
    QStringList Expected;
  } cases[] = {
      {"alpha", {"1", "10", "2", "3"}},           // both "alpha" words; "10" sorts before "2"
      {"alphab", {"10"}},
      {"alpha beta", {"2", "3"}},                 // items of beta that alpha found
      {"  alpha \t\r\n beta ", {"2", "3"}},       // separators of any kind and number
      {"beta gamma", {"4"}},
      // Third word: the candidates are alpha's AND beta's results, so
      // gamma's 1 (ruled out by beta) comes back.
      {"alpha beta gamma", {"1"}},
      // delta has no occurrences: its results are empty, the candidates
      // stay those of alpha, and gamma keeps 1.
      {"alpha delta gamma", {"1"}},
      // The first word found nothing: the candidates are empty and every
      // item of the second word is taken.
      {"delta zeta", {"6", "7"}},
      {"alpha omega", {"<no match>"}},
      {"omega alpha", {"<no match>"}},
      {"   ", {}},
      {"", {}},
      {"\"alpha", {"<no match>"}},
      {"al%", {"<no match>"}},
      {"a_pha", {"<no match>"}},
  };
  for (const Case& c : cases) {
    TFakeHelpDataViewer data = MakeData();
    EXPECT_EQ(Listed(QString::fromUtf8(c.Text), data), c.Expected) << c.Text;
  }
}

TEST(SearchResults, AWordWithoutMatchesStopsTheSearch) {
  TFakeHelpDataViewer data = MakeData();
  EXPECT_FALSE(CollectSearchResults(QStringLiteral("alpha omega beta"), data));
  EXPECT_EQ(data.SearchedWords, (std::vector<QString>{QStringLiteral("alpha"), QStringLiteral("omega")}));
}

TEST(SearchResults, OnlyTheFirstElevenVocabularyWordsCount) {
  TFakeHelpDataViewer data;
  for (int32_t n = 1; n <= 13; ++n) {
    data.Items[n] = {n, QStringLiteral("T%1").arg(n), QString()};
    data.AddWord(QStringLiteral("word%1").arg(n), {n});
  }
  EXPECT_EQ(Listed(QStringLiteral("word"), data),
            (QStringList{"1", "10", "11", "2", "3", "4", "5", "6", "7", "8", "9"}));
}

// Twenty is the bound for every larger count: twenty-one results list
// twenty rows too, not all twenty-one.
TEST(SearchResults, MoreThanTwentyItemsListTheFirstTwentyInTextOrder) {
  struct Case {
    int32_t Items;
    QStringList Expected;
  } cases[] = {
      {21, {"1", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "2", "20", "21", "3", "4", "5", "6", "7",
            "8"}},
      {25, {"1", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "2", "20", "21", "22", "23", "24", "25",
            "3", "4"}},
  };
  for (const Case& c : cases) {
    TFakeHelpDataViewer data;
    std::vector<int32_t> items;
    for (int32_t n = 1; n <= c.Items; ++n) {
      data.Items[n] = {n, QStringLiteral("T%1").arg(n), QString()};
      items.push_back(n);
    }
    data.AddWord(QStringLiteral("common"), items);
    EXPECT_EQ(Listed(QStringLiteral("common"), data), c.Expected) << c.Items;
  }
}

TEST(SearchResults, ItemsDeletedSinceTheRebuildAreLeftOut) {
  TFakeHelpDataViewer data;
  std::vector<int32_t> items;
  for (int32_t n = 1; n <= 22; ++n) {
    data.Items[n] = {n, QStringLiteral("T%1").arg(n), QString()};
    items.push_back(n);
  }
  data.AddWord(QStringLiteral("common"), items);
  data.Items.erase(1);
  data.Items.erase(12);
  const std::optional<TSearchIDList> results = CollectSearchResults(QStringLiteral("common"), data);
  ASSERT_TRUE(results);
  const std::vector<TSearchRow> rows = ListSearchResults(*results, data);
  QStringList ids;
  for (const TSearchRow& row : rows) ids << row.HelpID;
  EXPECT_EQ(ids, (QStringList{"10", "11", "13", "14", "15", "16", "17", "18", "19", "2", "20", "21", "22", "3",
                              "4", "5", "6", "7", "8", "9"}));
  EXPECT_EQ(rows.front().Title, QStringLiteral("T10"));
}

}  // namespace
}  // namespace orrivane::viewer
