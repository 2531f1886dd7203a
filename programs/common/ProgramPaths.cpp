// Program paths: resolving stored page paths and making paths to store.
#include "programs/common/ProgramPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace orrivane::programs {

QString ProgramFolder() { return QCoreApplication::applicationDirPath(); }

QString ResolveProgramPath(const QString& Folder, const QString& StoredPath) {
  QString path = StoredPath;
  // Example: folder "/opt/help" with "files\content.htm" gives "/opt/help/files/content.htm".
  // cleanPath also folds "." and ".." steps.
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (QDir::isAbsolutePath(path)) return QDir::cleanPath(path);
  return QDir::cleanPath(Folder + QLatin1Char('/') + path);
}

QUrl ProgramPageUrl(const QString& Folder, const QString& StoredPath) {
  return QUrl::fromLocalFile(ResolveProgramPath(Folder, StoredPath));
}

QString MakeRelativePath(const QString& Folder, const QString& FileName) {
  const QString file = QFileInfo(FileName).absoluteFilePath();
  const QString relative = QDir(Folder).relativeFilePath(file);
  // A file outside Folder relates to it through "..", or through an absolute path (as for another
  // drive on Windows). Example: "/opt/other/a.htm" against "/opt/help" is stored as it is, while
  // "/opt/help/files/a.htm" becomes "files/a.htm".
  if (relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(relative))
    return file;
  return relative;
}

}  // namespace orrivane::programs
