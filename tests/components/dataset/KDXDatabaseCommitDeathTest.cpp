// A writer process killed (SIGKILL) while it commits: it replaces the notes
// (memo values, none, a few bytes, or several pages) and a wide text of two
// or three rows per transaction; the rows are wide enough that those of one
// transaction lie on different record pages. It dies at a chosen write of a
// commit (every write in turn, made whole before or torn where the system's
// cache pages meet, as a SIGKILL during a write can leave it), or when the
// test kills it at a moment drawn at random. On every other round a reader opened beside the writer (read
// only, as a second program opens a file a first one holds) reads the rows
// first; then the file is opened as a program opens it, the repair answered
// Yes. Each time every commit the writer saw done is there with every value,
// the rows of the commit it died in are all as they were or all as they
// became, each with its own note, and a note the repair could not keep is
// named in its log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "tests/components/dialogs/FakeKDXDialogs.h"
#include "tests/support/ForwardingFileSystem.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {
namespace database_commit_death {

constexpr int32_t Rows = 12;

// The real file system, except that the process kills itself instead of
// making the Count-th write from the moment it is armed; with Torn, that
// write is made up to the next multiple of 4096 bytes of the file first, as
// the system leaves a write that a SIGKILL interrupts between the pages of
// its cache (a database page, 380 bytes past such a border, spans two).
class DyingFileSystem : public testing::ForwardingFileSystem {
 public:
  void DieAtWrite(int64_t Count, bool Torn) {
    FWritesLeft = Count;
    FTorn = Torn;
  }

 protected:
  std::unique_ptr<File> Wrap(std::unique_ptr<File> Inner) override {
    return std::make_unique<DyingFile>(*this, std::move(Inner));
  }

 private:
  class DyingFile : public testing::ForwardingFile {
   public:
    DyingFile(DyingFileSystem& Owner, std::unique_ptr<File> Inner) : ForwardingFile(std::move(Inner)), FOwner(Owner) {}
    int WriteAt(const void* Buffer, int64_t Position, int64_t Count) override {
      if (FOwner.FWritesLeft > 0 && --FOwner.FWritesLeft == 0) {
        const int64_t border = (Position / 4096 + 1) * 4096;
        if (FOwner.FTorn && border < Position + Count) ForwardingFile::WriteAt(Buffer, Position, border - Position);
        raise(SIGKILL);
      }
      return ForwardingFile::WriteAt(Buffer, Position, Count);
    }

   private:
    DyingFileSystem& FOwner;
  };
  int64_t FWritesLeft = 0;
  bool FTorn = false;
};

// Row ID's note at version V: none, a few bytes, a few hundred, or several
// pages.
std::string NoteOf(int32_t ID, int32_t V) {
  const int32_t kind = (ID + V) % 4;
  const size_t size = kind == 0 ? 0 : kind == 1 ? 20 + ID : kind == 2 ? 300 + 7 * ID : 6000 + 13 * ID;
  const std::string unit = "n" + std::to_string(ID) + "v" + std::to_string(V) + ";";
  std::string note;
  while (note.size() < size) note += unit;
  note.resize(size);
  return note;
}

// Row ID's wide text at version V: wide enough that three rows fill a record
// page.
std::string PadOf(int32_t ID, int32_t V) {
  std::string pad = "p" + std::to_string(ID) + "v" + std::to_string(V) + "|";
  while (pad.size() < 1200) pad += pad;
  pad.resize(1200);
  return pad;
}

// The rows transaction T rewrites.
std::vector<int32_t> RowsOf(int32_t T) {
  std::vector<int32_t> rows = {1 + (T * 5) % Rows, 1 + (T * 5 + 3) % Rows};
  if (T % 2 == 0) rows.push_back(1 + (T * 5 + 7) % Rows);
  return rows;
}

class DatabaseCommitDeath : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { Encrypted = GetParam(); }

  std::unique_ptr<TKDXDatabase> Connect(const std::string& Name) {
    auto db = std::make_unique<TKDXDatabase>();
    db->SetDatabaseName(Name);
    db->SetDatabaseFileName(File);
    if (Encrypted) {
      db->SetCipherId(1);
      db->SetPassword("secret");
    }
    return db;
  }
  std::unique_ptr<TKDXTable> Notes(const std::string& Database) {
    auto table = std::make_unique<TKDXTable>();
    table->SetDatabaseName(Database);
    table->SetTableName("NOTES");
    return table;
  }

  // A new file: rows 1..Rows at version 0.
  void Create() {
    std::remove(File.c_str());
    std::unique_ptr<TKDXDatabase> db = Connect("Help");
    db->CreateDatabase();
    if (Encrypted) db->SetPassword("secret");
    std::unique_ptr<TKDXTable> table = Notes("Help");
    table->FieldDefs().Add("ID", ftInteger, 0, true);
    table->FieldDefs().Add("VER", ftInteger, 0, true);
    table->FieldDefs().Add("NOTE", ftMemo);
    table->FieldDefs().Add("PAD", ftString, 1200);
    table->IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    table->CreateTable();
    table->Open();
    for (int32_t id = 1; id <= Rows; ++id) {
      const std::string note = NoteOf(id, 0);
      table->AppendRecord({Variant(id), Variant(0), note.empty() ? Variant::Null() : Variant(note), Variant(PadOf(id, 0))});
    }
    table->Close();
    db->Close();
  }

