// A reader that stays open while another process empties and refills its
// tables: after each of the writer's commits the reader's next reads give
// exactly what that commit left (rows, their order by index, their notes,
// the record count), as a reader opened afresh reads it, whatever the open
// reader had cached or kept from before. Four kinds of table (with and
// without an index, with and without a BLOB field); the rows of a
// generation grow, shrink, vanish and come back, so that pages are freed
// and given to other tables or rows; the writer empties a table whole or
// deletes its rows one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/disk/KDXDiskTableData.h"
#include "tests/storage/DiskTableTestSupport.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {
namespace reader_across_commits {

using testing::DiskCursor;
using testing::OpenDatabase;

struct TableKind {
  const char* Name;
  bool Indexed;
  bool Notes;
};
constexpr TableKind Kinds[] = {
    {"Plain", false, false}, {"Indexed", true, false}, {"Notes", false, true}, {"Items", true, true}};

// Rows of each generation: more, fewer, none, and back.
int32_t RowsOf(int32_t Generation) {
  constexpr int32_t counts[] = {40, 160, 7, 0, 90, 160};
  return counts[Generation % 6];
}
std::string NameOf(int32_t ID, int32_t Generation) {
  return "g" + std::to_string(Generation) + "-" + std::to_string((ID * 7919) % 1000) + "-" + std::to_string(ID);
}

void MakeDefs(const TableKind& Kind, TKDXFieldDefs& Fields, TKDXIndexDefs& Indexes) {
  if (Kind.Notes) {
    testing::MakeItemDefs(Fields, Indexes);
  } else {
    testing::MakeFields(Fields, {{"ID", aftInteger}, {"NAME", aftString, 20}});
    TKDXIndexDef* index = Indexes.AddIndexDef();
    index->SetName("BY_NAME");
    index->SetColumnsFromLists({"NAME"}, {""}, {""});
  }
  if (!Kind.Indexed) Indexes.Clear();
}

struct Row {
  int32_t ID = 0;
  std::string Name;
  std::vector<uint8_t> Note;
  bool operator==(const Row&) const = default;
};

Row Expected(const TableKind& Kind, int32_t ID, int32_t Generation) {
  return {ID, NameOf(ID, Generation), Kind.Notes ? testing::ItemNoteOf(ID, Generation) : std::vector<uint8_t>()};
}

// The definitions of a kind of table.
struct KindDefs {
  explicit KindDefs(const TableKind& Kind) { MakeDefs(Kind, Fields, Indexes); }
  TKDXFieldDefs Fields;
  TKDXIndexDefs Indexes;
};

// One table of a database open in this process, with its own cursor.
struct OpenTable {
  OpenTable(OpenDatabase& Db, const TableKind& Kind)
      : Kind(Kind), Defs(Kind), Fields(Defs.Fields), Cursor(&Db.Session, Kind.Name, Fields), Table(Db.Open(Cursor)) {}

  void Put(int32_t ID, int32_t Generation) {
    if (Kind.Notes) {
      testing::PutItem(Table, Cursor, ID, NameOf(ID, Generation), testing::ItemNoteOf(ID, Generation));
      return;
    }
    uint8_t* buffer = Cursor.CurrentRecordBuffer();
    std::fill(buffer, buffer + Cursor.RecordBufferSize(), 0);
    Cursor.InitRecord(buffer, false);
    SetFieldData(testing::ItemID, Fields, &ID, buffer);
    char name[21] = {};
    const std::string text = NameOf(ID, Generation);
    std::memcpy(name, text.data(), std::min<size_t>(text.size(), 20));
    SetFieldData(testing::ItemName, Fields, name, buffer);
  }
  Row Current() {
    Row row;
    GetFieldData(testing::ItemID, Fields, &row.ID, Cursor.CurrentRecordBuffer());
    char name[21] = {};
    GetFieldData(testing::ItemName, Fields, name, Cursor.CurrentRecordBuffer());
    row.Name = name;
    if (Kind.Notes) row.Note = testing::CurrentItem(Table, Cursor).Note;
    return row;
  }
  std::vector<Row> Read(bool ByIndex) {
    Cursor.SetIndexID(ByIndex ? Table.IndexManager()->IndexDefs().FindIndexByName("BY_NAME")->ObjectID() : -1);
    std::vector<Row> rows;
    Cursor.MoveToBof();
    while (Table.GetRecord(Cursor, grmNext) == nrFound) rows.push_back(Current());
    Cursor.SetIndexID(-1);
    return rows;
  }

  const TableKind& Kind;
  KindDefs Defs;
  const TKDXFieldDefs& Fields;
  DiskCursor Cursor;
  TKDXDiskTableData& Table;
};

// What every table must read as at Generation; empty when it does.
std::string Check(std::vector<std::unique_ptr<OpenTable>>& Tables, int32_t Generation) {
  for (auto& open : Tables) {
    const TableKind& kind = open->Kind;
    std::vector<Row> expected;
    for (int32_t id = 1; id <= RowsOf(Generation); ++id) expected.push_back(Expected(kind, id, Generation));
    std::vector<Row> stored = open->Read(false);
    std::sort(stored.begin(), stored.end(), [](const Row& A, const Row& B) { return A.ID < B.ID; });
    if (stored != expected)
      return std::string(kind.Name) + ": " + std::to_string(stored.size()) + " rows in storage order, not the " +
             std::to_string(expected.size()) + " of generation " + std::to_string(Generation);
    if (kind.Indexed) {
      std::sort(expected.begin(), expected.end(), [](const Row& A, const Row& B) { return A.Name < B.Name; });
      if (open->Read(true) != expected) return std::string(kind.Name) + ": the index order differs";
    }
    const int64_t count = open->Table.GetRecordCount(open->Cursor);
    if (count != RowsOf(Generation)) return std::string(kind.Name) + ": a count of " + std::to_string(count);
  }
  return {};
}

// A process that reads the database: opens every table, and checks them
// against a generation on request.
class Reader {
 public:
  Reader(const std::string& File, bool MultiUser) : FDb(TEnv::System(), File, MultiUser) {
    for (const TableKind& kind : Kinds) FTables.push_back(std::make_unique<OpenTable>(FDb, kind));
  }
  char Answer(int32_t Generation) {
    try {
      const std::string fault = Check(FTables, Generation);
      if (fault.empty()) return 'Y';
      std::fprintf(stderr, "reader: %s\n", fault.c_str());
      return 'N';
    } catch (const std::exception& e) {
      std::fprintf(stderr, "reader: %s\n", e.what());
      return 'X';
    }
  }

