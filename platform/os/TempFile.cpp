// Nameless temporary files: O_TMPFILE first, mkstemp + unlink as fallback.
#include "platform/os/TempFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace orrivane {

std::string TemporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  if (dir && *dir) return dir;
  return "/tmp";
}

TFileDescriptor OpenTemporaryFile() {
  std::string folder = TemporaryFolder();
  TFileDescriptor fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (fd.Valid()) return fd;
  // The folder may sit on a file system without O_TMPFILE support (the call
  // then fails with EOPNOTSUPP or EISDIR); a missing folder fails below too.
  std::string pattern = folder + "/KDXXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd = TFileDescriptor(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd.Valid()) return fd;
  if (::unlink(name.data()) != 0) {
    int err = errno;
    fd.Reset();
    errno = err;
  }
  return fd;
}

}  // namespace orrivane
