// GuardedCopy: a copy from memory that may fault, such as the pages of a
// file mapping.
//
// A mapped page whose bytes are gone (the file was cut under the mapping by
// any process or program), whose read fails on the device, or whose file
// system answered the file's size wrongly (network and FUSE file systems),
// faults the reading thread with SIGBUS, which by default kills the whole
// process. A guarded copy catches that fault instead: the copy stops and
// reports failure, and the caller reads the bytes another way (pread, which
// reports the same cases as a short count or an error number).
//
// The first guarded copy of the process installs a SIGBUS handler. It
// passes every fault that does not hit the source range of a guarded copy
// running on the faulting thread to the handler installed before it (or to
// the default action, which ends the process as before), so that crash
// reporters and sanitizers keep seeing real faults. A handler installed
// later by someone else replaces it; guarded copies then fault as plain ones.
#pragma once

#include <cstddef>

namespace orrivane {

// Copies Count bytes from From to To. False when reading From faulted with
// SIGBUS: To then holds an unknown part of the bytes.
bool GuardedCopy(void* To, const void* From, size_t Count);

}  // namespace orrivane