 private:
  OpenDatabase FDb;
  std::vector<std::unique_ptr<OpenTable>> FTables;
};

// Replaces every table's rows by those of Generation in one transaction:
// an even generation empties each table (when the database is not shared:
// emptying takes the table for itself), any other deletes its rows one by
// one.
void Refill(OpenDatabase& Db, int32_t Generation) {
  const bool empties = Generation % 2 == 0 && !Db.Session.MultiUser();
  Db.Session.EnterTransaction();
  for (const TableKind& kind : Kinds) {
    if (empties) {
      KindDefs defs(kind);
      DiskCursor emptier(&Db.Session, kind.Name, defs.Fields);
      Db.Db.GetTableData(emptier)->EmptyTable(&emptier);
    }
    OpenTable open(Db, kind);
    if (!empties) {
      for (;;) {
        open.Cursor.MoveToBof();
        if (open.Table.GetRecord(open.Cursor, grmNext) != nrFound) break;
        if (!open.Table.DeleteRecord(open.Cursor)) throw std::runtime_error("delete answered false");
      }
    }
    for (int32_t id = 1; id <= RowsOf(Generation); ++id) {
      open.Put(id, Generation);
      if (!open.Table.InsertRecord(open.Cursor)) throw std::runtime_error("insert answered false");
    }
  }
  Db.Db.Commit(Db.Session.SessionID(), false);
  Db.Session.LeaveTransaction();
}

void CreateTables(const std::string& File) {
  TKDXDiskDatabaseData creator(TEnv::System());
  creator.SetDatabaseFileName(File);
  creator.CreateDatabase();
  OpenDatabase db(TEnv::System(), File, false);
  for (const TableKind& kind : Kinds) {
    KindDefs defs(kind);
    DiskCursor cursor(&db.Session, kind.Name, defs.Fields);
    TKDXDiskTableData table(&db.Db, kind.Name);
    table.CreateTable(cursor, defs.Fields, defs.Indexes, TKDXConstraintDefs());
  }
  Refill(db, 0);
}

struct Case {
  const char* What;
  bool MultiUser;   // else the writer holds the file and the readers read beside it
  bool ReadsFirst;  // the open reader reads every table before the first commit
};

class KDXDiskReaderAcrossCommits : public ::testing::TestWithParam<Case> {};

TEST_P(KDXDiskReaderAcrossCommits, AnOpenReaderReadsWhatAFreshReaderReadsAfterEachCommit) {
  const Case c = GetParam();
  testing::TempDir dir;
  const std::string file = dir.File("across.db");
  CreateTables(file);

  testing::PeerProcess writer([&](char Op, int64_t Arg) -> char {
    static std::unique_ptr<OpenDatabase> db;
    try {
      if (Op == 'O') {
        db = std::make_unique<OpenDatabase>(TEnv::System(), file, c.MultiUser);
        return c.MultiUser || db->Db.OwnsAllSlots() ? 'Y' : 'N';
      }
      Refill(*db, static_cast<int32_t>(Arg));
      return 'Y';
    } catch (const std::exception& e) {
      std::fprintf(stderr, "writer: %s\n", e.what());
      return 'X';
    }
  });
  ASSERT_EQ(writer.Ask('O'), 'Y');
  testing::PeerProcess reader([&](char Op, int64_t Arg) -> char {
    static std::unique_ptr<Reader> open;
    if (Op == 'O') {
      open = std::make_unique<Reader>(file, c.MultiUser);
      return 'Y';
    }
    return open->Answer(static_cast<int32_t>(Arg));
  });
  ASSERT_EQ(reader.Ask('O'), 'Y');
  if (c.ReadsFirst) {
    ASSERT_EQ(reader.Ask('C', 0), 'Y');
  }

  for (int32_t generation = 1; generation <= 12; ++generation) {
    SCOPED_TRACE(generation);
    ASSERT_EQ(writer.Ask('W', generation), 'Y');
    testing::PeerProcess fresh([&](char, int64_t Arg) -> char { return Reader(file, c.MultiUser).Answer(static_cast<int32_t>(Arg)); });
    EXPECT_EQ(fresh.Ask('C', generation), 'Y') << "a reader opened afresh";
    EXPECT_EQ(reader.Ask('C', generation), 'Y') << "the reader open all along";
    EXPECT_EQ(fresh.Finish(), 0);
  }
  EXPECT_EQ(reader.Finish(), 0);
  EXPECT_EQ(writer.Finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, KDXDiskReaderAcrossCommits,
                         ::testing::Values(Case{"BesideTheOwnerAfterReading", false, true},
                                           Case{"BesideTheOwnerWithoutReading", false, false},
                                           Case{"SharedAfterReading", true, true},
                                           Case{"SharedWithoutReading", true, false}),
                         [](const ::testing::TestParamInfo<Case>& Info) { return std::string(Info.param.What); });

}  // namespace reader_across_commits
}  // namespace
}  // namespace orrivane
