// What the preview shows for the page path typed in the edit or add form.
#pragma once

#include <QString>

namespace orrivane::manager {

struct TPathPreview {
  QString FullPath;  // the file the typed path names, below the program's folder
  bool Exists;       // whether that is an existing file (the page is shown)
  QString Status;    // "File exists.", "File do not exists." or "No file has been chosen."
};

// The preview of the stored path Typed, resolved against Folder.
TPathPreview MakePathPreview(const QString& Folder, const QString& Typed);

}  // namespace orrivane::manager
