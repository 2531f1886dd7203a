// Column definitions as written in SQL, and their copy onto the components'
// advanced definitions.
#include "engine/sql/statements/KDXSQLFieldDefs.h"

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

TSQLFieldDef& TSQLFieldDefs::Add() {
  FItems.push_back(std::make_unique<TSQLFieldDef>());
  return *FItems.back();
}

TSQLFieldDef& TSQLFieldDefs::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= Count()) RaiseInvalidItemNumber(Index, Count());
  return *FItems[static_cast<size_t>(Index)];
}

void ApplySQLFieldDef(const TSQLFieldDef& Source, TKDXAdvFieldDef& Target) {
  Target.Name = Source.Name;
  if (Source.TypeGiven) Target.AdvancedType = Source.FieldType;
  if (Source.SizeGiven) Target.Size = Source.Size;
  if (Source.NullGiven) Target.Required = Source.NotNull;
  if (Source.IncrementGiven) Target.AutoincIncrement = Source.Increment;
  if (Source.InitialValueGiven) Target.AutoincInitialValue = Source.InitialValue;
  if (Source.AutoincMinGiven) Target.AutoincMinValue = Source.AutoincMin;
  if (Source.AutoincMaxGiven) Target.AutoincMaxValue = Source.AutoincMax;
  if (Source.CycledGiven) Target.AutoincCycled = Source.Cycled;
  if (Source.BlockSizeGiven) Target.BlobBlockSize = Source.BlockSize;
  if (Source.CompAlgGiven) Target.BlobCompressionAlgorithm = Source.CompAlg;
  if (Source.CompModeGiven) Target.BlobCompressionMode = Source.CompMode;
  if (Source.DefaultGiven) Target.DefaultValue.Assign(Source.Default, true);
  if (Source.MinValueGiven) Target.MinValue.Assign(Source.MinValue, true);
  if (Source.MaxValueGiven) Target.MaxValue.Assign(Source.MaxValue, true);
}

void IndexClauseToAdvIndexDef(const TKDXSQLIndexClause& Clause, TKDXAdvIndexDef& Target) {
  std::string name = Clause.Name;
  if (name.empty()) {
    name = Clause.Primary ? "C_PK" : Clause.Unique ? "C_Unique" : "i";
    for (const TKDXSQLIndexColumn& column : Clause.Columns) name += "$" + column.Name;
  }
  auto joinIf = [&](bool (*Marked)(const TKDXSQLIndexColumn&)) {
    std::string list;
    for (const TKDXSQLIndexColumn& column : Clause.Columns) {
      if (!Marked(column)) continue;
      if (!list.empty()) list += ",";
      list += column.Name;
    }
    return list;
  };
  Target = TKDXAdvIndexDef{};
  Target.Name = name;
  Target.Fields = joinIf([](const TKDXSQLIndexColumn&) { return true; });
  Target.DescFields = joinIf([](const TKDXSQLIndexColumn& C) { return C.Descending; });
  Target.CaseInsFields = joinIf([](const TKDXSQLIndexColumn& C) { return C.CaseInsensitive; });
  Target.Options = static_cast<uint8_t>((Clause.Primary ? 1 : 0) | (Clause.Unique ? 2 : 0));
}

}  // namespace orrivane
