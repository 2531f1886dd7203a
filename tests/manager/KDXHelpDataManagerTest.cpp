// The manager's routines and forms over a real help database file: items
// added, changed and deleted through the forms land in the file, the
// rebuild fills the vocabulary the viewer searches, a database another
// process holds is refused for every change, and a viewer in another
// process keeps reading while the manager commits.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "manager/DialogReindex.h"
#include "manager/EditForms.h"
#include "manager/KDXHelpDataManager.h"
#include "manager/MainForm.h"
#include "platform/rtl/Exception.h"
#include "tests/manager/ReadOnlyMessage.h"
#include "tests/programs/support/HelpDatabaseFixture.h"
#include "tests/programs/support/RecordingBrowser.h"
#include "tests/programs/support/RecordingStarter.h"
#include "tests/programs/support/ScriptedModalRunner.h"
#include "tests/support/PeerProcess.h"
#include "tests/viewer/ListedResults.h"
#include "viewer/KDXHelpDataViewer.h"
#include "viewer/SearchResults.h"

namespace orrivane::manager {
namespace {

using testing::THelpDatabaseFixture;

// The items a search for Text lists, as "helpID"s; "<no match>" when a
// word matches nothing.
QStringList Found(const QString& FileName, const QString& Text) {
  viewer::TKDXHelpDataViewer data;
  data.OpenHelpDatabase(FileName);
  return testing::Listed(Text, data);
}

THelpItem Item(int32_t Index, const char* Title, const char* Content) {
  return {0, Index, QString::fromUtf8(Title), QStringLiteral("files\\x.htm"), QString::fromUtf8(Content)};
}

TEST(KDXHelpDataManager, ActionsOnTheFormsLandInTheFileAndTheRebuildFeedsTheSearch) {
  THelpDatabaseFixture db;
  const int32_t alpha = db.AddItem(7, QStringLiteral("Alpha"), QStringLiteral("files\\a.htm"), QStringLiteral("alpha "));
  const int32_t beta = db.AddItem(3, QStringLiteral("Beta"), QStringLiteral("files\\b.htm"), QStringLiteral("beta "));
  db.Close();
  {
    TKDXHelpDataManager data;
    testing::TScriptedModalRunner runner;
    testing::TRecordingStarter starter;
    testing::TRecordingBrowserFactory browsers;
    TFrmMainForm form(data, runner, starter, browsers.Factory(), QString::fromStdString(db.Dir.Path()));
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto* list = form.findChild<QTreeWidget*>(QStringLiteral("Listview1"));
    auto button = [&](const char* Name) { return form.findChild<QToolButton*>(QString::fromLatin1(Name)); };
    auto clickRow = [&](int32_t HelpID) {
      for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == QString::number(HelpID))
          QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                            list->visualItemRect(list->topLevelItem(i)).center());
      QCoreApplication::processEvents();
    };
    runner.Then([&](QDialog& Dialog) {
      static_cast<QFileDialog&>(Dialog).selectFile(db.FileName);
      return static_cast<int>(QDialog::Accepted);
    });
    QTest::mouseClick(button("ToolButtonOpenDatabase"), Qt::LeftButton);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_FALSE(data.IsReadOnly());

    // Add an item through the add form: its memo lines become the content.
    QTest::mouseClick(button("ToolButtonAddItem"), Qt::LeftButton);
    form.AddForm()->Fields.SpinEditInt->setValue(12);
    QTest::keyClicks(form.AddForm()->Fields.EditTitle, QStringLiteral("Gamma"));
    form.AddForm()->Fields.MemoContent->setPlainText(QString::fromUtf8("Žluťoučký kůň\n\ngamma "));
    QTest::mouseClick(form.AddForm()->ButtonAdd, Qt::LeftButton);
    ASSERT_EQ(list->topLevelItemCount(), 3);

    // Change the first item, then delete the second.
    clickRow(alpha);
    form.EditForm()->Fields.EditTitle->selectAll();
    QTest::keyClicks(form.EditForm()->Fields.EditTitle, QStringLiteral("Alpha changed"));
    QTest::mouseClick(form.EditForm()->ButtonChange, Qt::LeftButton);
    clickRow(beta);
    runner.ThenAnswer(QMessageBox::Yes);
    QTest::mouseClick(button("ToolButtonDelete"), Qt::LeftButton);

