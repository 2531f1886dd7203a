// Guarded copies from a mapping: a page cut off the file under the mapping
// makes the copy fail instead of faulting the process, while faults outside
// a guarded copy still reach the handler installed before the guard, or end
// the process by SIGBUS. What installs handlers runs in a fresh process (a
// death test re-runs the program), so that no earlier test has installed the
// guard already.
#include "platform/os/GuardedCopy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

constexpr size_t PageBytes = 4096;

// A file of three pages of 'p', mapped whole, then cut to one page: the
// last two mapped pages lie wholly past its end.
class CutMapping {
 public:
  CutMapping() {
    FFd = ::open(FDir.File("cut.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const std::string bytes(3 * PageBytes, 'p');
    if (FFd < 0 || ::pwrite(FFd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) std::abort();
    FBase = static_cast<const uint8_t*>(::mmap(nullptr, 3 * PageBytes, PROT_READ, MAP_SHARED, FFd, 0));
    if (FBase == MAP_FAILED || ::ftruncate(FFd, PageBytes) != 0) std::abort();
  }
  ~CutMapping() {
    ::munmap(const_cast<uint8_t*>(FBase), 3 * PageBytes);
    ::close(FFd);
  }
  const uint8_t* At(size_t Offset) const { return FBase + Offset; }

 private:
  testing::TempDir FDir;
  int FFd = -1;
  const uint8_t* FBase = nullptr;
};

TEST(GuardedCopyTest, CopiesBytesInsideTheFileAndFailsOnPagesCutOffIt) {
  CutMapping mapping;
  struct Case {
    size_t Offset, Count;
    bool Copied;
  } cases[] = {
      {0, PageBytes, true},                   // the page the file kept
      {100, 10, true},                        // a part of it
      {PageBytes, 1, false},                  // the first byte cut off
      {PageBytes - 8, 16, false},             // across the new end
      {2 * PageBytes + 100, 50, false},       // wholly past it
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.Count, 0);
    EXPECT_EQ(GuardedCopy(out.data(), mapping.At(c.Offset), c.Count), c.Copied) << c.Offset << "+" << c.Count;
    if (c.Copied) {
      EXPECT_EQ(std::string(out.begin(), out.end()), std::string(c.Count, 'p'));
    }
  }
  // The guard is spent after each fault: a later copy works as before.
  std::vector<uint8_t> out(PageBytes);
  EXPECT_TRUE(GuardedCopy(out.data(), mapping.At(0), PageBytes));
}

// Faults once a guarded copy has installed the handler: a guarded copy of
// a cut page, then an unguarded read of one.
void FaultOutsideAGuardedCopy() {
  CutMapping mapping;
  uint8_t byte = 0;
  if (GuardedCopy(&byte, mapping.At(2 * PageBytes), 1)) _exit(1);
  volatile uint8_t read = *mapping.At(2 * PageBytes);
  (void)read;
  _exit(0);
}

TEST(GuardedCopyDeathTest, AFaultOutsideAGuardedCopyStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The default action before the guard (a sanitizer may have put
        // its own handler there).
        signal(SIGBUS, SIG_DFL);
        FaultOutsideAGuardedCopy();
      },
      ::testing::KilledBySignal(SIGBUS), "");
}

void OnEarlierBusError(int, siginfo_t*, void*) { _exit(42); }

TEST(GuardedCopyDeathTest, AFaultOutsideAGuardedCopyReachesTheHandlerInstalledBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct sigaction action = {};
        action.sa_sigaction = OnEarlierBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, nullptr);
        FaultOutsideAGuardedCopy();
      },
      ::testing::ExitedWithCode(42), "");
}

}  // namespace
}  // namespace orrivane
