// An encrypted help database opened in the manager: the components ask for
// the password through the programs' Qt dialog, again after each wrong one
// up to their limit, and the password appears in no text the manager shows
// or logs.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXEngine.h"
#include "manager/KDXHelpDataManager.h"
#include "manager/MainForm.h"
#include "programs/common/HelpDatabase.h"
#include "programs/common/KDXQtDialogs.h"
#include "tests/programs/support/RecordingBrowser.h"
#include "tests/programs/support/RecordingStarter.h"
#include "tests/programs/support/ScriptedModalRunner.h"
#include "tests/support/TempDir.h"

namespace orrivane::manager {
namespace {

// This serves both to create the file and as one of the typed answers; the test checks it reaches
// no shown dialog text and no logged message.
constexpr char kPassword[] = "Ko8-tajne heslo";

// Answers every password request with the right password: how the test
// makes its encrypted file through the programs' own schema.
class TKnownPassword : public IKDXDialogs {
 public:
  // A null wait dialog: the setup below runs with none.
  std::unique_ptr<IKDXWaitDialog> CreateWaitDialog() override { return nullptr; }
  // Answers every request with the right password and accepts, so creating the schema and adding
  // the item never stop to ask.
  bool ShowDatabasePasswordDialog(const std::string&, std::string& Password) override {
    Password = kPassword;
    return true;
  }
};

// Every Qt message (warnings, debug output) of the program while a test
// runs, so that the test can check that no password was logged.
std::vector<QString> gLogged;
// Installed only after the file is built, so gLogged keeps just what the test body logs.
void RecordMessage(QtMsgType, const QMessageLogContext&, const QString& Message) { gLogged.push_back(Message); }

class EncryptedDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    FFileName = QString::fromStdString(FDir.File("hlpint.dll"));
    {
      TKDXDatabase file;
      file.SetDatabaseName("encrypted");
      file.SetDatabaseFileName(FFileName.toStdString());
      file.SetPageSize(programs::kHelpDatabasePageSize);
      // The file is created encrypted under the password before the programs' schema goes into it.
      file.SetCipherId(1);
      file.SetPassword(kPassword);
      file.CreateDatabase();
    }
    TKnownPassword known;
    SetKDXDialogs(&known);
    programs::THelpDatabase::Create(FFileName);
    {
      programs::THelpDatabase database(FFileName);
      programs::THelpTable& items = database.Content();
      items.StartInsert();
      items.SetInt(programs::content_fields::Int, 4);
      items.SetText(programs::content_fields::Title, QStringLiteral("Locked"));
      items.Post();
    }
    // Unset again, so that the Qt dialogs each case registers are the ones asked.
    SetKDXDialogs(nullptr);
    gLogged.clear();
    // The previous handler is kept here and restored in TearDown.
    FPreviousHandler = qInstallMessageHandler(RecordMessage);
  }
  void TearDown() override { qInstallMessageHandler(FPreviousHandler); }

  TKDXEngineScope FEngine;
  testing::TempDir FDir;
  QString FFileName;
  QtMessageHandler FPreviousHandler = nullptr;
};

TEST_F(EncryptedDatabase, OpeningAsksForThePasswordAgainUpToTheLimit) {
  // The one error the manager shows after the last wrong answer or after a cancel.
  const char kWrong[] = "Cannot open database - incorrect password - Native error: 30445";
  struct Case {
    std::vector<const char*> Typed;  // the answers in turn; null: "Cancel"
    // Three wrong answers end the attempts, and a cancel ends them at once.
    bool Opens;
  } cases[] = {
      {{kPassword}, true},
      {{"wrong one", "wrong two", kPassword}, true},
      {{"wrong one", "wrong two", "wrong three"}, false},
      {{"wrong one", nullptr}, false},
  };
  for (const Case& c : cases) {
    // Answer counts differ between the cases, so the count names the failing one.
    SCOPED_TRACE(c.Typed.size());
    TKDXHelpDataManager data;
    testing::TScriptedModalRunner runner;
    programs::TKDXRegisteredDialogs dialogs(runner);
    testing::TRecordingStarter starter;
    testing::TRecordingBrowserFactory browsers;
    TFrmMainForm form(data, runner, starter, browsers.Factory(), QString::fromStdString(FDir.Path()));
    // The first modal is the file dialog, which is answered with the encrypted file.
    runner.Then([&](QDialog& Dialog) {
      static_cast<QFileDialog&>(Dialog).selectFile(FFileName);
      return static_cast<int>(QDialog::Accepted);
    });
    for (const char* typed : c.Typed) {
      // Each password dialog must open empty and masked, with an empty name label, before the
      // answer is typed.
      runner.Then([typed](QDialog& Dialog) {
        auto* pass = Dialog.findChild<QLineEdit*>(QStringLiteral("Pass"));
        EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
        EXPECT_EQ(pass->text(), QString());
        EXPECT_EQ(Dialog.findChild<QLabel*>(QStringLiteral("lbName"))->text(), QString());
        // Filler is typed even before Cancel, so the masking check runs in every dialog.
        QTest::keyClicks(pass, typed ? QString::fromUtf8(typed) : QStringLiteral("not sent"));
        // Masked: what the field displays is not the typed text.
        EXPECT_NE(pass->displayText(), pass->text());
        const char* button = typed ? "cbOk" : "cbCancel";
        QTest::mouseClick(Dialog.findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
        return Dialog.result();
      });
    }
    QTest::mouseClick(form.findChild<QToolButton*>(QStringLiteral("ToolButtonOpenDatabase")), Qt::LeftButton);
    // Every scripted answer was used; the exact sequence of dialogs is checked below.
    EXPECT_TRUE(runner.AllAnswered());

    std::vector<QString> shown;
    for (const testing::TShownDialog& dialog : runner.Shown) {
      shown.push_back(dialog.Name);
      // Title, text and informative text of every shown dialog, the error included, must hold none
      // of the typed answers.
      for (const QString& text : {dialog.Title, dialog.Text, dialog.Informative})
        for (const char* typed : c.Typed)
          if (typed) {
            EXPECT_FALSE(text.contains(QString::fromUtf8(typed))) << text.toStdString();
          }
    }
    std::vector<QString> expected{QStringLiteral("OpenDialog1")};
    // One password dialog per answer, e.g. three wrong answers give OpenDialog1, three
    // KDXPassDialog and then ErrorMessage.
    expected.insert(expected.end(), c.Typed.size(), QStringLiteral("KDXPassDialog"));
    if (!c.Opens) expected.push_back(QStringLiteral("ErrorMessage"));
    EXPECT_EQ(shown, expected);
    auto* list = form.findChild<QTreeWidget*>(QStringLiteral("Listview1"));
    if (c.Opens) {
      ASSERT_EQ(list->topLevelItemCount(), 1);
      // Column 2 shows the title of the one item.
      EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("Locked"));
      EXPECT_TRUE(runner.Errors().empty());
    } else {
      EXPECT_EQ(list->topLevelItemCount(), 0);
      ASSERT_EQ(runner.Errors().size(), 1u);
      EXPECT_EQ(runner.Errors()[0].toStdString(), kWrong);
    }
  }
  // After all the cases have run, no logged message holds the password or any of the wrong
  // answers.
  for (const QString& message : gLogged)
    for (const char* secret : {kPassword, "wrong one", "wrong two", "wrong three"})
      EXPECT_FALSE(message.contains(QString::fromUtf8(secret))) << message.toStdString();
}

}  // namespace
}  // namespace orrivane::manager
