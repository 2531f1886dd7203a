// Repair by copy of a database file left by an interrupted commit: the
// question and its answers, the repaired file in place of the old one, and
// the original kept whole when the repair cannot finish.
#include "engine/components/dataset/KDXDatabaseRepair.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXExcept.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/components/dataset/PeerDatabase.h"
#include "tests/components/dialogs/FakeKDXDialogs.h"
#include "tests/platform/data/ErrorText.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// Where the main header keeps the State byte: 2 consistent, 1 while a
// commit writes.
constexpr std::streamoff StateOffset = 42;

class DatabaseRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Database = testing::NewDatabase("Help", File);
    Fill("ITEMS", 60);
    Fill("WORDS", 7);
    Database->Close();
    SetState(1);
  }
  void TearDown() override { Database.reset(); }

  void Fill(const std::string& Name, int Rows) {
    TKDXTable table;
    table.SetDatabaseName("Help");
    table.SetTableName(Name);
    table.FieldDefs().Add("ID", ftInteger, 0, true);
    table.FieldDefs().Add("NAME", ftString, 40);
    table.IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    table.CreateTable();
    table.Open();
    for (int i = 1; i <= Rows; ++i) table.AppendRecord({Variant(i), Variant("row " + std::to_string(i))});
  }
  // The file made again, enciphered with the password "secret", with the
  // same tables and rows; the component stays connected.
  void RemakeEncrypted() {
    std::filesystem::remove(File);
    Database->SetCipherId(1);
    Database->SetPassword("secret");
    Database->CreateDatabase();
    Database->SetPassword("secret");
    Fill("ITEMS", 60);
    Fill("WORDS", 7);
  }
  void SetState(char State) { PutByte(StateOffset, State); }
  int State() { return ByteAt(StateOffset); }
  void PutByte(std::streamoff Offset, char Value) {
    std::fstream file(File, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(Offset);
    file.put(Value);
  }
  int ByteAt(std::streamoff Offset) {
    std::ifstream file(File, std::ios::binary);
    file.seekg(Offset);
    return file.get();
  }
  // Each table's name and record count, and its first and last NAME.
  std::vector<std::string> Contents() {
    std::vector<std::string> contents;
    for (const char* name : {"ITEMS", "WORDS"}) {
      TKDXTable table;
      table.SetDatabaseName("Help");
      table.SetTableName(name);
      table.SetIndexFieldNames("ID");
      table.Open();
      std::string line = std::string(name) + " " + std::to_string(table.RecordCount());
      table.First();
      line += " " + table.FieldByName("NAME").AsString();
      table.Last();
      line += " " + table.FieldByName("NAME").AsString();
      contents.push_back(line);
    }
    return contents;
  }
  std::vector<char> Bytes(const std::string& Name) {
    std::ifstream file(Name, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), {});
  }
  // A table Name (ID, TEXT of Width characters) of the connected database
  // with Rows wide records.
  void FillWide(const std::string& Name, int Width, int Rows) {
    TKDXTable table;
    table.SetDatabaseName("Help");
    table.SetTableName(Name);
    table.FieldDefs().Add("ID", ftInteger, 0, true);
    table.FieldDefs().Add("TEXT", ftString, Width);
    table.CreateTable();
    table.Open();
    for (int i = 1; i <= Rows; ++i)
      table.AppendRecord({Variant(i), Variant(std::string(Width - 100, static_cast<char>('a' + i % 26)))});
  }
  // The file made again, enciphered ("secret"), with ITEMS and WORDS whole
  // and a table NOTES whose long memo lies on pages damaged on disk (they
  // no longer decipher to their checksum); closed, left mid-commit. A
  // repair of it logs what it lost and keeps the original beside.
  void MakeWithDamagedMemo() {
    RemakeEncrypted();
    TKDXTable notes;
    notes.SetDatabaseName("Help");
    notes.SetTableName("NOTES");
    notes.FieldDefs().Add("ID", ftInteger, 0, true);
    notes.FieldDefs().Add("TEXT", ftMemo);
    notes.CreateTable();
    notes.Open();
    notes.AppendRecord({Variant(1), Variant("short")});
    const auto before = static_cast<std::streamoff>(std::filesystem::file_size(File));
    std::string memo;
    for (int i = 0; i < 2000; ++i) memo += "m" + std::to_string(100000 + i);
    notes.AppendRecord({Variant(2), Variant(memo)});
    notes.Close();
    Database->Close();
    const auto after = static_cast<std::streamoff>(std::filesystem::file_size(File));
    ASSERT_GT(after, before);
    for (std::streamoff page = before; page < after; page += 4096)
      PutByte(page + 200, static_cast<char>(ByteAt(page + 200) ^ 0x5A));
    SetState(1);
  }
  void PutBytes(const std::string& Name, const std::vector<char>& Bytes) {
    std::ofstream(Name, std::ios::binary | std::ios::trunc).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  }
  // RepairByCopy in a forked process whose file system ends it at its
  // rename or link number At (from 0): its exit status, 0 when the repair
  // ran to its end, FaultyFileSystem::ExitCode when it was killed.
  int RepairKilledAtNameChange(int64_t At, const char* Password) {
    const pid_t pid = fork();
    if (pid == 0) {
      Files.ExitAtNameChange(At);
      Database->SetSilentMode(true);
      Database->SetPassword(Password);
      std::string log;
      try {
        Database->RepairByCopy(log);
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }
  int64_t CountOf(const std::string& Name) {
    TKDXTable table;
    table.SetDatabaseName("Help");
    table.SetTableName(Name);
    table.Open();
    return table.RecordCount();
  }
  std::vector<std::string> FilesInFolder() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::FaultyFileSystem Files;
  TKDXEngineScope Engine{TEnv::System().WithFiles(Files)};
  testing::TempDir Dir;
  const std::string File = Dir.File("help.kdx");
  std::unique_ptr<TKDXDatabase> Database;
  const std::vector<std::string> Whole = {"ITEMS 60 row 1 row 60", "WORDS 7 row 1 row 7"};
};

TEST_F(DatabaseRepairTest, AFileLeftMidCommitIsRepairedOnYesAndConnected) {
  // A file of the name the repair copy once had belongs to someone else.
  std::ofstream(File + ".tmp") << "not the repair's";
  const std::string question = "Database file was not correctly closed last time. Do you want to repair it?";
  struct Case {
    bool Handler;  // OnNeedRepair answers, else the dialogs' question
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Handler);
    SetState(1);
    testing::FakeKDXDialogs dialogs;
    dialogs.ConfirmAnswer = true;
    int asked = 0;
    Database->SetOnNeedRepair(nullptr);
    if (c.Handler)
      Database->SetOnNeedRepair([&](TKDXDatabase&, bool& DoRepair) {
        ++asked;
        DoRepair = true;
      });
    Database->Open();
    EXPECT_TRUE(Database->Connected());
    EXPECT_EQ(asked, c.Handler ? 1 : 0);
    EXPECT_EQ(dialogs.Confirmations, c.Handler ? std::vector<std::string>{} : std::vector<std::string>{question});
    EXPECT_EQ(dialogs.Messages, std::vector<std::string>{});
    ASSERT_GE(dialogs.Calls.size(), 3u);
    EXPECT_EQ(dialogs.Calls[1], "start Repairing Database...");
    EXPECT_EQ(dialogs.Calls.back(), "stop");
    EXPECT_EQ(Contents(), Whole);
    Database->Close();
    EXPECT_EQ(State(), 2);
    EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"help.kdx", "help.kdx.tmp"}));
  }
  std::ifstream other(File + ".tmp");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "not the repair's");
}

