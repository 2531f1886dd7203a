// Our engine's side of the help benchmarks: the help database made, filled
// and rebuilt by the manager's own routines and searched by the viewer's,
// through the dataset components, exactly as the programs do it. The two
// programs' connections are never open at once in this one process (each
// opens the database "helpdatafile" by name): the side closes one before it
// opens the other.
#pragma once

#include <memory>

#include "bench/help/HelpBenchSide.h"
#include "engine/components/session/KDXEngine.h"
#include "manager/KDXHelpDataManager.h"
#include "viewer/KDXHelpDataViewer.h"

namespace orrivane::bench {

// The progress of a rebuild nobody watches.
class TSilentProgress : public manager::IReindexProgress {
 public:
  void SetMax(int) override {}
  void Step() override {}
};

class TKDXHelpSide : public IHelpBenchSide {
 public:
  std::string Name() const override { return "Orrivane"; }
  void CreateHelpDatabase(const std::string& FileName, const std::vector<TGeneratedItem>& Items) override;
  void RebuildVocabulary() override;
  void UseExistingDatabase(const std::string& FileName) override;
  viewer::THelpDataViewer& SearchData() override;
  int64_t RowCount(const std::string& TableName) override;
  uint64_t FileSize() override;

 private:
  manager::TKDXHelpDataManager& Manager();
  void CloseAll();

  TKDXEngineScope FEngine;
  QString FFileName;
  std::unique_ptr<manager::TKDXHelpDataManager> FManager;
  std::unique_ptr<viewer::TKDXHelpDataViewer> FViewer;
};

}  // namespace orrivane::bench
