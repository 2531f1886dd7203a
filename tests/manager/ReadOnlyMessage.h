// What the manager tells an author whose help database another program holds
// open, word for word: the tests of the data manager and of the form check it.
#pragma once

namespace orrivane::manager {

inline constexpr char kReadOnlyMessage[] =
    "The help database is open read-only because another program has it open; close that program and open the "
    "database again to change it.";

}  // namespace orrivane::manager
