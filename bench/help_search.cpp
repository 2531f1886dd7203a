// The help viewer's incremental search and the vocabulary rebuild on
// generated help databases of 10k and 100k items (about 30 words per item
// from a vocabulary of 50k words): for each database side, the time of one
// keystroke's search (the viewer's whole search: the words, the vocabulary
// prefix rows, the candidate union, the listed rows with their titles,
// sorted by title), the rebuild's time and the file's size; SQLite runs with
// its defaults and mapped (see SQLiteHelpSide.h). Every side gets
// the identical items and types the identical texts, one character at a
// time.
//
//   bench_help_search [item counts...]     (default: 10000 100000)
//
// With ORRIVANE_HELP_BENCH_DIR set, the databases are kept in that folder
// and a later run searches the ones it finds there instead of making and
// rebuilding them again (for measuring the search alone, change by change).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/ScratchFile.h"
#include "bench/help/HelpBenchSide.h"
#include "bench/help/HelpItemGenerator.h"
#include "bench/help/KDXHelpSide.h"
#include "bench/help/SQLiteHelpSide.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "viewer/SearchResults.h"

namespace orrivane::bench {
namespace {

constexpr size_t kVocabularySize = 50000;

double SecondsOf(const std::function<void()>& Work) {
  const auto start = std::chrono::steady_clock::now();
  Work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One keystroke: the search of the whole text typed so far, as the viewer
// lists it.
size_t Keystroke(const QString& Text, viewer::THelpDataViewer& Data) {
  std::vector<viewer::TSearchRow> rows;
  if (std::optional<viewer::TSearchIDList> results = viewer::CollectSearchResults(Text, Data))
    rows = viewer::ListSearchResults(*results, Data);
  std::stable_sort(rows.begin(), rows.end(), [](const auto& A, const auto& B) { return A.Title < B.Title; });
  return rows.size();
}

// What the reader types: a common word, a rarer one, and two words.
std::vector<QString> TypedTexts(const std::vector<std::u16string>& Vocabulary) {
  auto word = [&](size_t At) { return QString::fromStdU16String(Vocabulary[At]); };
  return {word(2), word(3000), word(5) + u' ' + word(40)};
}

// The database file of a side: in the kept folder when one is named.
std::string DatabaseFile(const IHelpBenchSide& Side, size_t ItemCount) {
  const std::string name = "help-" + Side.Name() + "-" + std::to_string(ItemCount) + ".db";
  if (const char* kept = std::getenv("ORRIVANE_HELP_BENCH_DIR")) return (std::filesystem::path(kept) / name).string();
  return ScratchFile(name.c_str());
}

void Measure(IHelpBenchSide& Side, size_t ItemCount, const std::vector<std::u16string>& Vocabulary) {
  const std::string file = DatabaseFile(Side, ItemCount);
  if (std::filesystem::exists(file)) {
    Side.UseExistingDatabase(file);
    std::printf("%s, %zu items: kept database\n", Side.Name().c_str(), ItemCount);
  } else {
    const std::vector<TGeneratedItem> items = GenerateHelpItems(ItemCount, Vocabulary);
    const double create = SecondsOf([&] { Side.CreateHelpDatabase(file, items); });
    const double rebuild = SecondsOf([&] { Side.RebuildVocabulary(); });
    std::printf("%s, %zu items: created in %.2f s; vocabulary rebuilt in %.2f s (%lld words, %lld occurrence rows);"
                " file %.1f MB\n",
                Side.Name().c_str(), ItemCount, create, rebuild, static_cast<long long>(Side.RowCount("Vocabulary")),
                static_cast<long long>(Side.RowCount("VocxContent")), static_cast<double>(Side.FileSize()) / 1e6);
  }
  std::fflush(stdout);
  for (const QString& text : TypedTexts(Vocabulary)) {
    double total = 0, slowest = 0;
    size_t listed = 0;
    for (qsizetype length = 1; length <= text.size(); ++length) {
      const double seconds = SecondsOf([&] { listed = Keystroke(text.left(length), Side.SearchData()); });
      total += seconds;
      slowest = std::max(slowest, seconds);
    }
    std::printf("  typing \"%s\": %.3f ms per keystroke (%lld keystrokes, slowest %.3f ms), %zu rows listed\n",
                text.toStdString().c_str(), total * 1e3 / static_cast<double>(text.size()),
                static_cast<long long>(text.size()), slowest * 1e3, listed);
  }
}

}  // namespace
}  // namespace orrivane::bench

int main(int argc, char** argv) {
  using namespace orrivane::bench;
  std::vector<size_t> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::strtoul(argv[i], nullptr, 10));
  if (counts.empty()) counts = {10000, 100000};
  orrivane::InitializeFoundation();
  {
    const std::vector<std::u16string> vocabulary = GenerateVocabulary(kVocabularySize);
    for (size_t count : counts) {
      // Each side in turn: ours, SQLite with its defaults, SQLite mapped.
      std::unique_ptr<IHelpBenchSide> sides[] = {std::make_unique<TKDXHelpSide>(), std::make_unique<TSQLiteHelpSide>(),
                                                 std::make_unique<TSQLiteHelpSide>(true)};
      for (auto& side : sides) Measure(*side, count, vocabulary);
    }
  }
  orrivane::FinalizeFoundation();
  return 0;
}