    // Rebuild through the dialog; "Done" ends it, with the progress bar
    // moved one step for each item while the rebuild ran.
    TFrmDialogReindex* reindex = nullptr;
    runner.Then([&](QDialog& Dialog) {
      reindex = &static_cast<TFrmDialogReindex&>(Dialog);
      reindex->TntButton2Click();
      return static_cast<int>(QDialog::Rejected);
    });
    runner.Then([&](QDialog&) {
      EXPECT_EQ(reindex->ProgressBar1->maximum(), 2);
      EXPECT_EQ(reindex->ProgressBar1->value(), 2);
      return static_cast<int>(QMessageBox::Ok);
    });
    QTest::mouseClick(button("ToolButtonReindex"), Qt::LeftButton);
    EXPECT_TRUE(runner.Errors().empty());

    const std::vector<THelpItem> items = data.FillItemList();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].HelpID, alpha);
    EXPECT_EQ(items[0].Title, QStringLiteral("Alpha changed"));
    EXPECT_EQ(items[1].Index, 12);
    EXPECT_EQ(items[1].Content, QString::fromUtf8("Žluťoučký kůň gamma "));
  }
  EXPECT_EQ(Found(db.FileName, QStringLiteral("alpha")), QStringList{QString::number(alpha)});
  EXPECT_EQ(Found(db.FileName, QStringLiteral("beta")), QStringList{QStringLiteral("<no match>")});
  EXPECT_EQ(Found(db.FileName, QString::fromUtf8("kůň žluť")), QStringList{QString::number(beta + 1)});
}

// "helpID word count" for every stored occurrence, sorted; Words gives the
// word of each id.
QStringList StoredCounts(programs::THelpDatabase& Stored, const std::map<int32_t, QString>& Words) {
  QStringList counts;
  Stored.VocxContent().First();
  while (Stored.VocxContent().Next())
    counts << QStringLiteral("%1 %2 %3")
                  .arg(Stored.VocxContent().Int(programs::vocx_fields::HelpID))
                  .arg(Words.at(Stored.VocxContent().Int(programs::vocx_fields::WordID)))
                  .arg(Stored.VocxContent().Int(programs::vocx_fields::Count));
  counts.sort();
  return counts;
}

TEST(KDXHelpDataManager, RebuildWritesOneWordRowAndOneCountPerItemAndWord) {
  THelpDatabaseFixture db;
  const int32_t first = db.AddItem(1, QStringLiteral("One"), QString(), QStringLiteral("Hello, world. Hello again! "));
  const int32_t second = db.AddItem(2, QStringLiteral("Two"), QString(), QStringLiteral("What? world"));
  db.Close();
  struct TRecordingProgress : IReindexProgress {
    void SetMax(int Count) override { Max = Count; }
    void Step() override { ++Steps; }
    int Max = -1, Steps = 0;
  } progress;
  {
    TKDXHelpDataManager data;
    data.OpenHelpDatabase(db.FileName);
    data.RebuildVocabulary(progress);
    data.RebuildVocabulary(progress);  // again from empty tables: the same rows
  }
  EXPECT_EQ(progress.Max, 2);
  EXPECT_EQ(progress.Steps, 4);

  programs::THelpDatabase stored(db.FileName);
  std::map<int32_t, QString> words;
  QStringList order;
  stored.Vocabulary().First();
  while (stored.Vocabulary().Next()) {
    words[stored.Vocabulary().Int(programs::vocabulary_fields::WordID)] =
        stored.Vocabulary().Text(programs::vocabulary_fields::Word);
    order << stored.Vocabulary().Text(programs::vocabulary_fields::Word);
  }
  EXPECT_EQ(order, (QStringList{"again", "hello", "world", "what"}));
  const QStringList counts = StoredCounts(stored, words);
  const QString f = QString::number(first), s = QString::number(second);
  EXPECT_EQ(counts, (QStringList{f + " again 1", f + " hello 2", f + " world 1", s + " what 1", s + " world 1"}));
}

