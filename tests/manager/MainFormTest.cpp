// The manager's forms driven headless through real key and mouse events,
// over a plain item table, a scripted modal runner, a recording browser
// and a recording process starter.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "manager/AboutForm.h"
#include "manager/DialogReindex.h"
#include "manager/EditForms.h"
#include "manager/MainForm.h"
#include "tests/manager/FakeHelpDataManager.h"
#include "tests/manager/ReadOnlyMessage.h"
#include "tests/programs/support/RecordingBrowser.h"
#include "tests/programs/support/RecordingStarter.h"
#include "tests/programs/support/ScriptedModalRunner.h"
#include "tests/programs/support/WhollyShown.h"
#include "tests/support/TempDir.h"

namespace orrivane::manager {
namespace {

using testing::TFakeHelpDataManager;

// Sorts a copy of the texts, since the parameter is taken by value, and returns it. Message box
// buttons can be compared as a set this way, whatever order the runner recorded them in.
std::vector<QString> Sorted(std::vector<QString> Texts) {
  std::sort(Texts.begin(), Texts.end());
  return Texts;
}

// Gives each test a fresh temporary folder holding an empty files/a.htm and an empty hlpint.dll,
// and a fake data manager with three items. The main form is built over that fake, the scripted
// modal runner, the recording process starter and the recording browser factory, so every dialog,
// process start and page load stays in memory.
class ManagerForm : public ::testing::Test {
 protected:
  void SetUp() override {
    FFolder = QString::fromStdString(FTemp.Path());
    QDir(FFolder).mkpath(QStringLiteral("files"));
    // Only a.htm is written. Alpha's path therefore points at an existing page, while Beta's path
    // (files\b.htm) points at a missing one, and the preview tests rely on that difference.
    QFile page(FFolder + QStringLiteral("/files/a.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    FDatabase = FFolder + QStringLiteral("/hlpint.dll");
    QFile database(FDatabase);
    ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    database.close();
    // Add returns each item's ID. The tests expect Alpha, Beta and Gamma to get 1, 2 and 3, so a
    // later add gets 4. Their indices 7, 3 and 5 differ from that order, so the list, sorted by
    // index, shows Beta, Gamma, Alpha. Gamma has neither path nor content.
    FAlpha = FData.Add(7, QStringLiteral("Alpha"), QStringLiteral("files\\a.htm"), QStringLiteral("alpha text "));
    FBeta = FData.Add(3, QStringLiteral("Beta"), QStringLiteral("files\\b.htm"), QStringLiteral("beta text "));
    FGamma = FData.Add(5, QStringLiteral("Gamma"), QString(), QString());
    // No database is open yet. The fake's items reach the list only when a test opens one through
    // the file dialog.
    FForm = std::make_unique<TFrmMainForm>(FData, FRunner, FStarter, FBrowsers.Factory(), FFolder);
    // The window must be shown and active for QTest's key and mouse events to reach its widgets.
    // The ASSERT aborts the test if activation never happens.
    FForm->show();
    FForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
  }

  // Looks a child up by object name anywhere below the main form, including the embedded edit and
  // add forms. A missing name records a failure naming it, but the null pointer is still returned
  // to the caller.
  template <typename T>
  T* Child(const char* Name) const {
    T* child = FForm->findChild<T*>(QString::fromLatin1(Name));
    EXPECT_NE(child, nullptr) << Name;
    return child;
  }
  QToolButton* Button(const char* Name) const { return Child<QToolButton>(Name); }
  QTreeWidget* List() const { return Child<QTreeWidget>("Listview1"); }
  // The field set of the embedded edit form, which is the form that shows the loaded item.
  const TItemFields& Edit() const { return FForm->EditForm()->Fields; }

  // Answers the next file dialog with File.
  void ChooseFile(const QString& File) {
    // Queues one answer on the runner. The next modal dialog it runs is treated as a QFileDialog,
    // is given File, and is reported as accepted.
    FRunner.Then([File](QDialog& Dialog) {
      static_cast<QFileDialog&>(Dialog).selectFile(File);
      return static_cast<int>(QDialog::Accepted);
    });
  }
  // Opens the fixture's database through the real Open button. Clearing Shown afterwards means
  // later checks on Shown count only the dialogs that came after the open.
  void OpenDatabase() {
    ChooseFile(FDatabase);
    QTest::mouseClick(Button("ToolButtonOpenDatabase"), Qt::LeftButton);
    FRunner.Shown.clear();  // the open dialog
  }
  // Finds a row by the text of column 0, which holds the item's ID (HelpID 3 matches "3"). Returns
  // null when no row has that ID, for example after a delete.
  QTreeWidgetItem* Row(int32_t HelpID) const {
    for (int i = 0; i < List()->topLevelItemCount(); ++i)
      if (List()->topLevelItem(i)->text(0) == QString::number(HelpID)) return List()->topLevelItem(i);
    return nullptr;
  }
  void ClickRow(int32_t HelpID) {
    QTreeWidgetItem* row = Row(HelpID);
    ASSERT_NE(row, nullptr);
    // Clicks the centre of the row's rectangle in viewport coordinates, which is how a real mouse
    // click reaches a tree widget row.
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(row).center());
    // Flushes queued events so the selection's effects on the edit form are complete before the
    // test checks them.
    QCoreApplication::processEvents();  // what the click left queued
  }
  // Collects one column's texts top to bottom, in the order the list shows them.
  QStringList Column(int Index) const {
    QStringList texts;
    for (int i = 0; i < List()->topLevelItemCount(); ++i) texts << List()->topLevelItem(i)->text(Index);
    return texts;
  }
  // Select-all first, so the typed text replaces the old title instead of being appended. Typing
  // through key events makes the form see a real edit, which raises ItemModified.
  void TypeTitle(const QString& Text) {
    Edit().EditTitle->selectAll();
    QTest::keyClicks(Edit().EditTitle, Text);
  }

  testing::TempDir FTemp;
  QString FFolder;
  QString FDatabase;
  TFakeHelpDataManager FData;
  testing::TScriptedModalRunner FRunner;
  testing::TRecordingStarter FStarter;
  testing::TRecordingBrowserFactory FBrowsers;
  // Declared after the fakes it is built on, so it is destroyed before them.
  std::unique_ptr<TFrmMainForm> FForm;
  // IDs that Add returned in SetUp.
  int32_t FAlpha = 0, FBeta = 0, FGamma = 0;
};

// Before any database is open, only New, Open, the preview toggle and the about button may be
// used, and the fake data manager must not have been called at all.
TEST_F(ManagerForm, StartsWithNoDatabase) {
  EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Orrivane - Control panel"));
  struct Case {
    const char* Name;
    const char* Text;
    bool Enabled;
  } buttons[] = {
      {"ToolButtonNewDatabase", "New database", true}, {"ToolButtonOpenDatabase", "Open database", true},
      {"ToolButtonAddItem", "Add item", false},        {"ToolButtonDelete", "Delete item", false},
      {"ToolButtonReindex", "Reindex database", false}, {"ToolButtonPreview", "", true},
      {"AdvGlowButton4", "", true},
  };
  for (const Case& c : buttons) {
    EXPECT_EQ(Button(c.Name)->text().toStdString(), c.Text) << c.Name;
    EXPECT_EQ(Button(c.Name)->isEnabled(), c.Enabled) << c.Name;
  }
  // The preview panel starts shown and add mode starts off.
  EXPECT_TRUE(Button("ToolButtonPreview")->isChecked());
  EXPECT_FALSE(Button("ToolButtonAddItem")->isChecked());
  const TFrmEditForm* edit = FForm->EditForm();
  // Every label, field and button of the edit form starts disabled while nothing is loaded.
  for (QWidget* control : std::initializer_list<QWidget*>{
           edit->LabelIndex, edit->LabelTitle, edit->LabelPath, edit->LabelContent, Edit().SpinEditInt,
           Edit().EditTitle, Edit().EditPath, Edit().MemoContent, edit->ButtonChange, edit->ButtonCancelChanges,
           edit->ButtonPath, edit->ButtonTest})
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  EXPECT_EQ(edit->LabelIndex->text(), QStringLiteral("Index:"));
  EXPECT_EQ(edit->LabelContent->text(), QStringLiteral("Content:"));
  EXPECT_EQ(edit->ButtonChange->text(), QStringLiteral("Change"));
  EXPECT_EQ(edit->ButtonTest->text(), QStringLiteral("Test"));
  EXPECT_EQ(edit->ButtonCancelChanges->text(), QStringLiteral("Cancel changes"));
  EXPECT_EQ(FForm->AddForm()->ButtonAdd->text(), QStringLiteral("Add Item"));
  EXPECT_EQ(FForm->AddForm()->TntButton1->text(), QStringLiteral("Cancel adding"));
  // The status label holds a placeholder text, and the preview shows its "nothing" page until a
  // path is checked.
  EXPECT_EQ(Child<QLabel>("LabelStatus")->text(), QStringLiteral("<status>"));
  EXPECT_EQ(Child<QStackedWidget>("EmbeddedFormPanelPreview")->currentWidget()->objectName(),
            QStringLiteral("FrmPreviewFormNothing"));
  EXPECT_EQ(Child<QStackedWidget>("EmbeddedFormPanel1")->currentWidget(), FForm->EditForm());
  EXPECT_TRUE(FData.Calls.empty());
}

TEST_F(ManagerForm, OpenAndNewDatabaseUseTheirDialogsAndFillTheList) {
  // The first queued answer checks which dialog the Open button runs and with which filters, then
  // picks the fixture's database.
  FRunner.Then([this](QDialog& Dialog) {
    auto& files = static_cast<QFileDialog&>(Dialog);
    EXPECT_EQ(files.objectName(), QStringLiteral("OpenDialog1"));
    EXPECT_EQ(files.nameFilters(), (QStringList{QStringLiteral("Help index library (*.dll)"), QStringLiteral("All files (*)")}));
    files.selectFile(FDatabase);
    return static_cast<int>(QDialog::Accepted);
  });
  QTest::mouseClick(Button("ToolButtonOpenDatabase"), Qt::LeftButton);
  // Exactly one Open call is expected, carrying the chosen path.
  EXPECT_EQ(FData.Calls, std::vector<QString>{"Open " + FDatabase});
  ASSERT_EQ(List()->columnCount(), 4);
  EXPECT_EQ(List()->headerItem()->text(0), QStringLiteral("ID"));
  EXPECT_EQ(List()->headerItem()->text(1), QStringLiteral("Index"));
  EXPECT_EQ(List()->headerItem()->text(2), QStringLiteral("Title"));
  EXPECT_EQ(List()->headerItem()->text(3), QStringLiteral("Path"));
  EXPECT_EQ(List()->columnWidth(0), 50);
  EXPECT_EQ(List()->columnWidth(2), 200);
  // Rows follow index order, not ID order: indices 3, 5 and 7 give Beta, Gamma, Alpha. Gamma's
  // empty path shows as an empty cell.
  EXPECT_EQ(Column(1), (QStringList{"3", "5", "7"}));  // sorted by index
  EXPECT_EQ(Column(2), (QStringList{"Beta", "Gamma", "Alpha"}));
  EXPECT_EQ(Column(3), (QStringList{"files\\b.htm", "", "files\\a.htm"}));
  EXPECT_TRUE(Button("ToolButtonAddItem")->isEnabled());
  EXPECT_TRUE(Button("ToolButtonReindex")->isEnabled());
  // Delete stays disabled until a row is selected.
  EXPECT_FALSE(Button("ToolButtonDelete")->isEnabled());

  // The New button runs the save dialog. section(-1) keeps only the file name of the proposed
  // selection, which must be hlpint.dll.
  FRunner.Then([this](QDialog& Dialog) {
    auto& files = static_cast<QFileDialog&>(Dialog);
    EXPECT_EQ(files.objectName(), QStringLiteral("SaveDialog1"));
    EXPECT_EQ(files.selectedFiles().value(0).section(QLatin1Char('/'), -1), QStringLiteral("hlpint.dll"));
    EXPECT_EQ(files.nameFilters(), (QStringList{QStringLiteral("Help index library (*.dll)"), QStringLiteral("All files (*)")}));
    files.selectFile(FFolder + QStringLiteral("/new.dll"));
    return static_cast<int>(QDialog::Accepted);
  });
  QTest::mouseClick(Button("ToolButtonNewDatabase"), Qt::LeftButton);
  // New creates the chosen file and then opens it, so three calls are recorded in total.
  EXPECT_EQ(FData.Calls, (std::vector<QString>{"Open " + FDatabase, "Create " + FFolder + "/new.dll",
                                               "Open " + FFolder + "/new.dll"}));
  // A dialog the author cancels does nothing.
  FRunner.ThenAnswer(QDialog::Rejected);
  QTest::mouseClick(Button("ToolButtonOpenDatabase"), Qt::LeftButton);
  // A rejected dialog adds no call, so the count stays at 3.
  EXPECT_EQ(FData.Calls.size(), 3u);
  // AllAnswered confirms that every queued answer was used by a dialog that was actually run.
  EXPECT_TRUE(FRunner.AllAnswered());
}

TEST_F(ManagerForm, KeyboardSelectionEnablesTheEditFormAndLoadsTheItem) {
  OpenDatabase();
  List()->setFocus();
  // Whichever row Down lands on, Up then ends on the first row, Beta (index 3), and the selection
  // follows the current row.
  QTest::keyClick(List(), Qt::Key_Down);
  QTest::keyClick(List(), Qt::Key_Up);
  ASSERT_EQ(FForm->LoadedHelpID(), std::optional<int32_t>(FBeta));
  EXPECT_EQ(List()->selectedItems().value(0), Row(FBeta));
  EXPECT_EQ(Edit().SpinEditInt->value(), 3);
  EXPECT_EQ(Edit().EditTitle->text(), QStringLiteral("Beta"));
  EXPECT_EQ(Edit().EditPath->text(), QStringLiteral("files\\b.htm"));
  EXPECT_EQ(Edit().MemoContent->toPlainText(), QStringLiteral("beta text "));
  // Loading an item into the edit form does not count as a modification.
  EXPECT_EQ(FForm->ItemModified(), 0);
  EXPECT_TRUE(Edit().EditTitle->isEnabled());
  EXPECT_TRUE(FForm->EditForm()->ButtonChange->isEnabled());
  EXPECT_TRUE(Button("ToolButtonDelete")->isEnabled());
  // Down moves to Gamma. Nothing was modified, so it loads without asking anything.
  QTest::keyClick(List(), Qt::Key_Down);
  EXPECT_EQ(FForm->LoadedHelpID(), std::optional<int32_t>(FGamma));
}

TEST_F(ManagerForm, ChangeStoresTheFieldsIntoTheLoadedItem) {
  OpenDatabase();
  ClickRow(FAlpha);
  TypeTitle(QStringLiteral("Alpha 2"));
  // The count is 1 after seven typed characters, so ItemModified acts as a flag rather than
  // counting keystrokes.
  EXPECT_EQ(FForm->ItemModified(), 1);
  Edit().SpinEditInt->setValue(11);
  // The stored content is expected to be "Alpha Beta ": each non-empty line is followed by one
  // space, and the empty line adds nothing.
  Edit().MemoContent->setPlainText(QStringLiteral("Alpha\n\nBeta "));
  QTest::mouseClick(FForm->EditForm()->ButtonChange, Qt::LeftButton);
  const THelpItem& stored = FData.Items.at(FAlpha);
  EXPECT_EQ(stored.Index, 11);
  EXPECT_EQ(stored.Title, QStringLiteral("Alpha 2"));
  // The path was not edited, so it is stored unchanged.
  EXPECT_EQ(stored.Path, QStringLiteral("files\\a.htm"));
  EXPECT_EQ(stored.Content, QStringLiteral("Alpha Beta "));
  // The list row shows the new index and title right after Change, and the modification flag is
  // reset.
  EXPECT_EQ(Row(FAlpha)->text(1), QStringLiteral("11"));
  EXPECT_EQ(Row(FAlpha)->text(2), QStringLiteral("Alpha 2"));
  EXPECT_EQ(FForm->ItemModified(), 0);
}

TEST_F(ManagerForm, SaveQuestionOnSelectingAnotherItem) {
  // Each case answers the save question differently. Cancel keeps Alpha loaded, with the edited
  // text still shown and the flag still set. Yes stores the edit and then loads Beta. No drops the
  // edit and loads Beta.
  struct Case {
    QMessageBox::StandardButton Answer;
    QString StoredTitle;  // Alpha's title afterwards
    // 0 stands for Alpha and 1 for Beta, as decoded at the check further down.
    int32_t Loaded;       // the item in the edit form afterwards
    QString ShownTitle;   // the title edit afterwards
    int Modified;
  } cases[] = {
      {QMessageBox::Cancel, QStringLiteral("Alpha"), 0, QStringLiteral("Edited"), 1},
      {QMessageBox::Yes, QStringLiteral("Edited"), 1, QStringLiteral("Beta"), 0},
      {QMessageBox::No, QStringLiteral("Alpha"), 1, QStringLiteral("Beta"), 0},
  };
  for (const Case& c : cases) {
    // The Yes case stores "Edited" in the fake. Resetting the title and reopening gives every case
    // the same starting data.
    FData.Items.at(FAlpha).Title = QStringLiteral("Alpha");
    OpenDatabase();
    ClickRow(FAlpha);
    TypeTitle(QStringLiteral("Edited"));
    FRunner.ThenAnswer(c.Answer);
    ClickRow(FBeta);
    ASSERT_TRUE(FRunner.AllAnswered());
    // The save question is the last dialog the runner showed.
    const testing::TShownDialog& question = FRunner.Shown.back();
    EXPECT_EQ(question.Title, QStringLiteral("Save Changes"));
    EXPECT_EQ(question.Text, QStringLiteral("The contents of your document have changed"));
    EXPECT_EQ(question.Informative,
              QStringLiteral("Would you like to save your changes?  Click No only if you \nwish to abandon any "
                             "changes to your document."));
    // Only the set of buttons is checked, not their order.
    EXPECT_EQ(Sorted(question.Buttons), (std::vector<QString>{"Cancel", "No", "Yes"}));
    EXPECT_EQ(FData.Items.at(FAlpha).Title, c.StoredTitle);
    EXPECT_EQ(FForm->LoadedHelpID(), std::optional<int32_t>(c.Loaded == 0 ? FAlpha : FBeta));
    EXPECT_EQ(Edit().EditTitle->text(), c.ShownTitle);
    EXPECT_EQ(FForm->ItemModified(), c.Modified);
    // The selection shows the item in the edit form.
    EXPECT_EQ(List()->selectedItems().value(0), Row(*FForm->LoadedHelpID()));
    // One click asked once.
    EXPECT_EQ(std::count_if(FRunner.Shown.begin(), FRunner.Shown.end(),
                            [](const testing::TShownDialog& d) { return d.Name == "SaveChangesQuestion"; }),
              1);
    FRunner.Shown.clear();
    FData.Calls.clear();
  }
  EXPECT_TRUE(FRunner.Errors().empty());
}

// Answering Yes stores the fields even while Change is disabled by an empty title, so the stored
// title becomes empty.
TEST_F(ManagerForm, YesSavesAlsoWhenChangeIsDisabled) {
  OpenDatabase();
  ClickRow(FAlpha);
  Edit().EditTitle->clear();  // an empty title disables "Change"
  ASSERT_FALSE(FForm->EditForm()->ButtonChange->isEnabled());
  FRunner.ThenAnswer(QMessageBox::Yes);
  ClickRow(FBeta);
  EXPECT_EQ(FData.Items.at(FAlpha).Title, QString());
  EXPECT_EQ(FForm->LoadedHelpID(), std::optional<int32_t>(FBeta));
}

TEST_F(ManagerForm, ChangeEditsTheLoadedItemAfterAddDeleteAndRebuild) {
  OpenDatabase();
  ClickRow(FAlpha);
  // Add: the new row sorts in before the loaded one.
  QTest::mouseClick(Button("ToolButtonAddItem"), Qt::LeftButton);
  FForm->AddForm()->Fields.SpinEditInt->setValue(1);
  QTest::keyClicks(FForm->AddForm()->Fields.EditTitle, QStringLiteral("New"));
  QTest::mouseClick(FForm->AddForm()->ButtonAdd, Qt::LeftButton);
  TypeTitle(QStringLiteral("After add"));
  // Change must still write to Alpha, the item that was loaded, not to whatever now sits at
  // Alpha's former row.
  QTest::mouseClick(FForm->EditForm()->ButtonChange, Qt::LeftButton);
  EXPECT_EQ(FData.Items.at(FAlpha).Title, QStringLiteral("After add"));
  EXPECT_EQ(FData.Items.at(4).Title, QStringLiteral("New"));
  // Rebuild: the loaded item stays the one edited.
  FRunner.Then([](QDialog& Dialog) {
    static_cast<TFrmDialogReindex&>(Dialog).TntButton2Click();
    return static_cast<int>(QDialog::Rejected);
  });
  FRunner.ThenAnswer(QMessageBox::Ok);  // "Done"
  QTest::mouseClick(Button("ToolButtonReindex"), Qt::LeftButton);
  TypeTitle(QStringLiteral("After rebuild"));
  QTest::mouseClick(FForm->EditForm()->ButtonChange, Qt::LeftButton);
  EXPECT_EQ(FData.Items.at(FAlpha).Title, QStringLiteral("After rebuild"));
  // Delete another item: the row before it is selected and loaded.
  ClickRow(FBeta);
  FRunner.ThenAnswer(QMessageBox::Yes);
  QTest::mouseClick(Button("ToolButtonDelete"), Qt::LeftButton);
  EXPECT_EQ(FData.Items.count(FBeta), 0u);
  EXPECT_EQ(FForm->LoadedHelpID(), std::optional<int32_t>(4));
  TypeTitle(QStringLiteral("After delete"));
  QTest::mouseClick(FForm->EditForm()->ButtonChange, Qt::LeftButton);
  EXPECT_EQ(FData.Items.at(4).Title, QStringLiteral("After delete"));
  EXPECT_EQ(FData.Items.at(FAlpha).Title, QStringLiteral("After rebuild"));
  EXPECT_TRUE(FRunner.Errors().empty());
}

TEST_F(ManagerForm, DeleteAsksAndDeletesTheSelectedItem) {
  OpenDatabase();
  // With Delete disabled the click does nothing and shows no question. The single dialog counted
  // below is the one that follows.
  QTest::mouseClick(Button("ToolButtonDelete"), Qt::LeftButton);  // disabled, nothing selected
  ClickRow(FGamma);
  // No keeps all three items.
  FRunner.ThenAnswer(QMessageBox::No);
  QTest::mouseClick(Button("ToolButtonDelete"), Qt::LeftButton);
  ASSERT_EQ(FRunner.Shown.size(), 1u);
  const testing::TShownDialog& question = FRunner.Shown.back();
  EXPECT_EQ(question.Title, QStringLiteral("Delete item"));
  EXPECT_EQ(question.Text, QStringLiteral("Do you want to delete selected item?"));
  EXPECT_EQ(question.Informative,
            QStringLiteral("Are you sure you want to delete selected item? This action cant be undone. Click no\nto "
                           "keep that item."));
  EXPECT_EQ(Sorted(question.Buttons), (std::vector<QString>{"No", "Yes"}));
  EXPECT_EQ(FData.Items.size(), 3u);
  FRunner.ThenAnswer(QMessageBox::Yes);
  QTest::mouseClick(Button("ToolButtonDelete"), Qt::LeftButton);
  // Gamma sat between Beta and Alpha. After the delete, the row before it, Beta, is selected and
  // loaded.
  EXPECT_EQ(FData.Items.count(FGamma), 0u);
  EXPECT_EQ(Column(2), (QStringList{"Beta", "Alpha"}));
  EXPECT_EQ(List()->selectedItems().value(0), Row(FBeta));
  EXPECT_EQ(FForm->LoadedHelpID(), std::optional<int32_t>(FBeta));
}

TEST_F(ManagerForm, DeletingTheOnlyRowLeavesNothingLoaded) {
  // Leaving Alpha as the only item means its delete empties the list.
  FData.Items.erase(FBeta);
  FData.Items.erase(FGamma);
  OpenDatabase();
  ClickRow(FAlpha);
  FRunner.ThenAnswer(QMessageBox::Yes);
  QTest::mouseClick(Button("ToolButtonDelete"), Qt::LeftButton);
  EXPECT_EQ(List()->topLevelItemCount(), 0);
  EXPECT_EQ(FForm->LoadedHelpID(), std::nullopt);
  // An empty list disables Delete and the edit fields again, as before any database was opened.
  EXPECT_FALSE(Button("ToolButtonDelete")->isEnabled());
  EXPECT_FALSE(Edit().EditTitle->isEnabled());
  // "Cancel changes" on the empty list does nothing.
  FForm->EditForm()->ButtonCancelChanges->click();
  EXPECT_TRUE(FRunner.Errors().empty());
}

TEST_F(ManagerForm, CancelChangesReloadsTheItem) {
  OpenDatabase();
  ClickRow(FAlpha);
  TypeTitle(QStringLiteral("Edited"));
  // Cancel changes reloads the stored item over the edit, clears the flag and writes nothing.
  QTest::mouseClick(FForm->EditForm()->ButtonCancelChanges, Qt::LeftButton);
  EXPECT_EQ(Edit().EditTitle->text(), QStringLiteral("Alpha"));
  EXPECT_EQ(FForm->ItemModified(), 0);
  EXPECT_EQ(FData.Writes, 0);
}

TEST_F(ManagerForm, AddModeSwitchesTheFormsAndButtons) {
  OpenDatabase();
  // TntButton1 is the add form's cancel button. Pressing it outside add mode must not switch any
  // mode.
  FForm->AddForm()->TntButton1->click();  // "Cancel adding" with the edit form shown does nothing
  EXPECT_FALSE(Button("ToolButtonAddItem")->isChecked());
  QTest::mouseClick(Button("ToolButtonAddItem"), Qt::LeftButton);
  EXPECT_TRUE(Button("ToolButtonAddItem")->isChecked());
  EXPECT_EQ(Child<QStackedWidget>("EmbeddedFormPanel1")->currentWidget(), FForm->AddForm());
  // While adding, the list, New, Open and Delete are disabled, so nothing else can be loaded or
  // replaced.
  EXPECT_FALSE(List()->isEnabled());
  EXPECT_FALSE(Button("ToolButtonNewDatabase")->isEnabled());
  EXPECT_FALSE(Button("ToolButtonOpenDatabase")->isEnabled());
  EXPECT_FALSE(Button("ToolButtonDelete")->isEnabled());
  QTest::keyClicks(FForm->AddForm()->Fields.EditTitle, QStringLiteral("Draft"));
  // Cancelling switches back to the edit form, re-enables the controls, clears the draft title and
  // adds nothing.
  QTest::mouseClick(FForm->AddForm()->TntButton1, Qt::LeftButton);
  EXPECT_FALSE(Button("ToolButtonAddItem")->isChecked());
  EXPECT_EQ(Child<QStackedWidget>("EmbeddedFormPanel1")->currentWidget(), FForm->EditForm());
  EXPECT_TRUE(List()->isEnabled());
  EXPECT_TRUE(Button("ToolButtonOpenDatabase")->isEnabled());
  EXPECT_EQ(FForm->AddForm()->Fields.EditTitle->text(), QString());
  EXPECT_EQ(FData.Items.size(), 3u);

  QTest::mouseClick(Button("ToolButtonAddItem"), Qt::LeftButton);
  FForm->AddForm()->Fields.SpinEditInt->setValue(4);
  QTest::keyClicks(FForm->AddForm()->Fields.EditTitle, QStringLiteral("Delta"));
  QTest::keyClicks(FForm->AddForm()->Fields.EditPath, QStringLiteral("files\\d.htm"));
  // Content typed as two lines is expected to be stored as "one two ".
  FForm->AddForm()->Fields.MemoContent->setPlainText(QStringLiteral("one\ntwo"));
  QTest::mouseClick(FForm->AddForm()->ButtonAdd, Qt::LeftButton);
  // Delta is the fourth item added to the fake, so it gets ID 4.
  const THelpItem& added = FData.Items.at(4);
  EXPECT_EQ(added.Index, 4);
  EXPECT_EQ(added.Path, QStringLiteral("files\\d.htm"));
  EXPECT_EQ(added.Content, QStringLiteral("one two "));
  // Index 4 sorts Delta between Beta (3) and Gamma (5). A successful add leaves add mode and
  // clears the add form.
  EXPECT_EQ(Column(2), (QStringList{"Beta", "Delta", "Gamma", "Alpha"}));
  EXPECT_FALSE(Button("ToolButtonAddItem")->isChecked());
  EXPECT_EQ(FForm->AddForm()->Fields.EditTitle->text(), QString());
}

// With a read-only database, the four write attempts below (change, delete, add and reindex) each
// show the read-only error and reach neither a write nor a rebuild.
TEST_F(ManagerForm, ReadOnlyDatabaseRefusesEveryChange) {
  FData.ReadOnly = true;
  OpenDatabase();
  // The window title marks a read-only database.
  EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Orrivane - Control panel (read-only)"));
  ClickRow(FAlpha);
  TypeTitle(QStringLiteral("Edited"));
  QTest::mouseClick(FForm->EditForm()->ButtonChange, Qt::LeftButton);
  QTest::mouseClick(Button("ToolButtonDelete"), Qt::LeftButton);
  QTest::mouseClick(Button("ToolButtonAddItem"), Qt::LeftButton);
  QTest::mouseClick(FForm->AddForm()->ButtonAdd, Qt::LeftButton);
  // The reindex start handler is called directly rather than through the modal run.
  FForm->DialogReindex()->TntButton2Click();
  EXPECT_EQ(FRunner.Errors(), std::vector<QString>(4, QString::fromUtf8(kReadOnlyMessage)));
  EXPECT_EQ(FData.Writes, 0);
  EXPECT_EQ(FData.Rebuilds, 0);
  // A refused add keeps add mode on, so the draft is not lost.
  EXPECT_TRUE(Button("ToolButtonAddItem")->isChecked());  // add mode stays on
}

TEST_F(ManagerForm, ChangeRefusesWhenTheItemIsGone) {
  OpenDatabase();
  ClickRow(FAlpha);
  // The item disappears from the fake while it is loaded, so Change finds nothing to write to.
  FData.Items.erase(FAlpha);  // deleted behind the manager's back
  TypeTitle(QStringLiteral("Edited"));
  QTest::mouseClick(FForm->EditForm()->ButtonChange, Qt::LeftButton);
  // Alpha was added first, so its ID is 1. The flag stays at 1, which means the author's edit is
  // kept in the form.
  EXPECT_EQ(FRunner.Errors(),
            std::vector<QString>{QStringLiteral(
                "The item with ID 1 is no longer in the database; nothing was loaded, changed or deleted.")});
  EXPECT_EQ(FData.Writes, 0);
  EXPECT_EQ(FForm->ItemModified(), 1);
}

TEST_F(ManagerForm, AnotherOpenForgetsTheLoadedItem) {
  OpenDatabase();
  ClickRow(FGamma);
  TypeTitle(QStringLiteral("Unsaved"));
  // The next open reads this map instead of the fixture's items. Its item 3 shares Gamma's ID but
  // has other data. The initializers are ID, index, title, path and content, in that order.
  FData.NextOpen = [] {
    std::map<int32_t, THelpItem> other;
    other[3] = {3, 1, QStringLiteral("Other three"), QString(), QString()};
    other[9] = {9, 2, QStringLiteral("Other nine"), QString(), QString()};
    return other;
  };
  // Opening another database drops the loaded item and its unsaved edit, and the edit form becomes
  // disabled.
  OpenDatabase();
  EXPECT_EQ(FForm->LoadedHelpID(), std::nullopt);
  EXPECT_EQ(FForm->ItemModified(), 0);
  EXPECT_FALSE(Edit().EditTitle->isEnabled());
  // Selecting in the new database asks nothing and edits what it loads.
  ClickRow(9);
  TypeTitle(QStringLiteral("Nine"));
  // Only item 9 changes. Item 3 keeps its title from the new database.
  QTest::mouseClick(FForm->EditForm()->ButtonChange, Qt::LeftButton);
  EXPECT_EQ(FData.Items.at(9).Title, QStringLiteral("Nine"));
  EXPECT_EQ(FData.Items.at(3).Title, QStringLiteral("Other three"));
  EXPECT_TRUE(FRunner.Shown.empty());
}

// A database opened while the list has the keyboard focus shows no item
// until the author selects one: the list's focus returning from the file
// dialog makes a row current but selects nothing, and loads nothing.
TEST_F(ManagerForm, OpenWhileTheListHasTheFocusLoadsNothingUntilARowIsSelected) {
  OpenDatabase();
  ClickRow(FAlpha);
  ASSERT_TRUE(List()->hasFocus());
  FData.NextOpen = [] {
    std::map<int32_t, THelpItem> other;
    other[3] = {3, 1, QStringLiteral("Other three"), QStringLiteral("files\\a.htm"), QStringLiteral("three ")};
    other[9] = {9, 2, QStringLiteral("Other nine"), QString(), QString()};
    return other;
  };
  // The dialog takes the focus, as a real one does, and gives it back.
  FRunner.Then([this](QDialog& Dialog) {
    // The dialog takes the window activation, and the focus, away from the form. Reactivating the
    // form afterwards returns the focus to the list.
    Dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Dialog));
    static_cast<QFileDialog&>(Dialog).selectFile(FDatabase);
    Dialog.hide();
    FForm->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
    return static_cast<int>(QDialog::Accepted);
  });
  QTest::mouseClick(Button("ToolButtonOpenDatabase"), Qt::LeftButton);
  // Flushes the focus events queued when the form was reactivated.
  QCoreApplication::processEvents();
  ASSERT_TRUE(List()->hasFocus());
  // The list has a current row but nothing selected, so nothing is loaded, the edit fields are
  // empty and disabled, and the preview shows nothing.
  EXPECT_TRUE(List()->selectedItems().isEmpty());
  EXPECT_EQ(FForm->LoadedHelpID(), std::nullopt);
  EXPECT_EQ(Edit().EditTitle->text(), QString());
  EXPECT_EQ(Edit().MemoContent->toPlainText(), QString());
  EXPECT_FALSE(Edit().EditTitle->isEnabled());
  EXPECT_FALSE(FForm->EditForm()->ButtonChange->isEnabled());
  EXPECT_FALSE(Button("ToolButtonDelete")->isEnabled());
  EXPECT_EQ(Child<QStackedWidget>("EmbeddedFormPanelPreview")->currentWidget()->objectName(),
            QStringLiteral("FrmPreviewFormNothing"));
  EXPECT_EQ(FForm->ItemModified(), 0);
  // The author's selection loads the item, by keyboard as by mouse.
  QTest::keyClick(List(), Qt::Key_Space);
  ASSERT_EQ(List()->selectedItems().size(), 1);
  EXPECT_EQ(FForm->LoadedHelpID(), std::optional<int32_t>(List()->selectedItems().first()->text(0).toInt()));
  EXPECT_TRUE(Edit().EditTitle->isEnabled());
  ClickRow(9);
  EXPECT_EQ(FForm->LoadedHelpID(), std::optional<int32_t>(9));
  EXPECT_EQ(Edit().EditTitle->text(), QStringLiteral("Other nine"));
  // The single dialog shown is the file dialog. Switching from the Space selection to row 9 asked
  // no question.
  EXPECT_TRUE(FRunner.Shown.size() == 1u && FRunner.Errors().empty());
}

// Beta's row is loaded, and its path field is retyped for each case.
TEST_F(ManagerForm, PathPreviewShowsThePageOrTheStatus) {
  OpenDatabase();
  ClickRow(FBeta);
  struct Case {
    const char* Typed;
    const char* Status;
    const char* Shown;
  } cases[] = {
      {"files\\a.htm", "File exists.", "FrmPreview"},
      {"files\\missing.htm", "File do not exists.", "FrmPreviewFormNothing"},
      {"", "No file has been chosen.", "FrmPreviewFormNothing"},
  };
  for (const Case& c : cases) {
    Edit().EditPath->selectAll();
    // keyClicks with an empty string types nothing, so the empty case presses Delete to remove the
    // selected text.
    if (*c.Typed)
      QTest::keyClicks(Edit().EditPath, QString::fromUtf8(c.Typed));
    else
      QTest::keyClick(Edit().EditPath, Qt::Key_Delete);
    EXPECT_EQ(Child<QLabel>("LabelStatus")->text().toStdString(), c.Status) << c.Typed;
    EXPECT_EQ(Child<QStackedWidget>("EmbeddedFormPanelPreview")->currentWidget()->objectName().toStdString(), c.Shown);
    // The preview panel's relative path follows the typed text character for character.
    EXPECT_EQ(Child<QLineEdit>("EditRelativePath")->text(), QString::fromUtf8(c.Typed));
  }
  // The full-path memo shows the database's folder.
  EXPECT_EQ(Child<QPlainTextEdit>("MemoFullPath")->toPlainText(), FFolder);
  testing::TRecordingBrowser* preview = FBrowsers.Last;
  ASSERT_FALSE(preview->Navigated.empty());
  // The last browser the factory made was sent to a.htm as a local file URL, with the typed
  // backslash turned into a slash under the folder.
  EXPECT_EQ(preview->Navigated.back(), QUrl::fromLocalFile(FFolder + QStringLiteral("/files/a.htm")));
}

TEST_F(ManagerForm, TestStartsTheViewerOnTheIndex) {
  OpenDatabase();
  ClickRow(FAlpha);
  QTest::mouseClick(FForm->EditForm()->ButtonTest, Qt::LeftButton);
  // Test starts exactly one process: the program in the form's folder, with Alpha's index 7 (not
  // its ID 1) as the only argument and the folder as the working folder.
  ASSERT_EQ(FStarter.Starts.size(), 1u);
  EXPECT_EQ(FStarter.Starts[0].Program, FFolder + QStringLiteral("/Orrivane"));
  EXPECT_EQ(FStarter.Starts[0].Arguments, QStringList{QStringLiteral("7")});
  EXPECT_EQ(FStarter.Starts[0].WorkingFolder, FFolder);
}

TEST_F(ManagerForm, AboutBoxTexts) {
  // The about box runs as a modal dialog through the runner. The answer checks its title and
  // labels, then closes it.
  FRunner.Then([](QDialog& Dialog) {
    auto& about = static_cast<TFrmAbout&>(Dialog);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Orrivane"));
    EXPECT_EQ(about.LabelBuild->text(), QStringLiteral("Build 1"));
    EXPECT_EQ(about.LabelDate->text(), QStringLiteral("14.8. 2007"));
    return static_cast<int>(QDialog::Rejected);
  });
  QTest::mouseClick(Button("AdvGlowButton4"), Qt::LeftButton);
  EXPECT_TRUE(FRunner.AllAnswered());
}

TEST_F(ManagerForm, ReindexShowsProgressAndDoneWithItsButtonsDisabled) {
  OpenDatabase();
  TFrmDialogReindex* dialog = FForm->DialogReindex();
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Reindex database"));
  EXPECT_EQ(dialog->TntButton2->text(), QStringLiteral("Reindex"));
  EXPECT_EQ(dialog->ButtonClose->text(), QStringLiteral("Close"));
  std::vector<int> positions;
  // Called by the fake during each rebuild step. It records the progress bar position, checks that
  // both buttons are disabled while the rebuild runs, and clicks start again to show that a second
  // start is ignored.
  FData.DuringStep = [&] {
    positions.push_back(dialog->ProgressBar1->value());
    EXPECT_FALSE(dialog->TntButton2->isEnabled());
    EXPECT_FALSE(dialog->ButtonClose->isEnabled());
    dialog->TntButton2Click();  // a second click while it runs does nothing
  };
  // The "Done" message appears while the bar stands full: maximum 3 for three items, value 3.
  FRunner.Then([&](QDialog&) {
    EXPECT_EQ(dialog->ProgressBar1->maximum(), 3);
    EXPECT_EQ(dialog->ProgressBar1->value(), 3);
    return static_cast<int>(QMessageBox::Ok);
  });
  dialog->TntButton2Click();
  EXPECT_EQ(FData.Rebuilds, 1);
  // Three items give the positions 0, 1 and 2 at the start of each step. A single rebuild means
  // the nested clicks started none.
  EXPECT_EQ(positions, (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(FRunner.Shown.size(), 1u);
  EXPECT_EQ(FRunner.Shown[0].Text, QStringLiteral("Done"));
  EXPECT_EQ(FRunner.Shown[0].Buttons, std::vector<QString>{"OK"});
  // After the "Done" message is answered, the bar returns to 0 and both buttons are enabled again.
  EXPECT_EQ(dialog->ProgressBar1->value(), 0);
  EXPECT_TRUE(dialog->TntButton2->isEnabled());
  EXPECT_TRUE(dialog->ButtonClose->isEnabled());
}

TEST_F(ManagerForm, PreviewToggleShowsAndHidesThePanel) {
  // The toggle starts checked, so the first click hides the panel and the second shows it again.
  QTest::mouseClick(Button("ToolButtonPreview"), Qt::LeftButton);
  EXPECT_FALSE(Button("ToolButtonPreview")->isChecked());
  EXPECT_TRUE(Child<QWidget>("PanelPreview")->isHidden());
  QTest::mouseClick(Button("ToolButtonPreview"), Qt::LeftButton);
  EXPECT_TRUE(Button("ToolButtonPreview")->isChecked());
  EXPECT_FALSE(Child<QWidget>("PanelPreview")->isHidden());
}

TEST_F(ManagerForm, DeleteLoadsTheRowTheListLeavesSelected) {
  // Copied before any delete, so every case can reopen all three items.
  const std::map<int32_t, THelpItem> items = FData.Items;
  // The list sorts by index: Beta (3), Gamma (5), Alpha (7).
  struct Case {
    const char* Name;
    int32_t Deleted;
    int32_t Shown;
  } cases[] = {{"first", FBeta, FGamma}, {"middle", FGamma, FBeta}, {"last", FAlpha, FGamma}};
  for (const Case& c : cases) {
    FData.NextOpen = [items] { return items; };
    OpenDatabase();
    ClickRow(c.Deleted);
    // The second click lands on the row that is already loaded. Nothing is modified, so it reloads
    // the row without asking.
    ClickRow(c.Deleted);
    FRunner.ThenAnswer(QMessageBox::Yes);
    QTest::mouseClick(Button("ToolButtonDelete"), Qt::LeftButton);
    QCoreApplication::processEvents();  // what the delete left queued
    ASSERT_EQ(FData.Items.count(c.Deleted), 0u) << c.Name;
    EXPECT_EQ(List()->selectedItems().value(0), Row(c.Shown)) << c.Name;
    EXPECT_EQ(FForm->LoadedHelpID(), std::optional<int32_t>(c.Shown)) << c.Name;
    EXPECT_EQ(Edit().EditTitle->text(), FData.Items.at(c.Shown).Title) << c.Name;
    EXPECT_TRUE(Edit().EditTitle->isEnabled()) << c.Name;
    EXPECT_EQ(FForm->ItemModified(), 0) << c.Name;
    // Change after the delete must write to the newly loaded row.
    TypeTitle(QStringLiteral("Kept"));
    QTest::mouseClick(FForm->EditForm()->ButtonChange, Qt::LeftButton);
    EXPECT_EQ(FData.Items.at(c.Shown).Title, QStringLiteral("Kept")) << c.Name;
    FRunner.Shown.clear();
  }
  EXPECT_TRUE(FRunner.Errors().empty());
}

TEST_F(ManagerForm, ClickOnTheLoadedRowLoadsItAgain) {
  OpenDatabase();
  ClickRow(FAlpha);
  TypeTitle(QStringLiteral("Edited"));
  FRunner.ThenAnswer(QMessageBox::No);
  // Clicking the loaded row again while it is edited still asks the save question. Answering No
  // reloads the stored title.
  ClickRow(FAlpha);
  ASSERT_TRUE(FRunner.AllAnswered());
  ASSERT_EQ(FRunner.Shown.size(), 1u);
  EXPECT_EQ(FRunner.Shown[0].Name, QStringLiteral("SaveChangesQuestion"));
  EXPECT_EQ(Edit().EditTitle->text(), QStringLiteral("Alpha"));
  EXPECT_EQ(FForm->ItemModified(), 0);
}

TEST_F(ManagerForm, TitleAndPathEditsTakeWhatTheirFieldsHold) {
  for (const TItemFields* fields : std::initializer_list<const TItemFields*>{&Edit(), &FForm->AddForm()->Fields}) {
    // Both forms cap the title at 512 characters and the path at 256.
    EXPECT_EQ(fields->EditTitle->maxLength(), 512);
    EXPECT_EQ(fields->EditPath->maxLength(), 256);
  }
  OpenDatabase();
  ClickRow(FAlpha);
  Edit().EditTitle->selectAll();
  // insert goes through the length cap as pasted text does, so 999 characters become 512.
  Edit().EditTitle->insert(QString(999, QLatin1Char('t')));  // as a paste does
  EXPECT_EQ(Edit().EditTitle->text().size(), 512);
}

TEST_F(ManagerForm, ContentLongerThanItsFieldIsRefusedAndKept) {
  const QString fits(3999, QLatin1Char('c'));  // stored with its closing space: 4000
  const QString tooLong(6999, QLatin1Char('c'));
  // The error counts the 6999 characters the author wrote.
  const QString refused = QStringLiteral("Content is 6999 characters long, more than the 4000 it can hold; nothing was saved.");
  OpenDatabase();
  ClickRow(FAlpha);
  Edit().MemoContent->setPlainText(tooLong);
  QTest::mouseClick(FForm->EditForm()->ButtonChange, Qt::LeftButton);
  EXPECT_EQ(FRunner.Errors(), std::vector<QString>{refused});
  EXPECT_EQ(FData.Writes, 0);
  // A refused change keeps the text in the memo and keeps the modification flag set.
  EXPECT_EQ(Edit().MemoContent->toPlainText(), tooLong);
  EXPECT_EQ(FForm->ItemModified(), 1);
  Edit().MemoContent->setPlainText(fits);
  QTest::mouseClick(FForm->EditForm()->ButtonChange, Qt::LeftButton);
  // 3999 characters plus the closing space gives exactly 4000 stored.
  EXPECT_EQ(FData.Items.at(FAlpha).Content.size(), 4000);

  FRunner.Shown.clear();
  QTest::mouseClick(Button("ToolButtonAddItem"), Qt::LeftButton);
  const TItemFields& add = FForm->AddForm()->Fields;
  QTest::keyClicks(add.EditTitle, QStringLiteral("Long"));
  add.MemoContent->setPlainText(tooLong);
  QTest::mouseClick(FForm->AddForm()->ButtonAdd, Qt::LeftButton);
  // The add form refuses the same content with the same message, adds no item and keeps both the
  // draft and add mode.
  EXPECT_EQ(FRunner.Errors(), std::vector<QString>{refused});
  EXPECT_EQ(FData.Items.size(), 3u);
  EXPECT_EQ(add.MemoContent->toPlainText(), tooLong);
  EXPECT_EQ(add.EditTitle->text(), QStringLiteral("Long"));
  EXPECT_TRUE(Button("ToolButtonAddItem")->isChecked());  // add mode stays on
}

// The author may write as many characters as the field holds; the space
// the stored form adds after the last line never makes content too long,
// and a refusal counts what the author wrote.
TEST_F(ManagerForm, ContentOfExactlyItsLimitIsTaken) {
  // Builds a string of Count 'c' characters.
  const auto c = [](int Count) { return QString(Count, QLatin1Char('c')); };
  const auto refused = [](int Count) {
    return QStringLiteral("Content is %1 characters long, more than the 4000 it can hold; nothing was saved.").arg(Count);
  };
  struct Case {
    const char* Name;
    QString Memo;
    QString Stored;  // empty: refused
    QString Error;
  } cases[] = {
      {"3999", c(3999), c(3999) + QLatin1Char(' '), {}},
      {"4000", c(4000), c(4000), {}},
      {"4001", c(4001), {}, refused(4001)},
      {"4000 ending in a space", c(3999) + QLatin1Char(' '), c(3999) + QLatin1Char(' '), {}},
      {"4001 ending in a space", c(4000) + QLatin1Char(' '), {}, refused(4001)},
      {"4000 and a line break", c(4000) + QLatin1Char('\n'), c(4000), {}},
      {"4000 in two lines", c(1999) + QLatin1Char('\n') + c(2000), c(1999) + QLatin1Char(' ') + c(2000), {}},
      {"4001 in two lines", c(1999) + QLatin1Char('\n') + c(2001), {}, refused(4001)},
      {"an empty line stores nothing", c(2000) + QStringLiteral("\n\n") + c(1999),
       c(2000) + QLatin1Char(' ') + c(1999), {}},
  };
  OpenDatabase();
  ClickRow(FAlpha);
  for (const Case& k : cases) {
    // Resetting the content before each case means a refusal can be seen by "before" staying
    // stored.
    FData.Items.at(FAlpha).Content = QStringLiteral("before");
    FRunner.Shown.clear();
    Edit().MemoContent->setPlainText(k.Memo);
    QTest::mouseClick(FForm->EditForm()->ButtonChange, Qt::LeftButton);
    // An empty error marks a case that must be accepted.
    if (k.Error.isEmpty()) {
      EXPECT_TRUE(FRunner.Errors().empty()) << k.Name;
      EXPECT_EQ(FData.Items.at(FAlpha).Content, k.Stored) << k.Name;
    } else {
      EXPECT_EQ(FRunner.Errors(), std::vector<QString>{k.Error}) << k.Name;
      EXPECT_EQ(FData.Items.at(FAlpha).Content, QStringLiteral("before")) << k.Name;
      EXPECT_EQ(Edit().MemoContent->toPlainText(), k.Memo) << k.Name;
    }
  }
  // The add form builds its content alike.
  FRunner.Shown.clear();
  QTest::mouseClick(Button("ToolButtonAddItem"), Qt::LeftButton);
  QTest::keyClicks(FForm->AddForm()->Fields.EditTitle, QStringLiteral("Full"));
  // Exactly 4000 characters are stored unchanged as the new item, ID 4.
  FForm->AddForm()->Fields.MemoContent->setPlainText(c(4000));
  QTest::mouseClick(FForm->AddForm()->ButtonAdd, Qt::LeftButton);
  EXPECT_TRUE(FRunner.Errors().empty());
  ASSERT_EQ(FData.Items.count(4), 1u);
  EXPECT_EQ(FData.Items.at(4).Content, c(4000));
}

TEST_F(ManagerForm, ChosenFileWithAPathLongerThanItsFieldIsNotTaken) {
  // The folder part is "files/" plus 150 characters, which is 156. The file name is 120 characters
  // plus ".htm", which is 124. The relative path is 156 + 1 + 124 = 281 characters, more than the
  // 256 the path field takes.
  const QString folder = QStringLiteral("files/") + QString(150, QLatin1Char('d'));
  const QString name = QString(120, QLatin1Char('p')) + QStringLiteral(".htm");
  ASSERT_TRUE(QDir(FFolder).mkpath(folder));
  QFile page(FFolder + QLatin1Char('/') + folder + QLatin1Char('/') + name);
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.close();
  OpenDatabase();
  ClickRow(FAlpha);
  ChooseFile(page.fileName());
  // The edit form's path button and the add form's picture button each run the file dialog and
  // refuse the file with the same message.
  QTest::mouseClick(FForm->EditForm()->ButtonPath, Qt::LeftButton);
  QTest::mouseClick(Button("ToolButtonAddItem"), Qt::LeftButton);
  ChooseFile(page.fileName());
  QTest::mouseClick(FForm->AddForm()->PngSpeedButton1, Qt::LeftButton);
  const QString refused =
      QStringLiteral("Path is 281 characters long, more than the 256 it can hold; the chosen file was not taken.");
  EXPECT_EQ(FRunner.Errors(), (std::vector<QString>{refused, refused}));
  // A refused choice leaves each form's path as it was: Alpha's path in the edit form and an empty
  // path in the add form.
  EXPECT_EQ(Edit().EditPath->text(), QStringLiteral("files\\a.htm"));
  EXPECT_EQ(FForm->AddForm()->Fields.EditPath->text(), QString());
}

TEST_F(ManagerForm, AnotherDatabaseShowsNoItemOfTheOneBefore) {
  OpenDatabase();
  ClickRow(FAlpha);  // its page exists: the preview shows it
  ASSERT_EQ(Child<QStackedWidget>("EmbeddedFormPanelPreview")->currentWidget()->objectName(), QStringLiteral("FrmPreview"));
  // The second open must clear every field, the preview and the status that the first database's
  // item had filled.
  OpenDatabase();
  for (QLineEdit* edit : {Edit().EditTitle, Edit().EditPath}) EXPECT_EQ(edit->text(), QString());
  EXPECT_EQ(Edit().MemoContent->toPlainText(), QString());
  EXPECT_EQ(Edit().SpinEditInt->value(), 0);
  EXPECT_EQ(Child<QStackedWidget>("EmbeddedFormPanelPreview")->currentWidget()->objectName(),
            QStringLiteral("FrmPreviewFormNothing"));
  EXPECT_EQ(Child<QLineEdit>("EditRelativePath")->text(), QString());
  EXPECT_EQ(Child<QPlainTextEdit>("MemoFullPath")->toPlainText(), QString());
  EXPECT_EQ(Child<QLabel>("LabelStatus")->text(), QStringLiteral("<status>"));
  EXPECT_EQ(FForm->ItemModified(), 0);
}

TEST_F(ManagerForm, FailedNewOrOpenLeavesNoDatabase) {
  // New and Open must fail alike. Each iteration first opens a working database and loads Alpha.
  for (const char* button : {"ToolButtonNewDatabase", "ToolButtonOpenDatabase"}) {
    // The lambda copies the items as they are when it is created, so the second iteration opens
    // whatever the end of the first one left in Items.
    FData.NextOpen = [items = FData.Items] { return items; };
    OpenDatabase();
    ClickRow(FAlpha);
    // The fake's next open or create fails with this message. The dialog picks a.htm, a page
    // rather than a database.
    FData.Failure = "Not a database file";
    ChooseFile(FFolder + QStringLiteral("/files/a.htm"));
    QTest::mouseClick(Button(button), Qt::LeftButton);
    EXPECT_EQ(FRunner.Errors(), std::vector<QString>{QStringLiteral("Not a database file")}) << button;
    // After the failure the list is empty, only New and Open are usable, nothing is loaded, and
    // the title carries no read-only mark.
    EXPECT_EQ(List()->topLevelItemCount(), 0) << button;
    for (const char* disabled : {"ToolButtonAddItem", "ToolButtonDelete", "ToolButtonReindex"})
      EXPECT_FALSE(Button(disabled)->isEnabled()) << button << " " << disabled;
    EXPECT_TRUE(Button("ToolButtonNewDatabase")->isEnabled());
    EXPECT_TRUE(Button("ToolButtonOpenDatabase")->isEnabled());
    EXPECT_FALSE(Edit().EditTitle->isEnabled()) << button;
    EXPECT_EQ(Edit().EditTitle->text(), QString()) << button;
    EXPECT_EQ(FForm->LoadedHelpID(), std::nullopt) << button;
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Orrivane - Control panel"));
    FRunner.Shown.clear();
    // Leaves Alpha as the only item for the second iteration's database.
    FData.Items = {{FAlpha, {FAlpha, 7, QStringLiteral("Alpha"), QStringLiteral("files\\a.htm"), QString()}}};
  }
}

// The window cannot be made smaller than the size at which every control
// shows whole: the header's buttons, the list, the edit form and the add
// form in the bottom panel, and the preview beside them when it is shown.
TEST_F(ManagerForm, SmallestWindowShowsEveryControl) {
  const TFrmEditForm* edit = FForm->EditForm();
  const TFrmAddForm* add = FForm->AddForm();
  const std::vector<QWidget*> always = {
      Button("ToolButtonPreview"), Button("ToolButtonNewDatabase"), Button("ToolButtonOpenDatabase"),
      Button("ToolButtonAddItem"), Button("ToolButtonDelete"),      Button("ToolButtonReindex"),
      Button("AdvGlowButton4"),    List()};
  const std::vector<QWidget*> editForm = {
      edit->LabelIndex,       edit->LabelTitle,      edit->LabelPath,   edit->LabelContent,
      Edit().SpinEditInt,     Edit().EditTitle,      Edit().EditPath,   Edit().MemoContent,
      edit->ButtonPath,       edit->ButtonTest,      edit->ButtonChange, edit->ButtonCancelChanges};
  const std::vector<QWidget*> addForm = {
      Child<QLabel>("LabelHeading"), add->Fields.SpinEditInt, add->Fields.EditTitle, add->Fields.EditPath,
      add->Fields.MemoContent,       add->PngSpeedButton1,    add->ButtonAdd,        add->TntButton1};
  const std::vector<QWidget*> preview = {Child<QLineEdit>("EditRelativePath"), Child<QPlainTextEdit>("MemoFullPath"),
                                         Child<QLabel>("LabelStatus")};
  // Resizing to 1x1 makes the window stop at its minimum size. Flushing events lets the layouts
  // settle before each control is checked for being wholly shown.
  auto expectShown = [this](const std::vector<QWidget*>& Controls, const char* State) {
    FForm->resize(1, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(FForm->size(), FForm->minimumSize()) << State;
    for (QWidget* control : Controls) EXPECT_TRUE(testing::IsWhollyShown(control)) << State;
  };
  // Appends More to a copy of Controls.
  auto with = [](std::vector<QWidget*> Controls, const std::vector<QWidget*>& More) {
    Controls.insert(Controls.end(), More.begin(), More.end());
    return Controls;
  };
  // Checked states: no database, an item loaded, preview hidden, adding with no preview, and
  // adding with the preview shown again. The list of controls expected in each state changes to
  // match.
  expectShown(with(with(always, editForm), preview), "no database");
  OpenDatabase();
  ClickRow(FBeta);
  expectShown(with(with(always, editForm), preview), "an item loaded");
  QTest::mouseClick(Button("ToolButtonPreview"), Qt::LeftButton);
  expectShown(with(always, editForm), "no preview");
  QTest::mouseClick(Button("ToolButtonAddItem"), Qt::LeftButton);
  expectShown(with(always, addForm), "adding, no preview");
  QTest::mouseClick(Button("ToolButtonPreview"), Qt::LeftButton);
  expectShown(with(with(always, addForm), preview), "adding");
}

// The about box and the reindex dialog keep their designed sizes with every
// control whole in them.
TEST_F(ManagerForm, DialogsShowEveryControlWhole) {
  struct Case {
    QDialog* Dialog;
    QSize Size;
  } cases[] = {{FForm->AboutForm(), QSize(490, 175)}, {FForm->DialogReindex(), QSize(518, 179)}};
  for (const Case& c : cases) {
    c.Dialog->show();
    EXPECT_EQ(c.Dialog->size(), c.Size);
    for (QWidget* control : c.Dialog->findChildren<QWidget*>())
      EXPECT_TRUE(testing::IsWhollyShown(control)) << c.Dialog->objectName().toStdString();
    c.Dialog->hide();
  }
}

// At its smallest the window keeps room in the item list for several rows
// below its header, above its scroll bar.
TEST_F(ManagerForm, SmallestWindowListsSeveralItems) {
  // Indices 10 to 13 sort after the three fixture items, giving seven rows, more than the four
  // checked.
  for (int i = 0; i < 4; ++i) FData.Add(10 + i, QStringLiteral("More %1").arg(i), QString(), QString());
  OpenDatabase();
  FForm->resize(1, 1);
  QCoreApplication::processEvents();
  const int visible = List()->viewport()->height();
  for (int i = 0; i < 4; ++i) {
    const QRect row = List()->visualItemRect(List()->topLevelItem(i));
    // Each of the first four rows must lie wholly inside the viewport, from its top edge to one
    // pixel above its bottom.
    EXPECT_TRUE(row.top() >= 0 && row.bottom() < visible) << "row " << i << " in " << visible << " pixels";
  }
}

// The header names the four columns even before any database fills the list.
TEST_F(ManagerForm, WithNoDatabaseTheListHeaderNamesTheColumns) {
  ASSERT_EQ(List()->columnCount(), 4);
  QStringList header;
  for (int i = 0; i < 4; ++i) header << List()->headerItem()->text(i);
  EXPECT_EQ(header, (QStringList{"ID", "Index", "Title", "Path"}));
  EXPECT_EQ(List()->topLevelItemCount(), 0);
}

TEST_F(ManagerForm, PictureButtonsSayWhatTheyDo) {
  struct Case {
    QAbstractButton* Widget;
    const char* Tip;
  } cases[] = {
      {Button("ToolButtonPreview"), "Show or hide the preview"},
      {Button("AdvGlowButton4"), "About Orrivane"},
      {FForm->EditForm()->ButtonPath, "Choose the page file"},
      {FForm->AddForm()->PngSpeedButton1, "Choose the page file"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Widget->toolTip().toStdString(), c.Tip) << c.Widget->objectName().toStdString();
  // Every button of the window and its forms that shows no text has one.
  for (QAbstractButton* button : FForm->findChildren<QAbstractButton*>()) {
    if (button->text().isEmpty()) {
      EXPECT_FALSE(button->toolTip().isEmpty()) << button->objectName().toStdString();
    }
  }
}

}  // namespace
}  // namespace orrivane::manager
