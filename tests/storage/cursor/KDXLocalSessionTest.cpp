// Local sessions and the registry of database datas: which sessions share
// one database data, when it is freed, the password check, and the errors
// of creating databases and of transactions.
#include "engine/storage/cursor/KDXLocalSession.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/foundation/base/KDXExcept.h"
#include "tests/storage/cursor/LocalCursorTestSupport.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

using testing::ScopedRegistry;

using testing::Coded;

struct LocalSessionFixture {
  LocalSessionFixture() : Registry(TEnv::System()) {}
  std::unique_ptr<TKDXLocalSession> Session(const std::string& File, const std::string& SessionName = "Default",
                                            const std::string& Password = "") {
    auto session = std::make_unique<TKDXLocalSession>();
    session->SetDatabaseName("DB");
    session->SetDatabaseFileName(File);
    session->SetSessionName(SessionName);
    session->SetPassword(Password);
    return session;
  }
  void Create(const std::string& File, const std::string& Password = "") {
    Session(File, "Default", Password)->CreateDatabase();
  }
  size_t Registered() {
    std::lock_guard lock(Registry.Registry.Mutex());
    return Registry.Registry.Items().size();
  }

  testing::TempDir Dir;
  ScopedRegistry Registry;
};

TEST(KDXLocalSession, SessionsShareTheDatabaseDataOfOneFileUnderOneSessionName) {
  LocalSessionFixture f;
  std::string a = f.Dir.File("A.db"), lower = f.Dir.File("a.db"), link = f.Dir.File("link.db");
  f.Create(a);
  f.Create(lower);
  ASSERT_EQ(::symlink(a.c_str(), link.c_str()), 0);
  EXPECT_EQ(f.Registered(), 2u);  // "MEMORY" and "TEMP": created files are left closed
  auto first = f.Session(a);
  first->SetConnected(true);
  ASSERT_TRUE(first->GetConnected());
  struct Case {
    std::string File, SessionName;
    bool Shares;
  };
  const Case cases[] = {
      {a, "default", true},        // session names ignore letter case
      {link, "Default", true},     // another name of the same file
      {lower, "Default", false},   // another file whose name differs only in case
      {a, "Other", false},         // another session name
  };
  for (const Case& k : cases) {
    auto other = f.Session(k.File, k.SessionName);
    other->SetConnected(true);
    EXPECT_EQ(other->DatabaseData() == first->DatabaseData(), k.Shares) << k.File << " " << k.SessionName;
    other->SetConnected(false);
    EXPECT_FALSE(other->GetConnected());
  }
  // The database data of the first session stays while it is connected;
  // the others went with their last session.
  EXPECT_EQ(f.Registered(), 3u);
  first->SetConnected(false);
  EXPECT_EQ(f.Registered(), 2u);
  // A new connect opens the file afresh.
  auto again = f.Session(a);
  again->SetConnected(true);
  EXPECT_TRUE(static_cast<TKDXDiskDatabaseData*>(again->DatabaseData())->IsOpen());
}

TEST(KDXLocalSession, SpecialDatabasesAreNamedExactly) {
  LocalSessionFixture f;
  auto memory = testing::ConnectSession("MEMORY");
  auto temp = testing::ConnectSession("TEMP");
  EXPECT_EQ(memory->DatabaseData(), f.Registry.Memory);
  EXPECT_EQ(temp->DatabaseData(), f.Registry.Temp);
  memory->SetConnected(false);
  EXPECT_FALSE(memory->GetConnected());
  EXPECT_EQ(f.Registered(), 2u);  // the in-memory database stays for the process
  // "memory" in lower case names a disk database of that file.
  std::string file = f.Dir.File("memory");
  f.Create(file);
  auto disk = f.Session(file);
  disk->SetDatabaseName("memory");
  disk->SetConnected(true);
  EXPECT_NE(dynamic_cast<TKDXDiskDatabaseData*>(disk->DatabaseData()), nullptr);
}

TEST(KDXLocalSession, WrongPasswordLeavesTheSessionOutAndPasswordsAreNotHandedBack) {
  LocalSessionFixture f;
  std::string file = f.Dir.File("secret.db");
  f.Create(file, "Geheim!");
  auto owner = f.Session(file, "Default", "Geheim!");
  owner->SetConnected(true);
  // The session's copy of the password is wiped once connected; the
  // database's is never copied back into it.
  EXPECT_FALSE(owner->HoldsPassword());
  TKDXDatabaseData* database = owner->DatabaseData();
  for (const char* wrong : {"geheim!", "", "Geheim!!"}) {
    auto intruder = f.Session(file, "Default", wrong);
    EXPECT_TRUE(RaisesKDXError([&] { intruder->SetConnected(true); }, 20298,
                               Coded("Database password is invalid.", 20298)));
    EXPECT_FALSE(intruder->GetConnected());
    EXPECT_EQ(database->Sessions().size(), 1u);
  }
  auto friendOf = f.Session(file, "Default", "Geheim!");
  friendOf->SetConnected(true);
  EXPECT_EQ(friendOf->DatabaseData(), database);
  EXPECT_FALSE(friendOf->HoldsPassword());
}

TEST(KDXLocalSession, CreatingAnOpenDatabaseAndTransactionMistakesAreRefused) {
  LocalSessionFixture f;
  std::string file = f.Dir.File("open.db");
  f.Create(file);
  auto s = f.Session(file);
  s->SetConnected(true);
  TKDXDatabaseData* database = s->DatabaseData();
  EXPECT_TRUE(RaisesKDXError([&] { f.Session(file)->CreateDatabase(); }, 20092,
                             Coded("Cannot create database. Database is already open", 20092)));
  EXPECT_EQ(s->DatabaseData(), database);
  EXPECT_TRUE(static_cast<TKDXDiskDatabaseData*>(database)->IsOpen());
  const std::string notInTransaction = "Database is not within a transaction. Cannot perform operation";
  EXPECT_TRUE(RaisesKDXError([&] { s->Commit(false); }, 20229, Coded(notInTransaction, 20229)));
  EXPECT_TRUE(RaisesKDXError([&] { s->Rollback(); }, 20229, Coded(notInTransaction, 20229)));
  s->StartTransaction();
  s->StartTransaction();
  EXPECT_TRUE(s->InTransaction());
  s->Commit(false);
  EXPECT_FALSE(s->InTransaction());
}

}  // namespace
}  // namespace orrivane
