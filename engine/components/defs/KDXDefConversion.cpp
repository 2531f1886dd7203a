// The converters between the dataset library's, the components' and the
// engine's definitions.
#include "engine/components/defs/KDXDefConversion.h"

#include <algorithm>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/query/expr/KDXExpression.h"
#include "engine/storage/table/index/KDXIndexConstraint.h"
#include "platform/data/FieldNames.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/NumberText.h"

namespace orrivane {

namespace {

// Longer names are cut to this length, but only when building engine definitions from the dataset
// library's ones.
constexpr size_t MaxFieldNameLength = 255;

// Compares with SameName, as the definition lists' Find does, so case does not matter.
bool ListContains(const std::vector<std::string>& List, std::string_view Name) {
  return std::any_of(List.begin(), List.end(), [&](const std::string& Item) { return SameName(Item, Name); });
}

// Puts ';' only between names, so {"A","B"} gives "A;B" and an empty list an empty text.
std::string JoinNames(const std::vector<std::string>& Names) {
  std::string text;
  for (const std::string& name : Names) {
    if (!text.empty()) text += ';';
    text += name;
  }
  return text;
}

// A key size entry: empty means the default; anything else must be a number.
int32_t KeySize(const std::vector<std::string>& Sizes, size_t Column) {
  // A list shorter than the columns leaves the rest at the default: sizes "10" on a two-column
  // index give 10, then the default.
  if (Column >= Sizes.size() || Sizes[Column].empty()) return TKDXIndexColumn::DefaultMaxIndexedSize;
  int32_t size = 0;
  // Only a non-number fails here; zero or negative sizes pass through unchanged.
  if (!TryStrToInt(Sizes[Column], size)) throw EConvertError(Format("'%s' is not a valid integer value", {Sizes[Column]}));
  return size;
}

// The table field a NOT NULL or CHECK constraint names by its ObjectID.
int32_t TableFieldOf(const TKDXFieldDefs& TableFieldDefs, const TKDXConstraintDef& Constraint, int32_t Code) {
  // The constraint holds an ObjectID, turned here into a position in the table's definitions; an
  // unknown ID raises the caller's Code.
  int32_t position = TableFieldDefs.IndexOfID(Constraint.ColumnID());
  if (position < 0) throw EKDXException::CreateFmt(Code, "Field #%d not found", {Constraint.ColumnID()});
  return position;
}

// A non-NULL value with an empty text counts as no value at all.
bool HasEmptyText(const TKDXVariant& Value) { return !Value.IsNull() && Value.GetAsString().empty(); }

// Only exceptions of the Exception family are absorbed; the caller then converts the value to the
// field's type.
bool IsExpressionDefaultOrFails(const TKDXVariant& Value) {
  try {
    return IsExpressionDefault(Value);
  } catch (const Exception&) {
    // A text the test cannot judge is taken as a literal.
    return false;
  }
}

// An empty text becomes a NULL of the base type, which means no bound; anything else must convert
// to that type.
void ConvertBound(TKDXVariant& Value, TKDXBaseFieldType Base) {
  if (HasEmptyText(Value))
    Value.Clear(Base);
  else
    Value.ConvertTo(Base);
}

}  // namespace

// The default may be an expression, kept as it is; the two bounds never get that test, so they
// always convert. Each value goes through a scratch copy and is written back through its setter.
void NormalizeAdvFieldValues(TKDXAdvFieldDef& Def) {
  TKDXBaseFieldType base = AdvancedToBaseFieldType(Def.AdvancedType());
  TKDXVariant value;
  value.Assign(Def.DefaultValue(), true);
  if (HasEmptyText(value))
    value.Clear(base);
  else if (!IsExpressionDefaultOrFails(value))
    value.ConvertTo(base);
  Def.SetDefaultValue(value);
  value.Assign(Def.MinValue(), true);
  ConvertBound(value, base);
  Def.SetMinValue(value);
  value.Assign(Def.MaxValue(), true);
  ConvertBound(value, base);
  Def.SetMaxValue(value);
}

// Commas count as separators, so "A,B;C" yields three names.
std::vector<std::string> SplitFieldList(std::string_view Text) {
  std::string list(Text);
  std::replace(list.begin(), list.end(), ',', ';');
  return SplitNameItems(list);
}

bool FieldDefsContain(const TFieldDefs& FieldDefs, std::string_view Name) { return FieldDefs.IndexOf(Name) >= 0; }

// ---- Fields -----------------------------------------------------------------

void FieldDefsToEngineFieldDefs(const TFieldDefs& FieldDefs, TKDXFieldDefs& EngineFieldDefs) {
  EngineFieldDefs.Clear();
  for (int32_t i = 0; i < FieldDefs.Count(); ++i) {
    const TFieldDef& def = FieldDefs[i];
    TKDXFieldDef* field = EngineFieldDefs.AddFieldDef();
    field->SetName(def.Name().substr(0, MaxFieldNameLength));
    // Only name, type and size carry over; the Required flag is not copied here.
    field->SetDataType(FieldTypeToAdvancedFieldType(def.DataType()), def.Size());
  }
}

// Rebuilds the list from scratch; FieldNo, values, bounds, autoincrement and BLOB settings have no
// place in it and are dropped.
void AdvFieldDefsToFieldDefs(const TKDXAdvFieldDefs& AdvFieldDefs, TFieldDefs& FieldDefs) {
  FieldDefs.Clear();
  for (int32_t i = 0; i < AdvFieldDefs.Count(); ++i) {
    const TKDXAdvFieldDef& def = AdvFieldDefs.GetItem(i);
    FieldDefs.Add(def.Name(), AdvancedToFieldType(def.AdvancedType()), def.Size(), def.Required());
  }
}

// Only name, type, size and Required come across; the new items keep their defaults, such as
// FieldNo -1 and NULL values.
void FieldDefsToAdvFieldDefs(const TFieldDefs& FieldDefs, TKDXAdvFieldDefs& AdvFieldDefs) {
  AdvFieldDefs.Clear();
  for (int32_t i = 0; i < FieldDefs.Count(); ++i) {
    const TFieldDef& def = FieldDefs[i];
    TKDXAdvFieldDef& item = AdvFieldDefs.Add();
    item.SetName(def.Name());
    item.SetAdvancedType(FieldTypeToAdvancedFieldType(def.DataType()));
    item.SetSize(def.Size());
    item.SetRequired(def.Required());
  }
}

// Both output lists are cleared first; IndexDefs is only read, to add the index constraints after
// all field constraints.
void AdvFieldDefsToEngineDefs(const TKDXAdvFieldDefs& AdvFieldDefs, TKDXFieldDefs& FieldDefs,
                              const TKDXIndexDefs& IndexDefs, bool TemporaryTable,
                              TKDXConstraintDefs& ConstraintDefs) {
  FieldDefs.Clear();
  ConstraintDefs.Clear();
  for (int32_t i = 0; i < AdvFieldDefs.Count(); ++i) {
    const TKDXAdvFieldDef& def = AdvFieldDefs.GetItem(i);
    TKDXFieldDef* field = FieldDefs.AddFieldDef();
    field->SetName(def.Name());
    field->SetDataType(def.AdvancedType(), def.Size());
    field->SetBlobCompressionAlgorithm(def.BlobCompressionAlgorithm());
    field->SetBlobCompressionMode(def.BlobCompressionMode());
    // A block size of zero or less falls back to the engine default.
    field->SetBlobBlockSize(def.BlobBlockSize() > 0 ? def.BlobBlockSize() : TKDXFieldDef::DefaultBlobBlockSize);
    field->SetAutoincIncrement(def.AutoincIncrement());
    field->SetAutoincInitialValue(def.AutoincInitialValue());
    field->SetAutoincMinValue(def.AutoincMinValue());
    field->SetAutoincMaxValue(def.AutoincMaxValue());
    field->SetAutoincCycled(def.AutoincCycled());
    field->SetDefaultValue(def.DefaultValue());
    // A temporary table gets no NOT NULL or CHECK constraints; the skip is per field, so the index
    // constraints below are still added.
    if (TemporaryTable) continue;
    // Unnamed here: the table's constraint manager names them and fills in
    // the table when the table is created.
    if (def.Required()) ConstraintDefs.AddNotNull()->SetColumnName(def.Name());
    // One CHECK per field with at least one bound; a NULL side leaves that side open.
    if (!def.MinValue().IsNull() || !def.MaxValue().IsNull()) {
      TKDXConstraintDefCheck* check = ConstraintDefs.AddCheck();
      check->SetColumnName(def.Name());
      check->SetMinValue(def.MinValue());
      check->SetMaxValue(def.MaxValue());
    }
  }
  for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) MakeIndexConstraint(*IndexDefs.GetIndexDef(i), ConstraintDefs);
}

