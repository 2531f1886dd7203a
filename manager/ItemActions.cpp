// The manager's item actions (create, open and list the database; load,
// select, change, add and delete items; preview a page path; start the
// viewer) and the handlers of the edit and add forms.
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "manager/EditForms.h"
#include "manager/GlowButton.h"
#include "manager/HelpDataManager.h"
#include "manager/ItemContent.h"
#include "manager/MainForm.h"
#include "manager/PathPreview.h"
#include "manager/PreviewForms.h"
#include "manager/Questions.h"
#include "manager/RunViewer.h"
#include "manager/StoredLengths.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TextServices.h"
#include "programs/common/HelpFieldSizes.h"
#include "programs/common/ModalRunner.h"
#include "programs/common/ProgramPaths.h"

namespace orrivane::manager {

namespace {

// A row of the item list. "ID" and "Index" sort as numbers, the texts in
// the engine's collation.
class TItemRow : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& Other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    if (column <= 1) return text(column).toLongLong() < Other.text(column).toLongLong();
    return CompareTextW(text(column).toStdU16String(), Other.text(column).toStdU16String(), false) < 0;
  }
};

[[noreturn]] void RaiseItemMissing(int32_t HelpID) {
  throw Exception("The item with ID " + std::to_string(HelpID) +
                  " is no longer in the database; nothing was loaded, changed or deleted.");
}

THelpItem ReadFields(const TItemFields& Fields) {
  THelpItem item;
  item.Index = Fields.SpinEditInt->value();
  item.Title = Fields.EditTitle->text();
  item.Path = Fields.EditPath->text();
  item.Content = BuildStoredContent(MemoLines(Fields.MemoContent->toPlainText()), programs::content_sizes::Content);
  return item;
}

}  // namespace

void TFrmMainForm::CreateHelpDatabase(const QString& FileName) {
  // Making the file closes the database open before, so a failure leaves
  // none open.
  ShowNoDatabase();
  FData.CreateHelpDatabase(FileName);
  OpenHelpDatabase(FileName);
}

void TFrmMainForm::OpenHelpDatabase(const QString& FileName) {
  // The item shown belongs to the database being left: its id means
  // another item, or none, in the next one. Should the open fail, no
  // database is open and the window says so.
  ShowNoDatabase();
  FData.OpenHelpDatabase(FileName);
  setWindowTitle(QLatin1String(kMainCaption) + (FData.IsReadOnly() ? QLatin1String(kReadOnlyCaption) : QString()));
  FillItemList();
}

// Empty, disabled controls and nothing of the database left before.
void TFrmMainForm::ShowNoDatabase() {
  FLoadedHelpID.reset();
  {
    const QSignalBlocker quiet(Listview1);
    Listview1->clear();
  }
  ClearEditForm();
  Listview1MouseMove();
  ToolButtonAddItem->setEnabled(false);
  ToolButtonReindex->setEnabled(false);
  FPreviewNothing->ShowNoPath();
  EmbeddedFormPanelPreview->setCurrentWidget(FPreviewNothing);
  setWindowTitle(QLatin1String(kMainCaption));
}

// Empties the edit form's fields; their change handlers do not run, so no
// item is marked modified and no page is previewed.
void TFrmMainForm::ClearEditForm() {
  const TItemFields& fields = FEditForm->Fields;
  const QSignalBlocker quietIndex(fields.SpinEditInt), quietTitle(fields.EditTitle), quietPath(fields.EditPath),
      quietContent(fields.MemoContent);
  ClearItemFields(fields);
  FItemModified = 0;
}

void TFrmMainForm::SetItemColumns() {
  Listview1->setColumnCount(4);
  Listview1->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("Index"), QStringLiteral("Title"), QStringLiteral("Path")});
  Listview1->setColumnWidth(0, 50);
  Listview1->setColumnWidth(1, 50);
  Listview1->setColumnWidth(2, 200);
  Listview1->setColumnWidth(3, Listview1->width() - 330);
}

