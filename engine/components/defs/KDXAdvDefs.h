// TKDXAdvFieldDef(s) and TKDXAdvIndexDef(s): a dataset's field and index
// definitions with everything the dataset library's own definitions
// (TFieldDefs, TIndexDefs) cannot carry: the engine's advanced type, default
// value, CHECK bounds, autoincrement and BLOB settings, per-column key sizes
// and temporary indexes. Tables are created and restructured from these;
// KDXDefConversion.h turns them into the other two forms and back.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/value/KDXTypes.h"
#include "engine/foundation/value/KDXVariant.h"

namespace orrivane {

class TKDXAdvFieldDef {
 public:
  static constexpr int32_t DefaultBlobBlockSize = 102400;

  TKDXAdvFieldDef() = default;
  TKDXAdvFieldDef(const TKDXAdvFieldDef&) = delete;
  TKDXAdvFieldDef& operator=(const TKDXAdvFieldDef&) = delete;

  // Copies every setting; the three values get their own buffers.
  void Assign(const TKDXAdvFieldDef& Source);

  std::string Name;
  int32_t FieldNo = -1;  // the engine field's ObjectID when read from a table
  TKDXAdvancedFieldType AdvancedType = aftNone;
  bool Required = false;  // NOT NULL
  int32_t Size = 0;       // declared length
  TKDXVariant DefaultValue;
  TKDXVariant MinValue;  // CHECK bounds; NULL = no bound
  TKDXVariant MaxValue;
  int64_t AutoincIncrement = 1;
  int64_t AutoincInitialValue = 0;
  int64_t AutoincMinValue = 0;
  int64_t AutoincMaxValue = std::numeric_limits<int64_t>::max();
  bool AutoincCycled = false;
  uint8_t BlobCompressionAlgorithm = 0;
  uint8_t BlobCompressionMode = 0;
  int32_t BlobBlockSize = DefaultBlobBlockSize;
};

class TKDXAdvFieldDefs {
 public:
  TKDXAdvFieldDefs() = default;
  TKDXAdvFieldDefs(const TKDXAdvFieldDefs&) = delete;
  TKDXAdvFieldDefs& operator=(const TKDXAdvFieldDefs&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Index outside 0 .. Count - 1 raises 10413.
  TKDXAdvFieldDef& GetItem(int32_t Index) const;
  // A new definition with every default, appended.
  TKDXAdvFieldDef& Add();
  void Clear() { FItems.clear(); }
  // The definition named Name ignoring case, or null.
  TKDXAdvFieldDef* Find(std::string_view Name) const;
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
