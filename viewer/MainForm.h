// The viewer's one window: a help page in the embedded browser, Back and
// Forward driven by the browser's history, "Obsah" for the contents page,
// a button for the page on using the help, and the incremental search box
// whose results drop down over the page. The caption names the page shown
// once the reader leaves the start page. Every handler that fails shows
// its message and the viewer goes on.
#pragma once

#include <QString>
#include <QWidget>

#include "programs/common/BrowserView.h"

class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;
class QTreeWidget;

namespace orrivane::programs {
class IModalRunner;
}

namespace orrivane::viewer {

class THelpDataViewer;

// The database file the viewer opens in its folder.
inline constexpr char kHelpDatabaseFile[] = "hlpint.dll";
// Pages of the two header buttons, as stored paths.
inline constexpr char kContentsPage[] = "files\\content.htm";
inline constexpr char kHowToUsePage[] = "files\\how_to_use_this_help.htm";

class TFrmMainForm : public QWidget {
  Q_OBJECT

 public:
  // Data, Runner and the folder's files must outlive the form. Folder is
  // the program's folder: the database and the pages lie there.
  TFrmMainForm(THelpDataViewer& Data, programs::IModalRunner& Runner, const programs::TBrowserFactory& MakeBrowser,
               QString Folder, QWidget* Parent = nullptr);

  // Start-up: opens the database beside the program and shows the start
  // page, the item whose index is the first of Arguments or the contents
  // page. False, after a message naming the file, when the database cannot
  // be opened: the viewer has nothing to show then.
  bool FormCreate(const QStringList& Arguments);

  // The placeholder timer's tick (every 300 ms).
  void Timer1Timer();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void BuildHeader();
  void BuildSearchResults();
  void SetupResultColumns();
  void NavigateToStoredPath(const QString& StoredPath);
  void PlaceSearchResults();
  template <typename F>
  void Handle(F&& Handler);

  void EmbeddedWBMainPageShown(const QUrl& Url);
  void AdvGlowButton1Click();
  void AdvGlowButton2Click();
  void EditSearchChange(const QString& Text);
  void EditSearchKeyDown(int Key);
  void EditSearchKeyUp(int Key);
  void EditSearchExit();
  void LabelSearchInfoClick();
  void MoveResultSelection(int Key);

  THelpDataViewer& FData;
  programs::IModalRunner& FRunner;
  const QString FFolder;

  // Children, owned by Qt's parent chain.
  QWidget* FHeader;
  QToolButton* ToolButtonBack;
  QToolButton* ToolButtonForward;
  QToolButton* AdvGlowButton1;
  QToolButton* AdvGlowButton2;
  QLineEdit* EditSearch;
  QWidget* PanelClearEditButton;
  QToolButton* AdvGlowButton3;
  QLabel* LabelSearchInfo;
  QLineEdit* EditFocusDummy;
  programs::TBrowserView* EmbeddedWBMain;
  QWidget* PanelSearchResults;
  QTreeWidget* ListViewSearch;
  QTimer* Timer1;
  int FKeptCaret = 0;  // the search box's caret between a key's down and up
  int FResultsHeight = 0;  // the height the result panel's rows ask for
  QUrl FStartPage;     // the page shown at start, until another is shown
};

}  // namespace orrivane::viewer
