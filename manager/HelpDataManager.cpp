// Refusal of changes to a read-only help database.
#include "manager/HelpDataManager.h"

#include "platform/rtl/Exception.h"

namespace orrivane::manager {

void RequireWritable(const THelpDataManager& Data) {
  if (Data.IsReadOnly())
    throw Exception(
        "The help database is open read-only because another program has it open; close that program and open "
        "the database again to change it.");
}

}  // namespace orrivane::manager
