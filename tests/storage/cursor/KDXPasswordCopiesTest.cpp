// No copy of a database password outlives its use: every block of memory
// the process gives back while a database is created, opened, checked,
// closed and its sessions come and go is searched for the password's text
// (a long one, kept on the heap, and a short one, kept inline in the
// objects that hold it) before the heap gets it back.
//
// The search runs in this test program's operator delete, which every
// release of memory made through new, std::string and the standard
// containers passes. It is armed only inside the checks below.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/cursor/KDXLocalSession.h"
#include "engine/storage/file/KDXDatabaseHeader.h"
#include "tests/storage/cursor/LocalCursorTestSupport.h"
#include "tests/support/TempDir.h"

namespace orrivane::testing {
namespace {

// What the released blocks are searched for, while armed: each text but its
// first byte, which emptying a string overwrites with the terminator. Plain
// storage: the watch must not allocate.
struct FreedMemoryWatch {
  std::atomic<bool> Armed{false};
  char Needles[2][64] = {};
  std::atomic<int32_t> Found{0};

  void Arm(std::string_view A, std::string_view B) {
    std::memset(Needles, 0, sizeof Needles);
    std::memcpy(Needles[0], A.data() + 1, A.size() - 1);
    std::memcpy(Needles[1], B.data() + 1, B.size() - 1);
    Found = 0;
    Armed = true;
  }
  int32_t Disarm() {
    Armed = false;
    return Found;
  }
  void Check(void* Block) noexcept {
    if (!Block || !Armed) return;
    const size_t size = malloc_usable_size(Block);
    const auto* bytes = static_cast<const char*>(Block);
    for (const char* needle : Needles) {
      const size_t length = std::strlen(needle);
      if (length > 0 && memmem(bytes, size, needle, length)) ++Found;
    }
  }
};

FreedMemoryWatch& Watch() {
  static FreedMemoryWatch watch;
  return watch;
}

}  // namespace
}  // namespace orrivane::testing

// The replaced allocation and release of this program: blocks come from
// malloc, and each one is searched before it is freed. Both are replaced, so
// that a sanitizer sees malloc matched with free.
namespace {
void* Allocate(std::size_t Size) {
  if (void* block = std::malloc(Size ? Size : 1)) return block;
  throw std::bad_alloc();
}
void Release(void* Block) noexcept {
  orrivane::testing::Watch().Check(Block);
  std::free(Block);
}
}  // namespace
void* operator new(std::size_t Size) { return Allocate(Size); }
void* operator new[](std::size_t Size) { return Allocate(Size); }
void operator delete(void* Block) noexcept { Release(Block); }
void operator delete(void* Block, std::size_t) noexcept { Release(Block); }
void operator delete[](void* Block) noexcept { Release(Block); }
void operator delete[](void* Block, std::size_t) noexcept { Release(Block); }

namespace orrivane {
namespace {

using testing::Watch;

// A long password lives in a heap block of its own; a short one inside the
// object that holds it.
constexpr std::string_view LongPassword = "Long-Heap-Password-4711-Xq";
constexpr std::string_view ShortPassword = "Pw-9Zq";
constexpr std::string_view WrongPassword = "Wrong-Heap-Password-0815-Yk";

TKDXPassword PasswordOf(std::string_view Text) {
  TKDXPassword made;
  made.Password = Text;
  made.CipherId = 1;
  return made;
}

void OpenHeader(TKDXDatabaseHeader& Header, const std::string& Name, const TKDXPassword& Password) {
  bool multiUser = true, repairNeeded = false, readOnly = false;
  Header.OpenDatabaseFile(Name, Password, multiUser, false, repairNeeded, readOnly);
}

TEST(KDXPasswordCopies, NoneIsLeftInReleasedMemoryAfterACloseOrAFailedOpen) {
  for (std::string_view password : {LongPassword, ShortPassword}) {
    SCOPED_TRACE(password.size());
    testing::TempDir dir;
    const std::string name = dir.File("secret.db");
    Watch().Arm(password, WrongPassword);
    {
      TKDXDatabaseHeader header(TEnv::System());
      header.CreateDatabaseFile(name, PasswordOf(password), 8, 4096);
      header.CloseDatabaseFile();
      OpenHeader(header, name, PasswordOf(password));
      ASSERT_TRUE(header.IsEncrypted());
      header.CloseDatabaseFile();
      EXPECT_TRUE(header.Password().Password.empty()) << "the closed header keeps no password";
      try {
        OpenHeader(header, name, PasswordOf(WrongPassword));
        ADD_FAILURE() << "a wrong password opened the file";
      } catch (const EKDXException& e) {
        EXPECT_EQ(e.NativeError(), 30445);
      }
      EXPECT_TRUE(header.Password().Password.empty()) << "nor does one whose check failed";
    }
    EXPECT_EQ(Watch().Disarm(), 0) << "released blocks held a password";
  }
}

TEST(KDXPasswordCopies, NoneIsLeftInReleasedMemoryAfterSessionsConnectAndGo) {
  for (std::string_view password : {LongPassword, ShortPassword}) {
    SCOPED_TRACE(password.size());
    testing::ScopedRegistry registry(TEnv::System());
    testing::TempDir dir;
    const std::string name = dir.File("secret.db");
    Watch().Arm(password, WrongPassword);
    auto session = [&](std::string_view Password) {
      auto made = std::make_unique<TKDXLocalSession>();
      made->DatabaseName = "DB";
      made->DatabaseFileName = name;
      made->PasswordRecord()->Password = Password;
      made->PasswordRecord()->CipherId = 1;
      return made;
    };
    session(password)->CreateDatabase();
    {
      auto owner = session(password);
      owner->SetConnected(true);
      auto intruder = session(WrongPassword);
      EXPECT_THROW(intruder->SetConnected(true), EKDXException);
      owner->SetConnected(false);
    }
    EXPECT_THROW(session(WrongPassword)->SetConnected(true), EKDXException);
    EXPECT_EQ(Watch().Disarm(), 0) << "released blocks held a password";
  }
}

}  // namespace
}  // namespace orrivane
