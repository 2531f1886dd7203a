/*
 * Tests the engine error type and the session components. It checks EKDXEngineError's text for
 * each code and the session list with its default session, looked up by name. It also covers
 * nested engine start-up and shutdown, activation, unique and automatic session names, and how an
 * automatic name reaches an owner's components. The last test checks how session names keep
 * multi-user databases on one file apart. Most tests open a TKDXEngineScope, because Sessions()
 * and DefaultSession() raise "Database engine is not started" outside one. DatabaseErrorOf gives
 * the message a call raises, for comparison.
 */
#include "engine/components/session/KDXSession.h"

#include <gtest/gtest.h>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/components/session/KDXEngineError.h"
#include "engine/storage/cursor/KDXLocalSession.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/platform/data/ErrorText.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

TEST(EngineError, EachCodeHasItsTextAndTheMessageJoinsCodeAndText) {
  struct Case {
    int32_t Code;
    const char* Given;
    const char* Text;
  } cases[] = {
      {-1, "x", "Error adding record"},
      {-2, "x", "Error updating record"},
      {-3, "x", "Error deleting record"},
      {-4, "x", "Error updating record - record was modified by other process"},
      {-5, "x", "Error deleting record - record was modified by other process"},
      {-6, "x", "Error updating record - record was deleted by other process"},
      {-7, "x", "Error deleting record - record was deleted by other process"},
      {-8, "Key violation - Native error: 30101", "Key violation - Native error: 30101"},
      {-9, "x", "Cannot update record in temporary mode"},
      {-10, "x", "Cannot delete record in temporary mode"},
      {-11, "x", "Cannot cancel operation in temporary mode"},
      {-12, "x", "Record is locked"},
      {-13, "x", "Table is locked"},
      {-14, "x", ""},
      {5, "x", ""},
  };
  // Codes -1 to -13 map to fixed texts and ignore the given one, except -8, whose text is the
  // given one. Code -14 and the positive 5 have an empty text. Message is always "Kadexo Engine
  // Error # ", the code, a space and the text, so an empty text leaves a trailing space.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    EKDXEngineError e(c.Code, c.Given);
    EXPECT_EQ(e.ErrorCode(), c.Code);
    EXPECT_EQ(e.ErrorText(), c.Text);
    EXPECT_EQ(e.Message(), "Kadexo Engine Error # " + std::to_string(c.Code) + " " + c.Text);
  }
  EXPECT_EQ(EKDXEngineError(-12, "").Message(), "Kadexo Engine Error # -12 Record is locked");
  EXPECT_EQ(EKDXEngineError(5, "").Message(), "Kadexo Engine Error # 5 ");
  // A result of 0 raises nothing. -13 is thrown as an EKDXEngineError that a handler for
  // EDatabaseError catches, still carrying its code.
  EXPECT_NO_THROW(CheckEngineResult(0, "fine"));
  try {
    CheckEngineResult(-13, "");
    ADD_FAILURE() << "raised nothing";
  } catch (const EDatabaseError& e) {  // a dataset error, as handlers expect
    EXPECT_EQ(e.Message(), "Kadexo Engine Error # -13 Table is locked");
    EXPECT_EQ(dynamic_cast<const EKDXEngineError&>(e).ErrorCode(), -13);
  }
}

TEST(Sessions, TheDefaultSessionIsFoundByAnEmptyNameAndByDefaultInAnyCase) {
  TKDXEngineScope engine;
  TKDXSession& fallback = DefaultSession();
  EXPECT_EQ(fallback.SessionName(), "Default");
  EXPECT_TRUE(fallback.IsDefault());
  // Lookup ignores case, and the empty name gives the default session.
  EXPECT_EQ(&Sessions().GetSession(""), &fallback);
  EXPECT_EQ(&Sessions().GetSession("default"), &fallback);
  EXPECT_EQ(&Sessions().GetSession("DEFAULT"), &fallback);
  // A session registers itself on construction, so it is found by name at once. An unknown name
  // raises 20002.
  TKDXSession other;
  other.SetSessionName("Other");
  EXPECT_FALSE(other.IsDefault());
  EXPECT_EQ(&Sessions().GetSession("OTHER"), &other);
  EXPECT_TRUE(RaisesKDXError([&] { Sessions().GetSession("nowhere"); }, 20002,
                             "Invalid session name 'nowhere' - Native error: 20002"));
}

