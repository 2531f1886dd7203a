// Column definitions as written in SQL, and their copy onto the components'
// advanced definitions.
#include "engine/sql/statements/KDXSQLFieldDefs.h"

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

TSQLFieldDef& TSQLFieldDefs::Add() {
  // Items are held by pointer, so a reference returned by Add or GetItem stays valid as the vector
  // grows.
  FItems.push_back(std::make_unique<TSQLFieldDef>());
  return *FItems.back();
}

TSQLFieldDef& TSQLFieldDefs::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= Count()) RaiseInvalidItemNumber(Index, Count());
  return *FItems[static_cast<size_t>(Index)];
}

void ApplySQLFieldDef(const TSQLFieldDef& Source, TKDXAdvFieldDef& Target) {
  Target.SetName(Source.Name());
  // The lambda takes a setter as a member pointer and calls it only for a written setting. An
  // unwritten one leaves the target's value as it was, which ALTER TABLE ... MODIFY depends on.
  auto copy = [&Target](const auto& Setting, auto Set) {
    if (Setting.Given()) (Target.*Set)(Setting.Value());
  };
  copy(Source.FieldType(), &TKDXAdvFieldDef::SetAdvancedType);
  copy(Source.Size(), &TKDXAdvFieldDef::SetSize);
  copy(Source.NotNull(), &TKDXAdvFieldDef::SetRequired);
  copy(Source.Increment(), &TKDXAdvFieldDef::SetAutoincIncrement);
  copy(Source.InitialValue(), &TKDXAdvFieldDef::SetAutoincInitialValue);
  copy(Source.AutoincMin(), &TKDXAdvFieldDef::SetAutoincMinValue);
  copy(Source.AutoincMax(), &TKDXAdvFieldDef::SetAutoincMaxValue);
  copy(Source.Cycled(), &TKDXAdvFieldDef::SetAutoincCycled);
  copy(Source.BlockSize(), &TKDXAdvFieldDef::SetBlobBlockSize);
  copy(Source.CompAlg(), &TKDXAdvFieldDef::SetBlobCompressionAlgorithm);
  copy(Source.CompMode(), &TKDXAdvFieldDef::SetBlobCompressionMode);
  if (Source.Default().Given()) Target.SetDefaultValue(Source.Default().Value());
  if (Source.MinValue().Given()) Target.SetMinValue(Source.MinValue().Value());
  if (Source.MaxValue().Given()) Target.SetMaxValue(Source.MaxValue().Value());
}

void IndexClauseToAdvIndexDef(const TKDXSQLIndexClause& Clause, TKDXAdvIndexDef& Target) {
  std::string name = Clause.Name;
  if (name.empty()) {
    // Primary wins over unique. An unnamed unique index on A and B becomes "C_Unique$A$B"; an
    // unnamed plain one on A becomes "i$A".
    name = Clause.Primary ? "C_PK" : Clause.Unique ? "C_Unique" : "i";
    for (const TKDXSQLIndexColumn& column : Clause.Columns) name += "$" + column.Name;
  }
  // Joins with "," the names of the columns for which Marked holds; the result is empty when none
  // do.
  auto joinIf = [&](bool (*Marked)(const TKDXSQLIndexColumn&)) {
    std::string list;
    for (const TKDXSQLIndexColumn& column : Clause.Columns) {
      if (!Marked(column)) continue;
      if (!list.empty()) list += ",";
      list += column.Name;
    }
    return list;
  };
  // Reset first so nothing from a definition held before carries over.
  Target = TKDXAdvIndexDef{};
  Target.Name = name;
  Target.Fields = joinIf([](const TKDXSQLIndexColumn&) { return true; });
  Target.DescFields = joinIf([](const TKDXSQLIndexColumn& C) { return C.Descending; });
  Target.CaseInsFields = joinIf([](const TKDXSQLIndexColumn& C) { return C.CaseInsensitive; });
  // Bit 1 is primary and bit 2 is unique, so a clause marked both gives 3.
  Target.Options = static_cast<uint8_t>((Clause.Primary ? 1 : 0) | (Clause.Unique ? 2 : 0));
}

}  // namespace orrivane
