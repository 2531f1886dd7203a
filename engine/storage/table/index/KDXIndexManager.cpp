/*
 * Holds a table's index definitions and caches one open B-tree index object per definition, which
 * GetIndex opens on first use. Load, assign and rename empty that cache, so objects reopen from
 * the current definitions. Record-change upkeep runs every index through ForEachIndex in
 * definition order, bumping each definition's change stamp. It keeps the first EKDXException as
 * the last error instead of throwing it. Temporary indexes are made on demand for field lists and
 * rebuilt when their stamp differs from the record manager's counter.
 */
#include "engine/storage/table/index/KDXIndexManager.h"

#include <algorithm>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXUniqueName.h"
#include "engine/storage/table/index/KDXBTreeRecordIndex.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/table/data/KDXDatabaseData.h"
#include "engine/storage/table/data/KDXTableData.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

TKDXBaseIndexManager::~TKDXBaseIndexManager() = default;

void TKDXBaseIndexManager::LoadFromStream(TStream& Stream) {
  // Open objects hold copies of the old definitions; clearing them makes GetIndex reopen from the
  // loaded ones.
  FIndexes.clear();
  FIndexDefs.LoadFromStream(Stream);
}

void TKDXBaseIndexManager::SaveToStream(TStream& Stream) const { FIndexDefs.SaveToStream(Stream); }

void TKDXBaseIndexManager::AssignIndexDefs(const TKDXIndexDefs& Defs) {
  FIndexes.clear();
  FIndexDefs.Assign(Defs);
}

TKDXIndex& TKDXBaseIndexManager::GetIndex(int32_t IndexID) {
  // Open objects are searched by ObjectID; on a miss the definition is looked up and a B-tree
  // index is opened on the page manager its Temporary flag picks, then cached.
  for (auto& index : FIndexes)
    if (index->IndexDef().ObjectID() == IndexID) return *index;
  auto* def = static_cast<TKDXIndexDef*>(FIndexDefs.FindByID(IndexID));
  if (!def) throw EKDXException(20018, "Index not found");
  auto index = std::make_unique<TKDXBTreeRecordIndex>(this, FTableData, GetPageManager(*def));
  index->OpenIndex(*def);
  FIndexes.push_back(std::move(index));
  // The reference points at a heap object, so it survives the vector growing but not a clear or
  // erase of FIndexes.
  return *FIndexes.back();
}

TKDXPageManager* TKDXBaseIndexManager::GetPageManager(const TKDXIndexDef& IndexDef) const {
  return IndexDef.Temporary() ? FTemporaryPageManager : FPageManager;
}

int32_t TKDXBaseIndexManager::AddIndex(TKDXCursor* Cursor, const TKDXIndexDef& IndexDef) {
  auto copy = std::make_unique<TKDXIndexDef>();
  copy->Assign(IndexDef);
  // The caller's ObjectID is replaced by the database's next one.
  copy->SetObjectID(FTableData->DatabaseData()->GetNextObjectID());
  // def is taken before the move: the unique_ptr is emptied but the object lives on inside
  // FIndexDefs.
  TKDXIndexDef& def = *copy;
  FIndexDefs.AddItem(std::move(copy));
  CreateIndexObject(Cursor, def);
  return def.ObjectID();
}

void TKDXBaseIndexManager::CreateIndexObject(TKDXCursor* Cursor, TKDXIndexDef& IndexDef) {
  int32_t id = IndexDef.ObjectID();
  // A cached object for this id would keep a stale copy of the definition, so it is dropped.
  std::erase_if(FIndexes, [id](const auto& Index) { return Index->IndexDef().ObjectID() == id; });
  // The building object goes when done; GetIndex opens the index again.
  TKDXBTreeRecordIndex index(this, FTableData, GetPageManager(IndexDef));
  try {
    // IndexDef is the manager's own definition, so the root page number written by CreateIndex
    // lands where SaveToStream finds it.
    index.CreateIndex(Cursor, IndexDef);
  } catch (...) {
    // A failed build takes its definition out of FIndexDefs before the exception passes on.
    FIndexDefs.Delete(FIndexDefs.IndexOfID(id));
    throw;
  }
}

