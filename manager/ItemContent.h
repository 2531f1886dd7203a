// The stored content of an item, made from the memo's lines: each line is
// followed by one space, except an empty line and a line that already ends
// with a space, which are taken as they are. The stored content holds no
// line breaks, and unless every line is empty it ends with a space, so
// that the vocabulary (which splits on spaces only) sees the last word.
#pragma once

#include <QString>
#include <QStringList>

namespace orrivane::manager {

QString BuildStoredContent(const QStringList& Lines);

// The lines of a memo's text, as the memo shows them.
QStringList MemoLines(const QString& Text);

}  // namespace orrivane::manager
