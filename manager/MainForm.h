// The manager's main window "Orrivane - Control panel": the header buttons,
// the preview panel on the left, the item list and, below it, the edit or
// the add form. It owns the state of the item actions: the modified flag
// and the item loaded into the edit form, remembered by its "helpID" (a
// list row moves when rows are added, deleted, sorted or the list is
// rebuilt; the id does not).
//
// States: no database (only "New database", "Open database", the preview
// toggle and the about box act; the list and the forms are empty, also
// after a database failed to open or to be made); browsing (edit form
// shown, list enabled); add mode (add form shown; list, "New database",
// "Open database" and "Delete item" disabled). Every handler that fails
// shows its message and the manager goes on.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

#include "programs/common/BrowserView.h"

class QLineEdit;
class QSplitter;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace orrivane::programs {
class IModalRunner;
class IProcessStarter;
}  // namespace orrivane::programs

namespace orrivane::manager {

class THelpDataManager;
class TGlowButton;
class TFrmEditForm;
class TFrmAddForm;
class TFrmAbout;
class TFrmPreview;
class TFrmPreviewFormNothing;
class TFrmDialogReindex;
struct THelpItem;

// The main window's caption; a read-only database adds kReadOnlyCaption.
inline constexpr char kMainCaption[] = "Orrivane - Control panel";
inline constexpr char kReadOnlyCaption[] = " (read-only)";
// The height of a row of the item list.
inline constexpr int kItemRowHeight = 19;

class TFrmMainForm : public QWidget {
  Q_OBJECT

 public:
  // Data, Runner and Starter must outlive the form. Folder is the program's
  // folder: page paths are relative to it and the viewer lies in it.
  TFrmMainForm(THelpDataManager& Data, programs::IModalRunner& Runner, programs::IProcessStarter& Starter,
               const programs::TBrowserFactory& MakeBrowser, QString Folder, QWidget* Parent = nullptr);
  ~TFrmMainForm() override;

  // The modified flag: 1 after any change in the edit form's fields, 0
  // after an item is loaded or saved.
  int ItemModified() const { return FItemModified; }
  // The "helpID" of the item loaded into the edit form, if any.
  std::optional<int32_t> LoadedHelpID() const { return FLoadedHelpID; }

  TFrmEditForm* EditForm() const { return FEditForm; }
  TFrmAddForm* AddForm() const { return FAddForm; }
  TFrmAbout* AboutForm() const { return FAbout; }
  TFrmDialogReindex* DialogReindex() const { return FDialogReindex; }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildHeader();
  void BuildBody();
  void ConnectHandlers();
  template <typename F>
  void Handle(F&& Handler);

  // The item actions.
  void CreateHelpDatabase(const QString& FileName);
  void OpenHelpDatabase(const QString& FileName);
  void FillItemList();
  void SetItemColumns();
  void ShowNoDatabase();
  void LoadHelpItem(int32_t HelpID);
  void SelectHelpItem(QTreeWidgetItem* Item);
  void DeleteHelpItem(int32_t HelpID);
  void UpdatePathPreview(QLineEdit* PathEdit);
  QTreeWidgetItem* FindRow(int32_t HelpID) const;
  void SelectRowQuietly(QTreeWidgetItem* Row);
  void SetRowColumns(QTreeWidgetItem* Row, const THelpItem& Item);
  void ClearEditForm();
  void ShowLoadedItemAgain();

  // Main window handlers.
  void ToolButtonNewDatabaseClick();
  void ToolButtonOpenDatabaseClick();
  void ToolButtonDeleteClick();
  void ToolButtonPreviewClick();
  void ToolButtonReindexClick();
  void AdvGlowButton4Click();
  void ToolButtonAddItemClick();
  void Listview1MouseMove();
  void Listview1Resize();

  // Edit form handlers.
  void EditTitleChange(QLineEdit* Edit);
  void ButtonPathClick();
  void ButtonTestClick();
  void ButtonCancelChangesClick();
  void ButtonChangeClick();

  // Add form handlers.
  void PngSpeedButton1Click();
  void TntButton1Click();
  void ButtonAddClick();

  bool ChooseFile(bool Save, const QString& Filter, QString& FileName);
  void BrowseForPage(QLineEdit* PathEdit);

  THelpDataManager& FData;
  programs::IModalRunner& FRunner;
  programs::IProcessStarter& FStarter;
  const QString FFolder;
  int FItemModified = 0;
  std::optional<int32_t> FLoadedHelpID;  // the item shown in the edit form
  bool FSelecting = false;               // SelectHelpItem is running
  bool FPressSelected = false;           // the last press on the list already selected its row

  // Children, owned by Qt's parent chain.
  TGlowButton* ToolButtonPreview;
  TGlowButton* ToolButtonNewDatabase;
  TGlowButton* ToolButtonOpenDatabase;
  TGlowButton* ToolButtonAddItem;
  TGlowButton* ToolButtonDelete;
  TGlowButton* ToolButtonReindex;
  TGlowButton* AdvGlowButton4;
  QWidget* PanelPreview;
  QStackedWidget* EmbeddedFormPanelPreview;
  QSplitter* Splitter1;
  QTreeWidget* Listview1;
  QWidget* FShadowTop;
  QWidget* FShadowBottom;
  QStackedWidget* EmbeddedFormPanel1;
  TFrmEditForm* FEditForm;
  TFrmAddForm* FAddForm;
  TFrmPreview* FPreview;
  TFrmPreviewFormNothing* FPreviewNothing;
  TFrmAbout* FAbout;
  TFrmDialogReindex* FDialogReindex;
};

}  // namespace orrivane::manager
