// Nameless private temporary files.
//
// A temporary file of the engine (spilled BLOB data, overflow pages of a
// temporary table) is never reachable by a name: it is made with O_TMPFILE,
// mode 0600, in the temporary folder, so that no other process can open,
// replace or read it and it disappears when its descriptor is closed or the
// process dies. Where the file system cannot make such a file, a file made by
// mkstemp (also 0600, named "KDX" + random letters) is unlinked at once and
// only its descriptor is kept.
#pragma once

#include <string>

#include "platform/os/FileDescriptor.h"

namespace orrivane {

// The folder for temporary files: $TMPDIR when set and not empty, else /tmp.
std::string TemporaryFolder();

// A new empty file, open for reading and writing, that has no name. Returns
// an empty owner (errno set) when none can be made.
TFileDescriptor OpenTemporaryFile();

}  // namespace orrivane
