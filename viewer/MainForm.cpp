// The viewer's main window.
#include "viewer/MainForm.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/rtl/TextServices.h"
#include "programs/common/BoldFont.h"
#include "programs/common/HandlerErrors.h"
#include "programs/common/ProgramPaths.h"
#include "viewer/HelpDataViewer.h"
#include "viewer/LowerCaseValidator.h"
#include "viewer/SearchResults.h"

namespace orrivane::viewer {

namespace {

// Used both as each result item's size hint and in the panel height sum in EditSearchChange, so
// the two stay in step.
constexpr int kResultRowHeight = 19;
constexpr int kResultPanelMargin = 10;
// The panel's right edge is aligned with the search box's right edge, so it extends this many
// pixels to the left.
constexpr int kResultPanelWidth = 207;
// The panel height before any search has measured its rows.
constexpr int kResultPanelHeight = 359;
// The header's fixed height; the result panel's top is placed at it.
constexpr int kHeaderHeight = 34;
constexpr QSize kSearchBoxSize(172, 22);
constexpr QSize kClearButtonSize(18, 17);
constexpr int kClearButtonGap = 2;  // between the typed text and the clear button
// The least height of the page below the header: the window is never
// smaller, so that the page and the result panel keep room to be read.
constexpr int kLeastPageHeight = 200;

// A result row; rows sort by title in the engine's collation, so that
// Czech titles take their places among the others.
class TResultItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Compares the sort column's texts through CompareTextW instead of QString's own ordering; an
  // item not yet in a tree compares column 0.
  bool operator<(const QTreeWidgetItem& Other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return CompareTextW(text(column).toStdU16String(), Other.text(column).toStdU16String(), false) < 0;
  }
};

// Fills a widget without painting in between; painting resumes also when
// filling fails.
class TUpdateBracket {
 public:
  // Painting is turned off for the whole lifetime of the bracket; the destructor turns it back on
  // even when an exception leaves the scope.
  explicit TUpdateBracket(QWidget* Widget) : FWidget(Widget) { FWidget->setUpdatesEnabled(false); }
  ~TUpdateBracket() { FWidget->setUpdatesEnabled(true); }
  // Copying is deleted so that one bracket makes exactly one disable and one enable.
  TUpdateBracket(const TUpdateBracket&) = delete;
  TUpdateBracket& operator=(const TUpdateBracket&) = delete;

 private:
  QWidget* FWidget;
};

// Auto-raised buttons draw a frame only under the mouse; the object name lets each button be found
// by name.
QToolButton* MakeButton(QWidget* Parent, const char* Name) {
  auto* button = new QToolButton(Parent);
  button->setObjectName(QString::fromLatin1(Name));
  button->setAutoRaise(true);
  return button;
}

}  // namespace

// Every signal and event reaches its handler through RunHandler with the modal runner and this
// form, so a raising handler ends in a message instead of leaving the Qt event loop.
template <typename F>
void TFrmMainForm::Handle(F&& Handler) {
  programs::RunHandler(FRunner, this, std::forward<F>(Handler));
}

