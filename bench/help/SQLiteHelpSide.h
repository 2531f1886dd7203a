// The help database in SQLite, as the reference side of the help
// benchmarks: the same three tables, columns and indexes, the manager's
// vocabulary rebuild and the viewer's search steps, each as SQL with bound
// parameters. SQLite runs with its defaults (rollback journal, full
// synchronous writes, 4096-byte pages, UTF-8 text), or mapped: the same with
// mmap_size 1 GB and cache_size 64 MB, since our file layer reads through a
// mapping. The rebuild runs in one transaction, SQLite's fastest honest form
// of it.
//
// How the schema maps: "helpID" of "ContentTable" and "wordID" of
// "Vocabulary" are auto-increment rowid columns, so their rowid trees are
// the indexes "idxPrimary" of "ContentTable" and "idxID" of "Vocabulary";
// the other indexes are SQLite indexes named "<table>_<index>" (index names
// are global in SQLite). The physical order of a table is its rowid order,
// which is the order rows were inserted in.
#pragma once

#include <memory>

#include "bench/help/HelpBenchSide.h"
#include "viewer/HelpDataViewer.h"

struct sqlite3;

namespace orrivane::bench {

class TSQLiteHelpSide : public IHelpBenchSide, public viewer::THelpDataViewer {
 public:
  explicit TSQLiteHelpSide(bool Mapped = false);
  ~TSQLiteHelpSide() override;

  std::string Name() const override;
  void CreateHelpDatabase(const std::string& FileName, const std::vector<TGeneratedItem>& Items) override;
  void RebuildVocabulary() override;
  void UseExistingDatabase(const std::string& FileName) override { OpenHelpDatabase(QString::fromStdString(FileName)); }
  viewer::THelpDataViewer& SearchData() override { return *this; }
  int64_t RowCount(const std::string& TableName) override;
  uint64_t FileSize() override;

  // The search's steps. A typed word is a value: it is bound, and "%", "_"
  // and the escape character in it match themselves.
  void OpenHelpDatabase(const QString& FileName) override;
  std::optional<QString> LookupPathByIndex(const QString& IndexText) override;
  std::vector<int32_t> FindVocabularyWords(const QString& Word, int Limit) override;
  std::vector<int32_t> FindWordItems(int32_t WordID) override;
  std::optional<QString> LookupTitle(int32_t HelpID) override;
  std::optional<QString> LookupPath(int32_t HelpID) override;

 private:
  class TStatement;
  struct TCloser {
    void operator()(sqlite3* Db) const;
  };

  void Execute(const char* Sql);
  TStatement& Prepared(std::unique_ptr<TStatement>& Slot, const char* Sql);
  // The text of the first row of Sql, its one parameter bound to Key.
  std::optional<QString> LookupText(std::unique_ptr<TStatement>& Slot, const char* Sql, int32_t Key);

  bool FMapped;
  std::unique_ptr<sqlite3, TCloser> FDb;
  std::string FFileName;
  // Statements prepared once per connection, finalized before it closes.
  std::unique_ptr<TStatement> FFindWords, FFindItems, FTitle, FPath, FPathByIndex;
};

}  // namespace orrivane::bench
