// Paths of the programs. Help pages are stored relative to the program's
// folder and written the way the author typed them, often with backslashes
// ("files\content.htm"); a URL with a backslash does not load on Linux, so
// the separators are converted whenever a stored path is resolved, and never
// in what is stored.
#pragma once

#include <QString>
#include <QUrl>

namespace orrivane::programs {

// The folder of the running executable.
QString ProgramFolder();

// The file a stored page path names: a relative path is taken below Folder,
// an absolute one as it stands; backslashes become the platform's
// separator in either case.
QString ResolveProgramPath(const QString& Folder, const QString& StoredPath);

// The URL of the page a stored path names (see ResolveProgramPath).
QUrl ProgramPageUrl(const QString& Folder, const QString& StoredPath);

// The path to store for FileName: relative to Folder when the file lies
// inside Folder (below it, at any depth), otherwise the file's absolute
// path as it is, so that a stored path never steps out of the program's
// folder with "..".
QString MakeRelativePath(const QString& Folder, const QString& FileName);

}  // namespace orrivane::programs
