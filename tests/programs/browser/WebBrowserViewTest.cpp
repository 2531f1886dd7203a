// The browser view over the real web engine: pages load from the program's
// folder, and following a link by a real mouse click gives the history a
// Back step (a navigation started by script would not), which the view
// reports; going back then reports a Forward step.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include "programs/common/ProgramPaths.h"
#include "programs/common/WebBrowserView.h"
#include "tests/support/TempDir.h"

namespace orrivane::programs {
namespace {

// Loads within this long are expected on any machine; it bounds a wait,
// it measures nothing.
constexpr int kLoadTimeoutMs = 30000;

void WritePage(const testing::TempDir& Folder, const char* Name, const QByteArray& Body) {
  QFile file(QString::fromStdString(Folder.File(Name)));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<html><body style='margin:0'>" + Body + "</body></html>");
}

TEST(WebBrowserView, LinkClicksDriveBackAndForward) {
  testing::TempDir folder;
  // The link covers the whole page, so a click anywhere follows it.
  WritePage(folder, "first.htm",
            "<a href='second.htm' style='display:block;width:100vw;height:100vh'>second</a>");
  WritePage(folder, "second.htm", "<p>second</p>");
  TWebBrowserView browser;
  browser.resize(400, 300);
  browser.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
  QSignalSpy loaded(browser.View(), &QWebEngineView::loadFinished);
  QSignalSpy back(&browser, &TBrowserView::BackEnabledChanged);
  QSignalSpy forward(&browser, &TBrowserView::ForwardEnabledChanged);

  browser.Navigate(ProgramPageUrl(QString::fromStdString(folder.Path()), QStringLiteral("first.htm")));
  ASSERT_TRUE(loaded.wait(kLoadTimeoutMs));
  ASSERT_TRUE(loaded.takeFirst().at(0).toBool());
  EXPECT_FALSE(browser.View()->pageAction(QWebEnginePage::Back)->isEnabled());

  QWidget* surface = browser.View()->focusProxy();
  ASSERT_NE(surface, nullptr);
  QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(200, 150));
  ASSERT_TRUE(loaded.wait(kLoadTimeoutMs));
  EXPECT_TRUE(browser.Url().toString().endsWith(QStringLiteral("second.htm")));
  ASSERT_FALSE(back.isEmpty());
  EXPECT_TRUE(back.last().at(0).toBool());

  browser.Back();
  ASSERT_TRUE(loaded.wait(kLoadTimeoutMs));
  EXPECT_TRUE(browser.Url().toString().endsWith(QStringLiteral("first.htm")));
  ASSERT_FALSE(forward.isEmpty());
  EXPECT_TRUE(forward.last().at(0).toBool());
  EXPECT_FALSE(back.last().at(0).toBool());
}

}  // namespace
}  // namespace orrivane::programs
