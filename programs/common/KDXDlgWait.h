// The wait dialog of long operations: "Please Wait..." with a message, a
// progress bar, "Abort" and "Background Mode". It appears only when the
// operation is still running and at most half done 500 ms after the start,
// so short operations never flash a window. While shown it disables the
// program's other windows, so it behaves like a modal dialog while the work
// goes on in the caller's loop. "Background Mode" hides it and minimizes
// the program; restoring the program starts the wait again with the same
// message.
#pragma once

#include <QDialog>
#include <QPointer>

#include <vector>

#include "programs/common/KDXDialogs.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace orrivane::programs {

class TfrmWait : public QDialog, public IKDXWaitDialog {
  Q_OBJECT

 public:
  explicit TfrmWait(QWidget* Parent = nullptr);

  void StartWait(const std::string& Message) override;
  void SetPosition(int Percent) override;
  void ProcessMessages() override;
  bool Aborted() const override { return FAborted; }
  void StopWait() override;

  // Handlers: the show timer's tick, "Abort", "Background Mode".
  void ShowFormOnTimer();
  void btnCancelClick();
  void btnBgModeClick();

  // Esc is "Abort": the dialog stays until the operation stops.
  void reject() override;

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void StartWaitText(const QString& Message);
  void FormShow();
  void FormHide();
  void LeaveBackgroundMode();

  QLabel* lMessage;
  QProgressBar* pb;
  QPushButton* btnCancel;
  QPushButton* btnBgMode;
  QTimer* ShowTimer;
  bool FAborted = false;
  bool FFinished = false;
  bool FShown = false;
  QString FMessage;                               // the text of the running wait
  QPointer<QWidget> FActiveWindow;                // active before the dialog showed
  std::vector<QPointer<QWidget>> FDisabledWindows;  // disabled while shown
  std::vector<QPointer<QWidget>> FMinimizedWindows;  // minimized by background mode
};

}  // namespace orrivane::programs