// One word spelt with a composed letter in one item and with a combining
// accent in the other is one word of the vocabulary: the collation takes
// the two spellings for equal, and both items count it under one id.
TEST(KDXHelpDataManager, RebuildTakesSpellingsTheCollationEqualsForOneWord) {
  THelpDatabaseFixture db;
  const int32_t first = db.AddItem(1, QStringLiteral("One"), QString(), QStringLiteral(u"caf\u00e9 caf\u00e9 tea"));
  const int32_t second = db.AddItem(2, QStringLiteral("Two"), QString(), QStringLiteral(u"cafe\u0301 tea"));
  db.Close();
  struct TSilentProgress : IReindexProgress {
    void SetMax(int) override {}
    void Step() override {}
  } progress;
  {
    TKDXHelpDataManager data;
    data.OpenHelpDatabase(db.FileName);
    data.RebuildVocabulary(progress);
  }
  programs::THelpDatabase stored(db.FileName);
  std::map<int32_t, QString> words;
  stored.Vocabulary().First();
  while (stored.Vocabulary().Next())
    words[stored.Vocabulary().Int(programs::vocabulary_fields::WordID)] =
        stored.Vocabulary().Text(programs::vocabulary_fields::Word);
  ASSERT_EQ(words.size(), 2u);
  const QStringList counts = StoredCounts(stored, words);
  const QString f = QString::number(first), s = QString::number(second);
  EXPECT_EQ(counts, (QStringList{f + QStringLiteral(u" caf\u00e9 2"), f + " tea 1",
                                 s + QStringLiteral(u" caf\u00e9 1"), s + " tea 1"}));
}

// A rebuild that stops on an error (here its progress raises after the
// first item) changes nothing: the earlier vocabulary stays whole, and the
// next rebuild runs as usual.
TEST(KDXHelpDataManager, ARebuildThatStopsLeavesTheEarlierVocabularyWhole) {
  THelpDatabaseFixture db;
  const int32_t first = db.AddItem(1, QStringLiteral("One"), QString(), QStringLiteral("alpha beta "));
  const int32_t second = db.AddItem(2, QStringLiteral("Two"), QString(), QStringLiteral("gamma delta "));
  db.Close();
  struct TProgress : IReindexProgress {
    void SetMax(int) override {}
    void Step() override {
      if (StopAt > 0 && ++Steps == StopAt) throw Exception("stopped");
    }
    int StopAt = 0, Steps = 0;
  } progress;
  {
    TKDXHelpDataManager data;
    data.OpenHelpDatabase(db.FileName);
    data.RebuildVocabulary(progress);
    ASSERT_TRUE(data.ChangeHelpItem({second, 2, QStringLiteral("Two"), QString(), QStringLiteral("epsilon ")}));
    progress.StopAt = 1;
    EXPECT_THROW(data.RebuildVocabulary(progress), Exception);
  }
  const QString one = QString::number(first), two = QString::number(second);
  EXPECT_EQ(Found(db.FileName, QStringLiteral("alpha")), QStringList{one});
  EXPECT_EQ(Found(db.FileName, QStringLiteral("gamma")), QStringList{two});
  EXPECT_EQ(Found(db.FileName, QStringLiteral("epsilon")), QStringList{QStringLiteral("<no match>")});
  {
    TKDXHelpDataManager data;
    data.OpenHelpDatabase(db.FileName);
    progress.StopAt = 0;
    data.RebuildVocabulary(progress);
  }
  EXPECT_EQ(Found(db.FileName, QStringLiteral("epsilon")), QStringList{two});
  EXPECT_EQ(Found(db.FileName, QStringLiteral("gamma")), QStringList{QStringLiteral("<no match>")});
}

// A viewer in another process that searches while the manager rebuilds (at
// every step of the rebuild's progress) finds what the earlier vocabulary
// holds, never a part of the new one.
TEST(KDXHelpDataManager, AViewerSeesTheEarlierVocabularyWhileARebuildRuns) {
  THelpDatabaseFixture db;
  std::vector<int32_t> ids;
  for (int32_t i = 1; i <= 3; ++i)
    ids.push_back(db.AddItem(i, QStringLiteral("Item %1").arg(i), QString(), QStringLiteral("common k%1z ").arg(i)));
  db.Close();
  testing::PeerProcess viewer([&](char Op, int64_t Arg) -> char {
    static std::unique_ptr<viewer::TKDXHelpDataViewer> data;
    try {
      if (Op == 'O') {
        data = std::make_unique<viewer::TKDXHelpDataViewer>();
        data->OpenHelpDatabase(db.FileName);
        return 'Y';
      }
      // Every item's own word lists that item, and "common" lists all three.
      const QStringList common = testing::Listed(QStringLiteral("common"), *data);
      if (common.size() != 3) return 'C';
      const QStringList own = testing::Listed(QStringLiteral("k%1z").arg(Arg), *data);
      return own == QStringList{QString::number(ids[static_cast<size_t>(Arg - 1)])} ? 'Y' : 'S';
    } catch (const std::exception& e) {
      std::fprintf(stderr, "viewer: %s\n", e.what());
      return 'X';
    }
  });
  TKDXHelpDataManager data;
  data.OpenHelpDatabase(db.FileName);
  struct TAskingProgress : IReindexProgress {
    void SetMax(int) override {}
    void Step() override {
      if (!Viewer) return;
      for (int64_t item = 1; item <= 3; ++item) Answers += Viewer->Ask('S', item);
    }
    testing::PeerProcess* Viewer = nullptr;
    std::string Answers;
  } progress;
  data.RebuildVocabulary(progress);
  ASSERT_EQ(viewer.Ask('O'), 'Y');
  progress.Viewer = &viewer;
  data.RebuildVocabulary(progress);
  EXPECT_EQ(progress.Answers, std::string(9, 'Y'));
  progress.Viewer = nullptr;
  for (int64_t item = 1; item <= 3; ++item) EXPECT_EQ(viewer.Ask('S', item), 'Y');
  EXPECT_EQ(viewer.Finish(), 0);
}

