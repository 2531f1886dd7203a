// Nameless temporary files: no name in any folder, owner-only access.
#include "platform/os/TempFile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// TMPDIR points at a fresh empty folder, so the test can see that the open adds no entry there
// while the descriptor still resolves inside it.
TEST(TempFile, IsNamelessPrivateAndInTheTemporaryFolder) {
  testing::TempDir folder;
  const std::string dir = folder.Path();
  testing::ScopedEnv tmpdir("TMPDIR", dir);
  EXPECT_EQ(TemporaryFolder(), dir);
  {
    TFileDescriptor fd = OpenTemporaryFile();
    ASSERT_TRUE(fd.Valid());
    struct stat st;
    ASSERT_EQ(fstat(fd.Get(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A link count of zero means no folder holds a name for the file, so its data lives only as
    // long as the descriptor.
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    // On Linux the /proc link still shows the folder the file was made in, which checks the
    // location without any directory entry.
    auto link = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd.Get())).string();
    EXPECT_EQ(link.rfind(dir + "/", 0), 0u) << link;
    EXPECT_EQ(write(fd.Get(), "data", 4), 4);
    EXPECT_NE(fcntl(fd.Get(), F_GETFD) & FD_CLOEXEC, 0);
    int raw = fd.Get();
    fd.Reset();
    // After Reset the raw number is closed, so fcntl on it returns -1.
    EXPECT_EQ(fcntl(raw, F_GETFD), -1);
  }
  // An empty TMPDIR falls back to /tmp.
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(TemporaryFolder(), "/tmp");
  // A folder that does not exist makes the open fail with an invalid descriptor rather than an
  // exception.
  setenv("TMPDIR", (dir + "/missing").c_str(), 1);
  EXPECT_FALSE(OpenTemporaryFile().Valid());
}

}  // namespace
}  // namespace orrivane
