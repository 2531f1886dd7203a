// The manager's main window: its layout and the handlers of its header.
#include "manager/MainForm.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSizeGrip>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

#include "manager/AboutForm.h"
#include "manager/DialogReindex.h"
#include "manager/EditForms.h"
#include "manager/GlowButton.h"
#include "manager/HelpDataManager.h"
#include "manager/PreviewForms.h"
#include "manager/Questions.h"
#include "programs/common/BoldFont.h"
#include "programs/common/HandlerErrors.h"
#include "programs/common/ModalRunner.h"

namespace orrivane::manager {

namespace {

// Width of the preview panel when it is shown: with the window 886 wide, the splitter starts at
// {356, 530}, and showing the preview again gives it 356 back.
constexpr int kPreviewPanelWidth = 356;
// Fixed height of the edit or add form stacked below the item list; the list takes whatever height
// is left.
constexpr int kBottomFormHeight = 280;
// The rows the item list keeps room for however small the window is.
constexpr int kLeastListedRows = 4;

// Buttons are auto-raised children of Parent. A null Caption makes an icon-only button, left
// without text and not bold; its icon is set by the caller.
TGlowButton* MakeGlowButton(QWidget* Parent, const char* Name, const char* Caption) {
  auto* button = new TGlowButton(Parent);
  button->setObjectName(QString::fromLatin1(Name));
  button->setAutoRaise(true);
  if (Caption) {
    button->setText(QString::fromLatin1(Caption));
    programs::SetBold(button);
  }
  return button;
}

}  // namespace

template <typename F>
void TFrmMainForm::Handle(F&& Handler) {
  // Every connected slot runs its work through here, passing the form and its modal runner to
  // programs::RunHandler.
  programs::RunHandler(FRunner, this, std::forward<F>(Handler));
}

// Construction order matters: the child forms exist before BuildBody places them in the stacked
// widgets, and ConnectHandlers runs last because it reaches into the header buttons and into
// FEditForm's and FAddForm's buttons and fields.
TFrmMainForm::TFrmMainForm(THelpDataManager& Data, programs::IModalRunner& Runner,
                           programs::IProcessStarter& Starter, const programs::TBrowserFactory& MakeBrowser,
                           QString Folder, QWidget* Parent)
    : QWidget(Parent), FData(Data), FRunner(Runner), FStarter(Starter), FFolder(std::move(Folder)) {
  setObjectName(QStringLiteral("FrmMainForm"));
  setWindowTitle(QLatin1String(kMainCaption));
  // The size is set before BuildBody, whose initial splitter sizes are derived from width().
  resize(886, 660);
  FEditForm = new TFrmEditForm;
  FAddForm = new TFrmAddForm;
  FPreview = new TFrmPreview(MakeBrowser);
  FPreviewNothing = new TFrmPreviewFormNothing;
  FAbout = new TFrmAbout(this);
  FDialogReindex = new TFrmDialogReindex(FData, FRunner, this);
  // BuildHeader must come first: it creates the window's vertical layout, which BuildBody fetches
  // through layout() and appends to.
  BuildHeader();
  BuildBody();
  ConnectHandlers();
}

TFrmMainForm::~TFrmMainForm() = default;

void TFrmMainForm::BuildHeader() {
  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("PanelHeader"));
  header->setFixedHeight(30);
  ToolButtonPreview = MakeGlowButton(header, "ToolButtonPreview", nullptr);
  ToolButtonPreview->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  ToolButtonPreview->setToolTip(QStringLiteral("Show or hide the preview"));
  ToolButtonPreview->setCheckable(true);
  // The toggle starts checked because the preview panel starts visible.
  ToolButtonPreview->setChecked(true);
  ToolButtonNewDatabase = MakeGlowButton(header, "ToolButtonNewDatabase", "New database");
  ToolButtonOpenDatabase = MakeGlowButton(header, "ToolButtonOpenDatabase", "Open database");
  ToolButtonAddItem = MakeGlowButton(header, "ToolButtonAddItem", "Add item");
  ToolButtonAddItem->setCheckable(true);
  // "Add item", "Delete item" and "Reindex database" start disabled, as in the no-database state.
  ToolButtonAddItem->setEnabled(false);
  ToolButtonDelete = MakeGlowButton(header, "ToolButtonDelete", "Delete item");
  ToolButtonDelete->setEnabled(false);
  ToolButtonReindex = MakeGlowButton(header, "ToolButtonReindex", "Reindex database");
  ToolButtonReindex->setEnabled(false);
  AdvGlowButton4 = MakeGlowButton(header, "AdvGlowButton4", nullptr);
  AdvGlowButton4->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
  AdvGlowButton4->setToolTip(QStringLiteral("About Orrivane"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(2, 0, 2, 0);
  for (QWidget* button : {ToolButtonPreview, ToolButtonNewDatabase, ToolButtonOpenDatabase, ToolButtonAddItem,
                          ToolButtonDelete, ToolButtonReindex})
    row->addWidget(button);
  // The stretch pushes the about button alone to the right edge.
  row->addStretch(1);
  row->addWidget(AdvGlowButton4);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(header);
}

void TFrmMainForm::BuildBody() {
  PanelPreview = new QWidget;
  PanelPreview->setObjectName(QStringLiteral("PanelPreview"));
  EmbeddedFormPanelPreview = new QStackedWidget(PanelPreview);
  EmbeddedFormPanelPreview->setObjectName(QStringLiteral("EmbeddedFormPanelPreview"));
  EmbeddedFormPanelPreview->addWidget(FPreview);
  EmbeddedFormPanelPreview->addWidget(FPreviewNothing);
  // The preview starts on the empty page until an item is shown.
  EmbeddedFormPanelPreview->setCurrentWidget(FPreviewNothing);
  auto* previewLayout = new QVBoxLayout(PanelPreview);
  previewLayout->setContentsMargins(0, 0, 0, 0);
  previewLayout->addWidget(EmbeddedFormPanelPreview);

  auto* right = new QWidget;
  Listview1 = new QTreeWidget(right);
  Listview1->setObjectName(QStringLiteral("Listview1"));
  Listview1->setRootIsDecorated(false);
  Listview1->setUniformRowHeights(true);
  // One selection mode: the selected row is the focused row, so "Delete
  // item" deletes the row its question speaks of.
  Listview1->setSelectionMode(QAbstractItemView::SingleSelection);
  Listview1->setSelectionBehavior(QAbstractItemView::SelectRows);
  Listview1->setFrameShape(QFrame::NoFrame);
  // Mouse tracking lets moves without a pressed button reach eventFilter. The viewport is filtered
  // for presses and moves, and the list itself for resizes.
  Listview1->viewport()->setMouseTracking(true);
  Listview1->viewport()->installEventFilter(this);
  Listview1->installEventFilter(this);
  SetItemColumns();
  // Room for the rows below the header and above the scroll bar that the
  // columns, wider than a small window, bring.
  Listview1->setMinimumHeight(Listview1->header()->sizeHint().height() + kLeastListedRows * kItemRowHeight +
                              style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * Listview1->frameWidth());
  FShadowTop = new QWidget(right);
  FShadowTop->setObjectName(QStringLiteral("ImageShadowTop"));
  FShadowBottom = new QWidget(right);
  FShadowBottom->setObjectName(QStringLiteral("ImageShadowBottom"));
  // The 4-pixel strips above and below the list are filtered too, so a move over them also
  // refreshes the enabled state of the edit form and of "Delete item".
  for (QWidget* shadow : {FShadowTop, FShadowBottom}) {
    shadow->setFixedHeight(4);
    shadow->setMouseTracking(true);
    shadow->installEventFilter(this);
  }
  EmbeddedFormPanel1 = new QStackedWidget(right);
  EmbeddedFormPanel1->setObjectName(QStringLiteral("EmbeddedFormPanel1"));
  EmbeddedFormPanel1->setFixedHeight(kBottomFormHeight);
  EmbeddedFormPanel1->addWidget(FEditForm);
  EmbeddedFormPanel1->addWidget(FAddForm);
  EmbeddedFormPanel1->setCurrentWidget(FEditForm);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(0);
  rightLayout->addWidget(FShadowTop);
  // Stretch 1 gives the list all spare height; the shadows and the form below keep their fixed
  // heights.
  rightLayout->addWidget(Listview1, 1);
  rightLayout->addWidget(FShadowBottom);
  rightLayout->addWidget(EmbeddedFormPanel1);

  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setOpaqueResize(true);
  Splitter1->addWidget(PanelPreview);
  Splitter1->addWidget(right);
  // Only the right side stretches, so resizing the window leaves the preview's width as it is.
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({kPreviewPanelWidth, width() - kPreviewPanelWidth});

  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("PanelBottom"));
  bottom->setFixedHeight(27);
  auto* bottomRow = new QHBoxLayout(bottom);
  bottomRow->setContentsMargins(0, 0, 0, 0);
  bottomRow->addStretch(1);
  bottomRow->addWidget(new QSizeGrip(bottom), 0, Qt::AlignBottom | Qt::AlignRight);

  // The cast relies on BuildHeader having installed a QVBoxLayout on this window.
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  layout->addWidget(Splitter1, 1);
  layout->addWidget(bottom);
}

void TFrmMainForm::ConnectHandlers() {
  // Connects a button's clicked signal to a member handler, run through Handle. The signal's
  // checked argument is ignored.
  auto on = [this](QAbstractButton* Button, void (TFrmMainForm::*Handler)()) {
    connect(Button, &QAbstractButton::clicked, this, [this, Handler] { Handle([this, Handler] { (this->*Handler)(); }); });
  };
  on(ToolButtonNewDatabase, &TFrmMainForm::ToolButtonNewDatabaseClick);
  on(ToolButtonOpenDatabase, &TFrmMainForm::ToolButtonOpenDatabaseClick);
  on(ToolButtonDelete, &TFrmMainForm::ToolButtonDeleteClick);
  on(ToolButtonPreview, &TFrmMainForm::ToolButtonPreviewClick);
  on(ToolButtonReindex, &TFrmMainForm::ToolButtonReindexClick);
  on(AdvGlowButton4, &TFrmMainForm::AdvGlowButton4Click);
  on(ToolButtonAddItem, &TFrmMainForm::ToolButtonAddItemClick);
  on(FEditForm->ButtonPath, &TFrmMainForm::ButtonPathClick);
  on(FEditForm->ButtonTest, &TFrmMainForm::ButtonTestClick);
  on(FEditForm->ButtonCancelChanges, &TFrmMainForm::ButtonCancelChangesClick);
  on(FEditForm->ButtonChange, &TFrmMainForm::ButtonChangeClick);
  on(FAddForm->PngSpeedButton1, &TFrmMainForm::PngSpeedButton1Click);
  on(FAddForm->TntButton1, &TFrmMainForm::TntButton1Click);
  on(FAddForm->ButtonAdd, &TFrmMainForm::ButtonAddClick);

  // The edit form shows the selected row, and follows the selection also
  // for keyboard users, not only when the mouse moves over the list.
  // Selecting a row, by mouse or by keyboard, loads its item; so does a
  // click on a row, also on the selected one (the row left selected after a
  // delete, or an item to load again). A press that selected its row has
  // loaded it already: its click asks and loads once. A row that is only
  // current (the list makes its first row current when it takes the focus)
  // loads nothing: the edit form would show an item no row shows selected.
  connect(Listview1, &QTreeWidget::itemSelectionChanged, this, [this] {
    // The enabled states are refreshed first, also when the selection has just become empty.
    Handle([this] { Listview1MouseMove(); });
    const QList<QTreeWidgetItem*> selected = Listview1->selectedItems();
    if (selected.isEmpty()) return;
    // Marks that this selection already loaded the item. A click from the same press then skips
    // loading it again. eventFilter clears the mark on each press, so a click on an already
    // selected row still loads.
    FPressSelected = true;
    Handle([this, &selected] { SelectHelpItem(selected.first()); });
  });
  connect(Listview1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* Item) {
    if (std::exchange(FPressSelected, false)) return;
    Handle([this, Item] { SelectHelpItem(Item); });
  });

