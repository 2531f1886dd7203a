// Stored content of an item.
#include "manager/ItemContent.h"

namespace orrivane::manager {

QString BuildStoredContent(const QStringList& Lines) {
  QString content;
  for (const QString& line : Lines) {
    content += line;
    if (!line.isEmpty() && !line.endsWith(QLatin1Char(' '))) content += QLatin1Char(' ');
  }
  return content;
}

QStringList MemoLines(const QString& Text) {
  QStringList lines = Text.split(QLatin1Char('\n'));
  // A final line break starts no further line.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace orrivane::manager
