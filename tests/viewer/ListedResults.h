// What a search for a text lists, for the search tests of every data side.
#pragma once

#include <QStringList>

#include "viewer/HelpDataViewer.h"
#include "viewer/SearchResults.h"

namespace orrivane::testing {

// The "helpID"s of the rows a search for Text lists, in their listed order;
// "<no match>" when a word matches no vocabulary word.
inline QStringList Listed(const QString& Text, viewer::THelpDataViewer& Data) {
  const std::optional<viewer::TSearchIDList> results = viewer::CollectSearchResults(Text, Data);
  if (!results) return {QStringLiteral("<no match>")};
  QStringList ids;
  for (const viewer::TSearchRow& row : viewer::ListSearchResults(*results, Data)) ids << row.HelpID;
  return ids;
}

}  // namespace orrivane::testing
