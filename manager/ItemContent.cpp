// Stored content of an item.
#include "manager/ItemContent.h"

namespace orrivane::manager {

QString BuildStoredContent(const QStringList& Lines, int Limit) {
  QString content;
  bool endsWithAddedSpace = false;
  for (const QString& line : Lines) {
    if (line.isEmpty()) continue;
    content += line;
    endsWithAddedSpace = !line.endsWith(QLatin1Char(' '));
    if (endsWithAddedSpace) content += QLatin1Char(' ');
  }
  if (endsWithAddedSpace && content.size() > Limit) content.chop(1);
  return content;
}

QStringList MemoLines(const QString& Text) {
  QStringList lines = Text.split(QLatin1Char('\n'));
  // A final line break starts no further line.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace orrivane::manager
