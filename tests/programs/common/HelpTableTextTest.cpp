// A help table's prefix test on a text field, read without making a text
// per row: it must answer as a comparison of the field's whole text would,
// for words of every length up to the field's size, and prefixes
// longer than the word or holding a zero unit; and the same as a filter
// inside the engine's scan.
#include <gtest/gtest.h>

#include <QString>

#include <vector>

#include "tests/programs/support/HelpDatabaseFixture.h"

namespace orrivane::programs {
namespace {

TEST(HelpTableText, StartsWithAnswersAsTheWholeText) {
  testing::THelpDatabaseFixture db;
  const QString longest(128, QChar(u'ž'));  // the field's full size
  const QString words[] = {QStringLiteral("alfa"), QString::fromUtf8("žluťoučký"), longest, QStringLiteral("a")};
  for (const QString& word : words) db.AddWord(word, {});
  THelpTable& table = db.Database->Vocabulary();
  struct Case {
    QString Prefix;
    bool Expected[4];  // for each word above, in order
  } cases[] = {
      {QString(), {true, true, true, true}},
      {QStringLiteral("a"), {true, false, false, true}},
      {QStringLiteral("alfa"), {true, false, false, false}},
      {QStringLiteral("alfax"), {false, false, false, false}},
      {QStringLiteral("A"), {false, false, false, false}},
      {QString::fromUtf8("žluť"), {false, true, false, false}},
      {QString::fromUtf8("Žluť"), {false, false, false, false}},
      {QString(u'ž'), {false, true, true, false}},
      {longest, {false, false, true, false}},
      {longest + u'ž', {false, false, false, false}},
      // The stored text ends at its zero unit: a prefix holding one is not
      // a prefix of the word.
      {QStringLiteral("a") + QChar(0), {false, false, false, false}},
  };
  for (const Case& c : cases) {
    table.First();
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(table.Next());
      const QString text = table.Text(vocabulary_fields::Word);
      ASSERT_EQ(text, words[i]);
      EXPECT_EQ(table.TextStartsWith(vocabulary_fields::Word, c.Prefix), c.Expected[i]) << c.Prefix.size() << " " << i;
      EXPECT_EQ(text.startsWith(c.Prefix), c.Expected[i]) << c.Prefix.size() << " " << i;
    }
    EXPECT_FALSE(table.Next());
  }
  // The same test as the engine's filter: the walk gives exactly the rows
  // it accepts, in physical order.
  for (const Case& c : cases) {
    table.FilterTextPrefix(vocabulary_fields::Word, c.Prefix);
    std::vector<QString> seen, expected;
    while (table.Next()) seen.push_back(table.Text(vocabulary_fields::Word));
    for (int i = 0; i < 4; ++i)
      if (c.Expected[i]) expected.push_back(words[i]);
    EXPECT_EQ(seen, expected) << c.Prefix.size();
  }
}

}  // namespace
}  // namespace orrivane::programs
