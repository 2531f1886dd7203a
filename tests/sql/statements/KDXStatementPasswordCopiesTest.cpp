// No copy of a database password outlives its use at the levels above the
// storage: the database component that creates, opens (with the right and
// a wrong password) and closes an encrypted file, a table restructured in
// it, and the SQL statements that name the file with PASSWORD (CREATE
// TABLE, ALTER TABLE). After each, no released block of memory held the
// password (a long one, kept on the heap, and a short one, kept inline in
// the objects that hold it), and, once everything is closed, the heap holds
// it nowhere, in live blocks or released ones.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/sql/query/KDXQuery.h"
#include "platform/rtl/Secret.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/support/SecretCopiesWatch.h"
#include "tests/support/TempDir.h"

namespace orrivane::statement_password_test {

using testing::CopiesInHeap;
using testing::Watch;

constexpr std::string_view LongPassword = "Long-Heap-Password-4711-Xq";
constexpr std::string_view ShortPassword = "Pw-9Zq";
constexpr std::string_view WrongPassword = "Wrong-Heap-Password-0815-Yk";

// The tests run once with each password (not as parameters: a test's
// parameter is kept in the heap as text).
class StatementPasswordCopies : public ::testing::Test {
protected:
  void SetUp() override {
    Query = testing::NewDatabase("Q", Dir.File("q.kdx"));
  }

  // Starts a round with Password over a new file.
  void Begin(std::string_view Password) {
    Password_ = Password;
    File = Dir.File("secret" + std::to_string(Password.size()) + ".kdx");
    Watch().Arm(Password_, WrongPassword);
  }

  // The encrypted file's database component, not yet connected.
  std::unique_ptr<TKDXDatabase> Secret(std::string_view Password) const {
    auto database = std::make_unique<TKDXDatabase>();
    database->SetDatabaseName("S");
    database->SetDatabaseFileName(File);
    database->SetCipherId(1);
    database->SetSilentMode(true);
    database->SetPassword(Password);
    return database;
  }

  // Runs the SQL text Head + password + Tail through the query component of
  // "Q"; the text is wiped when done, as a program holding one would.
  void Run(const std::string &Head, std::string_view Password,
           const std::string &Tail) const {
    std::string text;
    text.reserve(Head.size() + Password.size() + Tail.size());  // one block, wiped below
    text = Head;
    text.append(Password);
    text += Tail;
    try {
      TKDXQuery query;
      query.SetDatabaseName("Q");
      query.SetSQL(text);
      query.ExecSQL();
    } catch (...) {
      WipeSecret(text);
      throw;
    }
    WipeSecret(text);
  }

  // After Step: no released block held a password, and the heap holds none.
  void ExpectNoCopyAfter(const char *Step) const {
    EXPECT_EQ(Watch().Disarm(), 0)
        << "released blocks held a password after " << Step;
    // Where the heap cannot be searched (a sanitizer's allocator), the
    // released blocks above are what is checked.
    for (std::string_view text : {Password_, WrongPassword}) {
      const int32_t copies = CopiesInHeap(text);
      if (copies >= 0) {
        EXPECT_EQ(copies, 0) << "the heap holds " << text << " after " << Step;
      }
    }
    Watch().Arm(Password_, WrongPassword);
  }

  void TearDown() override { Watch().Disarm(); }

  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Query;
  std::string_view Password_;
  std::string File;
};

TEST_F(StatementPasswordCopies,
       TheDatabaseComponentKeepsNoneAfterCreateOpenAndAFailedOpen) {
  for (std::string_view password : {LongPassword, ShortPassword}) {
    SCOPED_TRACE(password.size());
    Begin(password);
    Secret(password)->CreateDatabase();
    ExpectNoCopyAfter("CreateDatabase");
    {
      auto database = Secret(password);
      database->Open();
      ASSERT_TRUE(database->Connected());
      database->Close();
    }
    ExpectNoCopyAfter("Open and Close");
    {
      auto database = Secret(WrongPassword);
      try {
        database->Open();
        ADD_FAILURE() << "a wrong password opened the file";
      } catch (const EKDXException &e) {
        EXPECT_EQ(e.NativeError(), 30445);
      }
    }
    ExpectNoCopyAfter("a failed Open");
  }
}

TEST_F(StatementPasswordCopies, TableStatementsAndARestructureKeepNone) {
  for (std::string_view password : {LongPassword, ShortPassword}) {
    SCOPED_TRACE(password.size());
    Begin(password);
    Secret(password)->CreateDatabase();
    Watch().Disarm();
    Watch().Arm(password, WrongPassword);
    const std::string table = "\"" + File + "\".T PASSWORD '";
    Run("CREATE TABLE " + table, password, "' (A INTEGER)");
    ExpectNoCopyAfter("CREATE TABLE ... PASSWORD");
    Run("ALTER TABLE " + table, password, "' ADD (B INTEGER)");
    ExpectNoCopyAfter("ALTER TABLE ... PASSWORD");
    EXPECT_THROW(
        Run("ALTER TABLE " + table, WrongPassword, "' ADD (C INTEGER)"),
        EKDXException);
    ExpectNoCopyAfter("ALTER TABLE with a wrong PASSWORD");
    {
      auto database = Secret(password);
      database->Open();
      TKDXTable t;
      t.SetDatabaseName("S");
      t.SetTableName("T");
      t.FieldDefs().Update();
      TKDXAdvFieldDef &added = t.AdvFieldDefs().Add();
      added.SetName("D");
      added.SetAdvancedType(aftInteger);
      t.IndexDefs().Update();
      std::string log;
      EXPECT_TRUE(t.RestructureTable(log)) << log;
    }
    ExpectNoCopyAfter("RestructureTable");
  }
}

} // namespace orrivane::statement_password_test
