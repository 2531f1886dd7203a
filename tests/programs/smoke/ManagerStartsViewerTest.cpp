// One real start of the viewer from the manager: the manager, on a copy of
// the built programs' folder with the sample help, opens the sample
// database, selects an item and presses "Test"; the real viewer executable
// starts from that folder with the item's index as its one argument and
// shows the item's page. The viewer's web engine reports its pages through
// its remote debugging endpoint (switched on by the environment it
// inherits), so the viewer needs no test mode of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>

#include "engine/components/session/KDXEngine.h"
#include "manager/EditForms.h"
#include "manager/KDXHelpDataManager.h"
#include "manager/MainForm.h"
#include "programs/common/ProcessStarter.h"
#include "tests/programs/support/RecordingBrowser.h"
#include "tests/programs/support/ScriptedModalRunner.h"
#include "tests/support/TempDir.h"

namespace orrivane::manager {
namespace {

// A started viewer shows its page within this long on any machine; it
// bounds a wait, it measures nothing.
constexpr int kViewerTimeoutMs = 60000;
constexpr int kPollMs = 200;

// A TCP port on the loopback interface that nothing listens on now.
int FreeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(s);
  return port;
}

// The body of GET Path from the loopback Port; none while nothing answers.
// The endpoint keeps the connection open after its answer, so the body
// ends at its Content-Length; a read that stalls ends the answer too.
std::optional<QByteArray> HttpGet(int Port, const char* Path) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  const timeval stall{5, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &stall, sizeof stall);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(Port));
  std::optional<QByteArray> body;
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = std::string("GET ") + Path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      QByteArray response;
      char buffer[4096];
      for (ssize_t n; (n = read(s, buffer, sizeof buffer)) > 0;) {
        response.append(buffer, n);
        const qsizetype end = response.indexOf("\r\n\r\n");
        if (end < 0) continue;
        const QByteArray headers = response.left(end).toLower();
        const qsizetype length = headers.indexOf("content-length:");
        if (length < 0) continue;
        const qsizetype size = headers.mid(length + 15).split('\r').first().trimmed().toLongLong();
        if (response.size() - end - 4 < size) continue;
        body = response.mid(end + 4, size);
        break;
      }
    }
  }
  close(s);
  return body;
}

// The URLs of the pages the viewer's web engine has open.
QStringList OpenPages(int Port) {
  QStringList urls;
  const std::optional<QByteArray> list = HttpGet(Port, "/json/list");
  if (!list) return urls;
  for (const QJsonValue& target : QJsonDocument::fromJson(*list).array())
    if (target.toObject().value(QStringLiteral("type")).toString() == QStringLiteral("page"))
      urls << target.toObject().value(QStringLiteral("url")).toString();
  return urls;
}

// The process running Executable, with its command line (NUL-separated)
// and working folder; pid 0 when none runs.
struct TRunning {
  pid_t Pid = 0;
  QStringList CommandLine;
  QString WorkingFolder;
};
TRunning FindRunning(const QString& Executable) {
  QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
  while (processes.hasNext()) {
    const QString folder = processes.next();
    bool numeric = false;
    const pid_t pid = processes.fileName().toInt(&numeric);
    if (!numeric || QFileInfo(folder + QStringLiteral("/exe")).symLinkTarget() != Executable) continue;
    QFile commandLine(folder + QStringLiteral("/cmdline"));
    if (!commandLine.open(QIODevice::ReadOnly)) continue;
    QStringList arguments = QString::fromUtf8(commandLine.readAll()).split(QLatin1Char('\0'));
    if (!arguments.isEmpty() && arguments.last().isEmpty()) arguments.removeLast();
    return {pid, arguments, QFileInfo(folder + QStringLiteral("/cwd")).symLinkTarget()};
  }
  return {};
}

