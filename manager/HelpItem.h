// One help item: a "ContentTable" row of the help database.
#pragma once

#include <QString>

#include <cstdint>

namespace orrivane::manager {

struct THelpItem {
  int32_t HelpID = 0;  // "helpID", given by the auto-increment
  int32_t Index = 0;   // "int", shown as "Index"; the viewer's argument
  QString Title;       // "title"
  QString Path;        // "path", relative to the programs' folder, as typed
  QString Content;     // "content", the text the vocabulary is built from
};

}  // namespace orrivane::manager
