// The manager's help database routines over the engine's tables.
#include "manager/KDXHelpDataManager.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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

// The vocabulary a rebuild fills from empty: the id of each word it meets,
// the word stored the first time it is missing. A word wider than the word
// field is stored cut to it, as the field would hold it; it takes the id of
// a stored word equal to its whole or, failing that, to its cut form, so
// that two words alike in their first characters share one stored word
// instead of storing it twice.
class TRebuiltVocabulary {
 public:
  explicit TRebuiltVocabulary(programs::THelpTable& Words) : FWords(Words) {}

  int32_t IdOf(const std::u16string& Word) {
    if (auto at = FKnown.find(Word); at != FKnown.end()) return at->second;
    const uint64_t hash = CollationHashW(Word);
    if (!Finds(Word, hash)) {
      const std::u16string_view cut(Word.data(), BoundedUnitsW(Word.c_str(), kWidth));
      const bool whole = cut.size() == Word.size();
      const uint64_t cutHash = whole ? hash : CollationHashW(cut);
      if (whole || !Finds(cut, cutHash)) {
        FWords.StartInsert();
        FWords.SetText(vocabulary::Word, QString::fromUtf16(cut.data(), static_cast<qsizetype>(cut.size())));
        FWords.Post();
        FHashes.insert(cutHash);
      }
    }
    return FKnown.emplace(Word, FWords.Int(vocabulary::WordID)).first->second;
  }

 private:
  static constexpr int32_t kWidth = programs::vocabulary_sizes::Word;

  // Puts the words' table on a stored word equal to Form (of hash Hash).
  // Only words this rebuild stored are there: a spelling whose collation
  // hash none of them has compares equal to none of them (texts that
  // compare equal hash alike), so the search is spared.
  bool Finds(std::u16string_view Form, uint64_t Hash) {
    return FHashes.count(Hash) != 0 &&
           FWords.LocateText("word", QString::fromUtf16(Form.data(), static_cast<qsizetype>(Form.size())));
  }

  programs::THelpTable& FWords;
  // The ids of the words met, by their exact spelling: most words recur,
  // and a recurring one takes its id from here instead of a search.
  std::unordered_map<std::u16string, int32_t> FKnown;
  std::unordered_set<uint64_t> FHashes;  // of the stored words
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
    TRebuiltVocabulary wordIds(words);
    items.First();
    while (items.Next()) {
      const int32_t helpID = items.Int(content::HelpID);
      const std::u16string text = items.Text(content::Content).toStdU16String();
      const std::u16string counted = OccurrenceText(text);
      // The item's count of each word id, in the order met: words stored
      // alike (cut to the field) are counted together in one row.
      // The row of an id is found by its place in counts, so that an item
      // of many words costs one look a word.
      std::vector<std::pair<int32_t, int32_t>> counts;
      std::unordered_map<int32_t, size_t> rowOf;
      for (const std::u16string& word : SplitContentWords(text)) {
        const int32_t id = wordIds.IdOf(word);
        const auto count = static_cast<int32_t>(CountOccurrences(counted, word));
        const auto [row, added] = rowOf.emplace(id, counts.size());
        if (added)
          counts.emplace_back(id, count);
        else
          counts[row->second].second += count;
      }
      for (const auto& [id, count] : counts) {
        occurrences.StartInsert();
        occurrences.SetInt(vocx::HelpID, helpID);
        occurrences.SetInt(vocx::WordID, id);
        occurrences.SetInt(vocx::Count, count);
        occurrences.Post();
      }
      Progress.Step();
    }
  });
}

}  // namespace orrivane::manager