TEST(Sessions, StartUpNestsAndTheStateGoesWithTheLastShutdown) {
  // No engine scope here, because this test drives start-up and shutdown itself.
  EXPECT_FALSE(KDXStarted());
  EXPECT_EQ(DatabaseErrorOf([] { Sessions(); }), "Database engine is not started");
  KDXStartup(TEnv::System());
  TKDXSession* first = &DefaultSession();
  KDXStartup(TEnv::System());
  EXPECT_EQ(&DefaultSession(), first) << "a nested start-up makes nothing new";
  KDXShutdown();
  EXPECT_TRUE(KDXStarted());
  // After one of two shutdowns, the engine is still started and the default session remains.
  EXPECT_EQ(Sessions().Count(), 1);
  KDXShutdown();
  EXPECT_FALSE(KDXStarted());
  EXPECT_EQ(DatabaseErrorOf([] { DefaultSession(); }), "Database engine is not started");
  KDXShutdown();  // one too many changes nothing
  EXPECT_FALSE(KDXStarted());
}

TEST(Sessions, ActivationNeedsANameRunsOnStartupAndActivatesTheDefaultFirst) {
  TKDXEngineScope engine;
  TKDXSession session;
  std::vector<std::string> calls;
  session.SetOnStartup([&](TKDXSession& S) { calls.push_back("startup " + S.SessionName()); });
  // The failed activation still ran the handler once with an empty name; that is the first
  // recorded call.
  EXPECT_EQ(DatabaseErrorOf([&] { session.SetActive(true); }), "Session name missing");
  EXPECT_FALSE(session.Active());
  session.SetSessionName("Work");
  DefaultSession().SetOnStartup([&](TKDXSession&) { calls.push_back("startup Default"); });
  session.Lock();  // locking activates
  session.Unlock();
  EXPECT_TRUE(session.Active());
  EXPECT_TRUE(DefaultSession().Active());
  // The recorded order is the failed try, then Work, then the default session, whose handler was
  // set before Lock.
  EXPECT_EQ(calls, (std::vector<std::string>{"startup ", "startup Work", "startup Default"}));
  // A session's name cannot change while it is active.
  EXPECT_EQ(DatabaseErrorOf([&] { session.SetSessionName("Else"); }),
            "Cannot perform this operation on an active session");
  session.SetActive(false);
  EXPECT_TRUE(DefaultSession().Active()) << "deactivating one session leaves the default one";

  TKDXSession failing;
  EXPECT_EQ(DatabaseErrorOf([&] { failing.Lock(); }), "Session name missing");
  // If the lock were still held, try_lock would fail. A successful try_lock takes it, so it is
  // released again.
  EXPECT_TRUE(Sessions().SessionLock().try_lock()) << "a failed activation leaves the lock";
  Sessions().SessionLock().unlock();
}

TEST(Sessions, NamesAreUniqueIgnoringCase) {
  TKDXEngineScope engine;
  TKDXSession a, b;
  a.SetSessionName("Work");
  // Duplicates are found ignoring case, including the default session's name. A refused name
  // leaves the old, empty name.
  EXPECT_EQ(DatabaseErrorOf([&] { b.SetSessionName("WORK"); }), "Duplicate session name 'WORK'");
  EXPECT_EQ(DatabaseErrorOf([&] { b.SetSessionName("default"); }), "Duplicate session name 'default'");
  EXPECT_EQ(b.SessionName(), "");
  a.SetSessionName("work");  // a session may rename itself
  EXPECT_EQ(a.SessionName(), "work");
}

TEST(Sessions, AutomaticNamesTakeTheLowestFreeNumber) {
  TKDXEngineScope engine;
  TKDXComponent form1, form2, form3;
  // Each session is owned by a form of its own, so each is the only session on its owner.
  TKDXSession one(&form1), two(&form2);
  one.SetName("Session1");
  two.SetName("Session1");
  one.SetAutoSessionName(true);
  two.SetAutoSessionName(true);
  // Both components are named Session1, so their automatic names take the first two free numbers.
  EXPECT_EQ(one.SessionName(), "Session1_1");
  EXPECT_EQ(two.SessionName(), "Session1_2");
  EXPECT_EQ(DatabaseErrorOf([&] { one.SetSessionName("x"); }),
            "Cannot modify SessionName while AutoSessionName is enabled");
  one.SetName("Main");
  EXPECT_EQ(one.SessionName(), "Main_1") << "a rename makes the name again";
  one.SetAutoSessionName(false);
  TKDXSession three(&form3);
  three.SetName("Third");
  three.SetAutoSessionName(true);
  EXPECT_EQ(three.SessionName(), "Third_1") << "the number of the first came free";

  // form2 already holds a session with an automatic name, so constructing another there raises;
  // the message names the holder's component name.
  EXPECT_EQ(DatabaseErrorOf([&] { TKDXSession another(&form2); }),
            "Cannot add a session to the form or data-module while session 'Session1' has AutoSessionName enabled");
  TKDXComponent form4;
  // Two sessions share form4, so neither may take an automatic name.
  TKDXSession first(&form4), second(&form4);
  EXPECT_EQ(DatabaseErrorOf([&] { second.SetAutoSessionName(true); }),
            "Cannot enable AutoSessionName property with more than one session on a form or data-module");
  first.SetActive(false);
  TKDXSession active;
  active.SetSessionName("Active");
  // An active session cannot switch to an automatic name.
  active.SetActive(true);
  EXPECT_EQ(DatabaseErrorOf([&] { active.SetAutoSessionName(true); }),
            "Cannot perform this operation on an active session");
}

