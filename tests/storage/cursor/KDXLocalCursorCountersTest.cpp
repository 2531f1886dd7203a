// A disk table's counters (the autoinc value, the record count, the change
// counter) through a writer process's transactions and a reader process:
// what the writer's next inserts get after a refused insert, a commit or a
// rollback, and what the reader sees after each of them and after the
// writer was killed before its commit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/cursor/KDXDatabaseDataRegistry.h"
#include "engine/storage/cursor/KDXLocalCursor.h"
#include "engine/storage/cursor/KDXLocalSession.h"
#include "engine/storage/disk/KDXDiskDatabaseData.h"
#include "engine/storage/disk/KDXDiskTableData.h"
#include "tests/storage/cursor/LocalCursorTestSupport.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {
namespace local_cursor_counters {

using testing::MakeFields;
using testing::OpenCursor;

struct Registry {
  Registry() : Items(TEnv::System(), [](const TEnv& Env) { return std::make_unique<TKDXDiskDatabaseData>(Env); }) {
    SetDatabaseDataRegistry(&Items);
  }
  ~Registry() { SetDatabaseDataRegistry(nullptr); }
  TKDXDatabaseDataRegistry Items;
};

std::unique_ptr<TKDXLocalSession> Connect(const std::string& File) {
  auto session = std::make_unique<TKDXLocalSession>();
  session->SetDatabaseName("DISK");
  session->SetDatabaseFileName(File);
  session->SetSessionName("Default");
  session->SetMultiUser(true);
  session->SetConnected(true);
  return session;
}

// Table T: ID autoinc (field 0), K integer (field 1); open in C, which
// adds a unique index on K (with its constraint).
void CreateTable(TKDXLocalSession& Session, OpenCursor& C) {
  TKDXFieldDefs fields;
  MakeFields(fields, {{"ID", aftAutoInc}, {"K", aftInteger}});
  TKDXLocalCursor creator;
  creator.SetTable(&Session, "T");
  creator.CreateTable(fields, TKDXIndexDefs(), TKDXConstraintDefs());
  C.Open();
  TKDXIndexDef byK;
  byK.SetName("BY_K");
  byK.SetUnique(true);
  byK.SetColumnsFromLists({"K"}, {""}, {""});
  C.Cursor.AddIndex(byK);
}

// Posts a record of key K; the ID it was given (1..9 as '1'..'9'), or 'R'
// when the insert was refused.
char Insert(OpenCursor& C, int32_t K) {
  C.Cursor.InitRecord(C.Buffer.data(), false);
  TKDXVariant value;
  value.SetAsInteger(K);
  C.Cursor.SetFieldValue(value, 1, false);
  C.Cursor.Post(true);
  if (C.Cursor.Result() != crOK) return 'R';
  return static_cast<char>('0' + C.A());
}

// The writer process: makes the database and table when asked, then 'B'
// starts a transaction, 'I' inserts key Arg (answer as Insert), 'C'
// commits ('F' when the commit refused), 'X' rolls back, 'Q' closes its
// cursor and 'O' opens it again, 'S' counts the records through a second
// session of the process (answer '0' + the count), 'K' dies at once.
std::unique_ptr<testing::PeerProcess> StartWriter(const std::string& File) {
  return std::make_unique<testing::PeerProcess>([File](char Op, int64_t Arg) -> char {
    static std::unique_ptr<Registry> registry;
    static std::unique_ptr<TKDXLocalSession> session;
    static std::unique_ptr<OpenCursor> cursor;
    static std::unique_ptr<TKDXLocalSession> other;
    try {
      switch (Op) {
        case 'M': {
          registry = std::make_unique<Registry>();
          TKDXLocalSession creator;
          creator.SetDatabaseName("DISK");
          creator.SetDatabaseFileName(File);
          creator.CreateDatabase();
          session = Connect(File);
          cursor = std::make_unique<OpenCursor>(*session, "T");
          CreateTable(*session, *cursor);
          return 'Y';
        }
        case 'B':
          session->StartTransaction();
          return 'Y';
        case 'I':
          return Insert(*cursor, static_cast<int32_t>(Arg));
        case 'C':
          try {
            session->Commit(false);
          } catch (const EKDXException&) {
            return 'F';
          }
          return 'Y';
        case 'X':
          session->Rollback();
          return 'Y';
        case 'Q':
          cursor.reset();
          return 'Y';
        case 'O':
          cursor = std::make_unique<OpenCursor>(*session, "T");
          cursor->Open();
          return 'Y';
        case 'S': {
          if (!other) other = Connect(File);
          OpenCursor counter(*other, "T");
          counter.Open();
          return static_cast<char>('0' + counter.Cursor.GetRecordCount());
        }
        case 'K':
          _exit(0);
      }
    } catch (const std::exception&) {
      return 'E';
    }
    return '?';
  });
}

struct Step {
  char Op;
  int32_t Arg;
  char Answer;
};

struct CounterCase {
  const char* What;
  std::vector<Step> Writer;
  int64_t Records;        // what the reader counts after the writer's steps
  bool CounterMoves;      // whether the reader sees the change counter move
  char ReaderInsertID;    // the ID an insert of the reader gets after
  std::vector<Step> Then;  // the writer's steps after the reader's insert
};

// A writer process that has made the database and its table T, and a
// session of this process on the file (none when the writer failed).
struct TWriterAndReader {
  TWriterAndReader() : File(Dir.File("counters.db")), Writer(StartWriter(File)) {
    const char made = Writer->Ask('M');
    EXPECT_EQ(made, 'Y');
    if (made == 'Y') Session = Connect(File);
  }
  testing::TempDir Dir;
  std::string File;
  std::unique_ptr<testing::PeerProcess> Writer;
  Registry Items;
  std::unique_ptr<TKDXLocalSession> Session;
};

TEST(KDXLocalCursorCounters, AutoincAndChangeCounterAcrossTransactionsAndProcesses) {
  const std::vector<CounterCase> cases = {
      {"no transaction", {{'I', 10, '1'}, {'I', 11, '2'}}, 2, true, '3', {{'I', 12, '4'}}},
      {"commit",
       {{'B', 0, 'Y'}, {'I', 10, '1'}, {'I', 11, '2'}, {'I', 12, '3'}, {'C', 0, 'Y'}},
       3, true, '4', {{'B', 0, 'Y'}, {'I', 13, '5'}, {'C', 0, 'Y'}}},
      {"refused by the unique key, then commit",
       {{'B', 0, 'Y'}, {'I', 10, '1'}, {'I', 10, 'R'}, {'I', 11, '2'}, {'C', 0, 'Y'}},
       2, true, '3', {{'I', 12, '4'}}},
      {"refused by the unique key of a committed row",
       {{'I', 10, '1'}, {'B', 0, 'Y'}, {'I', 10, 'R'}, {'I', 11, '2'}, {'C', 0, 'Y'}},
       2, true, '3', {{'I', 12, '4'}}},
      {"rollback",
       {{'I', 10, '1'}, {'B', 0, 'Y'}, {'I', 11, '2'}, {'I', 12, '3'}, {'X', 0, 'Y'}},
       1, true, '2', {{'B', 0, 'Y'}, {'I', 11, '3'}, {'C', 0, 'Y'}}},
      {"rollback of a transaction with a refused insert",
       {{'B', 0, 'Y'}, {'I', 10, '1'}, {'I', 10, 'R'}, {'X', 0, 'Y'}, {'I', 10, '1'}},
       1, true, '2', {{'I', 11, '3'}}},
      {"another session of the writer counts between the inserts",
       {{'I', 10, '1'}, {'B', 0, 'Y'}, {'I', 11, '2'}, {'S', 0, '1'}, {'I', 12, '3'}, {'C', 0, 'Y'}, {'S', 0, '3'}},
       3, true, '4', {{'I', 13, '5'}}},
      {"cursor closed before the commit",
       {{'B', 0, 'Y'}, {'I', 10, '1'}, {'I', 11, '2'}, {'Q', 0, 'Y'}, {'C', 0, 'Y'}},
       2, true, '3', {{'O', 0, 'Y'}, {'I', 12, '4'}}},
      {"rollback with nothing changed", {{'B', 0, 'Y'}, {'X', 0, 'Y'}}, 0, false, '1', {{'I', 10, '2'}}},
      {"killed before the commit",
       {{'I', 10, '1'}, {'B', 0, 'Y'}, {'I', 11, '2'}, {'I', 12, '3'}, {'K', 0, '!'}},
       1, true, '2', {}},
  };
  for (const CounterCase& c : cases) {
    SCOPED_TRACE(c.What);
    TWriterAndReader both;
    ASSERT_TRUE(both.Session);
    auto& writer = both.Writer;
    auto& session = both.Session;
    OpenCursor reader(*session, "T");
    reader.Open();
    auto& table = static_cast<TKDXDiskTableData&>(*reader.Cursor.TableData());
    ASSERT_EQ(reader.Cursor.GetRecordCount(), 0);
    const int32_t before = table.RecordManager()->ChangeCounter();
    for (const Step& step : c.Writer) {
      EXPECT_EQ(writer->Ask(step.Op, step.Arg), step.Answer) << step.Op << step.Arg;
      // The reader sees no uncommitted row of the writer's transaction.
      EXPECT_LE(reader.Cursor.GetRecordCount(), c.Records);
    }
    EXPECT_EQ(reader.Cursor.GetRecordCount(), c.Records);
    EXPECT_EQ(table.RecordManager()->ChangeCounter() != before, c.CounterMoves);
    EXPECT_EQ(Insert(reader, 20), c.ReaderInsertID);
    for (const Step& step : c.Then) EXPECT_EQ(writer->Ask(step.Op, step.Arg), step.Answer) << step.Op << step.Arg;
    writer.reset();
    int64_t expected = c.Records + 1;
    for (const Step& step : c.Then) expected += step.Op == 'I' && step.Answer != 'R';
    EXPECT_EQ(reader.Cursor.GetRecordCount(), expected);
  }
}

// The reader closes its cursor after every step of the writer (its table
// data kept) and opens it again: each opening counts what the writer has
// committed by then, never what it has not, and the reader's own insert
// in a transaction it rolls back is gone at its next opening.
TEST(KDXLocalCursorCounters, EachOpeningCountsWhatIsCommittedByThen) {
  struct ReopenStep {
    char Op;            // the writer's step, or 'i' / 'x': the reader's own insert / rollback
    int32_t Arg;
    char Answer;
    int64_t Records;    // what the reader's next opening counts
    char NextID;        // the ID the reader's next insert would get ('-': not asked)
  };
  const std::vector<ReopenStep> steps = {
      {'I', 10, '1', 1, '-'},
      {'B', 0, 'Y', 1, '-'},
      {'I', 11, '2', 1, '-'},
      {'C', 0, 'Y', 2, '-'},
      {'B', 0, 'Y', 2, '-'},
      {'I', 12, '3', 2, '-'},
      {'X', 0, 'Y', 2, '-'},
      {'i', 30, '3', 3, '-'},
      {'x', 0, 'Y', 2, '-'},
      {'I', 13, '3', 3, '4'},
  };
  TWriterAndReader both;
  ASSERT_TRUE(both.Session);
  auto& writer = both.Writer;
  auto& session = both.Session;
  const auto count = [&] {
    OpenCursor reader(*session, "T");
    reader.Open();
    return reader.Cursor.GetRecordCount();
  };
  ASSERT_EQ(count(), 0);
  for (const ReopenStep& step : steps) {
    SCOPED_TRACE(std::string(1, step.Op) + std::to_string(step.Arg));
    if (step.Op == 'i') {
      session->StartTransaction();
      OpenCursor reader(*session, "T");
      reader.Open();
      EXPECT_EQ(Insert(reader, step.Arg), step.Answer);
    } else if (step.Op == 'x') {
      session->Rollback();
    } else {
      EXPECT_EQ(writer->Ask(step.Op, step.Arg), step.Answer);
    }
    EXPECT_EQ(count(), step.Records);
    if (step.NextID == '-') continue;
    OpenCursor reader(*session, "T");
    reader.Open();
    EXPECT_EQ(Insert(reader, 40), step.NextID);
  }
}

}  // namespace local_cursor_counters
}  // namespace
}  // namespace orrivane