// The header is built first because the layout adds it; the result panel comes after the layout,
// and the connections only once every widget they name exists.
TFrmMainForm::TFrmMainForm(THelpDataViewer& Data, programs::IModalRunner& Runner,
                           const programs::TBrowserFactory& MakeBrowser, QString Folder, QWidget* Parent)
    : QWidget(Parent), FData(Data), FRunner(Runner), FFolder(std::move(Folder)) {
  setObjectName(QStringLiteral("FrmMainForm"));
  setWindowTitle(QStringLiteral("Orrivane"));
  resize(463, 607);
  BuildHeader();
  // release hands the browser to the Qt parent chain through this form, which deletes it with its
  // children.
  EmbeddedWBMain = MakeBrowser(this).release();
  EmbeddedWBMain->setObjectName(QStringLiteral("EmbeddedWBMain"));
  EmbeddedWBMain->setMinimumHeight(kLeastPageHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FHeader);
  layout->addWidget(EmbeddedWBMain, 1);
  // Created after the layout and never added to it, so the panel floats over the browser and is
  // positioned only by PlaceSearchResults.
  BuildSearchResults();

  // The browser's command-state events enable the history buttons.
  connect(EmbeddedWBMain, &programs::TBrowserView::BackEnabledChanged, ToolButtonBack, &QWidget::setEnabled);
  connect(EmbeddedWBMain, &programs::TBrowserView::ForwardEnabledChanged, ToolButtonForward, &QWidget::setEnabled);
  connect(EmbeddedWBMain, &programs::TBrowserView::PageShown, this,
          [this](const QUrl& Url) { Handle([this, &Url] { EmbeddedWBMainPageShown(Url); }); });
  connect(ToolButtonBack, &QToolButton::clicked, this, [this] { Handle([this] { EmbeddedWBMain->Back(); }); });
  connect(ToolButtonForward, &QToolButton::clicked, this, [this] { Handle([this] { EmbeddedWBMain->Forward(); }); });
  connect(AdvGlowButton1, &QToolButton::clicked, this, [this] { Handle([this] { AdvGlowButton1Click(); }); });
  connect(AdvGlowButton2, &QToolButton::clicked, this, [this] { Handle([this] { AdvGlowButton2Click(); }); });
  // Clearing emits textChanged with empty text, which hides the panel and the clear button through
  // EditSearchChange.
  connect(AdvGlowButton3, &QToolButton::clicked, this, [this] { Handle([this] { EditSearch->clear(); }); });
  connect(EditSearch, &QLineEdit::textChanged, this,
          [this](const QString& Text) { Handle([this, &Text] { EditSearchChange(Text); }); });
  connect(Timer1, &QTimer::timeout, this, [this] { Handle([this] { Timer1Timer(); }); });
  // Key presses, key releases and focus loss of the box and mouse presses on the placeholder all
  // reach eventFilter.
  EditSearch->installEventFilter(this);
  LabelSearchInfo->installEventFilter(this);
  // Started last and never stopped, so the placeholder is rechecked every 300 ms for the form's
  // whole life.
  Timer1->start();
}

void TFrmMainForm::BuildHeader() {
  FHeader = new QWidget(this);
  FHeader->setObjectName(QStringLiteral("PanelHeader"));
  FHeader->setFixedHeight(kHeaderHeight);
  ToolButtonBack = MakeButton(FHeader, "ToolButtonBack");
  ToolButtonBack->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  ToolButtonBack->setToolTip(QStringLiteral("Zpět"));
  ToolButtonBack->setEnabled(false);
  ToolButtonForward = MakeButton(FHeader, "ToolButtonForward");
  ToolButtonForward->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
  ToolButtonForward->setToolTip(QStringLiteral("Vpřed"));
  ToolButtonForward->setEnabled(false);
  AdvGlowButton1 = MakeButton(FHeader, "AdvGlowButton1");
  AdvGlowButton1->setText(QStringLiteral("Obsah"));
  programs::SetBold(AdvGlowButton1);
  AdvGlowButton2 = MakeButton(FHeader, "AdvGlowButton2");
  AdvGlowButton2->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
  AdvGlowButton2->setToolTip(QStringLiteral("Jak používat nápovědu"));

  EditSearch = new QLineEdit(FHeader);
  EditSearch->setObjectName(QStringLiteral("EditSearch"));
  EditSearch->setFixedSize(kSearchBoxSize);
  EditSearch->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
  EditSearch->setValidator(new TLowerCaseValidator(EditSearch));
  // The clear button and the placeholder lie inside the search box; typed
  // text keeps clear of the button.
  PanelClearEditButton = new QWidget(EditSearch);
  PanelClearEditButton->setObjectName(QStringLiteral("PanelClearEditButton"));
  // With a 172 by 22 box and an 18 by 17 button the button's left is 172 - 18 - 2 = 152, 2 px
  // below the top.
  const QRect clearButton(QPoint(kSearchBoxSize.width() - kClearButtonSize.width() - 2, 2), kClearButtonSize);
  PanelClearEditButton->setGeometry(clearButton);
  PanelClearEditButton->hide();
  // Right margin is 172 - 152 + 2 = 22, so typed text ends 2 px before the clear button.
  EditSearch->setTextMargins(0, 0, kSearchBoxSize.width() - clearButton.left() + kClearButtonGap, 0);
  AdvGlowButton3 = MakeButton(PanelClearEditButton, "AdvGlowButton3");
  AdvGlowButton3->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));
  AdvGlowButton3->setToolTip(QStringLiteral("Vymazat hledání"));
  AdvGlowButton3->setGeometry(QRect(QPoint(0, 0), kClearButtonSize));
  // The placeholder is a child of the box covering its left part; its mouse presses are taken in
  // eventFilter.
  LabelSearchInfo = new QLabel(QStringLiteral("Vyhledávání"), EditSearch);
  LabelSearchInfo->setObjectName(QStringLiteral("LabelSearchInfo"));
  LabelSearchInfo->setGeometry(4, 2, 140, 18);
  LabelSearchInfo->setCursor(Qt::IBeamCursor);
  LabelSearchInfo->setStyleSheet(QStringLiteral("color: grey; font-style: italic;"));
  // A zero-size edit that LabelSearchInfoClick focuses first, so focus then moves into the search
  // box from another widget.
  EditFocusDummy = new QLineEdit(FHeader);
  EditFocusDummy->setObjectName(QStringLiteral("EditFocusDummy"));
  EditFocusDummy->setFixedSize(0, 0);

  auto* row = new QHBoxLayout(FHeader);
  row->setContentsMargins(4, 2, 4, 2);
  row->addWidget(ToolButtonBack);
  row->addWidget(ToolButtonForward);
  row->addWidget(AdvGlowButton1);
  // The stretch pushes the search box and the help button to the right end of the header.
  row->addStretch(1);
  row->addWidget(EditFocusDummy);
  row->addWidget(EditSearch);
  row->addWidget(AdvGlowButton2);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(300);
}

