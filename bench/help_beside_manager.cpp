// The viewer's search beside a writing manager, in two processes on one
// help database file of generated items: the searches a second the viewer's
// routines manage with the file to themselves, then while another process
// runs the manager's routines in a loop (an item added, changed and deleted,
// then the vocabulary rebuilt). Each search is the viewer's whole search of
// a typed text (the words, the vocabulary prefix rows, the candidates, the
// listed rows with their titles).
//
//   bench_help_beside_manager [items [seconds]]   (1970 items, 5 seconds each)
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ScratchFile.h"
#include "bench/help/HelpItemGenerator.h"
#include "bench/help/KDXHelpSide.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "manager/KDXHelpDataManager.h"
#include "viewer/KDXHelpDataViewer.h"
#include "viewer/SearchResults.h"

namespace orrivane::bench {
namespace {

// Whether the parent asked the writer to stop (a byte or the pipe's end).
bool StopAsked(int From) {
  pollfd wait{From, POLLIN, 0};
  return poll(&wait, 1, 0) > 0;
}

// The writer's process: the manager's routines in a loop until asked to
// stop; answers the rounds it finished.
[[noreturn]] void RunWriter(const std::string& File, int Ready, int Stop) {
  int64_t rounds = 0;
  {
    manager::TKDXHelpDataManager data;
    data.OpenHelpDatabase(QString::fromStdString(File));
    const char ready = 'R';
    if (write(Ready, &ready, 1) != 1) _exit(2);
    TSilentProgress progress;
    while (!StopAsked(Stop)) {
      manager::THelpItem item = data.AddHelpItem(
          {0, 1, QStringLiteral("Added"), QStringLiteral("files/added.htm"), QStringLiteral("added words here ")});
      item.Title = QStringLiteral("Changed");
      data.ChangeHelpItem(item);
      data.DeleteHelpItem(item.HelpID);
      data.RebuildVocabulary(progress);
      ++rounds;
    }
  }
  if (write(Ready, &rounds, sizeof rounds) != sizeof rounds) _exit(2);
  _exit(0);
}

// Searches for Seconds, the texts in turn; answers searches a second.
double SearchRate(const std::string& File, const std::vector<QString>& Texts, double Seconds) {
  viewer::TKDXHelpDataViewer data;
  data.OpenHelpDatabase(QString::fromStdString(File));
  const auto start = std::chrono::steady_clock::now();
  int64_t searches = 0;
  double elapsed = 0;
  do {
    const QString& text = Texts[static_cast<size_t>(searches) % Texts.size()];
    if (std::optional<viewer::TSearchIDList> found = viewer::CollectSearchResults(text, data))
      viewer::ListSearchResults(*found, data);
    ++searches;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (elapsed < Seconds);
  return static_cast<double>(searches) / elapsed;
}


int MeasureBeside(size_t items, double seconds) {
  TKDXEngineScope engine;
  const std::string file = ScratchFile("help-beside.db");
  std::vector<QString> texts;
  {
    const std::vector<std::u16string> vocabulary = GenerateVocabulary(50000);
    TKDXHelpSide side;
    side.CreateHelpDatabase(file, GenerateHelpItems(items, vocabulary));
    side.RebuildVocabulary();
    for (size_t at : {2, 3000, 40}) texts.push_back(QString::fromStdU16String(vocabulary[at]).left(3));
  }
  const double alone = SearchRate(file, texts, seconds);
  std::printf("%zu items: %.1f searches a second alone\n", items, alone);
  std::fflush(stdout);

  int ready[2], stop[2];
  if (pipe(ready) != 0 || pipe(stop) != 0) return 2;
  const pid_t writer = fork();
  if (writer < 0) return 2;
  if (writer == 0) {
    close(ready[0]);
    close(stop[1]);
    RunWriter(file, ready[1], stop[0]);
  }
  close(ready[1]);
  close(stop[0]);
  char started = 0;
  if (read(ready[0], &started, 1) != 1) return 2;
  const double beside = SearchRate(file, texts, seconds);
  close(stop[1]);
  int64_t rounds = 0;
  const bool counted = read(ready[0], &rounds, sizeof rounds) == sizeof rounds;
  int status = 0;
  waitpid(writer, &status, 0);
  std::printf("%zu items: %.1f searches a second beside the writer (%lld writer rounds%s); alone / beside %.1f\n",
              items, beside, static_cast<long long>(rounds), counted ? "" : ", writer failed", alone / beside);
  return 0;
}

}  // namespace
}  // namespace orrivane::bench

int main(int argc, char** argv) {
  const size_t items = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1970;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
  orrivane::InitializeFoundation();
  const int result = orrivane::bench::MeasureBeside(items, seconds);
  orrivane::FinalizeFoundation();
  return result;
}
