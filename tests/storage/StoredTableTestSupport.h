// A fixture over a table data of a real storage (memory or temporary): the
// table made through its database data and CreateTable, a test cursor on it,
// and the record-level steps a local cursor would take (fill a buffer,
// insert, position, update, delete, read in storage or index order).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/btree/KDXKeyPath.h"
#include "engine/storage/table/data/KDXDatabaseData.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/table/data/KDXTableData.h"
#include "tests/storage/TableTestSupport.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane::testing {

// One index: its name and one field, and how much of a text it holds.
struct IndexRow {
  const char* Name;
  const char* Field;
  int32_t MaxIndexedSize = TKDXIndexColumn::DefaultMaxIndexedSize;
};

struct StoredTable {
  // Made: a table data already adopted by Database (else the database makes
  // one). InMemory and KeepRowsInMemory are the creating cursor's InMemory
  // and TemporaryInMemory.
  StoredTable(TKDXDatabaseData& Database, std::initializer_list<FieldRow> Rows,
              std::initializer_list<IndexRow> Indexes = {}, bool InMemory = false, TKDXTableData* Made = nullptr,
              bool KeepRowsInMemory = false) {
    MakeFields(Fields, Rows);
    for (const IndexRow& row : Indexes) {
      TKDXIndexDef* def = IndexDefs.AddIndexDef();
      def->SetName(row.Name);
      def->SetColumnsFromLists({row.Field}, {""}, {""});
      def->GetColumn(0).MaxIndexedSize = row.MaxIndexedSize;
    }
    TestCursor creator;
    creator.SetTable(creator.Session(), "T");
    creator.SetOpenMode({.InMemory = InMemory, .TemporaryInMemory = KeepRowsInMemory});
    Table = Made ? Made : Database.CreateTableData(creator);
    Table->CreateTable(creator, Fields, IndexDefs, TKDXConstraintDefs());
    NewCursor();
  }

  // A fresh cursor on the table (the old one leaves the table).
  void NewCursor() {
    if (Cursor) Table->RemoveCursor(Cursor.get());
    Cursor = std::make_unique<TestCursor>(Table);
    Cursor->SetTable(Cursor->Session(), Table->TableName());
    Table->AddCursor(Cursor.get());
  }

  // Clears the cursor's buffer (every field NULL) and stores the integer
  // fields given (field number, value).
  uint8_t* Blank() {
    Cursor->ClearRecordBuffer(Cursor->CurrentRecordBuffer());
    return Cursor->CurrentRecordBuffer();
  }
  void SetInt(int32_t FieldNo, int32_t Value) { SetFieldData(FieldNo, Fields, &Value, Cursor->CurrentRecordBuffer()); }
  // The field takes its whole width from the source: the text is padded.
  void SetText(int32_t FieldNo, const std::string& Value) {
    std::vector<char> padded(static_cast<size_t>(Fields.GetFieldDef(FieldNo)->BufferSize()), 0);
    std::memcpy(padded.data(), Value.data(), std::min(Value.size(), padded.size() - 1));
    SetFieldData(FieldNo, Fields, padded.data(), Cursor->CurrentRecordBuffer());
  }
  int32_t Int(int32_t FieldNo) const {
    int32_t value = 0;
    GetFieldData(FieldNo, Fields, &value, Cursor->CurrentRecordBuffer());
    return value;
  }
  std::string Text(int32_t FieldNo) const {
    std::vector<char> value(static_cast<size_t>(Fields.GetFieldDef(FieldNo)->BufferSize()) + 1, 0);
    if (!GetFieldData(FieldNo, Fields, value.data(), Cursor->CurrentRecordBuffer())) return "<null>";
    return value.data();
  }
  bool IsNull(int32_t FieldNo) const { return IsFieldNull(Cursor->CurrentRecordBuffer(), FieldNo); }

  // Inserts a record whose first field is A (and second B, when given).
  TKDXRecordID Insert(int32_t A, const std::string* B = nullptr) {
    Blank();
    SetInt(0, A);
    if (B) SetText(1, *B);
    EXPECT_TRUE(Table->InsertRecord(*Cursor));
    return Cursor->CurrentRecordID();
  }
  // Reads the record RecordID into the cursor's buffer.
  bool Read(const TKDXRecordID& RecordID) {
    Cursor->MoveToRecord(RecordID);
    return Table->GetRecord(*Cursor, grmCurrent) == nrFound;
  }

  // Every record's first field and identifier, in storage order (IndexName
  // empty) or in the order of the named index.
  struct Row {
    int32_t A;
    TKDXRecordID ID;
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> Scan(const std::string& IndexName = "", TKDXGetRecordMode Mode = grmNext) {
    std::vector<Row> rows;
    Cursor->SetIndexID(IndexName.empty() ? -1 : IndexID(IndexName));
    if (Mode == grmNext)
      Cursor->MoveToBof();
    else
      Cursor->MoveToEof();
    while (Table->GetRecord(*Cursor, Mode) == nrFound) rows.push_back({Int(0), Cursor->CurrentRecordID()});
    Cursor->SetIndexID(-1);
    return rows;
  }

  int32_t IndexID(const std::string& Name) const {
    return Table->IndexManager()->IndexDefs().FindIndexByName(Name)->ObjectID();
  }

  TKDXFieldDefs Fields;
  TKDXIndexDefs IndexDefs;
  TKDXTableData* Table = nullptr;  // owned by the database data
  std::unique_ptr<TestCursor> Cursor;
};

// A BLOB value read whole through OpenBlob.
inline std::string ReadBlob(TKDXTableData& Table, TestCursor& Cursor, int32_t FieldNo) {
  std::unique_ptr<TKDXStream> blob = Table.OpenBlob(Cursor, false, FieldNo, 1);
  std::string text(static_cast<size_t>(blob->GetSize()), '\0');
  if (!text.empty()) {
    EXPECT_EQ(blob->Read(text.data(), static_cast<int32_t>(text.size())), static_cast<int32_t>(text.size()));
  }
  return text;
}

// A new value written through OpenBlob and WriteBlob into the cursor's buffer.
inline void WriteBlob(TKDXTableData& Table, TestCursor& Cursor, int32_t FieldNo, const std::string& Text) {
  std::unique_ptr<TKDXStream> blob = Table.OpenBlob(Cursor, false, FieldNo, 0);
  if (!Text.empty()) blob->Write(Text.data(), static_cast<int32_t>(Text.size()));
  blob->SetModified(true);
  Table.WriteBlob(Cursor, FieldNo, *blob);
}

}  // namespace orrivane::testing
