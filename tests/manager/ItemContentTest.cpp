// Stored content from the memo's lines, and the preview's path status.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "manager/ItemContent.h"
#include "manager/PathPreview.h"
#include "tests/support/TempDir.h"

namespace orrivane::manager {
namespace {

// A space follows each line unless the line already ends in one, and empty lines are dropped. "a
// \nb" keeps its two spaces, and input with no nonempty line gives an empty string.
TEST(ItemContent, MemoLinesJoinWithOneSpace) {
  struct Case {
    QString Memo;
    QString Expected;
  } cases[] = {
      {QStringLiteral("Alpha\n\nBeta "), QStringLiteral("Alpha Beta ")},
      {QStringLiteral("Alpha\nBeta"), QStringLiteral("Alpha Beta ")},
      {QStringLiteral("Alpha\n"), QStringLiteral("Alpha ")},
      {QStringLiteral("one line"), QStringLiteral("one line ")},
      {QStringLiteral("\n\n"), QString()},
      {QString(), QString()},
      {QStringLiteral("a  \nb"), QStringLiteral("a  b ")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BuildStoredContent(MemoLines(c.Memo)), c.Expected) << c.Memo.toStdString();
}

// The space after the last line is the stored form's own: it is left out
// where it alone would overflow the field, and never any character the
// author wrote.
TEST(ItemContent, ClosingSpaceIsLeftOutWhereTheFieldHasNoRoomForIt) {
  struct Case {
    QString Memo;
    // Limit 5: "abcd " fits, but "abcde" loses only the closing space. "abcdef" and "abcde " stay
    // whole, and in "ab\ncde" the inner space stays while the closing one goes.
    int Limit;
    QString Expected;
  } cases[] = {
      {QStringLiteral("abcd"), 5, QStringLiteral("abcd ")},
      {QStringLiteral("abcde"), 5, QStringLiteral("abcde")},
      {QStringLiteral("abcdef"), 5, QStringLiteral("abcdef")},
      {QStringLiteral("abcd "), 5, QStringLiteral("abcd ")},
      {QStringLiteral("abcde "), 5, QStringLiteral("abcde ")},
      {QStringLiteral("abcde\n"), 5, QStringLiteral("abcde")},
      {QStringLiteral("abcde\n\n"), 5, QStringLiteral("abcde")},
      {QStringLiteral("ab\ncd"), 5, QStringLiteral("ab cd")},
      {QStringLiteral("ab\n\ncd"), 5, QStringLiteral("ab cd")},
      {QStringLiteral("ab\ncde"), 5, QStringLiteral("ab cde")},
      {QStringLiteral("ab \ncd"), 5, QStringLiteral("ab cd")},
      {QStringLiteral("a\nb"), 5, QStringLiteral("a b ")},
      {QStringLiteral("\n\n"), 0, QString()},
      {QString(), 0, QString()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BuildStoredContent(MemoLines(c.Memo), c.Limit), c.Expected) << c.Memo.toStdString() << " in " << c.Limit;
}

// The typed path is taken relative to root, with backslashes read as separators. A folder counts
// as missing, and an empty path gives root with its own status.
TEST(PathPreview, StatusOfExistingMissingAndEmptyPaths) {
  testing::TempDir folder;
  // Creates an empty files/page.htm under root, the only file the cases find.
  QDir(QString::fromStdString(folder.Path())).mkpath(QStringLiteral("files"));
  QFile page(QString::fromStdString(folder.File("files/page.htm")));
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.close();
  const QString root = QString::fromStdString(folder.Path());
  struct Case {
    const char* Typed;
    bool Exists;
    const char* Status;
    QString Full;
  } cases[] = {
      {"files\\page.htm", true, "File exists.", root + "/files/page.htm"},
      {"files/page.htm", true, "File exists.", root + "/files/page.htm"},
      {"files\\missing.htm", false, "File do not exists.", root + "/files/missing.htm"},
      {"files", false, "File do not exists.", root + "/files"},
      {"", false, "No file has been chosen.", root},
  };
  for (const Case& c : cases) {
    const TPathPreview preview = MakePathPreview(root, QString::fromUtf8(c.Typed));
    EXPECT_EQ(preview.Exists, c.Exists) << c.Typed;
    EXPECT_EQ(preview.Status.toStdString(), c.Status) << c.Typed;
    EXPECT_EQ(preview.FullPath, c.Full) << c.Typed;
  }
}

}  // namespace
}  // namespace orrivane::manager