void TFrmMainForm::BuildSearchResults() {
  PanelSearchResults = new QWidget(this);
  PanelSearchResults->setObjectName(QStringLiteral("PanelSearchResults"));
  FResultsHeight = kResultPanelHeight;
  PanelSearchResults->hide();
  ListViewSearch = new QTreeWidget(PanelSearchResults);
  ListViewSearch->setObjectName(QStringLiteral("ListViewSearch"));
  ListViewSearch->setRootIsDecorated(false);
  ListViewSearch->setUniformRowHeights(true);
  ListViewSearch->setSelectionMode(QAbstractItemView::SingleSelection);
  ListViewSearch->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListViewSearch->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ListViewSearch->header()->setSectionsMovable(false);
  // No columns until SetupResultColumns runs after the database opened.
  ListViewSearch->setColumnCount(0);
  // Kept from the form's design: a result count that is never shown.
  auto* countPanel = new QWidget(PanelSearchResults);
  countPanel->setObjectName(QStringLiteral("LMDSimplePanel3"));
  auto* countCaption = new QLabel(QStringLiteral("Nalezeno výsledků:"), countPanel);
  countCaption->setObjectName(QStringLiteral("TntLabel1"));
  auto* countLabel = new QLabel(QStringLiteral("<count>"), countPanel);
  countLabel->setObjectName(QStringLiteral("LabelResultsCount"));
  countLabel->setTextFormat(Qt::PlainText);
  auto* countRow = new QHBoxLayout(countPanel);
  countRow->addWidget(countCaption);
  countRow->addWidget(countLabel);
  countPanel->hide();
  auto* layout = new QVBoxLayout(PanelSearchResults);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ListViewSearch);
  layout->addWidget(countPanel);
}

bool TFrmMainForm::FormCreate(const QStringList& Arguments) {
  const QString file = FFolder + QLatin1Char('/') + QLatin1String(kHelpDatabaseFile);
  try {
    // On failure FormCreate returns false after the message, before the start page, the columns or
    // FStartPage are set.
    FData.OpenHelpDatabase(file);
  } catch (const std::exception& e) {
    programs::ShowErrorMessage(
        FRunner, this,
        QStringLiteral("Cannot open the help database \"%1\": %2").arg(file, QString::fromUtf8(e.what())));
    return false;
  }
  // An index that no item has, or no number at all, shows the contents page.
  QString page = QLatin1String(kContentsPage);
  if (!Arguments.isEmpty()) {
    // Handle wraps the lookup: if it raises, its message is shown and page stays the contents
    // page.
    Handle([&] {
      if (std::optional<QString> path = FData.LookupPathByIndex(Arguments.first())) page = *path;
    });
  }
  // Stored before navigating, so the PageShown signal for this page is recognised as the start
  // page.
  FStartPage = programs::ProgramPageUrl(FFolder, page);
  NavigateToStoredPath(page);
  SetupResultColumns();
  return true;
}

