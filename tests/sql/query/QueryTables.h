// The small tables the query tests run over: an integer key column and a
// string column of 10 characters, filled row by row.
#pragma once

#include <strings.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/dataset/KDXTable.h"
#include "engine/sql/query/KDXQuery.h"
#include "engine/sql/rows/KDXTableRows.h"

namespace orrivane {

using TQueryRow = std::vector<std::optional<std::string>>;  // nullopt = NULL

// Creates table Name in Database (replacing one of that name) with the
// columns Key (integer) and Text (string 10), and appends Rows in order.
inline void MakeKeyTextTable(const std::string& Database, const std::string& Name, const std::string& Key,
                             const std::string& Text, const std::vector<TQueryRow>& Rows) {
  TKDXTable table;
  table.SetDatabaseName(Database);
  table.SetTableName(Name);
  TKDXAdvFieldDef& key = table.AdvFieldDefs().Add();
  key.SetName(Key);
  key.SetAdvancedType(aftInteger);
  TKDXAdvFieldDef& text = table.AdvFieldDefs().Add();
  text.SetName(Text);
  text.SetAdvancedType(aftString);
  text.SetSize(10);
  table.CreateTable(true);
  table.Open();
  for (const TQueryRow& row : Rows) {
    table.Append();
    for (size_t i = 0; i < row.size(); ++i)
      if (row[i]) table.Fields()[static_cast<int32_t>(i)].SetAsString(*row[i]);
    table.Post();
  }
}

// A column of a table MakeTypedTable makes.
struct TQueryColumn {
  const char* Name;
  TKDXAdvancedFieldType Type;
  int32_t Size;
};

// Creates table Name in Database with Columns and appends Rows rows, column
// C of row R holding what ValueOf(C, R, Value) leaves in Value. False when
// a row is refused.
inline bool MakeTypedTable(const std::string& Database, const std::string& Name,
                           const std::vector<TQueryColumn>& Columns, int64_t Rows,
                           const std::function<void(size_t, int64_t, TKDXVariant&)>& ValueOf) {
  auto table = std::make_unique<TKDXTable>();
  table->SetDatabaseName(Database);
  table->SetTableName(Name);
  for (const TQueryColumn& column : Columns) {
    TKDXAdvFieldDef& field = table->AdvFieldDefs().Add();
    field.SetName(column.Name);
    field.SetAdvancedType(column.Type);
    field.SetSize(column.Size);
  }
  table->CreateTable(true);
  TKDXTableRows rows(std::move(table));
  TKDXVariant value;
  for (int64_t r = 0; r < Rows; ++r) {
    rows.BeginRow();
    for (size_t c = 0; c < Columns.size(); ++c) {
      ValueOf(c, r, value);
      rows.WriteFieldValue(static_cast<int32_t>(c), value);
    }
    if (!rows.PostRow()) return false;
  }
  return true;
}

// The rows of Query's result as "v1|v2" in the order read, NULL as "-":
// the columns the result shows, or every column when it names none.
inline std::vector<std::string> ResultRowTexts(const TKDXQuery& Query) {
  TKDXTableRows& result = *Query.ResultRows();
  TKDXTable& table = result.Table();
  std::vector<const TField*> fields;
  for (const std::string& name : result.ProjectionNames()) fields.push_back(&table.FieldByName(name));
  for (int32_t i = 0; fields.empty() && i < table.FieldCount(); ++i) fields.push_back(&table.Fields()[i]);
  std::vector<std::string> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    std::string row;
    for (size_t i = 0; i < fields.size(); ++i)
      row += (i ? "|" : "") + (fields[i]->IsNull() ? std::string("-") : fields[i]->AsString());
    rows.push_back(row);
  }
  return rows;
}

// Runs Text against the database named Database and gives its result rows as
// ResultRowTexts does (none for a statement without a result).
inline std::vector<std::string> RunQueryRows(const std::string& Database, const std::string& Text,
                                             bool Live = false) {
  TKDXQuery query;
  query.SetDatabaseName(Database);
  query.SetRequestLive(Live);
  query.SetSQL(Text);
  query.ExecSQL();
  return query.ResultRows() ? ResultRowTexts(query) : std::vector<std::string>{};
}

// The type and size of the last column Result shows (aftNone and -1 when
// it has no such field).
inline std::pair<TKDXAdvancedFieldType, int32_t> LastShownColumn(const TKDXTableRows& Result) {
  const std::string& name = Result.ProjectionNames().back();
  for (int32_t i = 0; i < Result.FieldCount(); ++i)
    if (strcasecmp(Result.FieldDef(i).Name.c_str(), name.c_str()) == 0)
      return {Result.FieldDef(i).DataType, Result.FieldDef(i).Size};
  return {aftNone, -1};
}

// Every record of Data from the first, as "v1|v2", NULL as "-".
inline std::vector<std::string> Walk(TDataSet& Data) {
  std::vector<std::string> rows;
  for (Data.First(); !Data.Eof(); Data.Next()) {
    std::string row;
    for (int32_t i = 0; i < Data.FieldCount(); ++i) {
      const TField& field = Data.Fields()[i];
      row += (i ? "|" : "") + (field.IsNull() ? std::string("-") : field.AsString());
    }
    rows.push_back(row);
  }
  return rows;
}

// The names of Data's fields, each followed by ';'.
inline std::string FieldNames(TDataSet& Data) {
  std::string names;
  for (int32_t i = 0; i < Data.FieldCount(); ++i) names += Data.Fields()[i].FieldName() + ";";
  return names;
}

}  // namespace orrivane
