// The viewer's search over a real help database file: the typed words are
// matched as values through the engine's tables, with the first 11
// vocabulary words in physical order, the union of earlier results as the
// candidates and the first 20 results in text order.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <QTreeWidget>

#include "tests/programs/support/HelpDatabaseFixture.h"
#include "tests/programs/support/RecordingBrowser.h"
#include "tests/programs/support/ScriptedModalRunner.h"
#include "tests/viewer/ListedResults.h"
#include "viewer/KDXHelpDataViewer.h"
#include "viewer/MainForm.h"
#include "viewer/SearchResults.h"

namespace orrivane::viewer {
namespace {

using testing::THelpDatabaseFixture;

// Items 1-25 ("Item <n>", page "files\p<n>.htm"); vocabulary in this
// physical order:
//   alfa 1 2 3 | beta 2 4 | gama 3 5 | delta (none) | common 1-25
//   žluťoučký 6 | kůň 7 | say"hi 8 | 100% 9 | 1000 12 | a_b 10 | a1b 11
//   pre01 .. pre13: items 13 .. 25 | ghost 2 26 (26 was deleted)
class ViewerSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int32_t n = 1; n <= 25; ++n)
      ASSERT_EQ(Db.AddItem(100 + n, QStringLiteral("Item %1").arg(n), QStringLiteral("files\\p%1.htm").arg(n)), n);
    Db.AddWord(QStringLiteral("alfa"), {1, 2, 3});
    Db.AddWord(QStringLiteral("beta"), {2, 4});
    Db.AddWord(QStringLiteral("gama"), {3, 5});
    Db.AddWord(QStringLiteral("delta"), {});
    Db.AddWord(QStringLiteral("common"), {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                          14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25});
    Db.AddWord(QString::fromUtf8("žluťoučký"), {6});
    Db.AddWord(QString::fromUtf8("kůň"), {7});
    Db.AddWord(QStringLiteral("say\"hi"), {8});
    Db.AddWord(QStringLiteral("100%"), {9});
    Db.AddWord(QStringLiteral("1000"), {12});
    Db.AddWord(QStringLiteral("a_b"), {10});
    Db.AddWord(QStringLiteral("a1b"), {11});
    for (int32_t k = 1; k <= 13; ++k) Db.AddWord(QStringLiteral("pre%1").arg(k, 2, 10, QChar('0')), {12 + k});
    Db.AddWord(QStringLiteral("ghost"), {2, 26});
    Db.Close();
    Data.OpenHelpDatabase(Db.FileName);
  }

  THelpDatabaseFixture Db;
  TKDXHelpDataViewer Data;
};

TEST_F(ViewerSearch, TextsGiveTheirItems) {
  struct Case {
    const char* Text;
    QStringList Expected;
  } cases[] = {
      {"alfa", {"1", "2", "3"}},
      {"alfa beta", {"2"}},
      {"  alfa \t\r\n  beta ", {"2"}},
      // The third word's candidates are the union of alfa's and beta's
      // results, so gama's 3 is kept although beta ruled it out.
      {"alfa beta gama", {"3"}},
      // delta has no occurrences: the candidates for alfa are empty and all
      // of alfa's items are taken.
      {"delta alfa", {"1", "2", "3"}},
      {"alfa omega", {"<no match>"}},
      {"omega", {"<no match>"}},
      {"   ", {}},
      // Thirteen words begin with "pre": only the first eleven count.
      {"pre", {"13", "14", "15", "16", "17", "18", "19", "20", "21", "22", "23"}},
      {"pre1", {"22", "23", "24", "25"}},
      // 25 items: the first 20 in text order.
      {"common", {"1", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "2", "20", "21", "22", "23", "24",
                  "25", "3", "4"}},
      // Quotes, "%" and "_" are characters of the word.
      {"say\"", {"8"}},
      {"say\"hi", {"8"}},
      {"\"", {"<no match>"}},
      {"100%", {"9"}},
      {"100", {"12", "9"}},
      {"%", {"<no match>"}},
      {"a_", {"10"}},
      {"_", {"<no match>"}},
      {"žluť", {"6"}},
      {"kůň žluťoučký", {}},
      {"kůň", {"7"}},
      // An item deleted after the last rebuild is not listed.
      {"ghost", {"2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(testing::Listed(QString::fromUtf8(c.Text), Data), c.Expected) << c.Text;
}

TEST_F(ViewerSearch, LookupsByIndexAndID) {
  EXPECT_EQ(Data.LookupPathByIndex(QStringLiteral("107")), QStringLiteral("files\\p7.htm"));
  EXPECT_EQ(Data.LookupPathByIndex(QStringLiteral("7")), std::nullopt);
  EXPECT_EQ(Data.LookupPathByIndex(QStringLiteral("x7")), std::nullopt);
  EXPECT_EQ(Data.LookupTitle(25), QStringLiteral("Item 25"));
  EXPECT_EQ(Data.LookupPath(26), std::nullopt);
}

TEST_F(ViewerSearch, CzechTypedInUpperCaseOnTheFormFindsTheItem) {
  testing::TScriptedModalRunner runner;
  testing::TRecordingBrowserFactory browsers;
  TFrmMainForm form(Data, runner, browsers.Factory(), QString::fromStdString(Db.Dir.Path()));
  ASSERT_TRUE(form.FormCreate({QStringLiteral("107")}));
  EXPECT_EQ(browsers.Last->Url(), QUrl::fromLocalFile(QString::fromStdString(Db.Dir.File("files/p7.htm"))));
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  auto* search = form.findChild<QLineEdit*>(QStringLiteral("EditSearch"));
  ASSERT_NE(search, nullptr);
  search->setFocus();
  for (const QString& character : {QStringLiteral("Ž"), QStringLiteral("L"), QStringLiteral("U"), QStringLiteral("Ť")}) {
    QTest::sendKeyEvent(QTest::Press, search, Qt::Key_unknown, character, Qt::ShiftModifier);
    QTest::sendKeyEvent(QTest::Release, search, Qt::Key_unknown, character, Qt::ShiftModifier);
  }
  EXPECT_EQ(search->text(), QString::fromUtf8("žluť"));
  auto* results = form.findChild<QTreeWidget*>(QStringLiteral("ListViewSearch"));
  ASSERT_NE(results, nullptr);
  ASSERT_EQ(results->topLevelItemCount(), 1);
  EXPECT_EQ(results->topLevelItem(0)->text(0), QStringLiteral("Item 6"));
}

}  // namespace
}  // namespace orrivane::viewer