TEST_F(DatabaseRepairTest, AnEncryptedFileIsRepairedIntoAnEncryptedFile) {
  // Where the main header marks a file encrypted (0xFF).
  constexpr std::streamoff EncryptedOffset = 43;
  RemakeEncrypted();
  Database->Close();
  SetState(1);
  Database->SetOnNeedRepair([](TKDXDatabase&, bool& DoRepair) { DoRepair = true; });
  Database->SetPassword("secret");
  Database->Open();
  EXPECT_EQ(Contents(), Whole);
  Database->Close();
  EXPECT_EQ(State(), 2);
  EXPECT_EQ(ByteAt(EncryptedOffset), 0xFF);
  EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"help.kdx"}));
}

TEST_F(DatabaseRepairTest, NoLeavesTheFileAsItIs) {
  Database->SetOnNeedRepair([](TKDXDatabase&, bool& DoRepair) { DoRepair = false; });
  Database->Open();
  EXPECT_TRUE(Database->Connected());
  Database->Close();
  EXPECT_EQ(State(), 1);
  EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"help.kdx"}));
}

TEST_F(DatabaseRepairTest, ARepairThatCannotFinishKeepsTheOriginalFile) {
  struct Case {
    const char* What;
    int RenameError;
    bool Stop;
    std::string Warning;
  } cases[] = {
      {"the repaired copy cannot take the file's name", EACCES, false,
       "warning: Cannot replace database '" + File + "' by its repaired copy: Permission denied\r\n"},
      {"the progress stops the copy", 0, true, "warning: Terminated by User.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    SetState(1);
    testing::FakeKDXDialogs dialogs;
    Files.FailRenames(c.RenameError);
    Database->SetOnNeedRepair([](TKDXDatabase&, bool& DoRepair) { DoRepair = true; });
    Database->SetOnRepairProgress([&](TKDXComponent&, int32_t, bool& Continue) { Continue = !c.Stop; });
    Database->Open();
    Files.FailRenames(0);
    EXPECT_TRUE(Database->Connected());
    EXPECT_EQ(dialogs.Messages, std::vector<std::string>{c.Warning});
    EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"help.kdx"}));
    EXPECT_EQ(Contents(), Whole);
    Database->Close();
  }
}