  const TItemFields& edit = FEditForm->Fields;
  for (QLineEdit* line : {edit.EditTitle, edit.EditPath})
    connect(line, &QLineEdit::textChanged, this, [this, line] { Handle([this, line] { EditTitleChange(line); }); });
  // Changes to the content and to the number only raise the modified flag.
  connect(edit.MemoContent, &QPlainTextEdit::textChanged, this, [this] { FItemModified = 1; });
  connect(edit.SpinEditInt, &QSpinBox::valueChanged, this, [this] { FItemModified = 1; });
  QLineEdit* addPath = FAddForm->Fields.EditPath;
  // The add form's path edit refreshes the preview as the path is typed.
  connect(addPath, &QLineEdit::textChanged, this, [this, addPath] { Handle([this, addPath] { UpdatePathPreview(addPath); }); });
}

// A non-native file dialog is run through FRunner. Filter splits on ";;" into name filters, so
// kDatabaseFilter gives two filters. Saving proposes "hlpint.dll". It returns false, leaving
// FileName as it was, when the dialog is not accepted or no file was chosen.
bool TFrmMainForm::ChooseFile(bool Save, const QString& Filter, QString& FileName) {
  QFileDialog dialog(this);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!Filter.isEmpty()) dialog.setNameFilters(Filter.split(QStringLiteral(";;")));
  if (Save) {
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.selectFile(QStringLiteral("hlpint.dll"));
  } else {
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
  }
  if (FRunner.Run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileName = dialog.selectedFiles().first();
  return true;
}

