// The wait dialog of long operations.
#include "programs/common/KDXDlgWait.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "programs/common/ButtonRow.h"

namespace orrivane::programs {

namespace {
// Past this percentage the operation is nearly done: showing the dialog
// then would only flash it.
constexpr int kShowAtMostPercent = 50;
}  // namespace

// Only the title hint is kept after CustomizeWindowHint, so the title bar has no close or minimize
// buttons; the wait ends through "Abort" (or Esc, via reject) and the caller's StopWait.
TfrmWait::TfrmWait(int ShowDelayMs, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      lMessage(new QLabel(QStringLiteral("Wait..."), this)),
      pb(new QProgressBar(this)),
      btnCancel(new QPushButton(QStringLiteral("Abort"), this)),
      btnBgMode(new QPushButton(QStringLiteral("Background Mode"), this)),
      ShowTimer(new QTimer(this)) {
  setObjectName(QStringLiteral("frmWait"));
  setWindowTitle(QStringLiteral("Please Wait..."));
  setFixedSize(312, 118);
  setCursor(Qt::WaitCursor);
  lMessage->setObjectName(QStringLiteral("lMessage"));
  lMessage->setAlignment(Qt::AlignCenter);
  lMessage->setWordWrap(true);
  lMessage->setGeometry(0, 0, 312, 49);
  pb->setObjectName(QStringLiteral("pb"));
  pb->setRange(0, 100);
  pb->setValue(0);
  pb->setTextVisible(false);
  pb->setGeometry(8, 52, 296, 17);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setDefault(true);
  btnBgMode->setObjectName(QStringLiteral("btnBgMode"));
  PlaceButtonRow(*this, 80, QSize(105, 27), 22, {btnCancel, btnBgMode});
  ShowTimer->setObjectName(QStringLiteral("ShowTimer"));
  // The timer is single-shot and restarted by each StartWaitText, so each wait gets exactly one
  // chance to appear.
  ShowTimer->setInterval(ShowDelayMs);
  ShowTimer->setSingleShot(true);
  connect(ShowTimer, &QTimer::timeout, this, &TfrmWait::ShowFormOnTimer);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmWait::btnCancelClick);
  connect(btnBgMode, &QPushButton::clicked, this, &TfrmWait::btnBgModeClick);
}

void TfrmWait::StartWait(const std::string& Message) { StartWaitText(QString::fromStdString(Message)); }

// Resets the per-wait flags and restarts the show timer. The restore in eventFilter calls it again
// with the kept FMessage, so a resumed wait gets the same delay and the same half-done check.
void TfrmWait::StartWaitText(const QString& Message) {
  FMessage = Message;
  lMessage->setText(Message);
  FAborted = false;
  btnCancel->setFocus();
  FShown = false;
  FFinished = false;
  ShowTimer->start();
}

// Only moves the bar, but ShowFormOnTimer reads this value to decide whether the dialog appears at
// all.
void TfrmWait::SetPosition(int Percent) { pb->setValue(Percent); }

void TfrmWait::ProcessMessages() { QCoreApplication::processEvents(); }

// The timer is stopped first so a pending tick cannot show a finished wait. Background windows are
// restored before hide, whose hideEvent re-enables the windows FormShow disabled.
void TfrmWait::StopWait() {
  ShowTimer->stop();
  LeaveBackgroundMode();
  hide();
  FFinished = true;
}

void TfrmWait::ShowFormOnTimer() {
  ShowTimer->stop();
  // Example: at the tick with the bar at 30 the dialog shows; at 80 it stays hidden for the rest
  // of this wait, since the single-shot timer has stopped. ProcessMessages lets a shown dialog
  // paint at once.
  if (!FFinished && pb->value() <= kShowAtMostPercent) show();
  ProcessMessages();
}

// Only raises the flag; the caller sees it through Aborted() at its next step and ends the wait
// itself.
void TfrmWait::btnCancelClick() { FAborted = true; }

void TfrmWait::reject() { btnCancelClick(); }

void TfrmWait::btnBgModeClick() {
  // hide runs FormHide first, re-enabling the other windows before they are minimized.
  hide();
  // Minimizing the program's windows is the program going to the taskbar;
  // the filter hears when the user brings one of them back.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window == this || !window->isVisible()) continue;
    FMinimizedWindows.emplace_back(window);
    window->installEventFilter(this);
    window->showMinimized();
  }
  ProcessMessages();
}

// Stops listening for the restore and gives the minimized windows their
// normal state back when they are still minimized.
void TfrmWait::LeaveBackgroundMode() {
  // The list is emptied before any window is restored, so the state changes this loop causes are
  // ignored by eventFilter, which acts only while the list is non-empty.
  std::vector<QPointer<QWidget>> windows;
  windows.swap(FMinimizedWindows);
  for (const QPointer<QWidget>& window : windows) {
    if (!window) continue;
    window->removeEventFilter(this);
    if (window->isMinimized()) window->showNormal();
  }
}

bool TfrmWait::eventFilter(QObject* Watched, QEvent* Event) {
  // The first minimized window the user brings back ends background mode for all of them and
  // restarts the wait.
  if (Event->type() == QEvent::WindowStateChange && !FMinimizedWindows.empty()) {
    auto* window = qobject_cast<QWidget*>(Watched);
    if (window && !window->isMinimized()) {
      LeaveBackgroundMode();
      StartWaitText(FMessage);
    }
  }
  // The event is passed on, never consumed.
  return QDialog::eventFilter(Watched, Event);
}

void TfrmWait::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  FormShow();
}

void TfrmWait::hideEvent(QHideEvent* Event) {
  QDialog::hideEvent(Event);
  FormHide();
}

void TfrmWait::FormShow() {
  ShowTimer->stop();
  FActiveWindow = QApplication::activeWindow();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // Only windows that were enabled are recorded, so FormHide never enables a window that was
    // disabled for another reason.
    if (window == this || !window->isVisible() || !window->isEnabled()) continue;
    window->setEnabled(false);
    FDisabledWindows.emplace_back(window);
  }
  FShown = true;
}

void TfrmWait::FormHide() {
  ShowTimer->stop();
  // Returns early when FormShow has not run since the last hide.
  if (!FShown) return;
  for (const QPointer<QWidget>& window : FDisabledWindows)
    if (window) window->setEnabled(true);
  FDisabledWindows.clear();
  // Activation goes back to the window that had it before the dialog, if that window still exists.
  if (FActiveWindow) FActiveWindow->activateWindow();
  FShown = false;
}

}  // namespace orrivane::programs
