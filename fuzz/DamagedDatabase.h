// What the fuzz targets over a damaged database file share.
//
// Once per process a small valid file is made through the components: two
// tables of integers, names and notes (some notes span several BLOB pages),
// one indexed by name. Each input is then laid over the pages of the kinds
// a target studies and the file is read back the way a program reads it:
// connect (header, maps, sessions file, system directory, table list), list
// the tables, open each (metadata, indexes), walk its rows in storage and in
// index order reading every field (BLOBs included), then append, change and
// delete a few rows and commit (page allocation and release through the
// maps). Coded engine errors are the expected answer to damage; a crash, a
// sanitizer report, a hang or a huge allocation is a finding.
//
// The files live in a memory file system (tests/support/MemoryFileSystem.h)
// under the engine's environment: each input copies the valid file's bytes
// there and nothing goes to the disk, so a target runs many inputs a second.
// What a run leaves beside the file is removed before the next, so that
// each input is read from the same start.
//
// Each input runs through much of the engine (some 12,000 coverage counters),
// and libFuzzer's entropic schedule compares every counter an input hits with
// every counter still counted rare, which at the start of a run is all of
// them: for the first hundreds of inputs that costs several times the input
// itself. These targets therefore run with -entropic=0 (<name>.options).
// They also run with -print_funcs=0: each input reaching new coverage would
// otherwise name its new functions through llvm-symbolizer, a second process
// that first loads the debug information of the whole engine, and in the
// first seconds of a run nearly every input reaches new coverage.
//
// Input layout: bytes 0-1 (little-endian) choose where in the studied bytes
// the rest starts; the rest is XORed over them from there, so an empty
// change leaves the valid file and small inputs make small, local damage.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/storage/page/KDXPage.h"
#include "platform/os/Clock.h"
#include "platform/os/Env.h"
#include "platform/os/MemoryStatus.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Exception.h"
#include "tests/support/MemoryFileSystem.h"

namespace orrivane::fuzzing {

// Which bytes of each page of a kind the input may change.
enum class TPagePart { Whole, Header };

class DamagedDatabase {
 public:
  static constexpr int32_t PageSize = 512;
  static constexpr int32_t RowLimit = 200;  // rows read per table: a damaged chain may loop
  // A connect locks a byte per possible session: few keep each input quick.
  static constexpr int32_t MaxConnections = 4;

  // Studies the pages whose type is in Types (every page when empty).
  DamagedDatabase(std::vector<uint16_t> Types, TPagePart Part)
      : FEngine(TEnv(FFiles, FClock, SystemMemoryStatus())) {
    MakeValidFile();
    FImage = FFiles.Bytes(FFile);
    const size_t first = FImage.size() % PageSize;  // the header blocks come before page 0
    for (size_t at = first; at + PageSize <= FImage.size(); at += PageSize) {
      const uint16_t type = GetUInt16(&FImage[at + 8]);
      if (!Types.empty() && std::find(Types.begin(), Types.end(), type) == Types.end()) continue;
      const size_t length = Part == TPagePart::Header ? DiskPageHeaderSize : PageSize;
      for (size_t i = 0; i < length; ++i) FStudied.push_back(at + i);
    }
    // A target whose kinds of page the file lacks would test nothing.
    if (FStudied.empty()) std::abort();
  }

  // Writes the valid file with Data laid over the studied bytes, then reads
  // it back (and changes it when Change is set).
  void Run(const uint8_t* Data, size_t Size, bool Change) {
    if (Size < 2 || FStudied.empty()) return;
    std::vector<uint8_t> image = FImage;
    const size_t start = GetUInt16(Data) % FStudied.size();
    for (size_t i = 2; i < Size && start + i - 2 < FStudied.size(); ++i) image[FStudied[start + i - 2]] ^= Data[i];
    RemoveOtherFiles();
    FFiles.Put(FFile, image);
    TKDXDatabase database;
    database.SetDatabaseName("Damaged");
    database.SetDatabaseFileName(FFile);
    database.SetSilentMode(true);  // no repair question: the damage is what is read
    database.SetMaxConnections(MaxConnections);
    Try([&] { database.Open(); });
    if (!database.Connected()) return;
    TKDXStringList tables;
    database.GetTablesList(tables);
    for (const std::string& name : tables) Try([&] { ReadTable(name, Change); });
    Try([&] { database.Close(); });
  }

