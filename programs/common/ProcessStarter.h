// Starts another program without waiting for it: the manager's program
// starter. Tests pass a recording one.
#pragma once

#include <QString>
#include <QStringList>

namespace orrivane::programs {

class IProcessStarter {
 public:
  virtual ~IProcessStarter() = default;
  // Starts Program with Arguments in WorkingFolder and returns at once.
  // A failure to start is not reported: the caller has nothing to do about it.
  virtual void StartDetached(const QString& Program, const QStringList& Arguments, const QString& WorkingFolder) = 0;
};

// Starts through QProcess::startDetached.
class TProcessStarter : public IProcessStarter {
 public:
  void StartDetached(const QString& Program, const QStringList& Arguments, const QString& WorkingFolder) override;
};

}  // namespace orrivane::programs