void TFrmMainForm::EmbeddedWBMainPageShown(const QUrl& Url) {
  // The start page keeps the program's name until the reader moves on.
  if (!FStartPage.isEmpty() && Url == FStartPage) return;
  FStartPage.clear();
  // Fragment and query are dropped, so "files/content.htm#a" and "files/content.htm" compare equal
  // below.
  const QUrl page = Url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery);
  if (!page.isLocalFile()) {
    setWindowTitle(page.toDisplayString());
    return;
  }
  // A caption that names the page already (the stored path Enter put
  // there) stays as it is.
  if (programs::ProgramPageUrl(FFolder, windowTitle()) == page) return;
  setWindowTitle(programs::MakeRelativePath(FFolder, page.toLocalFile()));
}

void TFrmMainForm::SetupResultColumns() {
  ListViewSearch->setColumnCount(2);
  ListViewSearch->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("ID")});
  // The title column takes the list's width at this moment, less 10 pixels.
  ListViewSearch->setColumnWidth(0, ListViewSearch->width() - 10);
  // The hidden ID column carries the helpID text that Enter reads back.
  ListViewSearch->setColumnHidden(1, true);
  ListViewSearch->header()->setSectionResizeMode(QHeaderView::Fixed);
  ListViewSearch->header()->setSortIndicator(0, Qt::DescendingOrder);
  ListViewSearch->setSortingEnabled(true);
}

void TFrmMainForm::NavigateToStoredPath(const QString& StoredPath) {
  EmbeddedWBMain->Navigate(programs::ProgramPageUrl(FFolder, StoredPath));
}

void TFrmMainForm::AdvGlowButton1Click() { NavigateToStoredPath(QLatin1String(kContentsPage)); }

void TFrmMainForm::AdvGlowButton2Click() { NavigateToStoredPath(QLatin1String(kHowToUsePage)); }

void TFrmMainForm::EditSearchChange(const QString& Text) {
  if (Text.isEmpty()) {
    PanelSearchResults->hide();
    ListViewSearch->clear();
    PanelClearEditButton->hide();
    return;
  }
  PanelClearEditButton->show();
  // Sorting is off while filling so rows are not re-sorted one by one; it is turned on again
  // ascending afterwards, which sorts the list once by title.
  ListViewSearch->setSortingEnabled(false);
  const std::optional<TSearchIDList> results = CollectSearchResults(Text, FData);
  if (!results) {
    // A word without matches empties the list; the panel stays as it was.
    ListViewSearch->clear();
    return;
  }
  {
    TUpdateBracket bracket(ListViewSearch);
    ListViewSearch->clear();
    for (const TSearchRow& row : ListSearchResults(*results, FData)) {
      // Column 0 shows the title; column 1 holds the helpID as text.
      auto* item = new TResultItem(ListViewSearch, QStringList{row.Title, row.HelpID});
      item->setSizeHint(0, QSize(0, kResultRowHeight));
    }
  }
  ListViewSearch->header()->setSortIndicator(0, Qt::AscendingOrder);
  ListViewSearch->setSortingEnabled(true);
  // Every row fits below the list's header: the rows, the margin and the
  // header's own height.
  FResultsHeight = ListViewSearch->topLevelItemCount() * kResultRowHeight + kResultPanelMargin +
                   ListViewSearch->header()->sizeHint().height();
  PlaceSearchResults();
  PanelSearchResults->show();
  PanelSearchResults->raise();
}

void TFrmMainForm::EditSearchKeyDown(int Key) {
  if (Key == Qt::Key_Escape) {
    EditSearch->clear();
    EmbeddedWBMain->setFocus();
  } else if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && !ListViewSearch->selectedItems().isEmpty()) {
    // Column 1 holds the id as text; toInt turns it back into the helpID for LookupPath.
    const QString id = ListViewSearch->currentItem()->text(1);
    // An item deleted since the last rebuild has no page: nothing happens.
    if (std::optional<QString> path = FData.LookupPath(id.toInt())) {
      setWindowTitle(*path);
      NavigateToStoredPath(*path);
      PanelSearchResults->hide();
    }
  } else if ((Key == Qt::Key_Down || Key == Qt::Key_Up) && !PanelSearchResults->isHidden()) {
    MoveResultSelection(Key);
  }
  // Saved after every key press; EditSearchKeyUp restores it after Up and Down, so those keys move
  // only the list selection and not the caret.
  FKeptCaret = EditSearch->cursorPosition();
}

