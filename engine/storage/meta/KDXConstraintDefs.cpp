/*
 * Reads, writes and copies a table's constraints in the metadata stream. Every constraint kind
 * streams its three identifier/name pairs through LoadPairs and SavePairs. Each call passes a code
 * table chosen by kind and direction, and says whether names carry a byte or an Int32 length.
 * After the pairs, check constraints stream two bounds, and unique and primary-key constraints
 * stream a key-column list. The collection writes a kind byte ahead of each item; on load or
 * Assign it creates the item of that kind through AddOfKind before filling it.
 */
#include "engine/storage/meta/KDXConstraintDefs.h"

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/meta/KDXMetaStream.h"

namespace orrivane {

// Codes of the identifiers and of each name's frame length and bytes, in
// pair order (reserved, table, column).
struct TKDXConstraintPairCodes {
  // Index 0 is reserved, 1 table and 2 column, matching the ids and names arrays that LoadPairs
  // and SavePairs build.
  int32_t IDs[3];
  int32_t NameLength[3];
  int32_t NameBytes[3];
};

namespace {

// Load and save use separate code sets for the same layout; a load set pairs with the save set of
// the same kind.
constexpr TKDXConstraintPairCodes NotNullLoadCodes{{10249, 10250, 10251}, {10252, 10254, 10256}, {10253, 10255, 10257}};
constexpr TKDXConstraintPairCodes NotNullSaveCodes{{10240, 10241, 10242}, {10243, 10245, 10247}, {10244, 10246, 10248}};
constexpr TKDXConstraintPairCodes CheckLoadCodes{{10230, 10231, 10232}, {10233, 10235, 10237}, {10234, 10236, 10238}};
constexpr TKDXConstraintPairCodes CheckSaveCodes{{10227, 10228, 10229}, {10221, 10223, 10225}, {10222, 10224, 10226}};
// Some of these codes also serve other fields (30316-30318, 30321, 30322);
// they are kept as stored files and callers know them.
constexpr TKDXConstraintPairCodes UniqueLoadCodes{{30303, 30304, 30317}, {30305, 30307, 30321}, {30306, 30308, 30322}};
constexpr TKDXConstraintPairCodes UniqueSaveCodes{{30313, 30314, 30318}, {30315, 30317, 30323}, {30316, 30318, 30324}};

}  // namespace

void TKDXConstraintDef::Assign(const TKDXMetaObjectDef& Source) {
  TKDXMetaObjectDef::Assign(Source);
  // The reference form of dynamic_cast throws std::bad_cast when Source is not a constraint, after
  // the header has already been copied.
  const auto& s = dynamic_cast<const TKDXConstraintDef&>(Source);
  FReservedName = s.FReservedName;
  FReservedID = s.FReservedID;
  FTableName = s.FTableName;
  FTableID = s.FTableID;
  FColumnName = s.FColumnName;
  FColumnID = s.FColumnID;
}

void TKDXConstraintDef::LoadPairs(TStream& Stream, const TKDXConstraintPairCodes& Codes, bool IntFramed) {
  int32_t* ids[3] = {&FReservedID, &FTableID, &FColumnID};
  std::string* names[3] = {&FReservedName, &FTableName, &FColumnName};
  // All three identifiers come before any name, the order SavePairs writes them in.
  for (int i = 0; i < 3; ++i) *ids[i] = ReadMetaInt32(Stream, Codes.IDs[i]);
  for (int i = 0; i < 3; ++i)
    *names[i] = IntFramed ? ReadIntFramedString(Stream, Codes.NameLength[i], Codes.NameBytes[i])
                          : ReadByteFramedString(Stream, Codes.NameLength[i], Codes.NameBytes[i]);
}

void TKDXConstraintDef::SavePairs(TStream& Stream, const TKDXConstraintPairCodes& Codes, bool IntFramed) const {
  const int32_t ids[3] = {FReservedID, FTableID, FColumnID};
  const std::string* names[3] = {&FReservedName, &FTableName, &FColumnName};
  for (int i = 0; i < 3; ++i) WriteMetaInt32(Stream, ids[i], Codes.IDs[i]);
  for (int i = 0; i < 3; ++i) {
    if (IntFramed)
      WriteIntFramedString(Stream, *names[i], Codes.NameLength[i], Codes.NameBytes[i]);
    else
      WriteByteFramedString(Stream, *names[i], Codes.NameLength[i], Codes.NameBytes[i]);
  }
}

void TKDXConstraintDefNotNull::LoadFromStream(TStream& Stream) {
  TKDXMetaObjectDef::LoadFromStream(Stream);
  // The header is read first, then the pairs with byte-framed names, as SaveToStream writes them.
  LoadPairs(Stream, NotNullLoadCodes, false);
}

void TKDXConstraintDefNotNull::SaveToStream(TStream& Stream) const {
  TKDXMetaObjectDef::SaveToStream(Stream);
  SavePairs(Stream, NotNullSaveCodes, false);
}

void TKDXConstraintDefCheck::Assign(const TKDXMetaObjectDef& Source) {
  TKDXConstraintDef::Assign(Source);
  const auto& s = dynamic_cast<const TKDXConstraintDefCheck&>(Source);
  FMinValue.Assign(s.MinValue(), true);
  FMaxValue.Assign(s.MaxValue(), true);
}

void TKDXConstraintDefCheck::LoadFromStream(TStream& Stream) {
  TKDXMetaObjectDef::LoadFromStream(Stream);
  LoadPairs(Stream, CheckLoadCodes, false);
  LoadMetaValue(FMinValue, Stream);
  LoadMetaValue(FMaxValue, Stream);
}

void TKDXConstraintDefCheck::SaveToStream(TStream& Stream) const {
  TKDXMetaObjectDef::SaveToStream(Stream);
  SavePairs(Stream, CheckSaveCodes, false);
  FMinValue.SaveToStream(Stream);
  FMaxValue.SaveToStream(Stream);
}

void TKDXConstraintDefUnique::Assign(const TKDXMetaObjectDef& Source) {
  TKDXConstraintDef::Assign(Source);
  // TKDXConstraintDefPrimary derives from the unique class, so this cast and copy also serve
  // primary keys.
  FKeyColumns = dynamic_cast<const TKDXConstraintDefUnique&>(Source).KeyColumns();
}

void TKDXConstraintDefUnique::LoadFromStream(TStream& Stream) {
  TKDXMetaObjectDef::LoadFromStream(Stream);
  LoadPairs(Stream, UniqueLoadCodes, true);
  int32_t count = ReadMetaCount(Stream, 30309);
  // Cleared first so loading into a reused definition does not append to old key columns; a count
  // of 0 leaves the list empty.
  FKeyColumns.clear();
  for (int32_t i = 0; i < count; ++i) {
    TKDXKeyColumn column;
    column.ID = ReadMetaInt32(Stream, 30310);
    column.Name = ReadIntFramedString(Stream, 30311, 30312);
    FKeyColumns.push_back(std::move(column));
  }
}

void TKDXConstraintDefUnique::SaveToStream(TStream& Stream) const {
  TKDXMetaObjectDef::SaveToStream(Stream);
  SavePairs(Stream, UniqueSaveCodes, true);
  WriteMetaInt32(Stream, static_cast<int32_t>(FKeyColumns.size()), 30319);
  for (const TKDXKeyColumn& column : FKeyColumns) {
    WriteMetaInt32(Stream, column.ID, 30320);
    WriteIntFramedString(Stream, column.Name, 30321, 30322);
  }
}

TKDXConstraintDef* TKDXConstraintDefs::AddOfKind(uint8_t Kind) {
  switch (Kind) {
    case ckPrimary:
      return AddPrimary();
    case ckUnique:
      return AddUnique();
    case ckNotNull:
      return AddNotNull();
    case ckCheck:
      return AddCheck();
    default:
      return nullptr;
  }
}

void TKDXConstraintDefs::Assign(const TKDXConstraintDefs& Source) {
  // Without this, Clear would delete Source's own items before they were copied.
  if (&Source == this) return;
  Clear();
  for (int32_t i = 0; i < Source.GetCount(); ++i) {
    const TKDXConstraintDef* source = Source.GetConstraintDef(i);
    // Each copy is created by the source's kind, so a primary key stays a primary key and not just
    // a unique constraint.
    TKDXConstraintDef* item = AddOfKind(source->Kind());
    if (item == nullptr) throw EKDXException(30035, "Not implemented yet");
    item->Assign(*source);
  }
}

void TKDXConstraintDefs::LoadItem(TStream& Stream) {
  uint8_t kind = ReadMetaByte(Stream, 10220);
  // AddOfKind appends the item before its body is read, so a kind of 1 or above 4 is refused
  // before any bytes past the kind byte are consumed.
  TKDXConstraintDef* item = AddOfKind(kind);
  if (item == nullptr) throw EKDXException::CreateFmt(30316, "Unknown Constraint Type: '%d'", {kind});
  item->LoadFromStream(Stream);
}

void TKDXConstraintDefs::SaveItem(TStream& Stream, const TKDXMetaObjectDef& Item) const {
  const auto& constraint = static_cast<const TKDXConstraintDef&>(Item);
  // The kind byte must precede the body, since LoadItem reads it to choose the class before
  // reading the rest.
  WriteMetaByte(Stream, constraint.Kind(), 10219);
  constraint.SaveToStream(Stream);
}

}  // namespace orrivane
