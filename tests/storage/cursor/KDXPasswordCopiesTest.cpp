// No copy of a database password outlives its use: every block of memory
// the process gives back while a database is created, opened, checked,
// closed and its sessions come and go is searched for the password's text
// (a long one, kept on the heap, and a short one, kept inline in the
// objects that hold it) before the heap gets it back.
//
// The search runs in this test program's operator delete
// (SecretCopiesWatch.h), armed only inside the checks below.
#include <gtest/gtest.h>

#include <string_view>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/cursor/KDXLocalSession.h"
#include "engine/storage/file/KDXDatabaseHeader.h"
#include "tests/storage/cursor/LocalCursorTestSupport.h"
#include "tests/support/SecretCopiesWatch.h"
#include "tests/support/TempDir.h"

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
  TKDXDatabaseOpenMode mode{.MultiUser = true};
  Header.OpenDatabaseFile(Name, Password, mode);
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
      made->SetDatabaseName("DB");
      made->SetDatabaseFileName(name);
      made->SetPassword(Password, 1);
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