// A viewer left open while the manager (another process) changes the items
// and rebuilds the vocabulary: its next searches find what the rebuilt
// vocabulary says, whether it searched before the rebuild or not, and so
// does a viewer started afresh.
TEST(KDXHelpDataManager, AViewerLeftOpenFindsWhatTheRebuiltVocabularySays) {
  constexpr int32_t kItems = 40, kGroups = 5;
  for (const bool searchedBefore : {true, false}) {
    SCOPED_TRACE(searchedBefore ? "searched before the rebuild" : "searched nothing before");
    THelpDatabaseFixture db;
    std::vector<int32_t> ids;
    // Item i holds the word of group i % 5; after the change, of the next.
    auto content = [](int32_t I, int32_t Shift) { return QStringLiteral("common k%1z w%2g ").arg(I).arg((I + Shift) % kGroups); };
    for (int32_t i = 0; i < kItems; ++i)
      ids.push_back(db.AddItem(i + 1, QStringLiteral("Item %1").arg(i), QString(), content(i, 0)));
    db.Close();
    // Each group's word must list exactly the items of the group at Shift.
    auto search = [&](viewer::TKDXHelpDataViewer& Viewer, int32_t Shift) -> char {
      for (int32_t group = 0; group < kGroups; ++group) {
        QStringList expected, listed = testing::Listed(QStringLiteral("w%1g").arg(group), Viewer);
        for (int32_t i = 0; i < kItems; ++i)
          if ((i + Shift) % kGroups == group) expected << QString::number(ids[static_cast<size_t>(i)]);
        expected.sort();
        listed.sort();
        if (listed != expected) {
          std::fprintf(stderr, "viewer: group %d lists %s\n", group, qPrintable(listed.join(QStringLiteral(","))));
          return 'N';
        }
      }
      // Every item holds it; the list is cut at its length.
      const qsizetype common = testing::Listed(QStringLiteral("common"), Viewer).size();
      return common == std::min<qsizetype>(kItems, viewer::kMaxListedResults) ? 'Y' : 'C';
    };
    // Both viewers' processes start before the manager opens the file; the
    // fresh one opens it only after the rebuild.
    testing::PeerProcess open([&](char Op, int64_t Arg) -> char {
      static std::unique_ptr<viewer::TKDXHelpDataViewer> viewer;
      try {
        if (Op == 'O') {
          viewer = std::make_unique<viewer::TKDXHelpDataViewer>();
          viewer->OpenHelpDatabase(db.FileName);
          return Arg ? search(*viewer, 0) : 'Y';
        }
        return search(*viewer, static_cast<int32_t>(Arg));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "viewer: %s\n", e.what());
        return 'X';
      }
    });
    testing::PeerProcess fresh([&](char, int64_t Arg) -> char {
      try {
        viewer::TKDXHelpDataViewer viewer;
        viewer.OpenHelpDatabase(db.FileName);
        return search(viewer, static_cast<int32_t>(Arg));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "fresh viewer: %s\n", e.what());
        return 'X';
      }
    });
    TKDXHelpDataManager data;
    data.OpenHelpDatabase(db.FileName);
    struct TNoProgress : IReindexProgress {
      void SetMax(int) override {}
      void Step() override {}
    } progress;
    data.RebuildVocabulary(progress);
    ASSERT_EQ(open.Ask('O', searchedBefore), 'Y');
    for (int32_t i = 0; i < kItems; ++i) {
      std::optional<THelpItem> item = data.LoadHelpItem(ids[static_cast<size_t>(i)]);
      ASSERT_TRUE(item);
      item->Content = content(i, 1);
      ASSERT_TRUE(data.ChangeHelpItem(*item));
    }
    data.RebuildVocabulary(progress);
    EXPECT_EQ(fresh.Ask('S', 1), 'Y') << "a viewer started afresh";
    EXPECT_EQ(open.Ask('S', 1), 'Y') << "the viewer left open";
    EXPECT_EQ(fresh.Finish(), 0);
    EXPECT_EQ(open.Finish(), 0);
  }
}

