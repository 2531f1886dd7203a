// TKDXAdvFieldDef(s) and TKDXAdvIndexDef(s): a dataset's field and index
// definitions with everything the dataset library's own definitions
// (TFieldDefs, TIndexDefs) cannot carry: the engine's advanced type, default
// value, CHECK bounds, autoincrement and BLOB settings, per-column key sizes
// and temporary indexes. Tables are created and restructured from these;
// KDXDefConversion.h turns them into the other two forms and back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/foundation/value/KDXTypes.h"
#include "engine/foundation/value/KDXVariant.h"
#include "engine/storage/meta/KDXFieldSettings.h"

namespace orrivane {

// The autoincrement and BLOB settings come from TKDXFieldSettings.
class TKDXAdvFieldDef : public TKDXFieldSettings {
 public:
  TKDXAdvFieldDef() = default;
  TKDXAdvFieldDef(const TKDXAdvFieldDef&) = delete;
  TKDXAdvFieldDef& operator=(const TKDXAdvFieldDef&) = delete;

  // Copies every setting; the three values get their own buffers.
  void Assign(const TKDXAdvFieldDef& Source);

  const std::string& Name() const { return FName; }
  void SetName(std::string Value) { FName = std::move(Value); }
  // The engine field's ObjectID when read from a table, else -1.
  int32_t FieldNo() const { return FFieldNo; }
  void SetFieldNo(int32_t Value) { FFieldNo = Value; }
  TKDXAdvancedFieldType AdvancedType() const { return FAdvancedType; }
  void SetAdvancedType(TKDXAdvancedFieldType Value) { FAdvancedType = Value; }
  // NOT NULL.
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }
  // The declared length.
  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value) { FSize = Value; }

  // The three values: each setter copies Value into the definition's own
  // buffer. The CHECK bounds are NULL for no bound.
  const TKDXVariant& DefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(const TKDXVariant& Value) { FDefaultValue.Assign(Value, true); }
  const TKDXVariant& MinValue() const { return FMinValue; }
  void SetMinValue(const TKDXVariant& Value) { FMinValue.Assign(Value, true); }
  const TKDXVariant& MaxValue() const { return FMaxValue; }
  void SetMaxValue(const TKDXVariant& Value) { FMaxValue.Assign(Value, true); }

 private:
  std::string FName;
  int32_t FFieldNo = -1;
  TKDXAdvancedFieldType FAdvancedType = aftNone;
  bool FRequired = false;
  int32_t FSize = 0;
  TKDXVariant FDefaultValue;
  TKDXVariant FMinValue;
  TKDXVariant FMaxValue;
};

class TKDXAdvFieldDefs {
 public:
  TKDXAdvFieldDefs() = default;
  TKDXAdvFieldDefs(const TKDXAdvFieldDefs&) = delete;
  TKDXAdvFieldDefs& operator=(const TKDXAdvFieldDefs&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Index outside 0 .. Count - 1 raises 10413. A const collection hands out
  // its items read-only.
  const TKDXAdvFieldDef& GetItem(int32_t Index) const;
  TKDXAdvFieldDef& GetItem(int32_t Index) { return const_cast<TKDXAdvFieldDef&>(std::as_const(*this).GetItem(Index)); }
  // A new definition with every default, appended.
  TKDXAdvFieldDef& Add();
  void Clear() { FItems.clear(); }
  // The definition named Name ignoring case, or null.
  const TKDXAdvFieldDef* Find(std::string_view Name) const;
  TKDXAdvFieldDef* Find(std::string_view Name) { return const_cast<TKDXAdvFieldDef*>(std::as_const(*this).Find(Name)); }
  // Removes the definition named Name; none raises 30349 "Field '%s' not found".
  void Delete(std::string_view Name);
  // Clear, then a copy of every item of Source.
  void Assign(const TKDXAdvFieldDefs& Source);

 private:
  std::vector<std::unique_ptr<TKDXAdvFieldDef>> FItems;
};

// Option bits of Options: those of the dataset library's index options.
struct TKDXAdvIndexDef {
  // Copies every setting.
  void Assign(const TKDXAdvIndexDef& Source) { *this = Source; }

  std::string Name;
  std::string Fields;         // column names, ';'-separated (',' is read as ';')
  std::string DescFields;     // the descending columns, same separators
  std::string CaseInsFields;  // the case-insensitive columns, same separators
  uint8_t Options = 0;        // 1 primary, 2 unique, 4 descending, 8 case-insensitive
  std::string MaxIndexedSizes;  // per column the key size in decimal, ';'-separated; empty = 20
  bool Temporary = false;
};

class TKDXAdvIndexDefs {
 public:
  TKDXAdvIndexDefs() = default;
  TKDXAdvIndexDefs(const TKDXAdvIndexDefs&) = delete;
  TKDXAdvIndexDefs& operator=(const TKDXAdvIndexDefs&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Index outside 0 .. Count - 1 raises 10413.
  TKDXAdvIndexDef& GetItem(int32_t Index) const;
  TKDXAdvIndexDef& Add();
  void Clear() { FItems.clear(); }
  // Clear, then a copy of every item of Source; with SkipTemporary the
  // items marked Temporary or whose upper-cased name contains "TEMPORARY"
  // are left out (a session's sort indexes are never part of a structure).
  void Assign(const TKDXAdvIndexDefs& Source, bool SkipTemporary);

 private:
  std::vector<std::unique_ptr<TKDXAdvIndexDef>> FItems;
};

}  // namespace orrivane
