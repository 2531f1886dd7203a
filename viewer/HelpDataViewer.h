// What the viewer reads from the help database ("helpdatafile", next to the
// program as "hlpint.dll"): the three tables "ContentTable", "Vocabulary"
// and "VocxContent", read through the dataset components, never written.
// The forms and the search reach the database only through this class, so
// that they run in tests over plain data.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace orrivane::viewer {

class THelpDataViewer {
 public:
  virtual ~THelpDataViewer() = default;

  // Opens the database file FileName and its three tables, each read in
  // its physical order. Raises when the file or a table cannot be opened.
  virtual void OpenHelpDatabase(const QString& FileName) = 0;

  // The "path" of the first "ContentTable" row whose "int" equals
  // IndexText (given as the command line has it); none when no row has
  // that index or IndexText is not a number.
  virtual std::optional<QString> LookupPathByIndex(const QString& IndexText) = 0;

  // The "wordID"s of the first Limit "Vocabulary" rows, in physical order,
  // whose "word" begins with Word. The word is a value: quotes, "%" and
  // "_" in it are characters to match, never filter syntax.
  virtual std::vector<int32_t> FindVocabularyWords(const QString& Word, int Limit) = 0;

  // The "helpID"s of all "VocxContent" rows of WordID, in physical order.
  virtual std::vector<int32_t> FindWordItems(int32_t WordID) = 0;

  // The "title" and the "path" of the "ContentTable" row of HelpID; none
  // when the item no longer exists (deleted after the last vocabulary
  // rebuild).
  virtual std::optional<QString> LookupTitle(int32_t HelpID) = 0;
  virtual std::optional<QString> LookupPath(int32_t HelpID) = 0;
};

}  // namespace orrivane::viewer
