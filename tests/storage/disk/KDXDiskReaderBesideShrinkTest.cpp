// Readers beside a writer whose commits shrink the file. The writer holds
// the database single-user and, commit after commit, empties a table of
// large notes and fills it again, so that its commits free the pages at the
// end of the file and cut them off; three read-only processes walk the
// table all the while, over a file large enough to be read through a
// mapping. No reader may die (a page cut off under a mapping would kill it
// with SIGBUS), and every row a reader gets is whole: its note is the one
// its name names. No read fails.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/storage/disk/KDXDiskTableData.h"
#include "tests/storage/DiskTableTestSupport.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {
namespace reader_beside_shrink {

using testing::DiskCursor;
using testing::OpenDatabase;

constexpr int32_t Cycles = 24;
constexpr int32_t Readers = 3;
constexpr int64_t MappedFileBytes = 64 * 1024;  // files from this size on are read through a mapping

// Rows of a generation: many (a file well past the mapped size), then none
// or a few, so that each second commit frees most of the file.
int32_t RowsOf(int32_t Generation) { return Generation % 2 == 1 ? 60 : Generation % 4; }
std::string NameOf(int32_t ID, int32_t Generation) { return "v" + std::to_string(Generation) + "-" + std::to_string(ID); }

// Shared by the processes: set by the parent once the writer is done.
struct Board {
  std::atomic<bool> Stop{false};
};

struct Case {
  const char* What;
  bool Enciphered;
};

class KDXDiskReaderBesideShrink : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    testing::MakeItemDefs(FFields, FIndexes);
    if (GetParam().Enciphered) FPassword = {"secret", 1};
    testing::CreateItemsDatabase(FEnv, FName, FPassword);
    void* shared = ::mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    FBoard = new (shared) Board;
  }
  void TearDown() override {
    if (FBoard) ::munmap(FBoard, sizeof(Board));
  }

  // Replaces the rows by those of Generation in one commit (emptying the
  // table first); true when the file got shorter.
  bool Refill(OpenDatabase& Db, int32_t Generation) {
    const auto before = std::filesystem::file_size(FName);
    Db.Session.EnterTransaction();
    {
      DiskCursor emptier(&Db.Session, "Items", FFields);
      Db.Db.GetTableData(emptier)->EmptyTable(&emptier);
    }
    DiskCursor cursor(&Db.Session, "Items", FFields);
    TKDXDiskTableData& table = Db.Open(cursor);
    for (int32_t id = 1; id <= RowsOf(Generation); ++id) {
      testing::PutItem(table, cursor, id, NameOf(id, Generation), testing::ItemNoteOf(id, Generation));
      if (!table.InsertRecord(cursor)) throw std::runtime_error("insert answered false");
    }
    Db.Db.Commit(Db.Session.SessionID(), false);
    Db.Session.LeaveTransaction();
    return std::filesystem::file_size(FName) < before;
  }

  // A reader's walks until the board says stop: 'Y' when every row it got
  // was whole and no read failed, 'E' when one failed with a coded error;
  // the walks and coded errors are printed. A page a commit cut off after
  // the reader took its number reads as no page of the table, enciphered
  // or not: the read goes on from the committed state.
  char Walk(OpenDatabase& Db) {
    DiskCursor cursor(&Db.Session, "Items", FFields);
    TKDXDiskTableData& table = Db.Open(cursor);
    int64_t walks = 0, rows = 0, codedErrors = 0;
    while (!FBoard->Stop.load()) {
      try {
        cursor.MoveToBof();
        while (table.GetRecord(cursor, grmNext) == nrFound) {
          const testing::ItemRow row = testing::CurrentItem(table, cursor);
          int32_t generation = -1, id = -1;
          if (std::sscanf(row.Name.c_str(), "v%d-%d", &generation, &id) != 2 || id != row.ID ||
              row.Note != testing::ItemNoteOf(id, generation)) {
            std::fprintf(stderr, "reader: row %d named '%s' is not whole\n", row.ID, row.Name.c_str());
            return 'N';
          }
          ++rows;
        }
        ++walks;
      } catch (const EKDXException& e) {
        ++codedErrors;
        std::fprintf(stderr, "reader: %s\n", e.Message().c_str());
      }
    }
    std::fprintf(stderr, "reader: %lld walks, %lld rows, %lld coded errors\n", static_cast<long long>(walks),
                static_cast<long long>(rows), static_cast<long long>(codedErrors));
    if (codedErrors > 0) return 'E';
    return walks > 0 ? 'Y' : 'W';
  }

  testing::TempDir FDir;
  const std::string FName = FDir.File("shrink.db");
  // Mapped reads on, whatever the process environment says.
  const TEnv FEnv = TEnv::System().WithMappedReads(true);
  TKDXPassword FPassword;
  TKDXFieldDefs FFields;
  TKDXIndexDefs FIndexes;
  Board* FBoard = nullptr;
};

