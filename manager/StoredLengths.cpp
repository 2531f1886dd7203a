// The lengths an item's texts may have.
#include "manager/StoredLengths.h"

#include <string>

#include "platform/rtl/Exception.h"
#include "programs/common/HelpFieldSizes.h"

namespace orrivane::manager {

// Size counts UTF-16 code units, so a character outside the basic plane counts twice; a text
// exactly Limit long passes.
void RequireFits(const char* Field, const QString& Text, int Limit, const char* Outcome) {
  if (Text.size() <= Limit) return;
  throw Exception(std::string(Field) + " is " + std::to_string(Text.size()) + " characters long, more than the " +
                  std::to_string(Limit) + " it can hold; " + Outcome + ".");
}

void RequireItemFits(const THelpItem& Item) {
  namespace sizes = programs::content_sizes;
  // Each check throws, so the first field over its limit stops the rest: Title is checked before
  // Path, and Path before Content.
  const char* outcome = "nothing was saved";
  RequireFits("Title", Item.Title, sizes::Title, outcome);
  RequireFits("Path", Item.Path, sizes::Path, outcome);
  RequireFits("Content", Item.Content, sizes::Content, outcome);
}

}  // namespace orrivane::manager
