// The table component's answers to a data provider: which table, which
// indexes, the order and key of its rows, and a range from parameters.
#include "engine/components/dataset/KDXTable.h"
#include "platform/data/FieldNames.h"

namespace orrivane {

// Refreshes the field definitions first; an empty list is false and one unknown name fails it,
// e.g. "ID;Code" with only ID defined gives false.
bool TKDXTable::FieldsExist(const std::string& Fields) {
  const std::vector<std::string> names = SplitNames(Fields);
  if (names.empty()) return false;
  FieldDefs().Update();
  for (const std::string& name : names)
    if (FieldDefs().IndexOf(name) < 0) return false;
  return true;
}

// An empty text leaves the current table name as it is.
void TKDXTable::PSSetCommandText(const std::string& Text) {
  if (!Text.empty()) SetTableName(Text);
}

// Types 0 returns every index; otherwise any shared option bit matches, so asking for ixUnique
// also returns a unique index that is primary.
std::vector<TIndexDef> TKDXTable::PSGetIndexDefs(TIndexOptions Types) {
  IndexDefs().Update();
  std::vector<TIndexDef> result;
  for (int32_t i = 0; i < IndexDefs().Count(); ++i)
    if (Types == 0 || (IndexDefs()[i].Options & Types) != 0) result.push_back(IndexDefs()[i]);
  return result;
}

// Order of preference: the current index, then the first primary, then the first unique one, each
// taken only if all its fields exist; none gives nullopt.
std::optional<TIndexDef> TKDXTable::PSGetDefaultOrder() {
  IndexDefs().Update();
  const std::string current = ResolveIndex();
  if (!current.empty() && IndexDefs().IndexOf(current) >= 0) {
    const TIndexDef& def = IndexDefs().Find(current);
    if (FieldsExist(def.Fields)) return def;
  }
  for (TIndexOptions wanted : {ixPrimary, ixUnique})
    for (int32_t i = 0; i < IndexDefs().Count(); ++i) {
      const TIndexDef& def = IndexDefs()[i];
      if ((def.Options & wanted) != 0 && FieldsExist(def.Fields)) return def;
    }
  return std::nullopt;
}

// No table gives an empty key; else the first unique index whose fields exist; else every field
// name joined by ';', e.g. "ID;Name".
std::string TKDXTable::PSGetKeyFields() {
  if (!Exists()) return std::string();
  IndexDefs().Update();
  for (int32_t i = 0; i < IndexDefs().Count(); ++i) {
    const TIndexDef& def = IndexDefs()[i];
    if ((def.Options & ixUnique) != 0 && FieldsExist(def.Fields)) return def.Fields;
  }
  std::string all;
  FieldDefs().Update();
  for (int32_t i = 0; i < FieldDefs().Count(); ++i) all += (i ? ";" : "") + FieldDefs()[i].Name();
  return all;
}

void TKDXTable::PSSetParams(const TParams& Params) {
  // The reset reopens the table, which would drop a range set before it:
  // it comes first, the range after.
  PSReset();
  if (Params.Count() > 0) {
    Open();
    auto fill = [&] {
      for (int32_t i = 0; i < Params.Count(); ++i) {
        const TParam& param = Params[i];
        // An unnamed parameter binds to the index field at its own position.
        TField& field = param.Name().empty() ? IndexField(i) : FieldByName(param.Name());
        field.SetAsVariant(param.Value());
      }
    };
    // Start and end get the same values, so the range keeps only rows whose leading key fields
    // equal the parameters.
    SetRangeStart();
    fill();
    SetRangeEnd();
    fill();
    ApplyRange();
  } else if (Active()) {
    CancelRange();
  }
}

}  // namespace orrivane