// Items follow the cursor's field order, which may show only some of the table's fields;
// constraints, keyed by the table's ObjectIDs, are then laid onto the matching items.
void EngineDefsToAdvFieldDefs(const TKDXFieldDefs& CursorFieldDefs, const TKDXFieldDefs& TableFieldDefs,
                              const TKDXConstraintDefs& ConstraintDefs, TKDXAdvFieldDefs& AdvFieldDefs) {
  AdvFieldDefs.Clear();
  for (int32_t i = 0; i < CursorFieldDefs.GetCount(); ++i) {
    const TKDXFieldDef& field = *CursorFieldDefs.GetFieldDef(i);
    TKDXAdvFieldDef& item = AdvFieldDefs.Add();
    item.SetName(field.Name());
    item.SetFieldNo(field.ObjectID());
    item.SetAdvancedType(field.AdvancedType());
    // A GUID's size reads back as 0; creation sets it to 38 again.
    item.SetSize(field.AdvancedType() == aftGuid ? 0 : field.Size());
    item.SetAutoincIncrement(field.AutoincIncrement());
    item.SetAutoincInitialValue(field.AutoincInitialValue());
    item.SetAutoincMinValue(field.AutoincMinValue());
    item.SetAutoincMaxValue(field.AutoincMaxValue());
    item.SetAutoincCycled(field.AutoincCycled());
    uint8_t algorithm = field.BlobCompressionAlgorithm();
    // Algorithms outside 1..3 are stored as 0.
    item.SetBlobCompressionAlgorithm(algorithm >= 1 && algorithm <= 3 ? algorithm : 0);
    item.SetBlobCompressionMode(field.BlobCompressionMode());
    item.SetBlobBlockSize(field.BlobBlockSize());
    item.SetDefaultValue(field.DefaultValue());
  }
  for (int32_t c = 0; c < ConstraintDefs.GetCount(); ++c) {
    const TKDXConstraintDef& constraint = *ConstraintDefs.GetConstraintDef(c);
    // Primary and unique constraints belong to indexes and are skipped; any kind other than NOT
    // NULL or CHECK raises 30039.
    if (constraint.Kind() == ckPrimary || constraint.Kind() == ckUnique) continue;
    if (constraint.Kind() != ckNotNull && constraint.Kind() != ckCheck)
      throw EKDXException(30039, "Not implemented yet");
    // The error code names the kind: 30032 for NOT NULL, 30031 for CHECK.
    int32_t position = TableFieldOf(TableFieldDefs, constraint, constraint.Kind() == ckNotNull ? 30032 : 30031);
    // The cursor may not show that field; then the constraint has no item.
    for (int32_t i = 0; i < CursorFieldDefs.GetCount(); ++i) {
      // GetItem(i) lines up with cursor field i because items were added in cursor order; a table
      // field the cursor lacks matches nothing.
      if (CursorFieldDefs.GetFieldDef(i)->TableFieldNo() != position) continue;
      TKDXAdvFieldDef& item = AdvFieldDefs.GetItem(i);
      if (constraint.Kind() == ckNotNull) {
        item.SetRequired(true);
      } else {
        const auto& check = static_cast<const TKDXConstraintDefCheck&>(constraint);
        item.SetMinValue(check.MinValue());
        item.SetMaxValue(check.MaxValue());
      }
      break;
    }
  }
}