  // The writer: transactions from 1 on, each acknowledged through Acks once
  // committed; it dies at the DieAt-th write of transaction DieIn (never
  // when DieIn is 0), that write torn (see DyingFileSystem) when
  // TearDyingWrite. After
  // the first it waits for a byte from Go (when not -1). Runs in the child;
  // never returns.
  [[noreturn]] void Write(int Acks, int Go, int32_t DieIn, int64_t DieAt) {
    {
      std::unique_ptr<TKDXDatabase> db = Connect("Writer");
      db->Open();
      std::unique_ptr<TKDXTable> table = Notes("Writer");
      table->Open();
      for (int32_t t = 1;; ++t) {
        db->StartTransaction();
        for (int32_t id : RowsOf(t)) {
          if (!table->Locate("ID", Variant(id), 0)) _exit(3);
          table->Edit();
          table->FieldByName("VER").SetAsInteger(t);
          table->FieldByName("PAD").SetAsString(PadOf(id, t));
          const std::string note = NoteOf(id, t);
          if (note.empty())
            table->FieldByName("NOTE").Clear();
          else
            table->FieldByName("NOTE").SetAsString(note);
          table->Post();
        }
        if (t == DieIn) Files.DieAtWrite(DieAt, TearDyingWrite);
        db->Commit(false);
        if (write(Acks, &t, sizeof t) != static_cast<ssize_t>(sizeof t)) _exit(4);
        char byte = 0;
        if (t == 1 && Go != -1 && read(Go, &byte, 1) != 1) _exit(5);
        // Lived through the commit it was to die in: dies after it.
        if (t == DieIn) raise(SIGKILL);
      }
    }
  }

  // Starts the writer; Kill decides when it dies (the child may also kill
  // itself), reading acknowledgements from the pipe it is given as it likes
  // (the last one it read in Last). With Beside, a reader opens the file
  // once the first commit is acknowledged, reads every row, and reads them
  // again once the writer is dead (checked as Check does). Answers the last
  // transaction the writer acknowledged.
  int32_t RunWriter(int32_t DieIn, int64_t DieAt, bool Beside,
                    const std::function<void(pid_t, int, int32_t&)>& Kill) {
    int acks[2], go[2];
    if (pipe(acks) != 0 || pipe(go) != 0) std::abort();
    const pid_t child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
      close(acks[0]);
      close(go[1]);
      try {
        Write(acks[1], Beside ? go[0] : -1, DieIn, DieAt);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "writer: %s\n", e.what());
        _exit(2);
      }
    }
    close(acks[1]);
    close(go[0]);
    int32_t last = 0, t = 0;
    std::unique_ptr<TKDXDatabase> beside;
    std::unique_ptr<TKDXTable> besideTable;
    if (Beside && read(acks[0], &last, sizeof last) == static_cast<ssize_t>(sizeof last)) {
      beside = Connect("Beside");
      beside->Open();
      EXPECT_TRUE(beside->ReadOnly());
      besideTable = Notes("Beside");
      besideTable->Open();
      ReadRows(*besideTable);
      if (write(go[1], "g", 1) != 1) std::abort();
    }
    close(go[1]);
    Kill(child, acks[0], last);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended otherwise: " << status;
    while (read(acks[0], &t, sizeof t) == static_cast<ssize_t>(sizeof t)) last = t;
    close(acks[0]);
    if (besideTable) {
      SCOPED_TRACE("the reader beside the writer");
      CheckRows(ReadRows(*besideTable), last, "");
      besideTable->Close();
      beside->Close();
    }
    return last;
  }

  using TRows = std::map<int32_t, std::tuple<int32_t, std::string, std::string>>;
  // Every row of the open table: version, note, wide text.
  static TRows ReadRows(TKDXTable& Table) {
    TRows rows;
    for (Table.First(); !Table.Eof(); Table.Next())
      rows[Table.FieldByName("ID").AsInteger()] = {Table.FieldByName("VER").AsInteger(),
                                                  Table.FieldByName("NOTE").AsString(),
                                                  Table.FieldByName("PAD").AsString()};
    return rows;
  }

  // Opens the file as a program does (repair: Yes) and checks it against the
  // state after transaction Done; transaction Done + 1 may be there whole or
  // not at all. Adds to the counts.
  void Check(int32_t Done) {
    testing::FakeKDXDialogs dialogs;
    std::unique_ptr<TKDXDatabase> db = Connect("Help");
    bool repaired = false;
    db->SetOnNeedRepair([&](TKDXDatabase&, bool& DoRepair) {
      DoRepair = true;
      repaired = true;
    });
    db->Open();
    std::string log;
    for (const std::string& message : dialogs.Messages) log += message;
    std::unique_ptr<TKDXTable> table = Notes("Help");
    table->Open();
    const TRows rows = ReadRows(*table);
    table->Close();
    db->Close();
    const bool faulty = CheckRows(rows, Done, log);
    if (repaired) ++Repairs;
    if (repaired && faulty && log.empty()) ++EmptyLogs;
  }

  // Checks rows read against the state after transaction Done, as Check
  // says; Log is the repair's. Answers whether anything was wrong.
  bool CheckRows(const TRows& Read, int32_t Done, const std::string& Log) {
    std::map<int32_t, int32_t> version;  // what each row holds after Done
    for (int32_t id = 1; id <= Rows; ++id) version[id] = 0;
    for (int32_t t = 1; t <= Done; ++t)
      for (int32_t id : RowsOf(t)) version[id] = t;
    const std::vector<int32_t> dying = RowsOf(Done + 1);
    int32_t olds = 0, news = 0;
    bool faulty = false;
    const bool named = Log.find("field 'NOTE'") != std::string::npos;
    for (int32_t id = 1; id <= Rows; ++id) {
      const bool inDying = std::find(dying.begin(), dying.end(), id) != dying.end();
      const auto found = Read.find(id);
      if (found == Read.end()) {
        ++Lost;
        faulty = true;
        ADD_FAILURE() << "row " << id << " is gone";
        continue;
      }
      const auto& [ver, note, pad] = found->second;
      const bool whole = note == NoteOf(id, ver) && pad == PadOf(id, ver);
      if (ver == version[id]) {
        olds += inDying;
        if (whole) continue;
        ++Lost;
        faulty = true;
        ADD_FAILURE() << "row " << id << " lost a committed value of version " << ver << (named ? " (logged)" : "");
      } else if (inDying && ver == Done + 1) {
        ++news;
        if (whole) continue;
        ++Torn;
        faulty = true;
        if (!named) ADD_FAILURE() << "row " << id << " came back torn and the repair's log does not say so";
      } else {
        ++Lost;
        faulty = true;
        ADD_FAILURE() << "row " << id << " holds version " << ver << " after commit " << Done;
      }
    }
    if (olds > 0 && news > 0) {
      ++Mixed;
      ADD_FAILURE() << olds << " rows of the dying commit as they were, " << news << " as they became";
    }
    return faulty;
  }

  void Report(const char* What, int32_t RoundsRun) {
    std::printf("%s, %s: %d rounds, %d repairs, %d committed values lost, %d torn rows, %d mixed commits, %d empty "
                "logs of a faulty repair\n",
                What, Encrypted ? "enciphered" : "plain", RoundsRun, Repairs, Lost, Torn, Mixed, EmptyLogs);
  }

  bool Encrypted = false;
  bool TearDyingWrite = false;
  DyingFileSystem Files;
  TKDXEngineScope Engine{TEnv::System().WithFiles(Files)};
  testing::TempDir Dir;
  const std::string File = Dir.File("notes.kdx");
  int32_t Repairs = 0, Lost = 0, Torn = 0, Mixed = 0, EmptyLogs = 0;
};

