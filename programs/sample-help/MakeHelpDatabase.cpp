// Makes the sample help database from the sample help folder, with the
// manager's own routines: a new file with the three tables, one item per
// line of the item list (its content the visible text of its page, as the
// manager stores a memo's lines), then the vocabulary rebuilt.
//
//   MakeHelpDatabase <item list> <folder of the pages' paths> <database>
//
// The database is made beside its final name and renamed into place, so a
// failed run never leaves half a database where the programs look for one.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <exception>

#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "manager/KDXHelpDataManager.h"

namespace {

using orrivane::manager::THelpItem;

class TSilentProgress : public orrivane::manager::IReindexProgress {
 public:
  void SetMax(int) override {}
  void Step() override {}
};

QString ReadText(const QString& FileName) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + FileName.toStdString());
  return QString::fromUtf8(file.readAll());
}

// The text a reader sees in the page's body: tags dropped, the entities
// the pages use decoded, white space of any kind folded into single
// spaces, ending in one space.
QString VisibleText(const QString& Html) {
  QString body = Html;
  const qsizetype start = body.indexOf(QStringLiteral("<body"));
  if (start >= 0) body = body.mid(start);
  body.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
  body.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "))
      .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
      .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
      .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
      .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  const QString text = body.simplified();
  return text.isEmpty() ? text : text + QLatin1Char(' ');
}

std::vector<THelpItem> ReadItems(const QString& ListFile, const QString& Folder) {
  std::vector<THelpItem> items;
  const QStringList lines = ReadText(ListFile).split(QLatin1Char('\n'));
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QStringList fields = line.split(QLatin1Char('\t'));
    bool number = false;
    THelpItem item;
    item.Index = fields.value(0).toInt(&number);
    if (fields.size() != 3 || !number) throw std::runtime_error("malformed item line: " + line.toStdString());
    item.Path = fields[1];
    item.Title = fields[2];
    QString page = item.Path;
    page.replace(QLatin1Char('\\'), QLatin1Char('/'));
    item.Content = VisibleText(ReadText(QDir(Folder).filePath(page)));
    items.push_back(item);
  }
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() != 4) {
    std::fprintf(stderr, "usage: MakeHelpDatabase <item list> <pages folder> <database>\n");
    return 2;
  }
  const QString target = arguments[3];
  const QString building = target + QStringLiteral(".new");
  orrivane::InitializeFoundation();
  int rc = 0;
  try {
    const std::vector<THelpItem> items = ReadItems(arguments[1], arguments[2]);
    QFile::remove(building);
    {
      orrivane::TKDXEngineScope engine;
      orrivane::manager::TKDXHelpDataManager data;
      data.CreateHelpDatabase(building);
      data.OpenHelpDatabase(building);
      for (const THelpItem& item : items) data.AddHelpItem(item);
      TSilentProgress progress;
      data.RebuildVocabulary(progress);
    }
    QFile::remove(target);
    if (!QFile::rename(building, target)) throw std::runtime_error("cannot rename into " + target.toStdString());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "MakeHelpDatabase: %s\n", e.what());
    QFile::remove(building);
    rc = 1;
  }
  orrivane::FinalizeFoundation();
  return rc;
}
