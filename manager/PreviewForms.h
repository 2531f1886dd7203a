// The two forms of the main window's preview panel: the page of the typed
// path in the browser, or, when there is no such file, the path and its
// status.
#pragma once

#include <QWidget>

#include "programs/common/BrowserView.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace orrivane::manager {

class TFrmPreview : public QWidget {
  Q_OBJECT

 public:
  TFrmPreview(const programs::TBrowserFactory& MakeBrowser, QWidget* Parent = nullptr);

  programs::TBrowserView* EmbeddedWB1;  // fills the form; owned by it
};

class TFrmPreviewFormNothing : public QWidget {
  Q_OBJECT

 public:
  explicit TFrmPreviewFormNothing(QWidget* Parent = nullptr);

  // Back to the texts it starts with: no path and the status "<status>".
  void ShowNoPath();

  QLineEdit* EditRelativePath;  // the path as typed
  QPlainTextEdit* MemoFullPath;  // the file it names
  QLabel* LabelStatus;
};

}  // namespace orrivane::manager
