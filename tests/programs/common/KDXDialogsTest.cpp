// The components' dialogs as Qt forms: the wait dialog's show rule, Abort
// and background mode; the password dialog's answers.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

#include "programs/common/KDXDlgWait.h"
#include "programs/common/KDXPasswordDialog.h"
#include "programs/common/KDXQtDialogs.h"
#include "tests/programs/support/ScriptedModalRunner.h"
#include "tests/programs/support/WhollyShown.h"

namespace orrivane::programs {
namespace {

// Finds a direct or nested child by object name. When no child has that name, it records a
// non-fatal failure naming it and still returns null.
template <typename T>
T* Child(QWidget* Form, const char* Name) {
  T* child = Form->findChild<T*>(QString::fromLatin1(Name));
  EXPECT_NE(child, nullptr) << Name;
  return child;
}

// The dialogs keep their designed sizes; every control in them shows whole,
// its caption uncut in the fonts of this desktop.
TEST(ComponentDialogs, EveryControlShowsWhole) {
  TfrmWait wait;
  TKDXPassDialog password;
  // Each dialog is shown before its children are checked, because a hidden control cannot be
  // wholly shown; it is hidden again before the next dialog.
  for (QDialog* dialog : std::initializer_list<QDialog*>{&wait, &password}) {
    dialog->show();
    for (QWidget* control : dialog->findChildren<QWidget*>())
      EXPECT_TRUE(testing::IsWhollyShown(control)) << dialog->objectName().toStdString();
    dialog->hide();
  }
  EXPECT_EQ(wait.size(), QSize(312, 118));
  EXPECT_EQ(password.size(), QSize(216, 118));
}

TEST(WaitDialog, ShowsAfterItsDelayOnlyWhileAtMostHalfDone) {
  struct Case {
    int Percent;
    bool Stopped;
    bool Shown;
  } cases[] = {{0, false, true}, {50, false, true}, {51, false, false}, {10, true, false}};
  for (const Case& c : cases) {
    TfrmWait wait;
    EXPECT_EQ(wait.windowTitle(), QStringLiteral("Please Wait..."));
    EXPECT_EQ(Child<QLabel>(&wait, "lMessage")->text(), QStringLiteral("Wait..."));
    EXPECT_EQ(Child<QPushButton>(&wait, "btnCancel")->text(), QStringLiteral("Abort"));
    EXPECT_EQ(Child<QPushButton>(&wait, "btnBgMode")->text(), QStringLiteral("Background Mode"));
    auto* timer = Child<QTimer>(&wait, "ShowTimer");
    EXPECT_FALSE(timer->isActive());
    wait.StartWait("Copy Table...");
    EXPECT_EQ(Child<QLabel>(&wait, "lMessage")->text(), QStringLiteral("Copy Table..."));
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 500);
    EXPECT_FALSE(wait.isVisible());
    wait.SetPosition(c.Percent);
    if (c.Stopped) wait.StopWait();
    // Called directly in place of the timer's 500 ms expiry, so the test does not wait. In every
    // case the timer is no longer running afterwards.
    wait.ShowFormOnTimer();
    EXPECT_EQ(wait.isVisible(), c.Shown) << c.Percent;
    EXPECT_FALSE(timer->isActive());
  }
}

TEST(WaitDialog, DisablesOtherWindowsWhileShownAndAbortIsSeen) {
  QWidget main;
  main.show();
  TfrmWait wait;
  wait.StartWait("Repairing Database...");
  wait.ShowFormOnTimer();
  ASSERT_TRUE(wait.isVisible());
  // A shown wait dialog disables the other top-level windows, and StopWait below enables them
  // again.
  EXPECT_FALSE(main.isEnabled());
  EXPECT_FALSE(wait.Aborted());
  QTest::mouseClick(Child<QPushButton>(&wait, "btnCancel"), Qt::LeftButton);
  EXPECT_TRUE(wait.Aborted());
  wait.StopWait();
  EXPECT_FALSE(wait.isVisible());
  EXPECT_TRUE(main.isEnabled());
}

TEST(WaitDialog, BackgroundModeMinimizesAndRestoringStartsTheWaitAgain) {
  QWidget main;
  main.show();
  TfrmWait wait;
  wait.StartWait("Import Table...");
  wait.ShowFormOnTimer();
  // Background mode hides the dialog and minimizes the main window, yet leaves that window enabled
  // and stops the show timer.
  QTest::mouseClick(Child<QPushButton>(&wait, "btnBgMode"), Qt::LeftButton);
  EXPECT_FALSE(wait.isVisible());
  EXPECT_TRUE(main.isMinimized());
  EXPECT_TRUE(main.isEnabled());
  EXPECT_FALSE(Child<QTimer>(&wait, "ShowTimer")->isActive());
  // Restoring the main window restarts the timer with the same message, so the next firing shows
  // the dialog again.
  main.showNormal();
  EXPECT_TRUE(Child<QTimer>(&wait, "ShowTimer")->isActive());
  EXPECT_EQ(Child<QLabel>(&wait, "lMessage")->text(), QStringLiteral("Import Table..."));
  wait.ShowFormOnTimer();
  EXPECT_TRUE(wait.isVisible());
  wait.StopWait();
}

// The way the components drive a wait: start it, then at each step the
// new percentage, pending events and the aborted flag. AtStep runs before
// a step's events; answers the steps done before the operation stopped.
int RunOperation(IKDXWaitDialog& Wait, int Steps, const std::function<void(int Step)>& AtStep) {
  Wait.StartWait("Copy Table...");
  int done = 0;
  // done goes up only after a step that was not aborted. With Steps 10 and Abort seen in step 2,
  // the loop sets position 20 and then breaks with done 2.
  for (; done < Steps; ++done) {
    AtStep(done);
    Wait.SetPosition(done * 100 / Steps);
    // Abort clicks and the show timer are delivered only here, so Aborted is read after the step's
    // events have run.
    Wait.ProcessMessages();
    if (Wait.Aborted()) break;
  }
  Wait.StopWait();
  return done;
}

TEST(WaitDialog, ItsTimerShowsItWhileTheOperationRunsAndAbortStopsTheNextStep) {
  QWidget main;
  main.show();
  // With a zero delay the first ProcessMessages fires the timer. Step 0 sees the dialog hidden and
  // the main window enabled; steps 1 and 2 see it shown and the main window disabled.
  TfrmWait wait(0);  // the timer fires at the first events the operation lets run
  std::vector<bool> shown, mainEnabled;
  const int done = RunOperation(wait, 10, [&](int Step) {
    shown.push_back(wait.isVisible());
    mainEnabled.push_back(main.isEnabled());
    if (Step == 2) QTest::mouseClick(Child<QPushButton>(&wait, "btnCancel"), Qt::LeftButton);
  });
  // The click made in step 2 is seen in that same step's ProcessMessages, so only steps 0 and 1
  // count as done.
  EXPECT_EQ(done, 2);
  EXPECT_EQ(shown, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(mainEnabled, (std::vector<bool>{true, false, false}));
  EXPECT_FALSE(wait.isVisible());
  EXPECT_TRUE(main.isEnabled());
}

TEST(WaitDialog, AbortThatArrivesBeforeTheDialogShowsIsSeen) {
  TfrmWait wait(3600 * 1000);  // never shown during this test
  const int done = RunOperation(wait, 10, [&](int Step) {
    // A press of "Abort" waiting in the event queue, as one is before
    // the caller lets events run.
    if (Step == 1)
      QMetaObject::invokeMethod(Child<QPushButton>(&wait, "btnCancel"), &QAbstractButton::click, Qt::QueuedConnection);
  });
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(wait.Aborted());
  EXPECT_FALSE(wait.isVisible());
}

TEST(PasswordDialog, OkAnswersTheTypedPasswordCancelAnswersFalse) {
  // The runner answers each modal dialog with the next scripted function or answer, in the order
  // queued, and records what was shown.
  testing::TScriptedModalRunner runner;
  TKDXQtDialogs dialogs(runner);
  struct Case {
    const char* Typed;
    bool Ok;
  } cases[] = {{"secret", true}, {"", true}, {"ignored", false}};
  for (const Case& c : cases) {
    runner.Then([&c](QDialog& Dialog) {
      EXPECT_EQ(Dialog.windowTitle(), QStringLiteral("Database authentication"));
      EXPECT_EQ(Child<QLabel>(&Dialog, "Label1")->text(), QStringLiteral("Password:"));
      EXPECT_EQ(Child<QLabel>(&Dialog, "lbName")->text(), QStringLiteral("helpdatafile"));
      auto* pass = Child<QLineEdit>(&Dialog, "Pass");
      EXPECT_EQ(pass->text(), QString());
      EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
      QTest::keyClicks(pass, QString::fromUtf8(c.Typed));
      QTest::mouseClick(Child<QPushButton>(&Dialog, c.Ok ? "cbOk" : "cbCancel"), Qt::LeftButton);
      // The dialog's result after the click is handed back as the return value of the modal run.
      return Dialog.result();
    });
    std::string password = "before";
    EXPECT_EQ(dialogs.ShowDatabasePasswordDialog("helpdatafile", password), c.Ok);
    EXPECT_EQ(password, c.Ok ? c.Typed : "before");
  }
  EXPECT_TRUE(runner.AllAnswered());
}

TEST(ComponentMessages, TheRepairQuestionAnswersItsButtonAndTheLogIsShownAsAWarning) {
  testing::TScriptedModalRunner runner;
  TKDXQtDialogs dialogs(runner);
  const std::string question = "Database file was not correctly closed last time. Do you want to repair it?";
  for (int answer : {int(QMessageBox::Yes), int(QMessageBox::No)}) {
    runner.ThenAnswer(answer);
    EXPECT_EQ(dialogs.ConfirmYesNo(question), answer == QMessageBox::Yes);
  }
  runner.ThenAnswer(QMessageBox::Ok);
  dialogs.ShowMessage("Terminated by User.\r\n", true);
  ASSERT_EQ(runner.Shown.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(runner.Shown[i].Text, QString::fromStdString(question));
    std::vector<QString> buttons = runner.Shown[i].Buttons;
    // The buttons are sorted before comparing, so their order in the box does not matter.
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (std::vector<QString>{"No", "Yes"}));
  }
  EXPECT_EQ(runner.Shown[2].Text, QStringLiteral("Terminated by User.\r\n"));
  EXPECT_EQ(runner.Shown[2].Buttons, std::vector<QString>{"OK"});
  // Every queued answer was used, so no scripted dialog went unshown.
  EXPECT_TRUE(runner.AllAnswered());
}

}  // namespace
}  // namespace orrivane::programs
