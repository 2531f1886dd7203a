// TKDXIndexDef and TKDXIndexDefs: a table's index definitions, and the
// search for an index that serves a list of fields (sorting, Locate, ORDER
// BY).
//
// Stream form of one index definition, after the object header:
//   UInt8  IndexKind
//   UInt8  Unique
//   UInt8  Primary
//   Int32  column count C
//   Int32  RootPageNo
//   C times: UInt8 L, L bytes FieldName, UInt8 Descending,
//            UInt8 CaseInsensitive, Int32 MaxIndexedSize
// Temporary indexes (one session's sort or search) are never stored: the
// collection's count and items leave them out. Temporary, OwnerSessionID and
// ChangeCounter are not stored; a loaded index is not temporary.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/meta/KDXFieldDefs.h"
#include "engine/storage/meta/KDXMetaObjectDef.h"

namespace orrivane {

// The name lists of the index operations: one entry per key column.
using TKDXStringList = std::vector<std::string>;

struct TKDXIndexColumn {
  static constexpr int32_t DefaultMaxIndexedSize = 20;

  std::string FieldName;
  bool Descending = false;
  bool CaseInsensitive = false;
  // Bytes of the value the key holds: a longer string is keyed on its prefix.
  int32_t MaxIndexedSize = DefaultMaxIndexedSize;
};

class TKDXIndexDef : public TKDXMetaObjectDef {
 public:
  int32_t GetColumnCount() const { return static_cast<int32_t>(FColumns.size()); }
  // Index outside 0 .. count - 1 raises 10413.
  TKDXIndexColumn& GetColumn(int32_t Index);
  const TKDXIndexColumn& GetColumn(int32_t Index) const;
  // Grows with empty columns (no name, both flags off, MaxIndexedSize 0) or
  // drops the last ones. A negative count raises 10413.
  void SetColumnCount(int32_t Count);
  // One column per name: Descending where DescFields holds exactly "DESC",
  // CaseInsensitive where CaseInsFields holds exactly "NO_CASE",
  // MaxIndexedSize 20. Lists of other lengths than FieldNames raise 10278
  // (DescFields) or 10279 (CaseInsFields), "Error - different list lengths.
  // L1 = %d, L2 = %d".
  void SetColumnsFromLists(const TKDXStringList& FieldNames, const TKDXStringList& DescFields,
                           const TKDXStringList& CaseInsFields);

  // Copies every setting, the columns and the temporary-index state.
  void Assign(const TKDXMetaObjectDef& Source) override;
  // Loading clears Temporary; a column count beyond the bytes left raises
  // 10352, a MaxIndexedSize outside 0 to MaxFieldBufferSize 20168.
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;

  uint8_t IndexKind() const { return FIndexKind; }  // written as 0 by every creator, read by nothing
  void SetIndexKind(uint8_t Value) { FIndexKind = Value; }
  bool Unique() const { return FUnique; }
  void SetUnique(bool Value) { FUnique = Value; }
  bool Primary() const { return FPrimary; }
  void SetPrimary(bool Value) { FPrimary = Value; }
  // Root of the B-tree; -1 = not built.
  int32_t RootPageNo() const { return FRootPageNo; }
  void SetRootPageNo(int32_t PageNo) { FRootPageNo = PageNo; }
  // Made for one session (OwnerSessionID); never stored.
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  int32_t OwnerSessionID() const { return FOwnerSessionID; }
  void SetOwnerSessionID(int32_t SessionID) { FOwnerSessionID = SessionID; }
  // Counted up by the index manager on each change of the index.
  int32_t ChangeCounter() const { return FChangeCounter; }
  void SetChangeCounter(int32_t Value) { FChangeCounter = Value; }
  void CountChange() { ++FChangeCounter; }

 private:
  uint8_t FIndexKind = 0;
  bool FUnique = false;
  bool FPrimary = false;
  int32_t FRootPageNo = -1;
  bool FTemporary = false;
  int32_t FOwnerSessionID = -1;
  int32_t FChangeCounter = 0;
  std::vector<TKDXIndexColumn> FColumns;
};

class TKDXIndexDefs : public TKDXTypedMetaObjectDefs<TKDXIndexDef> {
 public:
  TKDXIndexDefs() : TKDXTypedMetaObjectDefs("TKDXIndexDefs") {}

  // Appends a new, empty index definition.
  TKDXIndexDef* AddIndexDef() { return InternalAddCreated(); }
  // Read-only through a const list; changing an index needs a changeable one.
  const TKDXIndexDef* GetIndexDef(int32_t Index) const { return Get(Index); }
  TKDXIndexDef* GetIndexDef(int32_t Index) { return Get(Index); }
  const TKDXIndexDef* FindIndexByName(std::string_view Name) const { return Find(Name); }
  TKDXIndexDef* FindIndexByName(std::string_view Name) { return Find(Name); }

  // Clear, then copies of Source's indexes; a repeated name raises 10424.
  void Assign(const TKDXIndexDefs& Source) { AssignItems(Source); }

  // The ObjectID of the first index (in collection order) whose leading
  // columns serve FieldNames, or -1. An index serves when it has at least as
  // many columns, each name equals its column's field name ignoring ASCII
  // case, and the wishes hold: DescFields "ASC" / "DESC" want an ascending /
  // descending column; CaseInsFields "NO_CASE" wants a case-insensitive
  // column and "CASE" (for string fields of FieldDefs only) a case-sensitive
  // one; any other entry has no wish. Another session's temporary indexes
  // are skipped. A missing list raises 10389 (FieldNames), 10390
  // (DescFields) or 10391 (CaseInsFields), "Nil pointer occured"; lists of
  // other lengths than FieldNames raise 10276 (DescFields) or 10277
  // (CaseInsFields), "Error - different list lengths. L1 = %d, L2 = %d".
  int32_t FindIndexForFields(const TKDXStringList* FieldNames, const TKDXStringList* DescFields,
                             const TKDXFieldDefs& FieldDefs, int32_t SessionID,
                             const TKDXStringList* CaseInsFields) const;
  // Whether FindIndexForFields finds one.
  bool IndexExistsForFields(const TKDXStringList* FieldNames, const TKDXStringList* DescFields,
                            const TKDXFieldDefs& FieldDefs, int32_t SessionID,
                            const TKDXStringList* CaseInsFields) const {
    return FindIndexForFields(FieldNames, DescFields, FieldDefs, SessionID, CaseInsFields) != -1;
  }

 protected:
  bool IsStored(const TKDXMetaObjectDef& Item) const override {
    return !static_cast<const TKDXIndexDef&>(Item).Temporary();
  }
};

}  // namespace orrivane
