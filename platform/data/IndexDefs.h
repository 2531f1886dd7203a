// TIndexDefs: the index definitions of a dataset: for each index its name,
// its fields (a ';'-separated list), the fields kept descending or compared
// ignoring case, and its options.
//
// A dataset owns one list. It is "updated" once it holds the indexes of the
// dataset's table; Update asks the dataset to read them when it is not.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orrivane {

class TDataSet;

// Option bits of an index; the values are stored by the engine's definitions.
using TIndexOptions = uint8_t;
constexpr TIndexOptions ixPrimary = 1;
constexpr TIndexOptions ixUnique = 2;
constexpr TIndexOptions ixDescending = 4;
constexpr TIndexOptions ixCaseInsensitive = 8;

struct TIndexDef {
  std::string Name;
  std::string Fields;         // the key fields, ';'-separated
  std::string DescFields;     // the fields kept descending, ';'-separated
  std::string CaseInsFields;  // the fields compared ignoring case, ';'-separated
  TIndexOptions Options = 0;
};

class TIndexDefs {
 public:
  // Owner is the dataset Update reads the indexes from; it outlives the list.
  explicit TIndexDefs(TDataSet& Owner) : FOwner(Owner) {}
  TIndexDefs(const TIndexDefs&) = delete;
  TIndexDefs& operator=(const TIndexDefs&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // The definition at Index (0-based); raises EDatabaseError
  // "List index out of bounds (%d)" outside 0..Count-1.
  TIndexDef& operator[](int32_t Index) const;

  // Appends a definition and returns it. Raises EDatabaseError
  // "Duplicate index name '%s'" when the list holds that name (any case).
  TIndexDef& Add(const std::string& Name, const std::string& Fields, TIndexOptions Options);
  void Clear() { FItems.clear(); }

  // Position of the index named Name (any case), or -1.
  int32_t IndexOf(std::string_view Name) const;
  // The index named Name; raises EDatabaseError "Index '%s' not found".
  TIndexDef& Find(std::string_view Name) const;
  // The index whose key fields are Fields (names compared ignoring case and
  // blanks), or else the first whose key starts with them; with
  // CaseInsensitive only case-insensitive indexes count. Null when none.
  TIndexDef* GetIndexForFields(std::string_view Fields, bool CaseInsensitive) const;
  // As GetIndexForFields (case-sensitive); raises EDatabaseError
  // "No index for fields '%s'" when there is none.
  TIndexDef& FindIndexForFields(std::string_view Fields) const;

  bool Updated() const { return FUpdated; }
  void SetUpdated(bool Value) { FUpdated = Value; }
  // Reads the indexes from the dataset (TDataSet::UpdateIndexDefs) unless
  // the list is already updated.
  void Update();

 private:
  TDataSet& FOwner;
  std::vector<std::unique_ptr<TIndexDef>> FItems;  // owned, in order
  bool FUpdated = false;
};

}  // namespace orrivane
