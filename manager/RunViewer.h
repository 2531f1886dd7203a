// Starting the viewer on one item: the manager's "Test".
#pragma once

#include <QString>

namespace orrivane::programs {
class IProcessStarter;
}

namespace orrivane::manager {

// The viewer's executable name; it lies in the manager's folder.
inline constexpr char kViewerExecutable[] = "Orrivane";

// Starts the viewer from Folder, with IndexText (an item's index in
// decimal) as its one argument and Folder as its working folder, and does
// not wait for it.
void RunViewer(programs::IProcessStarter& Starter, const QString& Folder, const QString& IndexText);

}  // namespace orrivane::manager