TEST_F(DatabaseRepairTest, WhatTheRepairCouldNotCopyLeavesTheOriginalBesideTheRepairedFile) {
  // A memo whose pages are damaged on disk (an enciphered page that no
  // longer deciphers to its checksum): the repair copies every other value,
  // logs the one it lost, and keeps the original file under a new name.
  MakeWithDamagedMemo();
  testing::FakeKDXDialogs dialogs;
  Database->SetOnNeedRepair([](TKDXDatabase&, bool& DoRepair) { DoRepair = true; });
  Database->SetPassword("secret");
  Database->Open();
  EXPECT_TRUE(Database->Connected());
  EXPECT_EQ(Contents(), Whole);
  Database->Close();
  const std::vector<std::string> files = FilesInFolder();
  ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(dialogs.Messages);
  EXPECT_EQ(files[0], "help.kdx");
  EXPECT_TRUE(files[1].starts_with("help.kdx.") && files[1].ends_with(".bak")) << files[1];
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  const std::string& log = dialogs.Messages[0];
  EXPECT_NE(log.find("Error copying table \"NOTES\". Record #2"), std::string::npos) << log;
  EXPECT_NE(log.find("The original database was kept as '" + Dir.File(files[1]) + "'."), std::string::npos) << log;
}

TEST_F(DatabaseRepairTest, TheCopyTakesThePageSizeExtentSizeAndCipherOfTheFileItRepairs) {
  // A record of 12 KB fits pages of 15535 bytes, not the 4096 of a new
  // component; a file left mid-commit must come back with its table whole.
  Database.reset();
  std::filesystem::remove(File);
  Database = std::make_unique<TKDXDatabase>();
  Database->SetDatabaseName("Help");
  Database->SetDatabaseFileName(File);
  Database->SetPageSize(15535);
  Database->SetExtentSize(16);
  Database->SetCipherId(1);
  Database->SetPassword("secret");
  Database->CreateDatabase();
  Database->SetPassword("secret");
  FillWide("ContentTable", 12000, 5);
  Database->Close();
  SetState(1);
  // The component that repairs knows nothing of the file's settings.
  Database = std::make_unique<TKDXDatabase>();
  Database->SetDatabaseName("Help");
  Database->SetDatabaseFileName(File);
  testing::FakeKDXDialogs dialogs;
  Database->SetOnNeedRepair([](TKDXDatabase&, bool& DoRepair) { DoRepair = true; });
  Database->SetPassword("secret");
  Database->Open();
  EXPECT_EQ(dialogs.Messages, std::vector<std::string>{});
  EXPECT_EQ(Database->PageSize(), 15535);
  EXPECT_EQ(Database->ExtentSize(), 16);
  EXPECT_EQ(Database->CipherId(), 1);
  EXPECT_EQ(CountOf("ContentTable"), 5);
  Database->Close();
  EXPECT_EQ(State(), 2);
  EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"help.kdx"}));
}