namespace {
const QString kDatabaseFilter = QStringLiteral("Help index library (*.dll);;All files (*)");
}

void TFrmMainForm::ToolButtonNewDatabaseClick() {
  QString file;
  if (ChooseFile(true, kDatabaseFilter, file)) CreateHelpDatabase(file);
}

void TFrmMainForm::ToolButtonOpenDatabaseClick() {
  QString file;
  if (ChooseFile(false, kDatabaseFilter, file)) OpenHelpDatabase(file);
}

// Only the first selected row counts, since the list allows one selection. Writability is checked
// before the question, so a read-only database fails without asking. The id is read as the integer
// text of column 0, and any answer but Yes leaves the item in place.
void TFrmMainForm::ToolButtonDeleteClick() {
  const QList<QTreeWidgetItem*> selected = Listview1->selectedItems();
  if (selected.isEmpty()) return;
  RequireWritable(FData);
  if (FRunner.Run(*MakeDeleteQuestion(this)) != QMessageBox::Yes) return;
  DeleteHelpItem(selected.first()->text(0).toInt());
}

void TFrmMainForm::ToolButtonPreviewClick() {
  // down is the opposite of the button's checked state when the handler runs. It becomes both the
  // button's state and the panel's visibility.
  const bool down = !ToolButtonPreview->isChecked();
  ToolButtonPreview->setChecked(down);
  PanelPreview->setVisible(down);
  // The splitter handle is hidden along with the panel, so the hidden panel cannot be dragged
  // open.
  Splitter1->handle(1)->setVisible(down);
  // Example: a splitter 886 wide gets {356, 529}.
  if (down) Splitter1->setSizes({kPreviewPanelWidth, Splitter1->width() - kPreviewPanelWidth - 1});
}