// Each field starts not required; only NOT NULL constraints change that, and CHECK bounds have no
// place in this form.
void EngineDefsToFieldDefs(const TKDXFieldDefs& CursorFieldDefs, const TKDXConstraintDefs& ConstraintDefs,
                           TFieldDefs& FieldDefs) {
  FieldDefs.Clear();
  for (int32_t i = 0; i < CursorFieldDefs.GetCount(); ++i) {
    const TKDXFieldDef& field = *CursorFieldDefs.GetFieldDef(i);
    TFieldType type = AdvancedToFieldType(field.AdvancedType());
    // Size is kept only for sized types, and never for a GUID.
    int32_t size = IsSizedAdvancedType(field.AdvancedType()) && type != ftGuid ? field.Size() : 0;
    FieldDefs.Add(field.Name(), type, size, false);
  }
  for (int32_t c = 0; c < ConstraintDefs.GetCount(); ++c) {
    const TKDXConstraintDef& constraint = *ConstraintDefs.GetConstraintDef(c);
    if (constraint.Kind() != ckNotNull) continue;
    // Looked up by ObjectID among the cursor's fields, unlike the table-position match in
    // EngineDefsToAdvFieldDefs; a field the cursor does not show is skipped.
    const TKDXMetaObjectDef* field = CursorFieldDefs.FindByID(constraint.ColumnID());
    if (!field) continue;
    TFieldDef& def = FieldDefs.Find(field->Name());
    // An autoincrement field gets its value from the engine, never from
    // the user, so the dataset must not ask for one.
    if (def.DataType() != ftAutoInc) def.SetRequired(true);
  }
}