// Damage to the records of one table, in the ways a file meets it: the
// repair keeps every record on the pages that can still be read, copies
// the other tables whole, says in its log what it skipped, and keeps the
// original beside the repaired file.
TEST_F(DatabaseRepairTest, UnreadableRecordPagesCostTheirRecordsAndAreLogged) {
  enum TKind { ZeroPage, FlipPage, Truncate };
  struct Case {
    const char* What;
    bool Encrypted;
    TKind Kind;
    int64_t Kept;  // of BIG's 40 records: all but those on the damaged pages
  } cases[] = {
      {"a zeroed record page (read as the table's end)", false, ZeroPage, 39},
      {"an enciphered page that no longer deciphers", true, FlipPage, 39},
      {"the file cut short", false, Truncate, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::filesystem::remove_all(Dir.Path());
    std::filesystem::create_directory(Dir.Path());
    Database.reset();
    Database = testing::NewDatabase("Help", File);
    if (c.Encrypted)
      RemakeEncrypted();
    else {
      Fill("ITEMS", 60);
      Fill("WORDS", 7);
    }
    // 3 KB records: one record page each, so that damaging one page costs
    // one record.
    FillWide("BIG", 3000, 30);
    const auto before = static_cast<std::streamoff>(std::filesystem::file_size(File));
    {
      TKDXTable big;
      big.SetDatabaseName("Help");
      big.SetTableName("BIG");
      big.Open();
      big.AppendRecord({Variant(31), Variant(std::string(2900, 'z'))});
    }
    const auto after = static_cast<std::streamoff>(std::filesystem::file_size(File));
    {
      TKDXTable big;
      big.SetDatabaseName("Help");
      big.SetTableName("BIG");
      big.Open();
      for (int i = 32; i <= 40; ++i) big.AppendRecord({Variant(i), Variant(std::string(2900, 'y'))});
    }
    Database->Close();
    ASSERT_GT(after, before);
    if (c.Kind == Truncate) {
      std::filesystem::resize_file(File, static_cast<uintmax_t>(before));
    } else {
      // The first page that the 31st record brought (its extent brought 8).
      for (std::streamoff at = before; at < before + 4096; ++at)
        if (c.Kind == ZeroPage || at % 4096 == 200) PutByte(at, c.Kind == ZeroPage ? 0 : static_cast<char>(ByteAt(at) ^ 0x5A));
    }
    SetState(1);
    testing::FakeKDXDialogs dialogs;
    Database->SetOnNeedRepair([](TKDXDatabase&, bool& DoRepair) { DoRepair = true; });
    if (c.Encrypted) Database->SetPassword("secret");
    Database->Open();
    ASSERT_TRUE(Database->Connected());
    EXPECT_EQ(Contents(), Whole);
    EXPECT_EQ(CountOf("BIG"), c.Kept) << ::testing::PrintToString(dialogs.Messages);
    Database->Close();
    const std::vector<std::string> files = FilesInFolder();
    ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(dialogs.Messages);
    EXPECT_TRUE(files[1].ends_with(".bak")) << files[1];
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_NE(dialogs.Messages[0].find("Error copying table \"BIG\""), std::string::npos) << dialogs.Messages[0];
  }
}

TEST_F(DatabaseRepairTest, ACopyThatCannotBeWrittenLeavesTheOriginalInPlaceUnchanged) {
  const std::vector<char> before = Bytes(File);
  for (int64_t allowed : {0, 3, 12, 40}) {
    SCOPED_TRACE(allowed);
    // The snapshot's one write, then the copy's first writes pass.
    Files.FaultAfterWrites(1 + allowed, testing::FaultyFileSystem::FaultKind::Fail);
    std::string log;
    Database->SetSilentMode(true);
    try {
      Database->RepairByCopy(log);
    } catch (const EKDXException& e) {
      log = e.Message();
    }
    Files.ClearFaults();
    EXPECT_NE(log, "");
    EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"help.kdx"}));
    EXPECT_EQ(Bytes(File), before);
  }
  Database->SetSilentMode(false);
  Database->SetOnNeedRepair([](TKDXDatabase&, bool& DoRepair) { DoRepair = false; });
  Database->Open();
  EXPECT_EQ(Contents(), Whole);
}

