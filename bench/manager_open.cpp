// Opening a generated help database of 10k items in the manager's real main
// form (offscreen unless QT_QPA_PLATFORM says otherwise) until its item list
// is filled, against a plain fill of the same list widget from a vector of
// the same rows: the difference is what the form adds to the bare widget
// (the database read, the item rows' own class, the sorting by "Index").
// The database is made by our engine's side of the help benchmarks, from
// the same generated items as the search benchmark.
//
//   bench_manager_open [item count [runs]]    (default: 10000 5)
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench/ScratchFile.h"
#include "bench/help/HelpItemGenerator.h"
#include "bench/help/KDXHelpSide.h"
#include "bench/programs/QtBenchEnvironment.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "manager/HelpItem.h"
#include "manager/KDXHelpDataManager.h"
#include "manager/MainForm.h"
#include "programs/common/ModalRunner.h"
#include "programs/common/ProcessStarter.h"
#include "programs/common/ProgramStart.h"
#include "programs/common/WebBrowserView.h"

namespace orrivane::bench {
namespace {

constexpr size_t kVocabularySize = 50000;

double MillisecondsOf(const std::function<void()>& Work) {
  const auto start = std::chrono::steady_clock::now();
  Work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

// Answers the open dialog with the database and accepts it; the benchmark
// shows no other dialog.
class TOpenFileRunner : public programs::IModalRunner {
 public:
  explicit TOpenFileRunner(QString File) : FFile(std::move(File)) {}
  int Run(QDialog& Dialog) override {
    auto* files = qobject_cast<QFileDialog*>(&Dialog);
    if (!files) {
      std::fprintf(stderr, "unexpected dialog %s\n", Dialog.objectName().toStdString().c_str());
      std::exit(1);
    }
    files->selectFile(FFile);
    return QDialog::Accepted;
  }

 private:
  QString FFile;
};

// The bare widget's fill: the same four columns and row height, rows of
// the plain item class, appended in the order given.
void PlainFill(QTreeWidget& List, const std::vector<manager::THelpItem>& Rows) {
  const QSignalBlocker quiet(&List);
  List.setSortingEnabled(false);
  List.clear();
  for (const manager::THelpItem& item : Rows) {
    auto* row = new QTreeWidgetItem(&List);  // owned by the list
    row->setText(0, QString::number(item.HelpID));
    row->setText(1, QString::number(item.Index));
    row->setText(2, item.Title);
    row->setText(3, item.Path);
    row->setSizeHint(0, QSize(0, 19));
  }
}

void Measure(const std::string& File, size_t ItemCount, int Runs) {
  const QString file = QString::fromStdString(File);
  TKDXEngineScope engine;
  manager::TKDXHelpDataManager data;
  TOpenFileRunner runner(file);
  programs::TProcessStarter starter;
  manager::TFrmMainForm form(data, runner, starter, programs::CreateWebBrowserView,
                             QString::fromStdString(ScratchFile("")));
  form.resize(1000, 700);
  form.show();
  QApplication::processEvents();
  auto* open = form.findChild<QToolButton*>(QStringLiteral("ToolButtonOpenDatabase"));
  auto* list = form.findChild<QTreeWidget*>(QStringLiteral("Listview1"));
  if (!open || !list) {
    std::fprintf(stderr, "the manager's form has no open button or item list\n");
    std::exit(1);
  }

  std::vector<double> opened, drained, read, plain;
  std::vector<manager::THelpItem> rows;
  for (int run = 0; run < Runs; ++run) {
    // The open button's whole handler: the database opened, its rows read,
    // the list filled and sorted.
    opened.push_back(MillisecondsOf([&] { open->click(); }));
    // What the fill left queued: layout and paint of the list.
    drained.push_back(MillisecondsOf([] { QApplication::processEvents(); }));
    if (static_cast<size_t>(list->topLevelItemCount()) != ItemCount) {
      std::fprintf(stderr, "the item list has %d rows, not %zu\n", list->topLevelItemCount(), ItemCount);
      std::exit(1);
    }
    // The database's part alone: what the handler asks of the data class,
    // the database opened again and its rows read as the form gets them.
    read.push_back(MillisecondsOf([&] {
      data.OpenHelpDatabase(file);
      rows = data.FillItemList();
    }));
  }
  for (int run = 0; run < Runs; ++run) {
    plain.push_back(MillisecondsOf([&] { PlainFill(*list, rows); }) +
                    MillisecondsOf([] { QApplication::processEvents(); }));
  }
  const double total = Median(opened) + Median(drained);
  std::printf("manager, %zu items, platform %s, median of %d runs:\n", ItemCount,
              TQtBenchEnvironment::Platform().c_str(), Runs);
  std::printf("  open database until the list is filled: %.1f ms (handler %.1f ms, then queued events %.1f ms;"
              " first run %.1f ms)\n",
              total, Median(opened), Median(drained), opened.front() + drained.front());
  std::printf("  of which the database's part (open, read the rows): %.1f ms\n", Median(read));
  std::printf("  plain fill of the same list from a vector: %.1f ms\n", Median(plain));
  std::printf("  ratio open-and-fill / plain fill: %.2f; GUI's own cost (open-and-fill minus the database's part): %.1f ms\n",
              total / Median(plain), total - Median(read));
}

}  // namespace
}  // namespace orrivane::bench

int main(int argc, char** argv) {
  using namespace orrivane::bench;
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const TQtBenchEnvironment environment;
  orrivane::programs::PrepareProgramApplication();
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  orrivane::InitializeFoundation();
  {
    const std::string file = orrivane::ScratchFile(("manager-open-" + std::to_string(count) + ".dll").c_str());
    {
      const std::vector<std::u16string> vocabulary = GenerateVocabulary(kVocabularySize);
      TKDXHelpSide side;
      side.CreateHelpDatabase(file, GenerateHelpItems(count, vocabulary));
    }
    Measure(file, count, runs);
  }
  orrivane::FinalizeFoundation();
  return 0;
}