void TFrmMainForm::FillItemList() {
  const std::vector<THelpItem> items = FData.FillItemList();
  const QSignalBlocker quiet(Listview1);
  Listview1->setSortingEnabled(false);
  Listview1->clear();
  SetItemColumns();
  for (const THelpItem& item : items) SetRowColumns(new TItemRow(Listview1), item);
  Listview1->header()->setSortIndicator(1, Qt::AscendingOrder);
  Listview1->setSortingEnabled(true);
  ToolButtonAddItem->setEnabled(true);
  ToolButtonReindex->setEnabled(true);
}

void TFrmMainForm::SetRowColumns(QTreeWidgetItem* Row, const THelpItem& Item) {
  Row->setText(0, QString::number(Item.HelpID));
  Row->setText(1, QString::number(Item.Index));
  Row->setText(2, Item.Title);
  Row->setText(3, Item.Path);
  Row->setSizeHint(0, QSize(0, kItemRowHeight));
}

QTreeWidgetItem* TFrmMainForm::FindRow(int32_t HelpID) const {
  const QString id = QString::number(HelpID);
  for (int i = 0; i < Listview1->topLevelItemCount(); ++i)
    if (Listview1->topLevelItem(i)->text(0) == id) return Listview1->topLevelItem(i);
  return nullptr;
}

// Makes Row the selected and current row without running the selection
// handler (the caller decides what is loaded).
void TFrmMainForm::SelectRowQuietly(QTreeWidgetItem* Row) {
  {
    const QSignalBlocker quiet(Listview1);
    Listview1->setCurrentItem(Row);
    if (Row) Row->setSelected(true);
  }
  Listview1MouseMove();
}

void TFrmMainForm::LoadHelpItem(int32_t HelpID) {
  const std::optional<THelpItem> item = FData.LoadHelpItem(HelpID);
  if (!item) RaiseItemMissing(HelpID);
  // Setting the controls runs their change handlers, which mark the item
  // modified and preview its page; the callers clear the flag afterwards.
  const TItemFields& fields = FEditForm->Fields;
  fields.SpinEditInt->setValue(item->Index);
  fields.EditTitle->setText(item->Title);
  fields.EditPath->setText(item->Path);
  fields.MemoContent->setPlainText(item->Content);
  FLoadedHelpID = HelpID;
}

void TFrmMainForm::ShowLoadedItemAgain() {
  auto reselect = [this] { SelectRowQuietly(FLoadedHelpID ? FindRow(*FLoadedHelpID) : nullptr); };
  reselect();
  // A click that moved the current row selects that row after its
  // handler returns; the row is put back once more after it.
  QMetaObject::invokeMethod(this, reselect, Qt::QueuedConnection);
}

void TFrmMainForm::SelectHelpItem(QTreeWidgetItem* Item) {
  // One user action selects once: the save question's own event loop, and
  // putting the previous row back after Cancel, must not select again.
  if (FSelecting || !Item) return;
  FSelecting = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FSelecting};
  if (FItemModified == 1) {
    switch (FRunner.Run(*MakeSaveChangesQuestion(this))) {
      case QMessageBox::Yes:
        try {
          ButtonChangeClick();
        } catch (...) {
          ShowLoadedItemAgain();
          throw;
        }
        break;
      case QMessageBox::No:
        break;
      default:  // Cancel, or the question closed otherwise
        ShowLoadedItemAgain();
        return;
    }
  }
  LoadHelpItem(Item->text(0).toInt());
  FItemModified = 0;
}