TEST_F(DatabaseRepairTest, TheRepairNeverWritesTheFileItRepairs) {
  RemakeEncrypted();
  Database->Close();
  SetState(1);
  const std::vector<char> before = Bytes(File);
  const auto modified = std::filesystem::last_write_time(File);
  // Stopped at once: the file stays where it is.
  testing::FakeKDXDialogs dialogs;
  Database->SetOnNeedRepair([](TKDXDatabase&, bool& DoRepair) { DoRepair = true; });
  Database->SetOnRepairProgress([](TKDXComponent&, int32_t, bool& Continue) { Continue = false; });
  Database->SetSilentMode(true);
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string log;
    Database->SetPassword("secret");
    Database->RepairByCopy(log);
    EXPECT_EQ(log, "Terminated by User.\r\n");
    EXPECT_EQ(Bytes(File), before);
    EXPECT_EQ(std::filesystem::last_write_time(File), modified);
  }
  EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"help.kdx"}));
}

// Another process that has the file open may write it at any moment: a
// repair then is refused, and nothing is made or changed.
TEST_F(DatabaseRepairTest, ARepairIsRefusedWhileAnotherProcessHasTheFileOpen) {
  testing::PeerProcess peer([&](char Op, int64_t) -> char {
    static std::unique_ptr<testing::TPeerDatabase> open;
    if (Op == 'o') open = std::make_unique<testing::TPeerDatabase>("Peer", File, std::vector<std::string>{"ITEMS"});
    if (Op == 'c') open.reset();
    return Op;
  });
  ASSERT_EQ(peer.Ask('o'), 'o');
  Database->SetSilentMode(true);
  std::string log;
  EXPECT_TRUE(RaisesKDXError([&] { Database->RepairByCopy(log); }, 10462,
                             "Error - database file " + File + " is in use. - Native error: 10462"));
  EXPECT_EQ(log, "");
  EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"help.kdx"}));
  // Once the other process has closed it, the repair runs.
  ASSERT_EQ(peer.Ask('c'), 'c');
  Database->RepairByCopy(log);
  EXPECT_EQ(log, "");
  EXPECT_EQ(State(), 2);
  EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"help.kdx"}));
}

// A process that opens the file while it is being repaired cannot write
// it: what it wrote would be lost when the repaired copy takes the name.
TEST_F(DatabaseRepairTest, NoOtherProcessWritesTheFileWhileItIsRepaired) {
  testing::PeerProcess peer([&](char, int64_t) -> char {
    try {
      testing::TPeerDatabase open("Peer", File, {"ITEMS"});
      open.Table(0).AppendRecord({Variant(1000), Variant("written by the peer")});
      return 'W';
    } catch (const std::exception&) {
      return 'R';
    }
  });
  char answer = 0;
  Database->SetSilentMode(true);
  Database->SetOnRepairProgress([&](TKDXComponent&, int32_t, bool&) {
    if (answer == 0) answer = peer.Ask('w');
  });
  std::string log;
  Database->RepairByCopy(log);
  EXPECT_EQ(log, "");
  EXPECT_EQ(answer, 'R');
  Database->SetOnNeedRepair([](TKDXDatabase&, bool& DoRepair) { DoRepair = false; });
  Database->SetSilentMode(false);
  Database->Open();
  EXPECT_EQ(Contents(), Whole);
}

