// A help database file in a private folder, made by the programs' own
// schema, with rows written straight into its tables so that tests choose
// the items, the vocabulary's physical order and the occurrences.
#pragma once

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "engine/components/session/KDXEngine.h"
#include "programs/common/HelpDatabase.h"
#include "tests/support/TempDir.h"

namespace orrivane::testing {

class THelpDatabaseFixture {
 public:
  THelpDatabaseFixture() : FileName(QString::fromStdString(Dir.File("hlpint.dll"))) {
    programs::THelpDatabase::Create(FileName);
    Database = std::make_unique<programs::THelpDatabase>(FileName);
  }

  // Adds an item; answers its "helpID".
  int32_t AddItem(int32_t Index, const QString& Title, const QString& Path, const QString& Content = QString()) {
    programs::THelpTable& table = Database->Content();
    table.StartInsert();
    table.SetInt(programs::content_fields::Int, Index);
    table.SetText(programs::content_fields::Title, Title);
    table.SetText(programs::content_fields::Path, Path);
    table.SetText(programs::content_fields::Content, Content);
    table.Post();
    return table.Int(programs::content_fields::HelpID);
  }

  // Appends a vocabulary word with one occurrence row per item; answers
  // its "wordID".
  int32_t AddWord(const QString& Word, std::initializer_list<int32_t> HelpIDs) {
    programs::THelpTable& words = Database->Vocabulary();
    words.StartInsert();
    words.SetText(programs::vocabulary_fields::Word, Word);
    words.Post();
    const int32_t wordID = words.Int(programs::vocabulary_fields::WordID);
    programs::THelpTable& occurrences = Database->VocxContent();
    for (int32_t helpID : HelpIDs) {
      occurrences.StartInsert();
      occurrences.SetInt(programs::vocx_fields::HelpID, helpID);
      occurrences.SetInt(programs::vocx_fields::WordID, wordID);
      occurrences.SetInt(programs::vocx_fields::Count, 1);
      occurrences.Post();
    }
    return wordID;
  }

  // Lets another connection own the file.
  void Close() { Database.reset(); }

  TKDXEngineScope Engine;
  TempDir Dir;
  QString FileName;
  std::unique_ptr<programs::THelpDatabase> Database;
};

}  // namespace orrivane::testing