// ---- Indexes ------------------------------------------------------------------

void AdvIndexDefToEngineIndexDef(const TKDXAdvIndexDef& AdvIndexDef, const TFieldDefs& FieldDefs,
                                 TKDXIndexDef& IndexDef) {
  // Both errors carry an empty text, not the offending value.
  if (AdvIndexDef.Name.empty()) throw EKDXException::CreateFmt(20048, "Invalid index name '%s'", {""});
  if (AdvIndexDef.Fields.empty()) throw EKDXException::CreateFmt(20049, "Cannot find index field '%s'", {""});
  IndexDef.SetName(AdvIndexDef.Name);
  IndexDef.SetIndexKind(0);
  IndexDef.SetUnique((AdvIndexDef.Options & ixUnique) != 0);
  IndexDef.SetPrimary((AdvIndexDef.Options & ixPrimary) != 0);
  IndexDef.SetTemporary(AdvIndexDef.Temporary);
  // All four lists are split with the same separators, so MaxIndexedSizes also accepts commas.
  std::vector<std::string> fields = SplitFieldList(AdvIndexDef.Fields);
  std::vector<std::string> descending = SplitFieldList(AdvIndexDef.DescFields);
  std::vector<std::string> caseInsensitive = SplitFieldList(AdvIndexDef.CaseInsFields);
  std::vector<std::string> sizes = SplitFieldList(AdvIndexDef.MaxIndexedSizes);
  // One column per listed name, in list order; the size list is matched by position.
  IndexDef.SetColumnCount(static_cast<int32_t>(fields.size()));
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& name = fields[i];
    // Every column must name a field in FieldDefs, else 20050.
    if (!FieldDefsContain(FieldDefs, name))
      throw EKDXException::CreateFmt(20050, "Cannot find index field '%s'", {name});
    TKDXIndexColumn& column = IndexDef.GetColumn(static_cast<int32_t>(i));
    column.FieldName = name;
    // An empty DescFields applies the option bit to every column; a non-empty one overrides it,
    // e.g. Fields "A;B" and DescFields "B" with ixDescending set give A ascending, B descending.
    // Case sensitivity follows the same rule.
    column.Descending = descending.empty() ? (AdvIndexDef.Options & ixDescending) != 0 : ListContains(descending, name);
    column.CaseInsensitive =
        caseInsensitive.empty() ? (AdvIndexDef.Options & ixCaseInsensitive) != 0 : ListContains(caseInsensitive, name);
    column.MaxIndexedSize = KeySize(sizes, i);
  }
}