// Whether Pid still runs (a process that ended but was not yet reaped by
// its parent, a zombie, runs no more).
bool Runs(pid_t Pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(Pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray fields = stat.readAll();
  const qsizetype state = fields.lastIndexOf(')') + 2;  // after the command's name
  return state < fields.size() && fields.at(state) != 'Z';
}

// Copies the built programs' folder parts the viewer needs: the executable,
// the sample database and the pages.
void CopyProgramFolder(const QString& From, const QString& To) {
  ASSERT_TRUE(QFile::copy(From + QStringLiteral("/Orrivane"), To + QStringLiteral("/Orrivane")));
  ASSERT_TRUE(QFile::copy(From + QStringLiteral("/hlpint.dll"), To + QStringLiteral("/hlpint.dll")));
  QDir(To).mkpath(QStringLiteral("files"));
  QDirIterator pages(From + QStringLiteral("/files"), QDir::Files);
  while (pages.hasNext()) {
    const QString page = pages.next();
    ASSERT_TRUE(QFile::copy(page, To + QStringLiteral("/files/") + pages.fileName()));
  }
}

TEST(ManagerStartsViewer, TestOnAnItemShowsItsPageInTheRealViewer) {
  testing::TempDir temp;
  const QString folder = QFileInfo(QString::fromStdString(temp.Path())).canonicalFilePath();
  CopyProgramFolder(QStringLiteral(ORRIVANE_PROGRAMS_FOLDER), folder);
  const int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  // The viewer inherits the environment: its web engine opens the
  // debugging endpoint on that port.
  qputenv("QTWEBENGINE_REMOTE_DEBUGGING", QByteArray("127.0.0.1:") + QByteArray::number(port));

  TKDXEngineScope engine;
  TKDXHelpDataManager data;
  testing::TScriptedModalRunner runner;
  programs::TProcessStarter starter;
  testing::TRecordingBrowserFactory browsers;
  TFrmMainForm form(data, runner, starter, browsers.Factory(), folder);
  form.show();
  runner.Then([&](QDialog& Dialog) {
    static_cast<QFileDialog&>(Dialog).selectFile(folder + QStringLiteral("/hlpint.dll"));
    return static_cast<int>(QDialog::Accepted);
  });
  QTest::mouseClick(form.findChild<QToolButton*>(QStringLiteral("ToolButtonOpenDatabase")), Qt::LeftButton);
  auto* list = form.findChild<QTreeWidget*>(QStringLiteral("Listview1"));
  const QList<QTreeWidgetItem*> rows = list->findItems(QStringLiteral("3"), Qt::MatchExactly, 1);
  ASSERT_EQ(rows.size(), 1);
  list->setCurrentItem(rows.first());
  QCoreApplication::processEvents();
  ASSERT_EQ(form.EditForm()->Fields.SpinEditInt->value(), 3);
  QTest::mouseClick(form.EditForm()->ButtonTest, Qt::LeftButton);
  EXPECT_TRUE(runner.Errors().empty());

  const QString executable = folder + QStringLiteral("/Orrivane");
  const QString page = QUrl::fromLocalFile(folder + QStringLiteral("/files/searching.htm")).toString();
  TRunning viewer;
  QStringList pages;
  for (int waited = 0; waited < kViewerTimeoutMs && !pages.contains(page); waited += kPollMs) {
    QTest::qWait(kPollMs);
    if (!viewer.Pid) viewer = FindRunning(executable);
    if (viewer.Pid) pages = OpenPages(port);
  }
  ASSERT_NE(viewer.Pid, 0) << "the viewer did not start";
  EXPECT_EQ(viewer.CommandLine, (QStringList{executable, QStringLiteral("3")}));
  EXPECT_EQ(viewer.WorkingFolder, folder);
  EXPECT_EQ(pages, QStringList{page});

  // The viewer was started detached: it is ended here and its folder is
  // removed only after it has gone.
  kill(viewer.Pid, SIGTERM);
  for (int waited = 0; waited < kViewerTimeoutMs && Runs(viewer.Pid); waited += kPollMs) QTest::qWait(kPollMs);
  EXPECT_FALSE(Runs(viewer.Pid));
}

}  // namespace
}  // namespace orrivane::manager