void TFrmMainForm::MoveResultSelection(int Key) {
  const int count = ListViewSearch->topLevelItemCount();
  if (count == 0) return;
  int target;
  if (!ListViewSearch->selectedItems().isEmpty()) {
    const int at = ListViewSearch->indexOfTopLevelItem(ListViewSearch->currentItem());
    // Clamped at both ends: Down on the last row and Up on the first keep the same row.
    target = Key == Qt::Key_Down ? std::min(at + 1, count - 1) : std::max(at - 1, 0);
  } else {
    // With no selection, Down starts at the first row and Up at the last.
    target = Key == Qt::Key_Down ? 0 : count - 1;
  }
  ListViewSearch->setCurrentItem(ListViewSearch->topLevelItem(target));
  // The caption follows the selected result's title while the reader moves through the list.
  setWindowTitle(ListViewSearch->currentItem()->text(0));
}

void TFrmMainForm::EditSearchKeyUp(int Key) {
  if (Key != Qt::Key_Down && Key != Qt::Key_Up) return;
  EditSearch->setCursorPosition(FKeptCaret);
  EditSearch->deselect();
  // Down reopens a hidden panel as long as rows remain, for example after Enter hid it.
  if (Key == Qt::Key_Down && PanelSearchResults->isHidden() && ListViewSearch->topLevelItemCount() > 0) {
    PlaceSearchResults();
    PanelSearchResults->show();
    PanelSearchResults->raise();
  }
}

void TFrmMainForm::Timer1Timer() {
  // Focus hides the placeholder; without focus it shows only for an empty box, which also covers a
  // box cleared while unfocused.
  if (EditSearch->hasFocus())
    LabelSearchInfo->hide();
  else
    LabelSearchInfo->setVisible(EditSearch->text().isEmpty());
}

void TFrmMainForm::EditSearchExit() {
  // Leaving an empty box shows the placeholder at once rather than on the next tick.
  if (EditSearch->text().isEmpty()) LabelSearchInfo->show();
}

void TFrmMainForm::LabelSearchInfoClick() {
  // Focus goes to the dummy first and then to the box, and the placeholder is hidden without
  // waiting for the timer.
  EditFocusDummy->setFocus();
  EditSearch->setFocus();
  LabelSearchInfo->hide();
}

bool TFrmMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == EditSearch) {
    switch (Event->type()) {
      case QEvent::KeyPress:
        // The event is used inside Handle before eventFilter returns; the filter then falls
        // through to QWidget::eventFilter, so the box still handles the key itself.
        Handle([this, Event] { EditSearchKeyDown(static_cast<QKeyEvent*>(Event)->key()); });
        break;
      case QEvent::KeyRelease:
        Handle([this, Event] { EditSearchKeyUp(static_cast<QKeyEvent*>(Event)->key()); });
        break;
      case QEvent::FocusOut:
        Handle([this] { EditSearchExit(); });
        break;
      default:
        break;
    }
  } else if (Watched == LabelSearchInfo && Event->type() == QEvent::MouseButtonPress) {
    Handle([this] { LabelSearchInfoClick(); });
    // Returning true consumes the press, so the box under the placeholder does not receive it.
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

// The results drop down from the search box's right end, over the page, as
// high as their rows need but no lower than the window: the rows beyond
// its room scroll inside the list, where the arrow keys reach them.
void TFrmMainForm::PlaceSearchResults() {
  // The box's bottom right corner in the form's coordinates; its x sets the panel's right edge.
  const QPoint boxRight = EditSearch->mapTo(this, QPoint(EditSearch->width(), EditSearch->height()));
  const int top = FHeader->height();
  // Example: a 607 px window with a 34 px header leaves 573; a FResultsHeight of 129 is used as it
  // is, and a box ending at x 450 puts the panel's left at 243.
  PanelSearchResults->setGeometry(std::max(0, boxRight.x() - kResultPanelWidth), top, kResultPanelWidth,
                                  std::clamp(height() - top, 0, FResultsHeight));
}

void TFrmMainForm::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  // The panel is outside any layout, so each resize places it again against the box and the new
  // window height.
  PlaceSearchResults();
}

}  // namespace orrivane::viewer
