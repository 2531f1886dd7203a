// The programs' process starter.
#include "programs/common/ProcessStarter.h"

#include <QProcess>

namespace orrivane::programs {

void TProcessStarter::StartDetached(const QString& Program, const QStringList& Arguments,
                                    const QString& WorkingFolder) {
  // The success value startDetached returns is dropped, as the interface states.
  QProcess::startDetached(Program, Arguments, WorkingFolder);
}

}  // namespace orrivane::programs