void TFrmMainForm::ToolButtonReindexClick() { FRunner.Run(*FDialogReindex); }

void TFrmMainForm::AdvGlowButton4Click() { FRunner.Run(*FAbout); }

// Add mode disables "New database", "Open database", "Delete item" and the list, and swaps the add
// form in for the edit form. The add form is cleared both on entering and on leaving add mode.
void TFrmMainForm::ToolButtonAddItemClick() {
  const bool down = !ToolButtonAddItem->isChecked();
  ToolButtonAddItem->setChecked(down);
  ToolButtonNewDatabase->setEnabled(!down);
  ToolButtonOpenDatabase->setEnabled(!down);
  ToolButtonDelete->setEnabled(!down);
  EmbeddedFormPanel1->setCurrentWidget(down ? static_cast<QWidget*>(FAddForm) : FEditForm);
  Listview1->setEnabled(!down);
  FAddForm->ClearFields();
}

// The edit form's controls are enabled only while a row is selected. "Delete item" follows the
// selection only outside add mode, which keeps it disabled.
void TFrmMainForm::Listview1MouseMove() {
  const bool selected = !Listview1->selectedItems().isEmpty();
  FEditForm->SetControlsEnabled(selected);
  if (!ToolButtonAddItem->isChecked()) ToolButtonDelete->setEnabled(selected);
}

// Column 3 takes the list's width less 330, so a 530-wide list gives it 200. This is done only
// while the list has more than one column.
void TFrmMainForm::Listview1Resize() {
  if (Listview1->columnCount() > 1) Listview1->setColumnWidth(3, Listview1->width() - 330);
}

bool TFrmMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  // A press on the list clears the press mark before any selection change that the press causes.
  if (Watched == Listview1->viewport() && Event->type() == QEvent::MouseButtonPress) FPressSelected = false;
  const bool overList = Watched == Listview1->viewport() || Watched == FShadowTop || Watched == FShadowBottom;
  if (overList && Event->type() == QEvent::MouseMove) Handle([this] { Listview1MouseMove(); });
  if (Watched == Listview1 && Event->type() == QEvent::Resize) Handle([this] { Listview1Resize(); });
  // The base class decides the result, so filtered events still reach their widgets.
  return QWidget::eventFilter(Watched, Event);
}

}  // namespace orrivane::manager
