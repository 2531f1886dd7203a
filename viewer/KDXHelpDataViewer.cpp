// The viewer's help database routines over the engine's tables.
#include "viewer/KDXHelpDataViewer.h"

#include "platform/rtl/Exception.h"

namespace orrivane::viewer {

namespace content = programs::content_fields;
namespace vocabulary = programs::vocabulary_fields;
namespace vocx = programs::vocx_fields;

// Every reading routine reaches the tables through this, so a call before OpenHelpDatabase raises
// instead of dereferencing an empty pointer.
programs::THelpDatabase& TKDXHelpDataViewer::Database() const {
  if (!FDatabase) throw Exception("The help database is not open");
  return *FDatabase;
}

void TKDXHelpDataViewer::OpenHelpDatabase(const QString& FileName) {
  // The old instance is destroyed before the new one is constructed; if construction raises,
  // FDatabase stays empty and later calls raise "The help database is not open".
  FDatabase.reset();
  FDatabase = std::make_unique<programs::THelpDatabase>(FileName);
}

// A key that no row has gives none rather than raising; otherwise the text of field FieldNo is
// read from the located row.
std::optional<QString> TKDXHelpDataViewer::LookupContent(const char* KeyField, int32_t Key, int32_t FieldNo) {
  programs::THelpTable& table = Database().Content();
  if (!table.LocateInt(KeyField, Key)) return std::nullopt;
  return table.Text(FieldNo);
}

std::optional<QString> TKDXHelpDataViewer::LookupPathByIndex(const QString& IndexText) {
  bool number = false;
  // Text that is not a number, such as "abc" or an empty argument, leaves number false and gives
  // none without touching the table.
  const int32_t index = IndexText.trimmed().toInt(&number);
  if (!number) return std::nullopt;
  return LookupContent("int", index, content::Path);
}

std::vector<int32_t> TKDXHelpDataViewer::FindVocabularyWords(const QString& Word, int Limit) {
  std::vector<int32_t> found;
  programs::THelpTable& table = Database().Vocabulary();
  // The rows are tested inside the engine's scan, in physical order.
  table.FilterTextPrefix(vocabulary::Word, Word);
  while (static_cast<int>(found.size()) < Limit && table.Next()) found.push_back(table.Int(vocabulary::WordID));
  return found;
}

std::vector<int32_t> TKDXHelpDataViewer::FindWordItems(int32_t WordID) {
  std::vector<int32_t> items;
  programs::THelpTable& table = Database().VocxContent();
  // The word's rows are picked inside the engine's scan, in physical order.
  table.FilterInt("wordID", WordID);
  while (table.Next()) items.push_back(table.Int(vocx::HelpID));
  return items;
}

// Title and path share the same "helpID" lookup and differ only in the field read.
std::optional<QString> TKDXHelpDataViewer::LookupTitle(int32_t HelpID) {
  return LookupContent("helpID", HelpID, content::Title);
}

std::optional<QString> TKDXHelpDataViewer::LookupPath(int32_t HelpID) {
  return LookupContent("helpID", HelpID, content::Path);
}

}  // namespace orrivane::viewer
