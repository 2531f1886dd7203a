// The manager's help database routines over the engine's tables.
#include "manager/KDXHelpDataManager.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "manager/VocabularyWords.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TextServices.h"
#include "programs/common/HelpFieldSizes.h"

namespace orrivane::manager {

namespace content = programs::content_fields;
namespace vocabulary = programs::vocabulary_fields;
namespace vocx = programs::vocx_fields;

namespace {

THelpItem CurrentItem(const programs::THelpTable& Table) {
  THelpItem item;
  item.HelpID = Table.Int(content::HelpID);
  item.Index = Table.Int(content::Int);
  item.Title = Table.Text(content::Title);
  item.Path = Table.Text(content::Path);
  item.Content = Table.Text(content::Content);
  return item;
}

void PutItem(programs::THelpTable& Table, const THelpItem& Item) {
  Table.SetInt(content::Int, Item.Index);
  Table.SetText(content::Title, Item.Title);
  Table.SetText(content::Path, Item.Path);
  Table.SetText(content::Content, Item.Content);
}

// The words a rebuild has stored in the emptied vocabulary, as far as a
// search of it for a spelling met the first time can find one: a spelling
// whose collation hash none of them has compares equal to none of them
// (texts that compare equal hash alike), so the search would find nothing
// and is spared. A word wider than the word field is stored cut, and the
// cut word may equal spellings its whole does not: a wider spelling is
// always searched, and once such a word is stored, every spelling is.
// Hash is the word's CollationHashW.
class TStoredWords {
 public:
  bool MayHold(std::u16string_view Word, uint64_t Hash) const {
    return !FAllWhole || Word.size() > kWidth || FHashes.count(Hash) != 0;
  }
  void Add(std::u16string_view Word, uint64_t Hash) {
    if (Word.size() > kWidth) FAllWhole = false;
    FHashes.insert(Hash);
  }

 private:
  static constexpr size_t kWidth = programs::vocabulary_sizes::Word;

  std::unordered_set<uint64_t> FHashes;
  bool FAllWhole = true;
};

}  // namespace

programs::THelpDatabase& TKDXHelpDataManager::Database() const {
  if (!FDatabase) throw Exception("The help database is not open");
  return *FDatabase;
}

void TKDXHelpDataManager::CreateHelpDatabase(const QString& FileName) {
  // The database component goes first: the new file takes its name.
  FDatabase.reset();
  programs::THelpDatabase::Create(FileName);
}

void TKDXHelpDataManager::OpenHelpDatabase(const QString& FileName) {
  FDatabase.reset();
  FDatabase = std::make_unique<programs::THelpDatabase>(FileName);
}

std::vector<THelpItem> TKDXHelpDataManager::FillItemList() {
  std::vector<THelpItem> items;
  programs::THelpTable& table = Database().Content();
  table.First();
  while (table.Next()) items.push_back(CurrentItem(table));
  return items;
}

std::optional<THelpItem> TKDXHelpDataManager::LoadHelpItem(int32_t HelpID) {
  programs::THelpTable& table = Database().Content();
  if (!table.LocateInt("helpID", HelpID)) return std::nullopt;
  return CurrentItem(table);
}

bool TKDXHelpDataManager::ChangeHelpItem(const THelpItem& Item) {
  RequireWritable(*this);
  programs::THelpTable& table = Database().Content();
  if (!table.LocateInt("helpID", Item.HelpID)) return false;
  table.StartEdit();
  PutItem(table, Item);
  table.Post();
  return true;
}

THelpItem TKDXHelpDataManager::AddHelpItem(const THelpItem& Item) {
  RequireWritable(*this);
  programs::THelpTable& table = Database().Content();
  table.StartInsert();
  PutItem(table, Item);
  table.Post();
  return CurrentItem(table);
}

bool TKDXHelpDataManager::DeleteHelpItem(int32_t HelpID) {
  RequireWritable(*this);
  programs::THelpTable& table = Database().Content();
  if (!table.LocateInt("helpID", HelpID)) return false;
  table.Delete();
  return true;
}

void TKDXHelpDataManager::RebuildVocabulary(IReindexProgress& Progress) {
  RequireWritable(*this);
  programs::THelpDatabase& database = Database();
  programs::THelpTable& items = database.Content();
  programs::THelpTable& words = database.Vocabulary();
  programs::THelpTable& occurrences = database.VocxContent();
  Progress.SetMax(static_cast<int>(items.RecordCount()));
  // One transaction for the whole rebuild: a viewer beside the manager sees
  // the earlier vocabulary or the new one, never a part of it, and a rebuild
  // that stops on an error leaves the earlier vocabulary whole.
  database.InOneTransaction([&] {
    words.Empty();
    occurrences.Empty();
    // The ids of the words this rebuild has met, by their exact spelling:
    // most words recur, and a recurring one takes its id from here instead
    // of a search of the vocabulary. The vocabulary holds only words this
    // rebuild stored, so a hit is what the search would find; any other
    // spelling is searched, since the collation may take it for a stored
    // word, unless no stored word can compare equal to it.
    std::unordered_map<std::u16string, int32_t> known;
    TStoredWords stored;
    items.First();
    while (items.Next()) {
      const int32_t helpID = items.Int(content::HelpID);
      const std::u16string text = items.Text(content::Content).toStdU16String();
      const std::u16string counted = OccurrenceText(text);
      for (const std::u16string& word : SplitContentWords(text)) {
        auto id = known.find(word);
        if (id == known.end()) {
          const QString value = QString::fromStdU16String(word);
          const uint64_t hash = CollationHashW(word);
          if (!stored.MayHold(word, hash) || !words.LocateText("word", value)) {
            words.StartInsert();
            words.SetText(vocabulary::Word, value);
            words.Post();
            stored.Add(word, hash);
          }
          id = known.emplace(word, words.Int(vocabulary::WordID)).first;
        }
        occurrences.StartInsert();
        occurrences.SetInt(vocx::HelpID, helpID);
        occurrences.SetInt(vocx::WordID, id->second);
        occurrences.SetInt(vocx::Count, static_cast<int32_t>(CountOccurrences(counted, word)));
        occurrences.Post();
      }
      Progress.Step();
    }
  });
}

}  // namespace orrivane::manager
