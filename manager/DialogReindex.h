// The reindex dialog: asks whether to rebuild the vocabulary, rebuilds it
// with a progress bar and says "Done". While the rebuild runs (it lets
// events run after each item, so the bar is painted) its buttons are
// disabled and Esc does nothing, so that no second rebuild can empty the
// tables under the running one and the dialog cannot close mid-way.
#pragma once

#include <QDialog>

#include "manager/HelpDataManager.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace orrivane::programs {
class IModalRunner;
}

namespace orrivane::manager {

class TFrmDialogReindex : public QDialog, public IReindexProgress {
  Q_OBJECT

 public:
  // Data and Runner must outlive the dialog.
  TFrmDialogReindex(THelpDataManager& Data, programs::IModalRunner& Runner, QWidget* Parent = nullptr);

  // "Reindex": rebuilds the vocabulary and says "Done"; an error is shown
  // and ends the rebuild. Nothing happens while a rebuild runs.
  void TntButton2Click();

  void SetMax(int Count) override;
  void Step() override;
  void reject() override;

  QProgressBar* ProgressBar1;
  QPushButton* TntButton2;   // "Reindex"
  QPushButton* ButtonClose;  // "Close"

 private:
  THelpDataManager& FData;
  programs::IModalRunner& FRunner;
  bool FRebuilding = false;
};

}  // namespace orrivane::manager
