// The viewer's cold start: from the moment the process is started until the
// real main form, with the real web engine view, reports the first page
// loaded (the browser's load-finished signal). Each run is a new process
// with fresh runtime and cache folders, so nothing of an earlier run is
// warm but the operating system's file cache. The child also notes when
// its application object exists and when the form's start-up returned, to
// show where the time goes.
//
//   bench_viewer_start [program folder [runs]]
//     program folder: where "hlpint.dll" and its pages lie
//                     (default: ../bin beside this program)
//     runs:           number of starts (default 5)
#include <QApplication>
#include <QWebEngineView>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/programs/QtBenchEnvironment.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "programs/common/KDXQtDialogs.h"
#include "programs/common/ModalRunner.h"
#include "programs/common/ProgramStart.h"
#include "programs/common/WebBrowserView.h"
#include "viewer/KDXHelpDataViewer.h"
#include "viewer/MainForm.h"

namespace orrivane::bench {
namespace {

// Nanoseconds of the system-wide monotonic clock, comparable between the
// parent and the child process.
long long Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The child: the viewer's own start, as its main does it, with the web
// view's load-finished signal heard. Prints four clock readings: the
// application made, the web engine view made, the form's start-up
// returned, the first page loaded.
int RunViewer(int argc, char** argv, const QString& Folder) {
  programs::PrepareProgramApplication();
  QApplication application(argc, argv);
  const long long madeApplication = Now();
  QApplication::setApplicationName(QStringLiteral("Orrivane"));
  InitializeFoundation();
  int rc = 1;
  long long browserMade = 0, formCreated = 0;
  {
    TKDXEngineScope engine;
    viewer::TKDXHelpDataViewer data;
    programs::TModalRunner runner;
    programs::TKDXRegisteredDialogs dialogs(runner);
    const programs::TBrowserFactory browsers = [&](QWidget* Parent) -> std::unique_ptr<programs::TBrowserView> {
      auto view = std::make_unique<programs::TWebBrowserView>(Parent);
      browserMade = Now();
      QObject::connect(view->View(), &QWebEngineView::loadFinished, [&](bool Loaded) {
        std::printf("%lld %lld %lld %lld\n", madeApplication, browserMade, formCreated, Now());
        std::fflush(stdout);
        QApplication::exit(Loaded ? 0 : 3);
      });
      return view;
    };
    viewer::TFrmMainForm form(data, runner, browsers, Folder);
    if (form.FormCreate({})) {
      formCreated = Now();
      form.show();
      rc = QApplication::exec();
    }
  }
  FinalizeFoundation();
  return rc;
}

struct TStart {
  double Application;  // ms from the start to the application object
  double BrowserMade;  // ms to the web engine view made (inside the form)
  double FormCreated;  // ms to the form's start-up returned
  double PageLoaded;   // ms to the first page's load-finished
};

// Starts this program as the viewer child and reads its clock readings.
bool StartOnce(const std::string& Self, const std::string& Folder, TStart& Start) {
  int out[2];
  if (pipe(out) != 0) return false;
  const long long started = Now();
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(Self.c_str(), Self.c_str(), "--viewer", Folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  long long application = 0, browser = 0, created = 0, loaded = 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text.c_str(), "%lld %lld %lld %lld", &application, &browser, &created, &loaded) != 4)
    return false;
  auto since = [started](long long At) { return static_cast<double>(At - started) / 1e6; };
  Start = {since(application), since(browser), since(created), since(loaded)};
  return true;
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

}  // namespace
}  // namespace orrivane::bench

int main(int argc, char** argv) {
  using namespace orrivane::bench;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  if (argc == 3 && std::string(argv[1]) == "--viewer") {
    int childArgc = 1;
    return RunViewer(childArgc, argv, QString::fromStdString(argv[2]));
  }
  const std::string folder =
      argc > 1 ? std::string(argv[1]) : (self.parent_path().parent_path() / "bin").string();
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::printf("viewer cold start on %s, platform %s, %d runs (ms from process start):\n", folder.c_str(),
              TQtBenchEnvironment().Platform().c_str(), runs);
  std::vector<double> application, browser, created, loaded;
  for (int run = 0; run < runs; ++run) {
    const TQtBenchEnvironment environment;  // fresh folders for every start
    TStart start{};
    if (!StartOnce(self.string(), folder, start)) {
      std::fprintf(stderr, "the viewer did not show its first page\n");
      return 1;
    }
    std::printf("  run %d: application %.1f, browser view made %.1f, form started %.1f, first page loaded %.1f\n",
                run + 1, start.Application, start.BrowserMade, start.FormCreated, start.PageLoaded);
    application.push_back(start.Application);
    browser.push_back(start.BrowserMade);
    created.push_back(start.FormCreated);
    loaded.push_back(start.PageLoaded);
  }
  std::printf("median: application %.1f ms, browser view made %.1f ms, form started %.1f ms,"
              " first page loaded %.1f ms\n",
              Median(application), Median(browser), Median(created), Median(loaded));
  return 0;
}
