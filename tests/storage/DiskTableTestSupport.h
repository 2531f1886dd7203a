// Disk tables for tests: a database file opened by a database data with one
// session, a test cursor on a table of it, and the "Items" table (ID
// INTEGER, NAME STRING(20) indexed by BY_NAME, NOTE MEMO) with rows whose
// note is derived from the ID (empty, small or spanning pages), so that a
// reader can check what it reads without being told.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/disk/KDXDiskDatabaseData.h"
#include "engine/storage/disk/KDXDiskTableData.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "platform/rtl/ByteOrder.h"
#include "tests/storage/TableTestSupport.h"

namespace orrivane::testing {

class DiskSession : public TestSession {
 public:
  explicit DiskSession(bool MultiUser) { this->SetMultiUser(MultiUser); }
};

class OpenDatabase;

// A cursor on a table of a disk database; the layout comes from Fields.
class DiskCursor : public TestCursor {
 public:
  DiskCursor(TKDXBaseSession* Owner, const std::string& Table, const TKDXFieldDefs& Fields, bool OpenExclusive = false) {
    SetTable(Owner, Table);
    SetOpenMode({.Exclusive = OpenExclusive});
    Layout(Fields);
  }
  // Closes the table when it is still open in its database.
  ~DiskCursor() override;
  std::vector<uint8_t> Old;  // the record as read, while an update runs
  OpenDatabase* OpenIn = nullptr;  // where the table is open; not owned
};

// The database data of one file with one connected session.
class OpenDatabase {
 public:
  OpenDatabase(const TEnv& Env, const std::string& FileName, bool MultiUser, const TKDXPassword& Password = {})
      : Db(Env), Session(MultiUser) {
    Db.SetDatabaseFileName(FileName);
    Db.SetPassword(Password);
    Db.ConnectSession(&Session);
  }
  // Closes what is open; a file whose handles died with the machine (the
  // power-loss tests) may refuse, which a destructor can only ignore.
  ~OpenDatabase() {
    try {
      while (!FOpen.empty()) Close(*FOpen.back());
      Db.DisconnectSession(&Session);
    } catch (...) {
    }
  }
  OpenDatabase(const OpenDatabase&) = delete;
  OpenDatabase& operator=(const OpenDatabase&) = delete;

  // The cursor's table data with the cursor added (the table opened).
  TKDXDiskTableData& Open(DiskCursor& Cursor) {
    auto* table = static_cast<TKDXDiskTableData*>(Db.GetTableData(Cursor));
    table->AddCursor(&Cursor);
    FOpen.push_back(&Cursor);
    Cursor.OpenIn = this;
    return *table;
  }
  void Close(DiskCursor& Cursor) {
    std::erase(FOpen, &Cursor);
    Cursor.OpenIn = nullptr;
    auto* table = static_cast<TKDXDiskTableData*>(Db.FindTableData(Cursor));
    if (!table) return;
    table->ReleaseBlobFields(Cursor.CurrentRecordBuffer());
    table->RemoveCursor(&Cursor);
    table->FreeIfNoCursors();
  }

  TKDXDiskDatabaseData Db;
  DiskSession Session;

