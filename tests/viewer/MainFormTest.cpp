// The viewer's window driven headless through real key and mouse events,
// over plain help data and a recording browser.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <numeric>
#include <vector>

#include "tests/programs/support/RecordingBrowser.h"
#include "tests/programs/support/ScriptedModalRunner.h"
#include "tests/programs/support/WhollyShown.h"
#include "tests/viewer/FakeHelpDataViewer.h"
#include "viewer/MainForm.h"

namespace orrivane::viewer {
namespace {

using testing::TFakeHelpDataViewer;

// Folder handed to every form in this file; the tests expect the database to be opened as
// "/opt/help/hlpint.dll" and pages to be resolved under it.
const QString kFolder = QStringLiteral("/opt/help");

// Builds the local-file URL of a page under kFolder. For example, Page("files/hello.htm") names
// /opt/help/files/hello.htm, which is what the form is expected to navigate to for the stored path
// "files\hello.htm".
QUrl Page(const char* Relative) { return QUrl::fromLocalFile(kFolder + QLatin1Char('/') + QLatin1String(Relative)); }

// Each test gets a fresh fake data side and a form built over it. FormCreate is not called until
// Start, so a test may add items, words or errors to FData first.
class ViewerForm : public ::testing::Test {
 protected:
  // Four items with helpIDs 1 to 4 carry the indexes 7 to 10 that a start argument names. "help"
  // (word 1) occurs in items 1 to 3 and "čeština" (word 2) only in item 3, so item 4 is found by
  // no search.
  void SetUp() override {
    FData.Items[1] = {7, QStringLiteral("Úvod"), QStringLiteral("files\\intro.htm")};
    FData.Items[2] = {8, QStringLiteral("Ahoj světe"), QStringLiteral("files\\hello.htm")};
    FData.Items[3] = {9, QStringLiteral("Čtení"), QStringLiteral("files\\reading.htm")};
    FData.Items[4] = {10, QStringLiteral("Zápis"), QStringLiteral("files\\writing.htm")};
    FData.AddWord(QStringLiteral("help"), {1, 2, 3});
    FData.AddWord(QStringLiteral("čeština"), {3});
    FForm = std::make_unique<TFrmMainForm>(FData, FRunner, FBrowsers.Factory(), kFolder);
  }

  // Starts the form, shows it and gives it the keyboard.
  void Start(const QStringList& Arguments = {}) {
    ASSERT_TRUE(FForm->FormCreate(Arguments));
    FForm->show();
    FForm->activateWindow();
    // Waiting for activation lets key events reach the window. The search box then starts with the
    // focus, which PlaceholderFollowsFocusAndText relies on when it expects the placeholder
    // hidden.
    ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
    Search()->setFocus();
  }

  template <typename T>
  T* Child(const char* Name) const {
    // Looks a control up by object name. A missing one is reported with that name, and the pointer
    // is still returned to the caller.
    T* child = FForm->findChild<T*>(QString::fromLatin1(Name));
    EXPECT_NE(child, nullptr) << Name;
    return child;
  }
  QLineEdit* Search() const { return Child<QLineEdit>("EditSearch"); }
  QTreeWidget* Results() const { return Child<QTreeWidget>("ListViewSearch"); }
  QWidget* Panel() const { return Child<QWidget>("PanelSearchResults"); }
  // The factory records the last browser it made, which is the form's embedded browser.
  testing::TRecordingBrowser* Browser() const { return FBrowsers.Last; }

  // Column 0 of each top-level row, in the order the list shows them.
  QStringList Titles() const {
    QStringList titles;
    for (int i = 0; i < Results()->topLevelItemCount(); ++i) titles << Results()->topLevelItem(i)->text(0);
    return titles;
  }
  // The results panel: the rows of 19 pixels, a margin of 10 and the list's
  // header.
  int PanelHeight(int Rows) const { return Rows * 19 + 10 + Results()->header()->sizeHint().height(); }
  // Title of the first selected row, or an empty string when nothing is selected.
  QString Selected() const {
    const QList<QTreeWidgetItem*> selected = Results()->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text(0);
  }

