// A process starter for tests: records each start instead of starting.
#pragma once

#include <vector>

#include "programs/common/ProcessStarter.h"

namespace orrivane::testing {

class TRecordingStarter : public programs::IProcessStarter {
 public:
  struct TStart {
    QString Program;
    QStringList Arguments;
    QString WorkingFolder;
  };
  void StartDetached(const QString& Program, const QStringList& Arguments, const QString& WorkingFolder) override {
    Starts.push_back({Program, Arguments, WorkingFolder});
  }
  std::vector<TStart> Starts;
};

}  // namespace orrivane::testing