TEST_P(DatabaseCommitDeath, AWriterKilledAtEachWriteOfACommitLosesNothingCommitted) {
  // Transaction 4 replaces the notes of three rows; its writes are fewer
  // than 60, so the last rounds see it done before the writer dies.
  int32_t rounds = 0;
  for (bool torn : {false, true}) {
    TearDyingWrite = torn;
    for (int64_t at = 1; at <= 60; ++at) {
      SCOPED_TRACE(::testing::Message() << "dead at write " << at << " of commit 4" << (torn ? ", torn" : ""));
      Create();
      const int32_t done = RunWriter(4, at, at % 2 == 1, [](pid_t, int, int32_t&) {});
      EXPECT_GE(done, 3);
      Check(done);
      ++rounds;
    }
  }
  Report("killed at each write, whole or torn", rounds);
}

TEST_P(DatabaseCommitDeath, AWriterKilledAtRandomMomentsLosesNothingCommitted) {
  std::mt19937 random(Encrypted ? 17 : 5);
  int32_t rounds = 0;
  for (int32_t round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    Create();
    const int32_t wait = std::uniform_int_distribution<int32_t>(1, 6)(random);
    const int32_t spin = std::uniform_int_distribution<int32_t>(0, 4000)(random);
    const int32_t done = RunWriter(0, 0, round % 2 == 1, [&](pid_t Child, int Acks, int32_t& Last) {
      // Waits for a few acknowledged commits, then a random while more.
      for (int32_t seen = 0; seen < wait && read(Acks, &Last, sizeof Last) == static_cast<ssize_t>(sizeof Last);) ++seen;
      for (volatile int32_t i = 0; i < spin * 100;) i = i + 1;
      kill(Child, SIGKILL);
    });
    Check(done);
    ++rounds;
  }
  Report("killed at random moments", rounds);
}

INSTANTIATE_TEST_SUITE_P(PlainAndEnciphered, DatabaseCommitDeath, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "Enciphered" : "Plain");
                         });

}  // namespace database_commit_death
}  // namespace
}  // namespace orrivane
