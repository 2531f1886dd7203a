// Stored rows held in memory for the operator tree's tests: leaves over
// literal rows, and result tables that record how they were defined.
#pragma once

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/operator/KDXAORows.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

// A cell: text, integer, or NULL.
struct TCell {
  std::optional<std::string> Text;
  std::optional<int32_t> Int;
};
inline TCell Null() { return {}; }
inline TCell Str(std::string S) { return {std::move(S), std::nullopt}; }
inline TCell Num(int32_t V) { return {std::nullopt, V}; }

class TMemoryRows : public TKDXAOResultTable {
 public:
  explicit TMemoryRows(std::string Name = "", std::vector<TKDXAOColumnDef> Columns = {},
                       std::vector<std::vector<TCell>> Rows = {})
      : FName(std::move(Name)), FColumns(std::move(Columns)) {
    for (auto& row : Rows) {
      std::vector<std::shared_ptr<TKDXVariant>> values;
      for (const TCell& cell : row) values.push_back(ToVariant(cell));
      FRowsData.push_back(std::move(values));
    }
  }

  std::string TableName() const override { return FName; }
  bool InMemory() const override { return true; }
  int32_t FieldCount() const override { return static_cast<int32_t>(FColumns.size()); }
  const TKDXAOColumnDef& FieldDef(int32_t FieldNo) const override { return FColumns[FieldNo]; }
  void First() override { FPos = 0; }
  void Next() override {
    if (FPos < Count()) ++FPos;
    ++Steps;
  }
  bool Eof() const override { return FPos >= Count(); }
  bool Bof() const override { return FPos == 0; }
  int64_t RecordCount() override { return Count(); }
  void GetBookmark(std::vector<uint8_t>& Bookmark) override {
    Bookmark = {static_cast<uint8_t>(FPos & 0xFF), static_cast<uint8_t>(FPos >> 8)};
  }
  void GotoBookmark(const std::vector<uint8_t>& Bookmark) override { FPos = Bookmark[0] | (Bookmark[1] << 8); }
  void ReadFieldValue(int32_t FieldNo, TKDXVariant& Value) override {
    Value.Clear();
    if (FPos < Count()) Value.Assign(*FRowsData[FPos][FieldNo], true);
  }
  bool ReadIntegerValue(int32_t FieldNo, int64_t& Value) override {
    if (IntegerReads) ++*IntegerReads;
    return TKDXAOResultTable::ReadIntegerValue(FieldNo, Value);
  }
  void SortBy(const TKDXAOOrder& Order) override {
    Sorts.push_back(Order);
    if (StepsBeforeSorts) StepsBeforeSorts->push_back(Steps);
    std::vector<std::pair<int32_t, bool>> keys;
    for (size_t i = 0; i < Order.Fields.size(); ++i) {
      keys.emplace_back(ColumnNo(Order.Fields[i]), Order.Directions[i] == "DESC");
    }
    std::stable_sort(FRowsData.begin(), FRowsData.end(), [&](const auto& A, const auto& B) {
      for (auto [no, desc] : keys) {
        TKDXCompareResult r = A[no]->Compare(*B[no]);
        if (r == crEqual) continue;
        return (r == crLess) != desc;
      }
      return false;
    });
    FPos = 0;
  }
  void Create(const TKDXAOResultDef& Definition) override {
    Def = Definition;
    FColumns = Definition.Columns;
  }
  void BeginRow() override { FNewRow.assign(FColumns.size(), nullptr); }
  void WriteFieldValue(int32_t FieldNo, const TKDXVariant& Value) override {
    FNewRow[FieldNo] = std::make_shared<TKDXVariant>();
    FNewRow[FieldNo]->Assign(Value, true);
  }
  bool PostRow() override {
    std::vector<int32_t> unique;
    for (const std::string& name : Def.DistinctFields) unique.push_back(ColumnNo(name));
    if (!unique.empty()) {
      for (const auto& row : FRowsData) {
        bool same = true;
        for (int32_t no : unique) same = same && row[no]->Compare(*FNewRow[no]) == crEqual;
        if (same) return false;
      }
    }
    FRowsData.push_back(FNewRow);
    if (PostedRows) ++*PostedRows;
    return true;
  }
  void SetProjection(const std::vector<std::string>& Names, const std::vector<std::string>& OutputNames) override {
    ProjectionNames = Names;
    ProjectionOutputNames = OutputNames;
  }

  TKDXAOResultDef Def;
  int64_t* PostedRows = nullptr;  // counts the rows written, beyond the table's life
  int64_t* IntegerReads = nullptr;  // counts the values read as numbers, beyond the table's life
  std::vector<TKDXAOOrder> Sorts;
  int64_t Steps = 0;  // calls of Next
  // Receives Steps as each of Sorts comes, beyond the table's life (or
  // nullptr).
  std::vector<int64_t>* StepsBeforeSorts = nullptr;
  std::vector<std::string> ProjectionNames;
  std::vector<std::string> ProjectionOutputNames;

 private:
  int32_t Count() const { return static_cast<int32_t>(FRowsData.size()); }
  int32_t ColumnNo(const std::string& Name) const {
    for (size_t i = 0; i < FColumns.size(); ++i) {
      if (UpperA(FColumns[i].Name) == UpperA(Name)) return static_cast<int32_t>(i);
    }
    return -1;
  }
  static std::shared_ptr<TKDXVariant> ToVariant(const TCell& Cell) {
    auto v = std::make_shared<TKDXVariant>();
    if (Cell.Text) v->SetAsString(*Cell.Text);
    if (Cell.Int) v->SetAsInteger(*Cell.Int);
    return v;
  }

  std::string FName;
  std::vector<TKDXAOColumnDef> FColumns;
  std::vector<std::vector<std::shared_ptr<TKDXVariant>>> FRowsData;
  std::vector<std::shared_ptr<TKDXVariant>> FNewRow;
  int32_t FPos = 0;
};

// Result tables in memory; remembers each one it made (owned by the nodes,
// so valid only while its node lives) and, for as long as the store lives,
// how many rows were written into each.
class TMemoryStore : public TKDXAOStore {
 public:
  std::unique_ptr<TKDXAOResultTable> NewResultTable() override {
    auto table = std::make_unique<TMemoryRows>();
    Made.push_back(table.get());
    Posted.push_back(0);
    table->PostedRows = &Posted.back();
    return table;
  }
  std::vector<TMemoryRows*> Made;
  std::deque<int64_t> Posted;  // per table of Made
};

}  // namespace orrivane