  // Read at call time by the fake's methods, so words added after SetUp but before typing are
  // found.
  TFakeHelpDataViewer FData;
  // Collects the error messages the form would show modally, so tests can compare them as strings.
  testing::TScriptedModalRunner FRunner;
  testing::TRecordingBrowserFactory FBrowsers;
  std::unique_ptr<TFrmMainForm> FForm;
};

// Checks the object names the other tests look controls up by, and their starting state. The 300
// ms Timer1 is already running, the ID column is hidden, and the sort indicator starts descending.
// It turns ascending once a search lists rows.
TEST_F(ViewerForm, ControlsCarryTheirNamesAndTexts) {
  Start();
  EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Orrivane"));
  EXPECT_EQ(Child<QToolButton>("AdvGlowButton1")->text(), QStringLiteral("Obsah"));
  EXPECT_TRUE(Child<QToolButton>("AdvGlowButton1")->font().bold());
  EXPECT_EQ(Child<QLabel>("LabelSearchInfo")->text(), QStringLiteral("Vyhledávání"));
  EXPECT_EQ(Child<QLabel>("TntLabel1")->text(), QStringLiteral("Nalezeno výsledků:"));
  EXPECT_EQ(Child<QLabel>("LabelResultsCount")->text(), QStringLiteral("<count>"));
  EXPECT_TRUE(Child<QWidget>("LMDSimplePanel3")->isHidden());
  EXPECT_TRUE(Panel()->isHidden());
  EXPECT_TRUE(Child<QWidget>("PanelClearEditButton")->isHidden());
  EXPECT_EQ(Child<QTimer>("Timer1")->interval(), 300);
  EXPECT_TRUE(Child<QTimer>("Timer1")->isActive());
  EXPECT_EQ(Search()->size(), QSize(172, 22));
  EXPECT_EQ(Child<QLineEdit>("EditFocusDummy")->size(), QSize(0, 0));
  EXPECT_FALSE(Child<QToolButton>("ToolButtonBack")->isEnabled());
  EXPECT_FALSE(Child<QToolButton>("ToolButtonForward")->isEnabled());
  ASSERT_EQ(Results()->columnCount(), 2);
  EXPECT_EQ(Results()->headerItem()->text(0), QStringLiteral("Title"));
  EXPECT_EQ(Results()->headerItem()->text(1), QStringLiteral("ID"));
  EXPECT_TRUE(Results()->isColumnHidden(1));
  EXPECT_EQ(Results()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
}

// The first argument is an item index. "8" is item 2's index, whose path "files\hello.htm" becomes
// Page("files/hello.htm"). A second argument is ignored, and an unknown index ("99") or a
// non-number ("abc") falls back to the contents page.
TEST_F(ViewerForm, StartPageFollowsTheFirstArgument) {
  struct Case {
    QStringList Arguments;
    QUrl Expected;
  } cases[] = {
      {{}, Page("files/content.htm")},
      {{QStringLiteral("8")}, Page("files/hello.htm")},
      {{QStringLiteral("8"), QStringLiteral("9")}, Page("files/hello.htm")},
      {{QStringLiteral("99")}, Page("files/content.htm")},
      {{QStringLiteral("abc")}, Page("files/content.htm")},
  };
  for (const Case& c : cases) {
    TFakeHelpDataViewer data = FData;
    testing::TRecordingBrowserFactory browsers;
    TFrmMainForm form(data, FRunner, browsers.Factory(), kFolder);
    ASSERT_TRUE(form.FormCreate(c.Arguments));
    EXPECT_EQ(data.OpenedFile, QStringLiteral("/opt/help/hlpint.dll"));
    // Exactly one navigation per start: the chosen page and nothing before it.
    ASSERT_EQ(browsers.Last->Navigated.size(), 1u);
    EXPECT_EQ(browsers.Last->Navigated[0], c.Expected) << c.Arguments.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(form.findChild<QTreeWidget*>(QStringLiteral("ListViewSearch"))->columnCount(), 2);
  }
  EXPECT_TRUE(FRunner.Errors().empty());
}

// OpenError makes the fake's open throw. FormCreate then reports false, quotes the database path
// before the exception text, and never navigates the browser.
TEST_F(ViewerForm, DatabaseThatCannotOpenIsNamedInTheMessage) {
  FData.OpenError = "Not a database file";
  EXPECT_FALSE(FForm->FormCreate({}));
  EXPECT_EQ(FRunner.Errors(),
            (std::vector<QString>{QStringLiteral("Cannot open the help database \"/opt/help/hlpint.dll\": Not a database file")}));
  EXPECT_TRUE(Browser()->Navigated.empty());
}

// Each keystroke searches again, and typed capitals land in the box in lower case. The three
// titles come back sorted ascending ("Ahoj světe" < "Čtení" < "Úvod"), and the panel is sized for
// 3 rows: 3 × 19 + 10 + header.
TEST_F(ViewerForm, TypingSearchesAndListsByTitle) {
  Start();
  QTest::keyClicks(Search(), QStringLiteral("HEL"));
  EXPECT_EQ(Search()->text(), QStringLiteral("hel"));
  EXPECT_FALSE(Panel()->isHidden());
  EXPECT_FALSE(Child<QWidget>("PanelClearEditButton")->isHidden());
  EXPECT_EQ(Titles(), (QStringList{QStringLiteral("Ahoj světe"), QStringLiteral("Čtení"), QStringLiteral("Úvod")}));
  EXPECT_EQ(Panel()->height(), PanelHeight(3));
  EXPECT_EQ(Results()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
  // A word that begins no vocabulary word empties the list; the panel keeps
  // its place and height.
  QTest::keyClicks(Search(), QStringLiteral(" x"));
  // With " x" the second word starts no vocabulary word, so the whole search matches nothing and
  // the list empties, unlike a word with matches.
  EXPECT_EQ(Results()->topLevelItemCount(), 0);
  EXPECT_FALSE(Panel()->isHidden());
  EXPECT_EQ(Panel()->height(), PanelHeight(3));
}

// Key events carry their text with Key_unknown and Shift, as a real keyboard would deliver Č and
// Š.
TEST_F(ViewerForm, CzechTypedInUpperCaseFindsTheLowerCaseWord) {
  Start();
  // Non-ASCII text arrives with its key event, as from a real keyboard.
  auto type = [this](const QString& Character) {
    QTest::sendKeyEvent(QTest::Press, Search(), Qt::Key_unknown, Character, Qt::ShiftModifier);
    QTest::sendKeyEvent(QTest::Release, Search(), Qt::Key_unknown, Character, Qt::ShiftModifier);
  };
  type(QStringLiteral("Č"));
  QTest::keyClicks(Search(), QStringLiteral("E"));
  type(QStringLiteral("Š"));
  EXPECT_EQ(Search()->text(), QStringLiteral("češ"));
  // The fake matches with a case-sensitive startsWith. The word reaching the data side must be
  // lower case for "čeština" to be found.
  EXPECT_EQ(FData.SearchedWords.back(), QStringLiteral("češ"));
  EXPECT_EQ(Titles(), QStringList{QStringLiteral("Čtení")});
}

// Two spaces give no words. The result is an empty list rather than no match, and the panel still
// shows at PanelHeight(0), i.e. margin plus header.
TEST_F(ViewerForm, SpacesOnlyShowAnEmptyPanelOfItsHeaderAndMargin) {
  Start();
  QTest::keyClicks(Search(), QStringLiteral("  "));
  EXPECT_FALSE(Panel()->isHidden());
  EXPECT_EQ(Results()->topLevelItemCount(), 0);
  EXPECT_EQ(Panel()->height(), PanelHeight(0));
}

// Items 11 to 30 are added, and words listing 1, 5 and 20 of them. Up to 20 rows must all fit
// without a scroll bar, each exactly 19 pixels high.
TEST_F(ViewerForm, ResultPanelShowsEveryRowBelowItsHeader) {
  for (int32_t id = 11; id <= 30; ++id)
    FData.Items[id] = {id, QStringLiteral("Item %1").arg(id), QStringLiteral("files\\item.htm")};
  std::vector<int32_t> twenty(20);
  std::iota(twenty.begin(), twenty.end(), 11);
  FData.AddWord(QStringLiteral("one"), {11});
  FData.AddWord(QStringLiteral("five"), {11, 12, 13, 14, 15});
  FData.AddWord(QStringLiteral("twenty"), twenty);
  Start();
  for (const char* word : {"one", "five", "twenty"}) {
    // Clearing first makes each word a fresh single-word search instead of a second word appended
    // to the previous one.
    Search()->clear();
    QTest::keyClicks(Search(), QString::fromLatin1(word));
    QCoreApplication::processEvents();  // the panel's layout follows its new height
    const int rows = Results()->topLevelItemCount();
    ASSERT_GT(rows, 0) << word;
    EXPECT_FALSE(Results()->verticalScrollBar()->isVisible()) << word;
    const QRect visible = Results()->viewport()->rect();
    for (int i = 0; i < rows; ++i) {
      const QRect row = Results()->visualItemRect(Results()->topLevelItem(i));
      EXPECT_EQ(row.height(), 19) << word << " row " << i;
      EXPECT_TRUE(visible.contains(row)) << word << " row " << i << " of " << rows;
    }
    // The list lies inside the panel.
    EXPECT_TRUE(QRect(QPoint(0, 0), Panel()->size()).contains(Results()->geometry())) << word;
  }
}

// The window cannot be made smaller than the size at which every control
// of its header shows whole, with the clear button and the placeholder
// inside the search box.
TEST_F(ViewerForm, SmallestWindowShowsEveryControl) {
  Start();
  // A request far below the minimum; the check after it expects the window to stop at minimumSize.
  FForm->resize(1, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(FForm->size(), FForm->minimumSize());
  Browser()->setFocus();
  // Called directly instead of waiting 300 ms. With the browser focused and the box empty, the
  // placeholder label shows and can be checked.
  FForm->Timer1Timer();  // the placeholder shows in the empty, unfocused box
  for (const char* name : {"ToolButtonBack", "ToolButtonForward", "AdvGlowButton1", "EditSearch", "AdvGlowButton2",
                           "EmbeddedWBMain", "LabelSearchInfo"})
    EXPECT_TRUE(testing::IsWhollyShown(Child<QWidget>(name)));
  // Typing brings up the clear button and the result panel, which are hidden while the box is
  // empty.
  Search()->setFocus();
  QTest::keyClicks(Search(), QStringLiteral("help"));
  for (const char* name : {"PanelClearEditButton", "AdvGlowButton3"})
    EXPECT_TRUE(testing::IsWhollyShown(Child<QWidget>(name)));
  EXPECT_TRUE(testing::IsWhollyInside(Panel()));
}

// However many results a search lists and however small the window, the
// result panel lies inside the window, below the search box; rows beyond
// its room scroll inside it, and the arrow keys reach every one.
TEST_F(ViewerForm, ResultPanelFitsTheWindowWithAnyNumberOfResults) {
  // Items 11 to 35 exist, so the words w1, w5, w13, w20 and w25 list that many rows each, starting
  // at helpID 11.
  for (int32_t id = 11; id <= 35; ++id)
    FData.Items[id] = {id, QStringLiteral("Item %1").arg(id), QStringLiteral("files\\item.htm")};
  auto ids = [](int Count) {
    std::vector<int32_t> list(Count);
    std::iota(list.begin(), list.end(), 11);
    return list;
  };
  for (int count : {1, 5, 13, 20, 25}) FData.AddWord(QStringLiteral("w%1").arg(count), ids(count));
  Start();
  const QSize smallest = FForm->minimumSize();
  // From the minimum size up to a tall window. At the smaller heights, the 20 and 25 row lists
  // cannot fit whole.
  for (const QSize size : {smallest, QSize(smallest.width(), 320), QSize(300, 320), QSize(463, 607)}) {
    FForm->resize(size);
    for (const char* word : {"  ", "w1", "w5", "w13", "w20", "w25"}) {
      const std::string where = std::string(word) + " at " + std::to_string(FForm->width()) + "x" +
                                std::to_string(FForm->height());
      Search()->clear();
      QTest::keyClicks(Search(), QString::fromLatin1(word));
      QCoreApplication::processEvents();  // the panel's layout follows its new height
      ASSERT_FALSE(Panel()->isHidden()) << where;
      EXPECT_TRUE(testing::IsWhollyInside(Panel())) << where;
      // The panel's top, in form coordinates, must be at or below the bottom edge of the search
      // box mapped into the form.
      EXPECT_GE(Panel()->y(), Search()->mapTo(FForm.get(), QPoint(0, Search()->height())).y()) << where;
      const int rows = Results()->topLevelItemCount();
      // A panel with room for all its rows keeps its height.
      const int room = FForm->height() - Panel()->y();
      // Example: 25 rows need 25 × 19 + 10 + header, well over 320 pixels, so on a 320-high window
      // the panel ends at the window's bottom and its rows scroll. The "  " case has 0 rows and
      // gets margin plus header.
      EXPECT_EQ(Panel()->height(), std::min(PanelHeight(rows), room)) << where;
      for (int i = 0; i < rows; ++i) {
        // Each Down from the box moves the current row one step, starting from no row at row 0.
        // Every row must then be scrolled into the viewport.
        QTest::keyClick(Search(), Qt::Key_Down);
        ASSERT_EQ(Results()->indexOfTopLevelItem(Results()->currentItem()), i) << where;
        const QRect row = Results()->visualItemRect(Results()->currentItem());
        EXPECT_TRUE(Results()->viewport()->rect().contains(row)) << where << " row " << i;
      }
    }
  }
  // A window made smaller while the panel is shown takes the panel along.
  Search()->clear();
  // Large enough that the 20 rows for w20 show whole before the window shrinks back to the
  // minimum.
  FForm->resize(463, 607);
  QTest::keyClicks(Search(), QStringLiteral("w20"));
  FForm->resize(smallest);
  QCoreApplication::processEvents();
  EXPECT_TRUE(testing::IsWhollyInside(Panel()));
}

// Typed text stays clear of the clear button inside the search box: the
// caret at the end of a text longer than the box stops before the button.
TEST_F(ViewerForm, TypedTextKeepsClearOfTheClearButton) {
  Start();
  // Long enough to scroll inside the box, so the caret's end position depends on how far the text
  // area reaches.
  QTest::keyClicks(Search(), QStringLiteral("a search text much longer than the box is wide"));
  const QWidget* clear = Child<QWidget>("PanelClearEditButton");
  ASSERT_FALSE(clear->isHidden());
  // The box scrolls its text as it paints.
  auto caret = [this] {
    Search()->repaint();
    return Search()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  };
  // At the end of the text the caret stops left of the clear button's left edge.
  EXPECT_LT(caret().right(), clear->geometry().left());
  EXPECT_GT(caret().right(), Search()->width() / 2);  // the text fills the box up to the button
  // Home scrolls back to the start, putting the caret in the left half of the box.
  QTest::keyClick(Search(), Qt::Key_Home);
  EXPECT_LT(caret().left(), Search()->width() / 2);
  QTest::keyClick(Search(), Qt::Key_End);
  EXPECT_LT(caret().right(), clear->geometry().left());
}

TEST_F(ViewerForm, CaptionFollowsThePageShown) {
  Start();
  // The first report after start names the start page, and the caption stays the program name.
  Browser()->ReportPage(Page("files/content.htm"));
  EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Orrivane"));  // still the start page
  QTest::keyClicks(Search(), QStringLiteral("help"));
  QTest::keyClick(Search(), Qt::Key_Down);
  QTest::keyClick(Search(), Qt::Key_Return);
  // The first report after Enter keeps the caption Enter set: the item's stored path with its
  // backslash.
  Browser()->ReportPage(Page("files/hello.htm"));
  EXPECT_EQ(FForm->windowTitle(), QStringLiteral("files\\hello.htm"));  // as Enter put it
  struct Step {
    QUrl Shown;  // a link followed, a step back or forward
    QString Caption;
  } steps[] = {
      {Page("files/reading.htm"), QStringLiteral("files/reading.htm")},
      {QUrl(Page("files/writing.htm").toString() + QStringLiteral("#part")), QStringLiteral("files/writing.htm")},
      {Page("files/hello.htm"), QStringLiteral("files/hello.htm")},
      {Page("files/content.htm"), QStringLiteral("files/content.htm")},
      {QUrl(QStringLiteral("https://example.org/page")), QStringLiteral("https://example.org/page")},
  };
  // Later reports set the caption to the page's path under the folder, with forward slashes and
  // without a "#part" fragment. A page outside the folder gives its full URL. The same hello and
  // content pages now give their relative paths.
  for (const Step& step : steps) {
    Browser()->ReportPage(step.Shown);
    EXPECT_EQ(FForm->windowTitle(), step.Caption) << step.Shown.toString().toStdString();
  }
}

// No Start here, so these tooltips must exist once the form is constructed. Every button without
// text must carry some tooltip.
TEST_F(ViewerForm, PictureButtonsSayWhatTheyDo) {
  struct Case {
    const char* Name;
    QString Tip;
  } cases[] = {
      {"ToolButtonBack", QStringLiteral("Zpět")},
      {"ToolButtonForward", QStringLiteral("Vpřed")},
      {"AdvGlowButton2", QStringLiteral("Jak používat nápovědu")},
      {"AdvGlowButton3", QStringLiteral("Vymazat hledání")},
  };
  for (const Case& c : cases) EXPECT_EQ(Child<QToolButton>(c.Name)->toolTip(), c.Tip) << c.Name;
  for (QAbstractButton* button : FForm->findChildren<QAbstractButton*>()) {
    if (button->text().isEmpty()) {
      EXPECT_FALSE(button->toolTip().isEmpty()) << button->objectName().toStdString();
    }
  }
}

// Down from no selection picks the first row and stops at the last; Up stops at the first. The
// caption follows the selected title. The box text and its caret at 4 stay put, so the arrows are
// not passed to the text.
TEST_F(ViewerForm, UpAndDownMoveThroughTheResultsWithoutWrapping) {
  Start();
  QTest::keyClicks(Search(), QStringLiteral("help"));
  const QString first = QStringLiteral("Ahoj světe"), second = QStringLiteral("Čtení"), last = QStringLiteral("Úvod");
  struct Step {
    Qt::Key Key;
    QString Selected;
  } steps[] = {{Qt::Key_Down, first}, {Qt::Key_Down, second}, {Qt::Key_Down, last},
               {Qt::Key_Down, last},  {Qt::Key_Up, second},   {Qt::Key_Up, first},
               {Qt::Key_Up, first}};
  for (const Step& step : steps) {
    QTest::keyClick(Search(), step.Key);
    EXPECT_EQ(Selected(), step.Selected);
    EXPECT_EQ(FForm->windowTitle(), step.Selected);
  }
  EXPECT_EQ(Search()->text(), QStringLiteral("help"));
  EXPECT_EQ(Search()->cursorPosition(), 4);
}

// With no row selected, Up starts from the bottom and picks the last row.
TEST_F(ViewerForm, UpWithoutSelectionSelectsTheLastRow) {
  Start();
  QTest::keyClicks(Search(), QStringLiteral("help"));
  QTest::keyClick(Search(), Qt::Key_Up);
  EXPECT_EQ(Selected(), QStringLiteral("Úvod"));
}

// The start page's navigation is the single entry before Enter. Enter with no row selected adds
// nothing and leaves the panel shown.
TEST_F(ViewerForm, EnterOpensTheSelectedResult) {
  Start();
  QTest::keyClicks(Search(), QStringLiteral("help"));
  QTest::keyClick(Search(), Qt::Key_Return);  // nothing selected: nothing happens
  EXPECT_EQ(Browser()->Navigated.size(), 1u);
  EXPECT_FALSE(Panel()->isHidden());
  QTest::keyClick(Search(), Qt::Key_Down);
  QTest::keyClick(Search(), Qt::Key_Return);
  EXPECT_EQ(Browser()->Navigated.back(), Page("files/hello.htm"));
  EXPECT_EQ(FForm->windowTitle(), QStringLiteral("files\\hello.htm"));
  // Opening a result hides the panel, but its rows stay, so Down shows them again.
  EXPECT_TRUE(Panel()->isHidden());
  // Down brings the hidden results back.
  QTest::keyClick(Search(), Qt::Key_Down);
  EXPECT_FALSE(Panel()->isHidden());
}

// The first row is item 2. Erasing it makes LookupPath return nothing, so Enter neither navigates
// nor hides the panel nor reports an error.
TEST_F(ViewerForm, EnterOnAnItemDeletedSinceTheSearchDoesNothing) {
  Start();
  QTest::keyClicks(Search(), QStringLiteral("help"));
  QTest::keyClick(Search(), Qt::Key_Down);
  FData.Items.erase(2);
  QTest::keyClick(Search(), Qt::Key_Return);
  EXPECT_EQ(Browser()->Navigated.size(), 1u);
  EXPECT_FALSE(Panel()->isHidden());
  EXPECT_TRUE(FRunner.Errors().empty());
}

// Escape hides the panel, clears its rows and the clear button, and moves the focus to the
// browser.
TEST_F(ViewerForm, EscapeEmptiesTheBoxAndGivesTheBrowserTheFocus) {
  Start();
  QTest::keyClicks(Search(), QStringLiteral("help"));
  QTest::keyClick(Search(), Qt::Key_Escape);
  EXPECT_EQ(Search()->text(), QString());
  EXPECT_TRUE(Panel()->isHidden());
  EXPECT_EQ(Results()->topLevelItemCount(), 0);
  EXPECT_TRUE(Child<QWidget>("PanelClearEditButton")->isHidden());
  EXPECT_TRUE(Browser()->hasFocus());
}

TEST_F(ViewerForm, ClearButtonEmptiesTheBox) {
  Start();
  QTest::keyClicks(Search(), QStringLiteral("help"));
  QTest::mouseClick(Child<QToolButton>("AdvGlowButton3"), Qt::LeftButton);
  EXPECT_EQ(Search()->text(), QString());
  EXPECT_TRUE(Panel()->isHidden());
  EXPECT_TRUE(Child<QWidget>("PanelClearEditButton")->isHidden());
}

// AdvGlowButton2 opens the how-to page and AdvGlowButton1 the contents page. Back and Forward
// enable only as the browser's ReportHistory(back, forward) says, and each click calls the browser
// once.
TEST_F(ViewerForm, HeaderButtonsNavigateAndFollowTheHistory) {
  Start();
  QTest::mouseClick(Child<QToolButton>("AdvGlowButton2"), Qt::LeftButton);
  EXPECT_EQ(Browser()->Navigated.back(), Page("files/how_to_use_this_help.htm"));
  QTest::mouseClick(Child<QToolButton>("AdvGlowButton1"), Qt::LeftButton);
  EXPECT_EQ(Browser()->Navigated.back(), Page("files/content.htm"));
  Browser()->ReportHistory(true, false);
  EXPECT_TRUE(Child<QToolButton>("ToolButtonBack")->isEnabled());
  EXPECT_FALSE(Child<QToolButton>("ToolButtonForward")->isEnabled());
  QTest::mouseClick(Child<QToolButton>("ToolButtonBack"), Qt::LeftButton);
  EXPECT_EQ(Browser()->BackCalls, 1);
  Browser()->ReportHistory(false, true);
  EXPECT_FALSE(Child<QToolButton>("ToolButtonBack")->isEnabled());
  QTest::mouseClick(Child<QToolButton>("ToolButtonForward"), Qt::LeftButton);
  EXPECT_EQ(Browser()->ForwardCalls, 1);
}

// Timer1Timer is the placeholder check. The label shows only when the box has neither focus nor
// text, and clicking it gives the box the focus.
TEST_F(ViewerForm, PlaceholderFollowsFocusAndText) {
  Start();
  auto* placeholder = Child<QLabel>("LabelSearchInfo");
  FForm->Timer1Timer();
  EXPECT_TRUE(placeholder->isHidden());  // the box has the focus
  Browser()->setFocus();
  FForm->Timer1Timer();
  EXPECT_FALSE(placeholder->isHidden());  // no focus, no text
  QTest::mouseClick(placeholder, Qt::LeftButton);
  EXPECT_TRUE(Search()->hasFocus());
  EXPECT_TRUE(placeholder->isHidden());
  QTest::keyClicks(Search(), QStringLiteral("x"));
  Browser()->setFocus();
  FForm->Timer1Timer();
  EXPECT_TRUE(placeholder->isHidden());  // text in the box
}

// SearchError makes the fake throw on the search for "h". The form passes the exception text to
// the runner and keeps working, so "he", a prefix of "help", then lists items 1 to 3.
TEST_F(ViewerForm, AnErrorInASearchIsShownAndTheViewerGoesOn) {
  Start();
  FData.SearchError = "Filter failed";
  QTest::keyClicks(Search(), QStringLiteral("h"));
  EXPECT_EQ(FRunner.Errors(), std::vector<QString>{QStringLiteral("Filter failed")});
  FData.SearchError.clear();
  QTest::keyClicks(Search(), QStringLiteral("e"));
  EXPECT_EQ(Results()->topLevelItemCount(), 3);
}

}  // namespace
}  // namespace orrivane::viewer