TEST_P(KDXDiskReaderBesideShrink, ReadersNeverDieAndReadOnlyWholeRows) {
  testing::PeerProcess writer([&](char Op, int64_t) -> char {
    static std::unique_ptr<OpenDatabase> db;
    try {
      if (Op == 'O') {
        db = std::make_unique<OpenDatabase>(FEnv, FName, false, FPassword);
        return db->Db.OwnsAllSlots() && Refill(*db, 1) == false ? 'Y' : 'N';
      }
      int32_t shrinks = 0;
      for (int32_t generation = 2; generation <= Cycles; ++generation) shrinks += Refill(*db, generation) ? 1 : 0;
      std::fprintf(stderr, "writer: %d shrinks in %d commits\n", shrinks, Cycles - 1);
      return shrinks >= Cycles / 4 ? 'Y' : 'N';
    } catch (const std::exception& e) {
      std::fprintf(stderr, "writer: %s\n", e.what());
      return 'X';
    }
  });
  ASSERT_EQ(writer.Ask('O'), 'Y');
  ASSERT_GE(static_cast<int64_t>(std::filesystem::file_size(FName)), MappedFileBytes) << "read through a mapping";

  std::vector<std::unique_ptr<testing::PeerProcess>> readers;
  for (int r = 0; r < Readers; ++r) {
    readers.push_back(std::make_unique<testing::PeerProcess>([&](char Op, int64_t) -> char {
      static std::unique_ptr<OpenDatabase> db;
      try {
        if (Op == 'O') {
          db = std::make_unique<OpenDatabase>(FEnv, FName, false, FPassword);
          return db->Db.ReadOnly() && !db->Db.OwnsAllSlots() ? 'Y' : 'N';
        }
        return Walk(*db);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "reader: %s\n", e.what());
        return 'X';
      }
    }));
    ASSERT_EQ(readers.back()->Ask('O'), 'Y');
  }
  for (auto& reader : readers) ASSERT_TRUE(reader->Send('R'));
  ASSERT_TRUE(writer.Send('W'));
  EXPECT_EQ(writer.Receive(), 'Y') << "the writer's commits shrank the file";
  FBoard->Stop.store(true);
  for (auto& reader : readers) EXPECT_EQ(reader->Receive(), 'Y') << "a reader read only whole rows, and no read failed";
  // The last forked first: each reader holds the ends of the pipes of those
  // forked before it, which see their end only once it is gone.
  for (auto reader = readers.rbegin(); reader != readers.rend(); ++reader)
    EXPECT_EQ((*reader)->Finish(), 0) << "a reader was not killed";
  EXPECT_EQ(writer.Finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(PlainAndEnciphered, KDXDiskReaderBesideShrink,
                         ::testing::Values(Case{"Plain", false}, Case{"Enciphered", true}),
                         [](const ::testing::TestParamInfo<Case>& Info) { return std::string(Info.param.What); });

}  // namespace reader_beside_shrink
}  // namespace
}  // namespace orrivane
