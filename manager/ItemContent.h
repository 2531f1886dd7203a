// The stored content of an item, made from the memo's lines: each line is
// followed by one space, except an empty line and a line that already ends
// with a space, which are taken as they are. The stored content holds no
// line breaks, and unless every line is empty it ends with a space, so
// that the vocabulary (which splits on spaces only) sees the last word.
//
// The field holds a fixed number of characters. The space after the last
// line is the stored form's own, not the author's: where the field has no
// room for it, it is left out (the vocabulary finds a last word without
// it). So an author can fill the field exactly, and content too long for
// it is as long as what the author wrote, each line break counted as the
// space that stands for it.
#pragma once

#include <QString>
#include <QStringList>

#include <limits>

namespace orrivane::manager {

// The stored content of Lines for a field of Limit characters.
QString BuildStoredContent(const QStringList& Lines, int Limit = std::numeric_limits<int>::max());

// The lines of a memo's text, as the memo shows them.
QStringList MemoLines(const QString& Text);

}  // namespace orrivane::manager
