// Preview of a typed page path.
#include "manager/PathPreview.h"

#include <QFileInfo>

#include "programs/common/ProgramPaths.h"

namespace orrivane::manager {

TPathPreview MakePathPreview(const QString& Folder, const QString& Typed) {
  TPathPreview preview;
  preview.FullPath = programs::ResolveProgramPath(Folder, Typed);
  // The empty path names the folder itself, which is no page.
  preview.Exists = !Typed.isEmpty() && QFileInfo(preview.FullPath).isFile();
  if (preview.Exists)
    preview.Status = QStringLiteral("File exists.");
  else if (!Typed.isEmpty())
    preview.Status = QStringLiteral("File do not exists.");
  else
    preview.Status = QStringLiteral("No file has been chosen.");
  return preview;
}

}  // namespace orrivane::manager