// The automatic name reaches the owner's datasets and databases: those there
// when it is made, and those added to the owner afterwards.
TEST(Sessions, AnAutomaticNameIsPassedToTheOwnersDatasetsAndDatabases) {
  TKDXEngineScope engine;
  TKDXComponent form;
  TKDXTable earlyTable(&form);
  TKDXDatabase earlyDatabase(&form);
  TKDXSession session(&form);
  session.SetName("Work");
  session.SetAutoSessionName(true);
  EXPECT_EQ(earlyTable.SessionName(), "Work_1");
  EXPECT_EQ(earlyDatabase.SessionName(), "Work_1");
  // Session() resolves to the owner's session object, not just the name.
  EXPECT_EQ(&earlyDatabase.Session(), &session);

  TKDXTable lateTable(&form);
  TKDXDatabase lateDatabase(&form);
  EXPECT_EQ(lateTable.SessionName(), "Work_1");
  EXPECT_EQ(lateDatabase.SessionName(), "Work_1");
  EXPECT_EQ(&lateDatabase.Session(), &session);

  session.SetName("Main");
  EXPECT_EQ(earlyTable.SessionName(), "Main_1") << "a rename passes the new name on";
  EXPECT_EQ(lateDatabase.SessionName(), "Main_1");
  EXPECT_EQ(&lateDatabase.Session(), &session);

  TKDXComponent elsewhere;
  TKDXTable stranger(&elsewhere);
  EXPECT_EQ(stranger.SessionName(), "") << "another owner's components keep theirs";
}

// One file opened by the databases of two session components. In
// multi-user mode the session name reaches the engine: databases of one
// session share one database data, those of two sessions get one each, and
// the second does not see what the first has not committed. In single-user
// mode the name stays with the component and the process keeps one
// database data for the file, which every session shares.
TEST(Sessions, SessionNamesKeepTheDatabaseDatasOfMultiUserDatabasesApart) {
  TKDXEngineScope engine;
  testing::TempDir dir;
  const std::string file = dir.File("shared.kdx");
  {
    // The file and its ITEMS table are made inside this block, so the making components are gone
    // before the cases open the file.
    std::unique_ptr<TKDXDatabase> maker = testing::NewDatabase("Maker", file);
    maker->Open();
    TKDXTable items;
    items.SetDatabaseName("Maker");
    items.SetTableName("ITEMS");
    items.FieldDefs().Add("ID", ftInteger);
    items.CreateTable();
  }
  struct Case {
    bool MultiUser;
    const char* SecondSession;
    bool Shares;
  };
  // With multi-user on, both databases in First share one database data, while First and Second
  // each get one. With multi-user off, they share even across sessions.
  for (const Case& c : {Case{true, "First", true}, Case{true, "Second", false}, Case{false, "Second", true}}) {
    SCOPED_TRACE(std::string(c.MultiUser ? "multi-user, " : "single-user, ") + c.SecondSession);
    TKDXSession first, second;
    first.SetSessionName("First");
    second.SetSessionName("Second");
    auto open = [&](TKDXSession& Session, const std::string& Name) {
      auto database = std::make_unique<TKDXDatabase>(&Session);
      database->SetDatabaseName(Name);
      database->SetDatabaseFileName(file);
      database->SetMultiUser(c.MultiUser);
      database->Open();
      return database;
    };
    std::unique_ptr<TKDXDatabase> a = open(first, "A");
    std::unique_ptr<TKDXDatabase> b = open(std::string(c.SecondSession) == "First" ? first : second, "B");
    // Sharing is judged by comparing the engine database data reached through each component's
    // handle.
    EXPECT_EQ(a->Handle()->DatabaseData() == b->Handle()->DatabaseData(), c.Shares);
    // Only the case with separate database data goes on to check isolation.
    if (c.Shares) continue;
    // The first session's uncommitted row stays out of the second's reach.
    a->StartTransaction();
    TKDXTable written;
    written.SetSessionName("First");
    written.SetDatabaseName("A");
    written.SetTableName("ITEMS");
    written.Open();
    written.AppendRecord({Variant(1)});
    // The reader is bound to the second session and database B, so it goes through B's database
    // data.
    TKDXTable read;
    read.SetSessionName(c.SecondSession);
    read.SetDatabaseName("B");
    read.SetTableName("ITEMS");
    read.Open();
    EXPECT_EQ(read.RecordCount(), 0);
    // The reader is closed and reopened after the commit, so the count is taken again.
    read.Close();
    a->Commit(true);
    read.Open();
    EXPECT_EQ(read.RecordCount(), 1);
  }
}

}  // namespace
}  // namespace orrivane
