// A file system for lock tests: the real one with two faults. Unlocking one
// chosen byte is refused, and a hook runs right after the next lock test, so
// that a test can take a lock "in between" as a racing process would.
#pragma once

#include <cerrno>
#include <functional>
#include <memory>

#include "tests/support/ForwardingFileSystem.h"

namespace orrivane::testing {

class HookedFileSystem : public ForwardingFileSystem {
 public:
  // -1: no byte is refused.
  int64_t RefuseUnlockAt = -1;
  // Runs once, after the next IsLocked call of any handle.
  std::function<void()> AfterNextLockTest;

 protected:
  std::unique_ptr<File> Wrap(std::unique_ptr<File> Inner) override {
    return std::make_unique<HookedFile>(*this, std::move(Inner));
  }

 private:
  class HookedFile : public ForwardingFile {
   public:
    HookedFile(HookedFileSystem& Owner, std::unique_ptr<File> Inner) : ForwardingFile(std::move(Inner)), FOwner(Owner) {}
    int Unlock(int64_t Offset, int64_t Count) override {
      return Offset == FOwner.RefuseUnlockAt ? ENOLCK : ForwardingFile::Unlock(Offset, Count);
    }
    int IsLocked(int64_t Offset, int64_t Count, bool& Locked) override {
      int result = ForwardingFile::IsLocked(Offset, Count, Locked);
      if (auto hook = std::move(FOwner.AfterNextLockTest)) {
        FOwner.AfterNextLockTest = nullptr;
        hook();
      }
      return result;
    }

   private:
    HookedFileSystem& FOwner;
  };
};

}  // namespace orrivane::testing
