// TKDXBaseIndexManager: a table's index definitions and index objects; keeps
// every index in step with record changes and makes temporary indexes.
//
// Persistent indexes live in the table's page manager, temporary ones in its
// temporary page manager. Every insert, update and delete through the
// indexes adds one to each definition's change stamp, so a temporary index
// whose stamp differs from the record manager's ChangeCounter missed changes
// and is rebuilt.
//
// The record-change upkeep (InsertIntoIndexes, UpdateIndexes,
// DeleteFromIndexes) answers false when an index could not be updated, with
// the error kept in LastErrorCode / LastErrorMessage: the indexes changed
// before the failure stay changed in the session's pages, and the caller must
// roll the session back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/meta/KDXIndexDefs.h"
#include "engine/storage/table/index/KDXIndex.h"
#include "platform/rtl/Stream.h"

namespace orrivane {

class TKDXTableData;
class TKDXPageManager;
class TKDXCursor;

class TKDXBaseIndexManager {
 public:
  TKDXBaseIndexManager(TKDXTableData* TableData, TKDXPageManager* PageManager, TKDXPageManager* TemporaryPageManager)
      : FTableData(TableData), FPageManager(PageManager), FTemporaryPageManager(TemporaryPageManager) {}
  virtual ~TKDXBaseIndexManager();
  TKDXBaseIndexManager(const TKDXBaseIndexManager&) = delete;
  TKDXBaseIndexManager& operator=(const TKDXBaseIndexManager&) = delete;

  // The index defs' stream form; a copy of IndexDefs.
  virtual void LoadFromStream(TStream& Stream);
  virtual void SaveToStream(TStream& Stream) const;
  virtual void AssignIndexDefs(const TKDXIndexDefs& Defs);

  // The open index of that id, opened on first use; 20018 "Index not found".
  TKDXIndex& GetIndex(int32_t IndexID);
  // Temporary page manager for a temporary index, else the table's.
  TKDXPageManager* GetPageManager(const TKDXIndexDef& IndexDef) const;
  // A copy of IndexDef with a new ObjectID joins the defs and is built;
  // answers the new id.
  int32_t AddIndex(TKDXCursor* Cursor, const TKDXIndexDef& IndexDef);
  // Builds the index of a definition held in IndexDefs; on failure the
  // definition is deleted and the exception passes.
  void CreateIndexObject(TKDXCursor* Cursor, TKDXIndexDef& IndexDef);
  void CreateIndexes(TKDXCursor* Cursor);
  // Frees the pages, the object and the definition.
  void DropIndex(int32_t SessionID, int32_t IndexID);
  // Empties the index (root kept) and frees its object.
  void ClearIndex(int32_t SessionID, int32_t IndexID);
  void ClearIndexes(int32_t SessionID);
  // grmNext / grmPrior on an index: re-reads the current record, then steps
  // (or seeks by key when the record is gone).
  void GetRecord(int32_t SessionID, TKDXNavigationInfo& Navigation, TKDXIndexPositionCache* PositionCache,
                 int32_t ChangeCounter);
  // Record-change upkeep; see the top of this file.
  [[nodiscard]] bool InsertIntoIndexes(TKDXCursor& Cursor);
  [[nodiscard]] bool UpdateIndexes(TKDXCursor& Cursor, bool Before);
  [[nodiscard]] bool DeleteFromIndexes(TKDXCursor& Cursor);
  // Rebuilds the temporary indexes whose stamp is not the ChangeCounter.
  void RebuildChangedTemporaryIndexes(TKDXCursor& Cursor, bool& Rebuilt);
  void RenameFieldInIndexes(const std::string& OldName, const std::string& NewName);
  // An index serving the fields, by the cursor's field defs and session.
  int32_t FindIndexIDForFields(TKDXCursor& Cursor, const TKDXStringList& FieldNames, const TKDXStringList& DescFieldNames,
                               const TKDXStringList& CaseInsFieldNames) const;
  // "TEMPORARY_INDEX_" + a GUID, built in the temporary page manager.
  int32_t CreateTemporaryIndex(TKDXCursor& Cursor, const TKDXStringList& FieldNames,
                               const TKDXStringList& DescFieldNames, const TKDXStringList& CaseInsFieldNames);
  // An existing index on the fields (Created false), else a temporary one.
  int32_t GetIndexIDForFields(TKDXCursor& Cursor, const TKDXStringList& FieldNames, bool& Created,
                              const TKDXStringList& DescFieldNames, const TKDXStringList& CaseInsFieldNames);

  // The definitions; they change only through the operations above.
  const TKDXIndexDefs& IndexDefs() const { return FIndexDefs; }
  // The table the indexes belong to, fixed at construction.
  TKDXTableData* TableData() const { return FTableData; }
  // The error of the last failed record-change upkeep (0 and empty after
  // one that succeeded).
  int32_t LastErrorCode() const { return FLastErrorCode; }
  const std::string& LastErrorMessage() const { return FLastErrorMessage; }

 private:
  // Runs Step for every definition; false (error kept) at the first failure.
  template <typename TStep>
  bool ForEachIndex(TStep Step);

  TKDXIndexDefs FIndexDefs;
  TKDXTableData* FTableData;               // not owned
  TKDXPageManager* FPageManager;           // not owned
  TKDXPageManager* FTemporaryPageManager;  // not owned
  std::vector<std::unique_ptr<TKDXIndex>> FIndexes;  // open index objects
  bool FRebuilding = false;  // a temporary-index rebuild is running
  int32_t FLastErrorCode = 0;
  std::string FLastErrorMessage;
};

}  // namespace orrivane