 private:
  template <typename TCall>
  static void Try(TCall Call) {
    try {
      Call();
    } catch (const Exception&) {
    }
  }

  // Removes whatever an earlier input's run made beside the file.
  void RemoveOtherFiles() {
    std::vector<std::string> names;
    FFiles.ListFolder(Folder, names);
    for (const std::string& name : names)
      if (Folder + name != FFile) FFiles.Delete(Folder + name);
  }

  void MakeValidFile() {
    TKDXDatabase database;
    database.SetDatabaseName("Damaged");
    database.SetDatabaseFileName(FFile);
    database.SetPageSize(PageSize);
    database.SetExtentSize(4);
    database.SetMaxConnections(MaxConnections);
    database.CreateDatabase();
    MakeTable("ITEMS", 24, true);
    MakeTable("WORDS", 5, false);
    database.Close();
  }

  static void MakeTable(const std::string& Name, int32_t Rows, bool Indexed) {
    TKDXTable table;
    table.SetDatabaseName("Damaged");
    table.SetTableName(Name);
    table.FieldDefs().Add("ID", ftInteger, 0, true);
    table.FieldDefs().Add("NAME", ftString, 20);
    table.FieldDefs().Add("NOTE", ftMemo);
    table.IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    if (Indexed) table.IndexDefs().Add("BY_NAME", "NAME", 0);
    table.CreateTable();
    table.Open();
    for (int32_t id = 1; id <= Rows; ++id)
      table.AppendRecord({Variant(id), Variant("N" + std::to_string(id * 7919 % 100)), Variant(NoteOf(id))});
  }

  // Empty, a few bytes or several pages.
  static std::string NoteOf(int32_t ID) {
    const int32_t kind = ID % 3;
    return std::string(kind == 0 ? 0 : kind == 1 ? 30 : 1500 + 11 * ID, static_cast<char>('a' + ID % 26));
  }

  static void ReadRows(TKDXTable& Table) {
    int32_t rows = 0;
    for (Table.First(); !Table.Eof() && rows < RowLimit; Table.Next(), ++rows)
      for (int32_t i = 0; i < Table.FieldCount(); ++i) Table.Fields()[i].AsString();
  }

  static void ReadTable(const std::string& Name, bool Change) {
    TKDXTable table;
    table.SetDatabaseName("Damaged");
    table.SetTableName(Name);
    table.Open();
    table.RecordCount();
    ReadRows(table);
    for (const char* index : {"PK", "BY_NAME"}) Try([&] {
        table.SetIndexName(index);
        ReadRows(table);
        table.Last();
        table.Prior();
      });
    if (!Change) return;
    Try([&] {
      table.AppendRecord({Variant(1000), Variant("new"), Variant(std::string(700, 'z'))});
    });
    Try([&] {
      table.First();
      table.Edit();
      table.Fields()[2].SetAsString(std::string(900, 'y'));
      table.Post();
    });
    Try([&] {
      table.Last();
      table.Delete();
    });
  }

  static constexpr const char* Folder = "/damaged/";
  testing::MemoryFileSystem FFiles;
  ManualClock FClock;  // lock waits pass at once
  TKDXEngineScope FEngine;
  const std::string FFile = std::string(Folder) + "damaged.kdx";
  std::vector<uint8_t> FImage;
  std::vector<size_t> FStudied;  // offsets into FImage
};

}  // namespace orrivane::fuzzing
