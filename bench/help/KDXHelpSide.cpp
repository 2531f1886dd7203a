// Our engine's side of the help benchmarks.
#include "bench/help/KDXHelpSide.h"

#include <filesystem>

#include "programs/common/HelpDatabase.h"

namespace orrivane::bench {

// At most one of the manager and the viewer is open at any time; every path that opens one closes
// both first.
void TKDXHelpSide::CloseAll() {
  FManager.reset();
  FViewer.reset();
}

manager::TKDXHelpDataManager& TKDXHelpSide::Manager() {
  if (!FManager) {
    CloseAll();
    FManager = std::make_unique<manager::TKDXHelpDataManager>();
    FManager->OpenHelpDatabase(FFileName);
  }
  return *FManager;
}

void TKDXHelpSide::CreateHelpDatabase(const std::string& FileName, const std::vector<TGeneratedItem>& Items) {
  CloseAll();
  FFileName = QString::fromStdString(FileName);
  // The file and its empty tables exist before Manager() opens it to add the items.
  programs::THelpDatabase::Create(FFileName);
  manager::TKDXHelpDataManager& data = Manager();
  for (const TGeneratedItem& item : Items)
    data.AddHelpItem({0, item.Index, QString::fromStdU16String(item.Title), QString::fromStdU16String(item.Path),
                      QString::fromStdU16String(item.Content)});
}

void TKDXHelpSide::RebuildVocabulary() {
  TSilentProgress progress;
  Manager().RebuildVocabulary(progress);
}

// Only the name is taken; nothing opens until Manager() or SearchData() is called.
void TKDXHelpSide::UseExistingDatabase(const std::string& FileName) {
  CloseAll();
  FFileName = QString::fromStdString(FileName);
}

viewer::THelpDataViewer& TKDXHelpSide::SearchData() {
  if (!FViewer) {
    CloseAll();
    FViewer = std::make_unique<viewer::TKDXHelpDataViewer>();
    FViewer->OpenHelpDatabase(FFileName);
  }
  return *FViewer;
}

int64_t TKDXHelpSide::RowCount(const std::string& TableName) {
  // Both are closed before the database is opened directly; any other table name counts
  // "ContentTable".
  CloseAll();
  programs::THelpDatabase database(FFileName);
  if (TableName == "Vocabulary") return database.Vocabulary().RecordCount();
  if (TableName == "VocxContent") return database.VocxContent().RecordCount();
  return database.Content().RecordCount();
}

uint64_t TKDXHelpSide::FileSize() {
  // Closing first means everything is written before the size is read.
  CloseAll();
  return std::filesystem::file_size(FFileName.toStdString());
}

}  // namespace orrivane::bench