void TFrmMainForm::DeleteHelpItem(int32_t HelpID) {
  if (!FData.DeleteHelpItem(HelpID)) RaiseItemMissing(HelpID);
  if (HelpID == FLoadedHelpID) {
    FLoadedHelpID.reset();
    FItemModified = 0;
  }
  QTreeWidgetItem* row = FindRow(HelpID);
  if (!row) return;
  const int at = Listview1->indexOfTopLevelItem(row);
  {
    const QSignalBlocker quiet(Listview1);
    delete row;
  }
  // The row before the deleted one (the first, when the first was
  // deleted) becomes the selected one, and its item is loaded: the edit
  // form shows what the list shows selected.
  if (Listview1->topLevelItemCount() == 0) {
    FLoadedHelpID.reset();
    ClearEditForm();
    Listview1MouseMove();
    return;
  }
  QTreeWidgetItem* next = Listview1->topLevelItem(std::max(at - 1, 0));
  SelectRowQuietly(next);
  SelectHelpItem(next);
}

void TFrmMainForm::UpdatePathPreview(QLineEdit* PathEdit) {
  if (PathEdit != FEditForm->Fields.EditPath && PathEdit != FAddForm->Fields.EditPath) return;
  const TPathPreview preview = MakePathPreview(FFolder, PathEdit->text());
  FPreviewNothing->MemoFullPath->setPlainText(preview.FullPath);
  FPreviewNothing->EditRelativePath->setText(PathEdit->text());
  FPreviewNothing->LabelStatus->setText(preview.Status);
  if (preview.Exists) {
    FPreview->EmbeddedWB1->Navigate(QUrl::fromLocalFile(preview.FullPath));
    EmbeddedFormPanelPreview->setCurrentWidget(FPreview);
  } else {
    EmbeddedFormPanelPreview->setCurrentWidget(FPreviewNothing);
  }
}

void TFrmMainForm::EditTitleChange(QLineEdit* Edit) {
  FEditForm->ButtonChange->setEnabled(!Edit->text().isEmpty());
  FItemModified = 1;
  UpdatePathPreview(Edit);
}

void TFrmMainForm::BrowseForPage(QLineEdit* PathEdit) {
  QString file;
  if (!ChooseFile(false, QString(), file)) return;
  const QString path = programs::MakeRelativePath(FFolder, file);
  // The edit would cut a longer path to its limit without a word.
  RequireFits("Path", path, programs::content_sizes::Path, "the chosen file was not taken");
  PathEdit->setText(path);
}

void TFrmMainForm::ButtonPathClick() { BrowseForPage(FEditForm->Fields.EditPath); }

void TFrmMainForm::ButtonTestClick() {
  RunViewer(FStarter, FFolder, QString::number(FEditForm->Fields.SpinEditInt->value()));
}

void TFrmMainForm::ButtonCancelChangesClick() {
  if (Listview1->topLevelItemCount() == 0) return;
  if (Listview1->selectedItems().isEmpty()) SelectRowQuietly(Listview1->topLevelItem(0));
  LoadHelpItem(Listview1->selectedItems().first()->text(0).toInt());
  FItemModified = 0;
}

void TFrmMainForm::ButtonChangeClick() {
  RequireWritable(FData);
  if (!FLoadedHelpID) throw Exception("No item is loaded; select an item in the list first.");
  THelpItem item = ReadFields(FEditForm->Fields);
  RequireItemFits(item);
  item.HelpID = *FLoadedHelpID;
  if (!FData.ChangeHelpItem(item)) RaiseItemMissing(item.HelpID);
  if (QTreeWidgetItem* row = FindRow(item.HelpID)) SetRowColumns(row, item);
  FItemModified = 0;
}

void TFrmMainForm::PngSpeedButton1Click() { BrowseForPage(FAddForm->Fields.EditPath); }

void TFrmMainForm::TntButton1Click() {
  if (EmbeddedFormPanel1->currentWidget() != FAddForm) return;
  ToolButtonAddItemClick();
  FAddForm->ClearFields();
}

void TFrmMainForm::ButtonAddClick() {
  RequireWritable(FData);
  const THelpItem item = ReadFields(FAddForm->Fields);
  RequireItemFits(item);
  const THelpItem posted = FData.AddHelpItem(item);
  {
    const QSignalBlocker quiet(Listview1);
    SetRowColumns(new TItemRow(Listview1), posted);
  }
  ToolButtonAddItemClick();
}

}  // namespace orrivane::manager
