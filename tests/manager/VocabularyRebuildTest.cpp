// The rebuilt vocabulary of items whose words try the rebuild's edges: case
// pairs the lower-casing joins or keeps apart, spellings the collation takes
// for equal (composed and combining accents, ignorable characters), words
// at and past the width of the vocabulary's word field, words met again in
// later items and empty items. The stored rows, in the order they were
// stored, are compared with the ones a rebuild that searched the vocabulary
// for every new spelling wrote for the same items; words wider than the
// field that are alike in its width are stored once.
#include <gtest/gtest.h>

#include <QString>

#include <cstdio>
#include <string>
#include <vector>

#include "manager/KDXHelpDataManager.h"
#include "tests/programs/support/HelpDatabaseFixture.h"

namespace orrivane::manager {
namespace {

using testing::THelpDatabaseFixture;

// A word as ASCII letters and digits, any other unit as <XXXX>.
std::string Escaped(const QString& Word) {
  std::string text;
  for (char16_t unit : Word.toStdU16String()) {
    if ((unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z')) {
      text += static_cast<char>(unit);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%04X>", static_cast<unsigned>(unit));
      text += hex;
    }
  }
  return text;
}

// The vocabulary's rows ("wordID word") and the occurrence rows ("helpID
// wordID count"), each in the tables' stored order.
std::vector<std::string> StoredRows(const QString& FileName) {
  programs::THelpDatabase stored(FileName);
  std::vector<std::string> rows;
  programs::THelpTable& words = stored.Vocabulary();
  words.First();
  while (words.Next())
    rows.push_back(std::to_string(words.Int(programs::vocabulary_fields::WordID)) + " " +
                   Escaped(words.Text(programs::vocabulary_fields::Word)));
  programs::THelpTable& occurrences = stored.VocxContent();
  occurrences.First();
  while (occurrences.Next())
    rows.push_back(std::to_string(occurrences.Int(programs::vocx_fields::HelpID)) + " " +
                   std::to_string(occurrences.Int(programs::vocx_fields::WordID)) + " " +
                   std::to_string(occurrences.Int(programs::vocx_fields::Count)));
  return rows;
}

struct TSilentProgress : IReindexProgress {
  void SetMax(int) override {}
  void Step() override {}
};

// StoredRows after a rebuild of items of the given contents, in order.
std::vector<std::string> RebuiltRows(const std::vector<QString>& Contents) {
  THelpDatabaseFixture db;
  for (size_t i = 0; i < Contents.size(); ++i)
    db.AddItem(static_cast<int32_t>(i + 1), QStringLiteral("Item %1").arg(i + 1), QString(), Contents[i]);
  db.Close();
  {
    TKDXHelpDataManager data;
    data.OpenHelpDatabase(db.FileName);
    TSilentProgress progress;
    data.RebuildVocabulary(progress);
  }
  return StoredRows(db.FileName);
}

TEST(VocabularyRebuild, TrickyWordsGiveTheVocabularyASearchForEveryWordGave) {
  const QString bound(128, u'w'), past = bound + QStringLiteral("xy");
  const std::vector<QString> contents = {
      // Case pairs: the lower-casing joins these, the collation keeps
      // sigma's two lower forms and the sharp s's apart.
      QStringLiteral(u"Hello hello HELLO \u03a3\u03c3\u03c2 \u03c3\u03c3\u03c3 \u1e9e \u00df K \u212a"),
      // Composed and combining accents, an ignorable soft hyphen, a word
      // met earlier and its neighbours in the collation.
      QStringLiteral(u"caf\u00e9 cafe\u0301 cafe co\u00adop coop hello Hello!"),
      QString(),
      QStringLiteral(" ... ,,, ?!; "),
      // Past the width of the word field (stored cut to it) and at it.
      past + u' ' + bound.left(127) + u'q',
      QStringLiteral(u"cafe\u0301 coop co\u00adop \U0001D49Cbc (x) \"q\" a\tb 42 4.2 e.g"),
      // The cut word itself, and a wider spelling the collation equals it.
      bound + QStringLiteral(" end"),
      QStringLiteral(u"\u03c3\u03c3\u03c3 \u00df hello ") + bound + QStringLiteral(u"\u00ad\u00ad"),
  };
  // Words: "wordID word"; then occurrences: "helpID wordID count".
  const std::vector<std::string> expected = {
      "1 hello",
      "2 k",
      "3 <00DF>",
      "4 <03C3><03C3><03C3>",
      "5 <03C3><03C3><03C2>",
      "6 cafe",
      "7 caf<00E9>",
      "8 co<00AD>op",
      "9 " + std::string(127, 'w') + "q",
      "10 " + std::string(128, 'w'),
      "11 <0022>q<0022>",
      "12 <0028>x<0029>",
      "13 42",
      "14 a<0009>b",
      "15 <D835><DC9C>bc",
      "16 eg",
      "17 end",
      "1 1 3",
      "1 2 2",
      "1 3 2",
      "1 4 1",
      "1 5 1",
      "2 6 2",
      "2 7 1",
      "2 8 1",
      "2 1 2",
      "5 9 1",
      "5 10 1",
      "6 11 1",
      "6 12 1",
      "6 13 1",
      "6 14 1",
      "6 15 1",
      "6 7 1",
      "6 8 1",
      "6 16 0",
      "7 17 1",
      "7 10 1",
      "8 1 1",
      "8 3 1",
      "8 10 1",
      "8 4 1",
  };
  EXPECT_EQ(RebuiltRows(contents), expected);
}

// Words wider than the word field that share its width of first
// characters, with each other and with a word of that width, are one
// stored word: the rebuild stores the cut word once, and an item's words
// that are stored alike give one occurrence row counting them all.
TEST(VocabularyRebuild, WordsAlikeInTheFieldsWidthAreOneStoredWord) {
  const QString bound(128, u'w'), past = bound + QStringLiteral("xy"), pastOther = bound + QStringLiteral("z");
  // Item 3's row of the cut word counts the word of the field's width
  // twice (the wider word begins with it) and the wider word once.
  const std::vector<std::string> expected = {
      "1 " + std::string(128, 'w'), "2 end", "1 1 3", "2 2 1", "2 1 1", "3 2 1", "3 1 3",
  };
  EXPECT_EQ(RebuiltRows({past + u' ' + pastOther + u' ' + pastOther, bound + QStringLiteral(" end"),
                         QStringLiteral("end ") + bound + u' ' + past}),
            expected);
}

}  // namespace
}  // namespace orrivane::manager
