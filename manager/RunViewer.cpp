// Starting the viewer.
#include "manager/RunViewer.h"

#include "programs/common/ProcessStarter.h"

namespace orrivane::manager {

void RunViewer(programs::IProcessStarter& Starter, const QString& Folder, const QString& IndexText) {
  // The executable path is Folder plus "/Orrivane"; the index text is the only argument.
  Starter.StartDetached(Folder + QLatin1Char('/') + QLatin1String(kViewerExecutable), {IndexText}, Folder);
}

}  // namespace orrivane::manager