void TKDXBaseIndexManager::CreateIndexes(TKDXCursor* Cursor) {
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) CreateIndexObject(Cursor, *FIndexDefs.GetIndexDef(i));
}

void TKDXBaseIndexManager::DropIndex(int32_t SessionID, int32_t IndexID) {
  // An unknown id throws 20018 here, before anything is removed.
  GetIndex(IndexID).DropIndex(SessionID);
  std::erase_if(FIndexes, [IndexID](const auto& Index) { return Index->IndexDef().ObjectID() == IndexID; });
  FIndexDefs.Delete(FIndexDefs.IndexOfID(IndexID));
}

void TKDXBaseIndexManager::ClearIndex(int32_t SessionID, int32_t IndexID) {
  GetIndex(IndexID).ClearIndex(SessionID);
  // The definition stays; only the object goes, and the next GetIndex reopens it.
  std::erase_if(FIndexes, [IndexID](const auto& Index) { return Index->IndexDef().ObjectID() == IndexID; });
}

void TKDXBaseIndexManager::ClearIndexes(int32_t SessionID) {
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) ClearIndex(SessionID, FIndexDefs.GetIndexDef(i)->ObjectID());
}

void TKDXBaseIndexManager::GetRecord(int32_t SessionID, TKDXNavigationInfo& Navigation,
                                     TKDXIndexPositionCache* PositionCache, int32_t ChangeCounter) {
  uint8_t result = nrFound;
  // At Bof or Eof there is no current record to re-read, so the index steps as if it were found.
  if (!Navigation.Bof && !Navigation.Eof) {
    // The current record is read again so that its key values are fresh.
    TKDXNavigationInfo current = Navigation;
    current.Mode = grmCurrent;
    FTableData->RecordManager()->GetRecord(SessionID, current);
    result = current.Result;
  }
  TKDXIndex& index = GetIndex(Navigation.IndexID);
  // A vanished record has no entry to step from, so the index seeks by the key still in the
  // buffer.
  if (result == nrNotFound)
    index.SeekRecord(SessionID, Navigation, PositionCache, ChangeCounter);
  else
    index.GetRecord(SessionID, Navigation, PositionCache, ChangeCounter);
}

template <typename TStep>
bool TKDXBaseIndexManager::ForEachIndex(TStep Step) {
  try {
    for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) {
      TKDXIndexDef& def = *FIndexDefs.GetIndexDef(i);
      Step(def, GetIndex(def.ObjectID()));
    }
  } catch (const EKDXException& e) {
    FLastErrorCode = e.NativeError();
    FLastErrorMessage = e.Message();
    return false;
  }
  FLastErrorCode = 0;
  FLastErrorMessage.clear();
  return true;
}

bool TKDXBaseIndexManager::InsertIntoIndexes(TKDXCursor& Cursor) {
  return ForEachIndex([&](TKDXIndexDef& Def, TKDXIndex& Index) {
    Index.InsertEntry(Cursor);
    Def.CountChange();
    // The root page number is copied from the object's own definition copy into the manager's
    // definition, which is the one saved.
    Def.SetRootPageNo(Index.IndexDef().RootPageNo());
  });
}

bool TKDXBaseIndexManager::UpdateIndexes(TKDXCursor& Cursor, bool Before) {
  return ForEachIndex([&](TKDXIndexDef& Def, TKDXIndex& Index) {
    Index.UpdateEntry(Cursor, Before);
    // Only the call with Before false adds to the stamp, so a before/after pair counts as one
    // change.
    if (!Before) Def.CountChange();
  });
}

bool TKDXBaseIndexManager::DeleteFromIndexes(TKDXCursor& Cursor) {
  TKDXNavigationInfo current;
  current.Mode = grmCurrent;
  current.RecordID = Cursor.CurrentRecordID();
  current.RecordBuffer = Cursor.CurrentRecordBuffer();
  try {
    FTableData->RecordManager()->GetRecord(Cursor.SessionID(), current);
  } catch (const EKDXException& e) {
    FLastErrorCode = e.NativeError();
    FLastErrorMessage = e.Message();
    return false;
  }
  // A record the table no longer holds needs no entries removed, and the answer is true.
  if (current.Result != nrFound) return true;
  return ForEachIndex([&](TKDXIndexDef& Def, TKDXIndex& Index) {
    Index.DeleteEntry(Cursor);
    Def.CountChange();
  });
}

