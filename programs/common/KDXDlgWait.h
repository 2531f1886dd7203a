// The wait dialog of long operations: "Please Wait..." with a message, a
// progress bar, "Abort" and "Background Mode". It appears only when the
// operation is still running and at most half done 500 ms after the start,
// so short operations never flash a window. While shown it disables the
// program's other windows, so it behaves like a modal dialog while the work
// goes on in the caller's loop. "Background Mode" hides it and minimizes
// the program; restoring the program starts the wait again with the same
// message.
//
// Pending events run at every step the caller reports, from the start of
// the wait and not only while the dialog is shown: the dialog appears
// through its timer, which only fires while events run, and an "Abort"
// that reached the dialog is seen at the caller's next step.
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
  // The dialog's delay: an operation that ends earlier never shows it.
  static constexpr int kShowDelayMs = 500;

  // ShowDelayMs other than the standard delay is for tests, so that the
  // show timer fires at the first events the caller lets run.
  explicit TfrmWait(int ShowDelayMs = kShowDelayMs, QWidget* Parent = nullptr);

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