// Killed at any rename or link, a repair leaves a whole database under the
// file's name (never none); the next open removes the snapshot and copy it
// left, and keeps the backup that a repair which lost records made.
TEST_F(DatabaseRepairTest, ARepairKilledAtAnyNameChangeLeavesTheDatabaseUnderItsName) {
  struct Case {
    const char* What;
    bool Damaged;
    int64_t NameChanges;  // that a whole repair makes
  } cases[] = {{"a whole copy replaces the file", false, 1}, {"a backup is kept", true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const char* password = c.Damaged ? "secret" : "";
    if (c.Damaged) MakeWithDamagedMemo();
    const std::vector<char> original = Bytes(File);
    for (int64_t at = 0; at <= c.NameChanges; ++at) {
      SCOPED_TRACE(at);
      for (const std::string& name : FilesInFolder())
        if (name != "help.kdx") std::filesystem::remove(Dir.File(name));
      PutBytes(File, original);
      const int status = RepairKilledAtNameChange(at, password);
      ASSERT_EQ(status, at < c.NameChanges ? testing::FaultyFileSystem::ExitCode : 0);
      ASSERT_TRUE(std::filesystem::exists(File));
      if (at < c.NameChanges) {
        // Killed: the original is still there, with the snapshot and the
        // copy beside it.
        EXPECT_EQ(Bytes(File), original);
        EXPECT_GE(FilesInFolder().size(), 3u);
      }
      Database->SetOnNeedRepair([](TKDXDatabase&, bool& DoRepair) { DoRepair = false; });
      Database->SetPassword(password);
      Database->Open();
      EXPECT_EQ(Contents(), Whole);
      Database->Close();
      std::vector<std::string> files = FilesInFolder();
      const bool backup = files.size() == 2 && files[1].ends_with(".bak");
      EXPECT_TRUE(files.size() == 1 || backup) << ::testing::PrintToString(files);
      EXPECT_EQ(backup, c.Damaged && at >= 1);
    }
  }
}

// The repaired copy and the names are on the disk before the copy takes
// the file's name, and the new name is made durable after.
TEST_F(DatabaseRepairTest, TheCopyIsFlushedBeforeItTakesTheNameInOneRename) {
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "with a backup" : "whole");
    if (damaged) MakeWithDamagedMemo();
    Files.ClearJournal();
    Database->SetSilentMode(true);
    Database->SetPassword(damaged ? "secret" : "");
    std::string log;
    Database->RepairByCopy(log);
    EXPECT_EQ(log.empty(), !damaged) << log;
    std::vector<std::string> changes;
    std::string copy;
    const std::vector<std::string>& journal = Files.Journal();
    size_t renamed = journal.size();
    for (size_t i = 0; i < journal.size(); ++i) {
      if (journal[i].starts_with("rename ") || journal[i].starts_with("link ")) changes.push_back(journal[i]);
      if (journal[i].starts_with("rename ") && journal[i].ends_with(" " + File)) {
        renamed = i;
        copy = journal[i].substr(7, journal[i].size() - 8 - File.size());
      }
    }
    ASSERT_LT(renamed, journal.size()) << ::testing::PrintToString(journal);
    // One rename gives the database file its new content; a backup is a
    // link made before it.
    EXPECT_EQ(changes.back(), "rename " + copy + " " + File);
    EXPECT_EQ(changes.size(), damaged ? 2u : 1u) << ::testing::PrintToString(changes);
    if (damaged) {
      EXPECT_TRUE(changes[0].starts_with("link " + File + " " + File + ".")) << changes[0];
    }
    // Before the rename: the copy's last event is its flush, and the
    // folder is flushed after every other name change.
    size_t flushed = journal.size(), lastWrite = 0, folder = 0;
    for (size_t i = 0; i < renamed; ++i) {
      if (journal[i] == "flush " + copy) flushed = i;
      if (journal[i] == "write " + copy) lastWrite = i;
      if (journal[i] == "flush folder of " + File) folder = i;
    }
    ASSERT_LT(flushed, renamed) << ::testing::PrintToString(journal);
    EXPECT_GT(flushed, lastWrite);
    EXPECT_GT(folder, flushed);
    if (damaged) {
      size_t linked = 0;
      for (size_t i = 0; i < renamed; ++i)
        if (journal[i].starts_with("link ")) linked = i;
      EXPECT_GT(folder, linked);
    }
    ASSERT_LT(renamed + 1, journal.size());
    EXPECT_EQ(journal[renamed + 1], "flush folder of " + File);
  }
}

