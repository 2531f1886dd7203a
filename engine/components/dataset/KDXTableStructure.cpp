// The table component's structure operations: create, delete, empty and
// rename a table, rename a field, add and delete an index. Each works
// through a writable, exclusive cursor of its own (the index operations
// through the open cursor when there is one) and holds the database for its
// duration.
//
// Every operation on a database opened (or granted) read-only is refused
// with 10032 "Dataset is in read only mode" before anything is written.
//
// Errors: "Missing TableName property"; "Cannot perform '%s' operation on a
// database in transaction" (20182 CreateTable, 20183 DeleteTable, 20181
// RenameTable, 20179 RenameField, 20175 AddIndex, 20177 DeleteIndex);
// 30395 "Cannot create table. Table '%s' already exists"; 30499 "Missing
// field name. FieldNo=%d, table '%s'"; 30453 "Cannot create table '%s' with
// field: %s %s(%d)"; 20257 "Invalid BlobCompressionMode (must be in 1..9
// range) for blob field '%s'. Cannot create table '%s'"; 20046 "Invalid
// index name '%s'"; 20047 "Cannot find index field '%s'"; 20228 "Cannot
// access table '%s' in exclusive mode. Table is open by another user".
#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/defs/KDXDefConversion.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/cursor/KDXLocalSession.h"
#include "engine/storage/lock/KDXTableLockMode.h"