void AdvIndexDefsToEngineIndexDefs(const TKDXAdvIndexDefs& AdvIndexDefs, const TFieldDefs& FieldDefs,
                                   TKDXIndexDefs& IndexDefs) {
  // A failure part-way leaves the indexes converted so far in IndexDefs.
  IndexDefs.Clear();
  for (int32_t i = 0; i < AdvIndexDefs.Count(); ++i)
    AdvIndexDefToEngineIndexDef(AdvIndexDefs.GetItem(i), FieldDefs, *IndexDefs.AddIndexDef());
}

// Every column writes its size, e.g. two columns of 20 and 40 give "20;40", so the result never
// relies on the empty default.
void EngineIndexDefToAdvIndexDef(const TKDXIndexDef& IndexDef, TKDXAdvIndexDef& AdvIndexDef) {
  std::vector<std::string> fields, descending, caseInsensitive, sizes;
  for (int32_t i = 0; i < IndexDef.GetColumnCount(); ++i) {
    const TKDXIndexColumn& column = IndexDef.GetColumn(i);
    fields.push_back(column.FieldName);
    if (column.Descending) descending.push_back(column.FieldName);
    if (column.CaseInsensitive) caseInsensitive.push_back(column.FieldName);
    sizes.push_back(std::to_string(column.MaxIndexedSize));
  }
  AdvIndexDef.Name = IndexDef.Name();
  AdvIndexDef.Fields = JoinNames(fields);
  AdvIndexDef.DescFields = JoinNames(descending);
  AdvIndexDef.CaseInsFields = JoinNames(caseInsensitive);
  AdvIndexDef.MaxIndexedSizes = JoinNames(sizes);
  // Only the unique and primary bits are set; descending and case-insensitive columns travel in
  // DescFields and CaseInsFields instead.
  AdvIndexDef.Options = static_cast<uint8_t>((IndexDef.Unique() ? ixUnique : 0) | (IndexDef.Primary() ? ixPrimary : 0));
  AdvIndexDef.Temporary = IndexDef.Temporary();
}

void EngineIndexDefsToAdvIndexDefs(const TKDXIndexDefs& IndexDefs, TKDXAdvIndexDefs& AdvIndexDefs) {
  AdvIndexDefs.Clear();
  // Clears the target first, then appends one converted item per engine index in order.
  for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) EngineIndexDefToAdvIndexDef(*IndexDefs.GetIndexDef(i), AdvIndexDefs.Add());
}

// MaxIndexedSizes and Temporary have no counterpart here and are dropped.
void AdvIndexDefsToIndexDefs(const TKDXAdvIndexDefs& AdvIndexDefs, TIndexDefs& IndexDefs) {
  IndexDefs.Clear();
  for (int32_t i = 0; i < AdvIndexDefs.Count(); ++i) {
    const TKDXAdvIndexDef& item = AdvIndexDefs.GetItem(i);
    TIndexDef& def = IndexDefs.Add(item.Name, item.Fields, item.Options);
    def.DescFields = item.DescFields;
    def.CaseInsFields = item.CaseInsFields;
  }
}

// The new items keep an empty MaxIndexedSizes, so each column gets the default key size, and
// Temporary stays false.
void IndexDefsToAdvIndexDefs(const TIndexDefs& IndexDefs, TKDXAdvIndexDefs& AdvIndexDefs) {
  AdvIndexDefs.Clear();
  for (int32_t i = 0; i < IndexDefs.Count(); ++i) {
    const TIndexDef& def = IndexDefs[i];
    TKDXAdvIndexDef& item = AdvIndexDefs.Add();
    item.Name = def.Name;
    item.Fields = def.Fields;
    item.DescFields = def.DescFields;
    item.CaseInsFields = def.CaseInsFields;
    item.Options = def.Options;
  }
}

}  // namespace orrivane