// What a killed repair leaves is removed by the next open that may write
// the file, and only that: files of that exact pattern for that database
// which no process has open.
TEST_F(DatabaseRepairTest, AnOpenRemovesOnlyWhatKilledRepairsOfItsFileLeft) {
  SetState(2);
  const std::string guid = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";
  const std::vector<std::string> left = {"help.kdx." + guid + ".src", "help.kdx." + guid + ".tmp",
                                         "help.kdx.{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4E}.tmp"};
  const std::vector<std::string> others = {"help.kdx.tmp",
                                           "help.kdx." + guid + ".bak",
                                           "other.kdx." + guid + ".tmp",
                                           "help.kdx.{0A1B2C3D-4E5F-4A6B-8C7D}.tmp",
                                           "help.kdx.{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4G}.src",
                                           "xhelp.kdx." + guid + ".src",
                                           "help.kdx." + guid + ".src.tmp"};
  const std::string held = "help.kdx.{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4F}.src";
  auto make = [&] {
    for (const std::string& name : left) std::ofstream(Dir.File(name)) << "left";
    for (const std::string& name : others) std::ofstream(Dir.File(name)) << "other";
    std::ofstream(Dir.File(held)) << "in use";
  };
  make();
  // Another process has one of them open (a repair of its own running).
  testing::PeerProcess peer([&](char Op, int64_t) -> char {
    static std::unique_ptr<orrivane::File> open;
    if (Op == 'h')
      PosixFileSystem().Open(Dir.File(held), FileAccess::ReadWrite, FileShareReadWrite, FileCreation::OpenExisting, open);
    if (Op == 'o') {
      static std::unique_ptr<testing::TPeerDatabase> database;
      database = std::make_unique<testing::TPeerDatabase>("Peer", File, std::vector<std::string>{"ITEMS"});
    }
    return Op;
  });
  ASSERT_EQ(peer.Ask('h'), 'h');
  std::vector<std::string> all = {"help.kdx", held};
  all.insert(all.end(), left.begin(), left.end());
  all.insert(all.end(), others.begin(), others.end());
  std::sort(all.begin(), all.end());
  // A read-only open removes nothing.
  Database->SetReadOnly(true);
  Database->Open();
  Database->Close();
  EXPECT_EQ(FilesInFolder(), all);
  Database->SetReadOnly(false);
  Database->Open();
  Database->Close();
  std::vector<std::string> kept = {"help.kdx", held};
  kept.insert(kept.end(), others.begin(), others.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(FilesInFolder(), kept);
  // Nor does an open while another process has the database open (its own
  // open, with no one else there, removed them again).
  ASSERT_EQ(peer.Ask('o'), 'o');
  EXPECT_EQ(FilesInFolder(), kept);
  make();
  Database->Open();
  Database->Close();
  EXPECT_EQ(FilesInFolder(), all);
}

// The next repair removes them as well, before it makes its own.
TEST_F(DatabaseRepairTest, ARepairRemovesWhatKilledRepairsOfItsFileLeft) {
  const std::string guid = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";
  for (const char* suffix : {".src", ".tmp"}) std::ofstream(Dir.File("help.kdx." + guid + suffix)) << "left";
  std::ofstream(Dir.File("help.kdx." + guid + ".bak")) << "a backup";
  Database->SetSilentMode(true);
  std::string log;
  Database->RepairByCopy(log);
  EXPECT_EQ(log, "");
  EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"help.kdx", "help.kdx." + guid + ".bak"}));
  EXPECT_EQ(State(), 2);
}

TEST_F(DatabaseRepairTest, CopyAllTablesRefusesAConnectedDatabase) {
  Database->SetSilentMode(true);
  Database->Open();
  std::string text;
  EXPECT_EQ(DatabaseErrorOf([&] { Database->CopyAllTables(Dir.File("copy.kdx"), text); }),
            "Cannot perform this operation on an open database");
}

}  // namespace
}  // namespace orrivane