namespace orrivane {

namespace {

// The exclusive lock of an index build.
constexpr uint8_t ExclusiveLock = 6;

bool IsSizedBase(TKDXBaseFieldType Base) { return Base == bftBytes || Base == bftVarBytes || (Base >= bftChar && Base <= bftWideString); }

void CheckAdvFieldDefs(const TKDXAdvFieldDefs& Defs, const std::string& Table) {
  for (int32_t i = 0; i < Defs.Count(); ++i) {
    const TKDXAdvFieldDef& def = Defs.GetItem(i);
    if (def.Name().empty()) throw EKDXException::CreateFmt(30499, "Missing field name. FieldNo=%d, table '%s'", {i, Table});
    TKDXBaseFieldType base = AdvancedToBaseFieldType(def.AdvancedType());
    if ((IsSizedBase(base) || def.AdvancedType() == aftGuid) && def.Size() <= 0)
      throw EKDXException::CreateFmt(30453, "Cannot create table '%s' with field: %s %s(%d)",
                                     {Table, def.Name(), BaseFieldTypeName(base), def.Size()});
    bool blob = base == bftBlob || base == bftMemo || base == bftWideMemo;
    if (blob && def.BlobCompressionAlgorithm() != 0 && (def.BlobCompressionMode() < 1 || def.BlobCompressionMode() > 9))
      throw EKDXException::CreateFmt(
          20257, "Invalid BlobCompressionMode (must be in 1..9 range) for blob field '%s'. Cannot create table '%s'",
          {def.Name(), Table});
  }
}

// Values of the field's type; sizes only where the type has one; a GUID is
// always 38 characters.
void NormalizeAdvFieldDefs(TKDXAdvFieldDefs& Defs) {
  for (int32_t i = 0; i < Defs.Count(); ++i) {
    TKDXAdvFieldDef& def = Defs.GetItem(i);
    NormalizeAdvFieldValues(def);
    if (def.AdvancedType() == aftGuid)
      def.SetSize(38);
    else if (!IsSizedBase(AdvancedToBaseFieldType(def.AdvancedType())))
      def.SetSize(0);
  }
}

// A key size is the column's own only for sized fields (and fields the
// definitions do not know); every other column keys its whole value, 20.
void AdjustKeySizes(TKDXIndexDefs& Indexes, const TKDXAdvFieldDefs& Fields) {
  for (int32_t i = 0; i < Indexes.GetCount(); ++i) {
    TKDXIndexDef& index = *Indexes.GetIndexDef(i);
    for (int32_t c = 0; c < index.GetColumnCount(); ++c) {
      TKDXIndexColumn& column = index.GetColumn(c);
      const TKDXAdvFieldDef* field = Fields.Find(column.FieldName);
      bool keeps = !field || IsSizedBase(AdvancedToBaseFieldType(field->AdvancedType()));
      if (!keeps || column.MaxIndexedSize <= 0) column.MaxIndexedSize = TKDXIndexColumn::DefaultMaxIndexedSize;
    }
  }
}

}  // namespace

void TKDXTable::CheckNotInTransaction(int32_t Code, const char* Operation) {
  if (Database()->InTransaction())
    throw EKDXException::CreateFmt(Code, "Cannot perform '%s' operation on a database in transaction", {Operation});
}

void TKDXTable::CheckDatabaseWritable() {
  if (Database()->ReadOnly()) throw EKDXException(10032, "Dataset is in read only mode");
}

void TKDXTable::CreateTable(bool Replace) {
  CheckInactive();
  CheckTableName();
  WithDatabase(dfStructure, [&] {
    CheckDatabaseWritable();
    std::unique_ptr<TKDXCursor> cursor = MakeCursor(true);
    for (int32_t i = 0; i < FieldCount(); ++i) {
      TField& field = Fields()[i];
      if (field.FieldKind() == fkData && FieldDefs().IndexOf(field.FieldName()) < 0)
        FieldDefs().Add(field.FieldName(), field.DataType(), field.Size(), field.Required());
    }
    if (AdvFieldDefs().Count() == 0) {
      for (int32_t i = 0; i < FieldDefs().Count(); ++i)
        if (FieldDefs()[i].DataType() == ftGuid) FieldDefs()[i].SetSize(38);
      FieldDefsToAdvFieldDefs(FieldDefs(), AdvFieldDefs());
      CheckAdvFieldDefs(AdvFieldDefs(), FTableName);
    } else {
      NormalizeAdvFieldDefs(AdvFieldDefs());
      CheckAdvFieldDefs(AdvFieldDefs(), FTableName);
      AdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
    }
    if (AdvIndexDefs().Count() == 0)
      IndexDefsToAdvIndexDefs(IndexDefs(), AdvIndexDefs());
    else
      AdvIndexDefsToIndexDefs(AdvIndexDefs(), IndexDefs());
    TKDXFieldDefs fields;
    TKDXIndexDefs indexes;
    TKDXConstraintDefs constraints;
    AdvIndexDefsToEngineIndexDefs(AdvIndexDefs(), FieldDefs(), indexes);
    AdjustKeySizes(indexes, AdvFieldDefs());
    AdvFieldDefsToEngineDefs(AdvFieldDefs(), fields, indexes, false, constraints);
    CheckNotInTransaction(20182, "CreateTable");
    // The cursor replaces a table of that name: only when asked to.
    if (!Replace && Database()->Handle()->TableExists(FTableName))
      throw EKDXException::CreateFmt(30395, "Cannot create table. Table '%s' already exists", {FTableName});
    cursor->CreateTable(fields, indexes, constraints);
  });
  IndexDefs().SetUpdated(false);
}

void TKDXTable::DeleteTable() {
  // A table of the TEMP database belongs to this process alone: no lock or
  // open mode tells its cursors apart, so the one this dataset had open
  // serves the delete (it closes the table first) and none is made anew.
  // Elsewhere the delete needs a cursor opened exclusively.
  std::unique_ptr<TKDXCursor> open;
  if (InTemporaryDatabase())
    open = CloseKeepingOwnCursor();
  else
    Close();
  CheckTableName();
  WithDatabase(dfStructure, [&] {
    CheckDatabaseWritable();
    std::unique_ptr<TKDXCursor> cursor = open ? std::move(open) : MakeCursor(true);
    CheckNotInTransaction(20183, "DeleteTable");
    cursor->DeleteTable();
  });
}

void TKDXTable::EmptyTable() {
  CheckInactive();
  WithDatabase(dfStructure, [&] {
    CheckDatabaseWritable();
    MakeCursor(true)->EmptyTable();
  });
}

void TKDXTable::RenameTable(const std::string& NewName) {
  CheckInactive();
  CheckTableName();
  WithDatabase(dfStructure, [&] {
    CheckDatabaseWritable();
    std::unique_ptr<TKDXCursor> cursor = MakeCursor(true);
    CheckNotInTransaction(20181, "RenameTable");
    cursor->RenameTable(NewName);
  });
  FTableName = NewName;
}

void TKDXTable::RenameField(const std::string& OldName, const std::string& NewName) {
  Close();
  WithDatabase(dfStructure, [&] { CheckDatabaseWritable(); });
  bool wasExclusive = FExclusive;
  FExclusive = true;
  try {
    Open();
    CheckNotInTransaction(20179, "RenameField");
    Cursor()->RenameField(OldName, NewName);
  } catch (...) {
    Close();
    FExclusive = wasExclusive;
    throw;
  }
  Close();
  FExclusive = wasExclusive;
}

void TKDXTable::AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                         const std::string& DescFields, const std::string& CaseInsFields) {
  if (Name.empty()) throw EKDXException::CreateFmt(20046, "Invalid index name '%s'", {Name});
  if (Fields.empty()) throw EKDXException::CreateFmt(20047, "Cannot find index field '%s'", {Fields});
  WithDatabase(dfIndexDefs, [&] {
    CheckDatabaseWritable();
    FieldDefs().Update();
    std::unique_ptr<TKDXCursor> own;
    TKDXCursor* cursor = Cursor();
    if (cursor) {
      CheckBrowseMode();
    } else {
      own = MakeCursor(true);
      own->OpenTable();
      cursor = own.get();
    }
    CheckNotInTransaction(20175, "AddIndex");
    TKDXIndexDef index;
    AdvIndexDefToEngineIndexDef({Name, Fields, DescFields, CaseInsFields, Options, "", false}, FieldDefs(), index);
    cursor->InitFieldDefs();
    if (!cursor->LockTable(ExclusiveLock, OpenLockTries, OpenLockDelay, true))
      throw EKDXException::CreateFmt(20228, "Cannot access table '%s' in exclusive mode. Table is open by another user",
                                     {FTableName});
    try {
      cursor->AddIndex(index);
    } catch (...) {
      cursor->UnlockTable(ExclusiveLock, false);
      throw;
    }
    cursor->UnlockTable(ExclusiveLock, false);
  });
  IndexDefs().SetUpdated(false);
}

void TKDXTable::DeleteIndex(const std::string& Name) {
  WithDatabase(dfIndexDefs, [&] {
    CheckDatabaseWritable();
    std::unique_ptr<TKDXCursor> own;
    TKDXCursor* cursor = Cursor();
    if (!cursor) {
      own = MakeCursor(true);
      own->OpenTable();
      cursor = own.get();
    }
    CheckNotInTransaction(20177, "DeleteIndex");
    cursor->InitFieldDefs();
    cursor->DeleteIndex(Name);
  });
  IndexDefs().SetUpdated(false);
}

}  // namespace orrivane
