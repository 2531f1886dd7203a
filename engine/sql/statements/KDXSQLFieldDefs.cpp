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
  Target.Name = Source.Name();
  auto copy = [](const auto& Setting, auto& Into) {
    if (Setting.Given()) Into = Setting.Value();
  };
  copy(Source.FieldType(), Target.AdvancedType);
  copy(Source.Size(), Target.Size);
  copy(Source.NotNull(), Target.Required);
  copy(Source.Increment(), Target.AutoincIncrement);
  copy(Source.InitialValue(), Target.AutoincInitialValue);
  copy(Source.AutoincMin(), Target.AutoincMinValue);
  copy(Source.AutoincMax(), Target.AutoincMaxValue);
  copy(Source.Cycled(), Target.AutoincCycled);
  copy(Source.BlockSize(), Target.BlobBlockSize);
  copy(Source.CompAlg(), Target.BlobCompressionAlgorithm);
  copy(Source.CompMode(), Target.BlobCompressionMode);
  if (Source.Default().Given()) Target.DefaultValue.Assign(Source.Default().Value(), true);
  if (Source.MinValue().Given()) Target.MinValue.Assign(Source.MinValue().Value(), true);
  if (Source.MaxValue().Given()) Target.MaxValue.Assign(Source.MaxValue().Value(), true);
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
