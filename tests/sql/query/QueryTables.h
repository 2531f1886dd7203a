// The small tables the query tests run over: an integer key column and a
// string column of 10 characters, filled row by row.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/components/dataset/KDXTable.h"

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
  key.Name = Key;
  key.AdvancedType = aftInteger;
  TKDXAdvFieldDef& text = table.AdvFieldDefs().Add();
  text.Name = Text;
  text.AdvancedType = aftString;
  text.Size = 10;
  table.CreateTable(true);
  table.Open();
  for (const TQueryRow& row : Rows) {
    table.Append();
    for (size_t i = 0; i < row.size(); ++i)
      if (row[i]) table.Fields()[static_cast<int32_t>(i)].SetAsString(*row[i]);
    table.Post();
  }
}

}  // namespace orrivane