TEST(KDXHelpDataManager, ADatabaseAnotherProcessHoldsIsRefusedForEveryChange) {
  THelpDatabaseFixture db;
  const int32_t alpha = db.AddItem(7, QStringLiteral("Alpha"), QString(), QStringLiteral("alpha "));
  db.Close();
  testing::PeerProcess viewer([&](char, int64_t) -> char {
    static std::unique_ptr<viewer::TKDXHelpDataViewer> data;
    data = std::make_unique<viewer::TKDXHelpDataViewer>();
    data->OpenHelpDatabase(db.FileName);
    return data->LookupTitle(alpha) == QStringLiteral("Alpha") ? 'Y' : 'N';
  });
  ASSERT_EQ(viewer.Ask('O'), 'Y');

  TKDXHelpDataManager data;
  data.OpenHelpDatabase(db.FileName);
  EXPECT_TRUE(data.IsReadOnly());
  THelpItem changed = *data.LoadHelpItem(alpha);
  changed.Title = QStringLiteral("Changed");
  struct TNoProgress : IReindexProgress {
    void SetMax(int) override {}
    void Step() override {}
  } progress;
  const std::function<void()> changes[] = {
      [&] { data.ChangeHelpItem(changed); },
      [&] { data.AddHelpItem(Item(1, "New", "new ")); },
      [&] { data.DeleteHelpItem(alpha); },
      [&] { data.RebuildVocabulary(progress); },
  };
  for (const std::function<void()>& change : changes) {
    try {
      change();
      ADD_FAILURE() << "a change of a read-only database was not refused";
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), kReadOnlyMessage);
    }
  }
  const std::vector<THelpItem> items = data.FillItemList();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Title, QStringLiteral("Alpha"));
  EXPECT_EQ(viewer.Finish(), 0);
}

TEST(KDXHelpDataManager, AViewerBesideTheManagerSeesEachCommit) {
  THelpDatabaseFixture db;
  db.Close();
  // The viewer's process is made before anything is open here, so that it
  // opens the file on its own.
  testing::PeerProcess viewer([&](char Op, int64_t Arg) -> char {
    static std::unique_ptr<viewer::TKDXHelpDataViewer> data;
    try {
      if (Op == 'O') {
        data = std::make_unique<viewer::TKDXHelpDataViewer>();
        data->OpenHelpDatabase(db.FileName);
        return 'Y';
      }
      // Round Arg: item Arg is titled "Item <Arg>" and holds the word
      // "k<Arg>z"; the item of the round before was renamed.
      const std::optional<viewer::TSearchIDList> results =
          viewer::CollectSearchResults(QStringLiteral("k%1z").arg(Arg), *data);
      if (!results || results->size() != 1) return 'S';
      const int32_t helpID = results->begin()->toInt();
      if (data->LookupTitle(helpID) != QStringLiteral("Item %1").arg(Arg)) return 'T';
      if (Arg > 1 && data->LookupTitle(helpID - 1) != QStringLiteral("Renamed %1").arg(Arg - 1)) return 'R';
      return 'Y';
    } catch (const std::exception& e) {
      std::fprintf(stderr, "viewer: %s\n", e.what());
      return 'X';
    }
  });
  TKDXHelpDataManager data;
  data.OpenHelpDatabase(db.FileName);
  ASSERT_FALSE(data.IsReadOnly());
  ASSERT_EQ(viewer.Ask('O'), 'Y');
  struct TNoProgress : IReindexProgress {
    void SetMax(int) override {}
    void Step() override {}
  } progress;
  THelpItem previous;
  for (int32_t round = 1; round <= 12; ++round) {
    if (round > 1) {
      previous.Title = QStringLiteral("Renamed %1").arg(round - 1);
      ASSERT_TRUE(data.ChangeHelpItem(previous));
    }
    previous = data.AddHelpItem(
        {0, round, QStringLiteral("Item %1").arg(round), QString(), QStringLiteral("common k%1z ").arg(round)});
    data.RebuildVocabulary(progress);
    EXPECT_EQ(viewer.Ask('S', round), 'Y') << "round " << round;
  }
  EXPECT_EQ(viewer.Finish(), 0);
}

}  // namespace
}  // namespace orrivane::manager
