/*
 * Turns index descriptions into key columns and back. SetColumnsFromLists builds columns from
 * three parallel string lists. LoadFromStream and SaveToStream handle the header fields and then
 * each column in one fixed order. FindIndexForFields scans the collection and asks ColumnServes
 * whether each leading column matches the wanted name, direction and case wish, returning the
 * first index that passes.
 */
#include "engine/storage/meta/KDXIndexDefs.h"

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/meta/KDXMetaStream.h"

namespace orrivane {

namespace {

// Both lengths go into the message: lists of 3 and 2 entries raise Code with L1 = 3, L2 = 2.
void CheckSameLength(size_t L1, size_t L2, int32_t Code) {
  if (L1 != L2)
    throw EKDXException::CreateFmt(Code, "Error - different list lengths. L1 = %d, L2 = %d",
                                   {static_cast<int64_t>(L1), static_cast<int64_t>(L2)});
}

void CheckListPresent(const TKDXStringList* List, int32_t Code) {
  if (List == nullptr) RaiseNilPointer(Code);
}

// Field names in index columns match whatever their ASCII case.
bool SameNameIgnoringAsciiCase(std::string_view A, std::string_view B) {
  // Only bytes 'a' to 'z' fold, so bytes of 128 and up compare exactly and two spellings of a
  // non-ASCII letter in different case differ.
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(A[i]);
    unsigned char b = static_cast<unsigned char>(B[i]);
    if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// Whether column Column serves the i-th wish of the three lists.
bool ColumnServes(const TKDXIndexColumn& Column, const std::string& FieldName, const std::string& Direction,
                  const std::string& CaseMode, const TKDXFieldDefs& FieldDefs) {
  if (!SameNameIgnoringAsciiCase(FieldName, Column.FieldName)) return false;
  // Any Direction besides exactly "ASC" or "DESC", lower case included, places no demand on the
  // column.
  if (Direction == "ASC" && Column.Descending) return false;
  if (Direction == "DESC" && !Column.Descending) return false;
  if (CaseMode == "CASE" && Column.CaseInsensitive) {
    // Case only matters for text: a number column serves "CASE" either way.
    const TKDXFieldDef* field = FieldDefs.FindFieldByName(FieldName);
    // A name missing from FieldDefs is not known as text, so the column still serves.
    if (field != nullptr && IsStringBaseType(field->BaseType())) return false;
  }
  if (CaseMode == "NO_CASE" && !Column.CaseInsensitive) return false;
  return true;
}

}  // namespace

TKDXIndexColumn& TKDXIndexDef::GetColumn(int32_t Index) {
  CheckItemIndex(Index, GetColumnCount());
  return FColumns[static_cast<size_t>(Index)];
}

const TKDXIndexColumn& TKDXIndexDef::GetColumn(int32_t Index) const {
  CheckItemIndex(Index, GetColumnCount());
  return FColumns[static_cast<size_t>(Index)];
}

void TKDXIndexDef::SetColumnCount(int32_t Count) {
  // CheckItemIndex raises for every negative Count, so resize never receives a negative value
  // converted to a huge size_t.
  if (Count < 0) CheckItemIndex(Count, GetColumnCount());
  TKDXIndexColumn empty;
  empty.MaxIndexedSize = 0;
  FColumns.resize(static_cast<size_t>(Count), empty);
}

void TKDXIndexDef::SetColumnsFromLists(const TKDXStringList& FieldNames, const TKDXStringList& DescFields,
                                       const TKDXStringList& CaseInsFields) {
  // Both lengths are checked before FColumns is cleared, so a refused call leaves the old columns
  // in place.
  CheckSameLength(FieldNames.size(), DescFields.size(), 10278);
  CheckSameLength(FieldNames.size(), CaseInsFields.size(), 10279);
  FColumns.clear();
  for (size_t i = 0; i < FieldNames.size(); ++i) {
    TKDXIndexColumn column;
    column.FieldName = FieldNames[i];
    // Exact comparison: "desc" or "Desc" yields an ascending column.
    column.Descending = DescFields[i] == "DESC";
    column.CaseInsensitive = CaseInsFields[i] == "NO_CASE";
    column.MaxIndexedSize = TKDXIndexColumn::DefaultMaxIndexedSize;
    FColumns.push_back(std::move(column));
  }
}

void TKDXIndexDef::Assign(const TKDXMetaObjectDef& Source) {
  TKDXMetaObjectDef::Assign(Source);
  // Casting a reference throws std::bad_cast for a Source of another class, after the base part
  // has already been copied.
  const auto& s = dynamic_cast<const TKDXIndexDef&>(Source);
  FIndexKind = s.FIndexKind;
  FUnique = s.FUnique;
  FPrimary = s.FPrimary;
  FRootPageNo = s.FRootPageNo;
  FTemporary = s.FTemporary;
  FOwnerSessionID = s.FOwnerSessionID;
  FChangeCounter = s.FChangeCounter;
  FColumns = s.FColumns;
}

void TKDXIndexDef::LoadFromStream(TStream& Stream) {
  TKDXMetaObjectDef::LoadFromStream(Stream);
  FIndexKind = ReadMetaByte(Stream, 10349);
  FUnique = ReadMetaByte(Stream, 10350) != 0;
  FPrimary = ReadMetaByte(Stream, 10351) != 0;
  // Count comes before RootPageNo, as SaveToStream writes them; ReadMetaCount refuses a count
  // larger than the bytes left.
  int32_t count = ReadMetaCount(Stream, 10352);
  FRootPageNo = ReadMetaInt32(Stream, 10353);
  // Temporary is not in the stream; OwnerSessionID and ChangeCounter are not read and keep their
  // prior values.
  FTemporary = false;
  FColumns.clear();
  for (int32_t i = 0; i < count; ++i) {
    TKDXIndexColumn column;
    column.FieldName = ReadShortString(Stream, 10358, 10359);
    column.Descending = ReadMetaByte(Stream, 10360) != 0;
    column.CaseInsensitive = ReadMetaByte(Stream, 10361) != 0;
    column.MaxIndexedSize = ReadMetaInt32(Stream, 20168);
    // A key part of negative length, or longer than any field, is damage.
    if (column.MaxIndexedSize < 0 || column.MaxIndexedSize > MaxFieldBufferSize)
      RaiseInvalidStreamData(20168, "max indexed size", column.MaxIndexedSize);
    FColumns.push_back(std::move(column));
  }
}

void TKDXIndexDef::SaveToStream(TStream& Stream) const {
  TKDXMetaObjectDef::SaveToStream(Stream);
  WriteMetaByte(Stream, FIndexKind, 10344);
  WriteMetaByte(Stream, FUnique ? 1 : 0, 10345);
  WriteMetaByte(Stream, FPrimary ? 1 : 0, 10346);
  WriteMetaInt32(Stream, GetColumnCount(), 10347);
  WriteMetaInt32(Stream, FRootPageNo, 10348);
  for (const TKDXIndexColumn& column : FColumns) {
    WriteShortString(Stream, column.FieldName, 10354, 10355);
    WriteMetaByte(Stream, column.Descending ? 1 : 0, 10356);
    WriteMetaByte(Stream, column.CaseInsensitive ? 1 : 0, 10357);
    WriteMetaInt32(Stream, column.MaxIndexedSize, 20169);
  }
}

int32_t TKDXIndexDefs::FindIndexForFields(const TKDXStringList* FieldNames, const TKDXStringList* DescFields,
                                          const TKDXFieldDefs& FieldDefs, int32_t SessionID,
                                          const TKDXStringList* CaseInsFields) const {
  // The null checks come first because the length checks below dereference the lists.
  CheckListPresent(FieldNames, 10389);
  CheckListPresent(DescFields, 10390);
  CheckListPresent(CaseInsFields, 10391);
  CheckSameLength(FieldNames->size(), DescFields->size(), 10276);
  CheckSameLength(FieldNames->size(), CaseInsFields->size(), 10277);
  const size_t wanted = FieldNames->size();
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TKDXIndexDef* index = GetIndexDef(i);
    // Wanted fields must be a prefix of the index: for [A, B] an index on (A, B, C) may serve, one
    // on (A) is skipped.
    if (static_cast<size_t>(index->GetColumnCount()) < wanted) continue;
    // A session may use its own temporary indexes and any stored one.
    if (index->Temporary() && index->OwnerSessionID() != SessionID) continue;
    bool serves = true;
    for (size_t c = 0; c < wanted && serves; ++c)
      serves = ColumnServes(index->GetColumn(static_cast<int32_t>(c)), (*FieldNames)[c], (*DescFields)[c],
                            (*CaseInsFields)[c], FieldDefs);
    if (serves) return index->ObjectID();
  }
  // With empty lists no column is compared, so the first index not skipped for its session is
  // returned; -1 only when none is left.
  return -1;
}

}  // namespace orrivane
