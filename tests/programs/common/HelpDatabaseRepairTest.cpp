// A help database made by the programs' own routine (pages of 15535 bytes,
// items whose records do not fit a page of the engine's default size) and
// left by a commit cut short: the repair that answering Yes to the open's
// question runs keeps the file's page size and every item with its number,
// and the programs open the repaired file afterwards without a question.
#include <gtest/gtest.h>

#include <QString>

#include <fstream>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "programs/common/HelpDatabase.h"
#include "programs/common/HelpFieldSizes.h"
#include "tests/programs/support/HelpDatabaseFixture.h"

namespace orrivane::programs {
namespace {

// Where the main header keeps the State byte: 2 consistent, 1 while a
// commit writes.
constexpr std::streamoff StateOffset = 42;

// Each item of the open database as "helpID index title path content-length".
std::vector<QString> Items(THelpDatabase& Database) {
  std::vector<QString> items;
  THelpTable& content = Database.Content();
  content.First();
  while (content.Next())
    items.push_back(QStringLiteral("%1 %2 %3 %4 %5")
                        .arg(content.Int(content_fields::HelpID))
                        .arg(content.Int(content_fields::Int))
                        .arg(content.Text(content_fields::Title), content.Text(content_fields::Path))
                        .arg(content.Text(content_fields::Content).size()));
  return items;
}

int StateOf(const QString& FileName) {
  std::ifstream file(FileName.toStdString(), std::ios::binary);
  file.seekg(StateOffset);
  return file.get();
}

TEST(HelpDatabaseRepair, TheRepairKeepsThePageSizeAndEveryItemAndTheProgramsOpenTheFile) {
  testing::THelpDatabaseFixture db;
  // A full content is 8000 bytes: more than a page of 4096.
  const QString content(content_sizes::Content, QChar(u'ž'));
  for (int i = 1; i <= 12; ++i)
    db.AddItem(i, QStringLiteral("Item %1").arg(i), QStringLiteral("files\\item%1.htm").arg(i), content);
  db.AddWord(QStringLiteral("help"), {1, 12});
  const std::vector<QString> before = Items(*db.Database);
  ASSERT_EQ(before.size(), 12u);
  db.Close();
  ASSERT_EQ(StateOf(db.FileName), 2);
  {
    std::fstream file(db.FileName.toStdString(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(StateOffset);
    file.put(1);
  }

  {
    // The programs' binding of the file, answering Yes to the question.
    TKDXDatabase repairing;
    repairing.SetSessionName("Default");
    repairing.SetDatabaseName("helpdatafile");
    repairing.SetDatabaseFileName(db.FileName.toStdString());
    int asked = 0;
    repairing.SetOnNeedRepair([&](TKDXDatabase&, bool& DoRepair) {
      ++asked;
      DoRepair = true;
    });
    repairing.Open();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(repairing.PageSize(), kHelpDatabasePageSize);
  }
  EXPECT_EQ(StateOf(db.FileName), 2);
  THelpDatabase reopened(db.FileName);
  EXPECT_EQ(Items(reopened), before);
  EXPECT_EQ(reopened.Vocabulary().RecordCount(), 1);
  EXPECT_EQ(reopened.VocxContent().RecordCount(), 2);
}

}  // namespace
}  // namespace orrivane::programs
