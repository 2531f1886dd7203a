// Repair by copy of a database file left by an interrupted commit: the
// question and its answers, the repaired file in place of the old one, and
// the original kept whole when the repair cannot finish.
#include "engine/components/dataset/KDXDatabaseRepair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/components/dialogs/FakeKDXDialogs.h"
#include "tests/platform/data/ErrorText.h"
#include "tests/support/FaultyFileSystem.h"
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
    Database->CipherId = 1;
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
    Database->OnNeedRepair = nullptr;
    if (c.Handler)
      Database->OnNeedRepair = [&](TKDXDatabase&, bool& DoRepair) {
        ++asked;
        DoRepair = true;
      };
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
  Database->OnNeedRepair = [](TKDXDatabase&, bool& DoRepair) { DoRepair = true; };
  Database->SetPassword("secret");
  Database->Open();
  EXPECT_EQ(Contents(), Whole);
  Database->Close();
  EXPECT_EQ(State(), 2);
  EXPECT_EQ(ByteAt(EncryptedOffset), 0xFF);
  EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"help.kdx"}));
}

TEST_F(DatabaseRepairTest, NoLeavesTheFileAsItIs) {
  Database->OnNeedRepair = [](TKDXDatabase&, bool& DoRepair) { DoRepair = false; };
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
    Database->OnNeedRepair = [](TKDXDatabase&, bool& DoRepair) { DoRepair = true; };
    Database->OnRepairProgress = [&](TKDXComponent&, int32_t, bool& Continue) { Continue = !c.Stop; };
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
  for (std::streamoff page = before; page < after; page += 4096) PutByte(page + 200, static_cast<char>(ByteAt(page + 200) ^ 0x5A));
  SetState(1);
  testing::FakeKDXDialogs dialogs;
  Database->OnNeedRepair = [](TKDXDatabase&, bool& DoRepair) { DoRepair = true; };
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

TEST_F(DatabaseRepairTest, CopyAllTablesRefusesAConnectedDatabase) {
  Database->SilentMode = true;
  Database->Open();
  std::string text;
  EXPECT_EQ(DatabaseErrorOf([&] { Database->CopyAllTables(Dir.File("copy.kdx"), text); }),
            "Cannot perform this operation on an open database");
}

}  // namespace
}  // namespace orrivane