 private:
  std::vector<DiskCursor*> FOpen;
};

inline DiskCursor::~DiskCursor() {
  if (!OpenIn) return;
  try {
    OpenIn->Close(*this);
  } catch (...) {
  }
}

// ---- the Items table ----

constexpr int32_t ItemID = 0;
constexpr int32_t ItemName = 1;
constexpr int32_t ItemNote = 2;

inline void MakeItemDefs(TKDXFieldDefs& Fields, TKDXIndexDefs& Indexes) {
  MakeFields(Fields, {{"ID", aftInteger}, {"NAME", aftString, 20}, {"NOTE", aftMemo}});
  Fields.GetFieldDef(ItemNote)->SetBlobBlockSize(1024);
  Fields.CalculateOffsets();
  TKDXIndexDef* index = Indexes.AddIndexDef();
  index->SetName("BY_NAME");
  index->SetColumnsFromLists({"NAME"}, {""}, {""});
}

// What row ID holds: a name that sorts differently from the ID, and a note
// that is empty, a few bytes, or several pages long.
inline std::string ItemNameOf(int32_t ID) { return "N" + std::to_string((ID * 7919) % 1000) + "-" + std::to_string(ID); }
inline std::vector<uint8_t> ItemNoteOf(int32_t ID, int32_t Version = 0) {
  const int32_t kind = (ID + Version) % 3;
  std::vector<uint8_t> bytes(static_cast<size_t>(kind == 0 ? 0 : kind == 1 ? 40 + ID % 50 : 5000 + 37 * (ID % 40)));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(ID * 31 + Version * 7 + i);
  return bytes;
}

// Fills the cursor's current record buffer with a row; without GiveNote
// the note is left alone, as a fresh buffer has it: NULL.
inline void PutItem(TKDXDiskTableData& Table, DiskCursor& Cursor, int32_t ID, const std::string& Name,
                    const std::vector<uint8_t>& Note, bool GiveNote = true) {
  uint8_t* buffer = Cursor.CurrentRecordBuffer();
  Table.ReleaseBlobFields(buffer);
  std::fill(buffer, buffer + Cursor.RecordBufferSize(), 0);
  Cursor.InitRecord(buffer, false);
  SetFieldData(ItemID, Cursor.TableFieldDefs(), &ID, buffer);
  char name[21] = {};
  std::memcpy(name, Name.data(), std::min<size_t>(Name.size(), 20));
  SetFieldData(ItemName, Cursor.TableFieldDefs(), name, buffer);
  if (GiveNote) Table.PutBlobData(Cursor, ItemNote, Note.data(), static_cast<int64_t>(Note.size()), buffer);
}

// Inserts row ID (with its derived name and note); raises when the insert
// answers false.
inline void InsertItem(TKDXDiskTableData& Table, DiskCursor& Cursor, int32_t ID, int32_t Version = 0) {
  PutItem(Table, Cursor, ID, ItemNameOf(ID), ItemNoteOf(ID, Version));
  if (!Table.InsertRecord(Cursor)) throw std::runtime_error("insert answered false");
}

// Rewrites the cursor's current record, from a fresh buffer, as row ID of
// Version (GiveNote: as PutItem), keeping the record as read for the indexes
// (as the cursor's edit does).
inline bool UpdateItem(TKDXDiskTableData& Table, DiskCursor& Cursor, int32_t ID, int32_t Version,
                       bool GiveNote = true) {
  Cursor.Old.assign(Cursor.CurrentRecordBuffer(), Cursor.CurrentRecordBuffer() + Cursor.RecordBufferSize());
  TKDXCursorBufferSwap old(Cursor, Cursor.Old.data(), TKDXCursorBuffer::Old);
  PutItem(Table, Cursor, ID, ItemNameOf(ID), ItemNoteOf(ID, Version), GiveNote);
  SetBufferRecordID(Cursor.CurrentRecordBuffer(), Cursor.RecordDataSize(), Cursor.CurrentRecordID());
  return Table.UpdateRecord(Cursor);
}

struct ItemRow {
  int32_t ID = 0;
  std::string Name;
  std::vector<uint8_t> Note;
  bool operator==(const ItemRow&) const = default;
};

// How a failed comparison shows a row: its id, name, and its note's size
// and first bytes.
inline void PrintTo(const ItemRow& Row, std::ostream* Out) {
  *Out << "{" << Row.ID << " '" << Row.Name << "' note of " << Row.Note.size() << " bytes";
  for (size_t i = 0; i < std::min<size_t>(Row.Note.size(), 4); ++i) *Out << " " << int{Row.Note[i]};
  *Out << "}";
}

inline ItemRow CurrentItem(TKDXDiskTableData& Table, DiskCursor& Cursor) {
  ItemRow row;
  const uint8_t* buffer = Cursor.CurrentRecordBuffer();
  GetFieldData(ItemID, Cursor.TableFieldDefs(), &row.ID, buffer);
  char name[21] = {};
  GetFieldData(ItemName, Cursor.TableFieldDefs(), name, Cursor.CurrentRecordBuffer());
  row.Name = name;
  void* data = nullptr;
  int64_t size = 0;
  Table.GetBlobData(Cursor, ItemNote, data, size, Cursor.CurrentRecordBuffer());
  if (data) row.Note.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  return row;
}

// Every row in the cursor's order (storage order, or the index the cursor
// names), walked from the start.
inline std::vector<ItemRow> ReadItems(TKDXDiskTableData& Table, DiskCursor& Cursor) {
  std::vector<ItemRow> rows;
  Cursor.MoveToBof();
  while (Table.GetRecord(Cursor, grmNext) == nrFound) rows.push_back(CurrentItem(Table, Cursor));
  return rows;
}

// Rows in ID order, whatever order they were read in.
inline std::vector<ItemRow> ById(std::vector<ItemRow> Rows) {
  std::sort(Rows.begin(), Rows.end(), [](const ItemRow& A, const ItemRow& B) { return A.ID < B.ID; });
  return Rows;
}

inline ItemRow ExpectedItem(int32_t ID, int32_t Version = 0) { return {ID, ItemNameOf(ID), ItemNoteOf(ID, Version)}; }

// Creates the Items table in the open database.
inline void CreateItems(OpenDatabase& Open, const std::string& Name = "Items") {
  TKDXFieldDefs fields;
  TKDXIndexDefs indexes;
  MakeItemDefs(fields, indexes);
  DiskCursor cursor(&Open.Session, Name, fields);
  TKDXDiskTableData table(&Open.Db, Name);
  table.CreateTable(cursor, fields, indexes, TKDXConstraintDefs());
}

// Creates the database file Name (enciphered when Password has a text)
// with an Items table holding the rows 1..Rows (none by default), and
// leaves it closed.
inline void CreateItemsDatabase(const TEnv& Env, const std::string& Name, const TKDXPassword& Password = {},
                                int32_t Rows = 0) {
  {
    TKDXDiskDatabaseData creator(Env);
    creator.SetDatabaseFileName(Name);
    creator.SetPassword(Password);
    creator.CreateDatabase();
  }
  OpenDatabase db(Env, Name, false, Password);
  CreateItems(db);
  if (Rows == 0) return;
  TKDXFieldDefs fields;
  TKDXIndexDefs indexes;
  MakeItemDefs(fields, indexes);
  DiskCursor cursor(&db.Session, "Items", fields);
  TKDXDiskTableData& table = db.Open(cursor);
  for (int32_t id = 1; id <= Rows; ++id) InsertItem(table, cursor, id);
}

}  // namespace orrivane::testing