void TKDXBaseIndexManager::RebuildChangedTemporaryIndexes(TKDXCursor& Cursor, bool& Rebuilt) {
  Rebuilt = false;
  // A call made while a rebuild runs returns at once with Rebuilt false.
  if (FRebuilding) return;
  int32_t counter = FTableData->RecordManager()->ChangeCounter();
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) {
    TKDXIndexDef& def = *FIndexDefs.GetIndexDef(i);
    if (!def.Temporary() || def.ChangeCounter() == counter) continue;
    // TFlag sets FRebuilding for this rebuild and clears it on scope exit, also when RebuildIndex
    // throws.
    struct TFlag {
      bool& Value;
      explicit TFlag(bool& V) : Value(V) { Value = true; }
      ~TFlag() { Value = false; }
    } rebuilding(FRebuilding);
    TKDXIndex& index = GetIndex(def.ObjectID());
    index.RebuildIndex(Cursor);
    def.SetRootPageNo(index.IndexDef().RootPageNo());
    // With the stamp equal to the counter, later calls skip this index until the counter moves
    // again.
    def.SetChangeCounter(counter);
    Rebuilt = true;
  }
}

void TKDXBaseIndexManager::RenameFieldInIndexes(const std::string& OldName, const std::string& NewName) {
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) {
    TKDXIndexDef& def = *FIndexDefs.GetIndexDef(i);
    for (int32_t c = 0; c < def.GetColumnCount(); ++c)
      if (LowerA(def.GetColumn(c).FieldName) == LowerA(OldName)) def.GetColumn(c).FieldName = NewName;
  }
  // Open objects hold copies with the old names, so they are dropped to reopen from the renamed
  // definitions.
  FIndexes.clear();
}

int32_t TKDXBaseIndexManager::FindIndexIDForFields(TKDXCursor& Cursor, const TKDXStringList& FieldNames,
                                                   const TKDXStringList& DescFieldNames,
                                                   const TKDXStringList& CaseInsFieldNames) const {
  return FIndexDefs.FindIndexForFields(&FieldNames, &DescFieldNames, Cursor.FieldDefs(), Cursor.SessionID(),
                                      &CaseInsFieldNames);
}

int32_t TKDXBaseIndexManager::CreateTemporaryIndex(TKDXCursor& Cursor, const TKDXStringList& FieldNames,
                                                   const TKDXStringList& DescFieldNames,
                                                   const TKDXStringList& CaseInsFieldNames) {
  std::string name;
  // Names are drawn until one is not held by any definition.
  do {
    name = MakeUniqueName("TEMPORARY_INDEX_");
  } while (FIndexDefs.FindIndexByName(name));
  TKDXIndexDef def;
  def.SetName(name);
  def.SetTemporary(true);
  def.SetIndexKind(0);
  def.SetColumnsFromLists(FieldNames, DescFieldNames, CaseInsFieldNames);
  def.SetOwnerSessionID(Cursor.SessionID());
  // The stamp starts at the current counter, so the index AddIndex builds next is not rebuilt at
  // once.
  def.SetChangeCounter(FTableData->RecordManager()->ChangeCounter());
  return AddIndex(&Cursor, def);
}

int32_t TKDXBaseIndexManager::GetIndexIDForFields(TKDXCursor& Cursor, const TKDXStringList& FieldNames, bool& Created,
                                                  const TKDXStringList& DescFieldNames,
                                                  const TKDXStringList& CaseInsFieldNames) {
  int32_t id = FindIndexIDForFields(Cursor, FieldNames, DescFieldNames, CaseInsFieldNames);
  // -1 from FindIndexIDForFields means no index serves the fields, so a temporary one is made.
  Created = id == -1;
  return Created ? CreateTemporaryIndex(Cursor, FieldNames, DescFieldNames, CaseInsFieldNames) : id;
}

}  // namespace orrivane
