// Tables for comparing query answers: an ID column and one key column of
// each type, their values tying within a table and across tables (shifted
// by an offset), texts differing only in case, and a NULL now and then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/value/KDXTimeStamp.h"
#include "tests/sql/query/QueryTables.h"

namespace orrivane {

// ID first; every other column is a key.
inline const std::vector<TQueryColumn> kKeyColumns = {
    {"ID", aftInteger, 0}, {"I", aftInteger, 0},    {"B", aftLargeInt, 0},    {"F", aftFloat, 0},
    {"S", aftString, 10},  {"DT", aftDate, 0},      {"TS", aftTimeStamp, 0},  {"W", aftWord, 0},
    {"L", aftLogical, 0},  {"SI", aftSmallInt, 0},  {"WS", aftWideString, 8}, {"CU", aftCurrency, 0}};

inline const char* const kKeyTexts[] = {"b", "A", "a", "B", "ab", "Ab", "b", ""};

// Column C of row R of a table whose rows start at Offset: a NULL now and
// then, values repeating, so that keys tie within and across tables.
inline void KeyValueOf(size_t C, int64_t R, int64_t Offset, TKDXVariant& Value) {
  Value.Clear(bftNone);
  const int64_t r = R + Offset;
  if (C == 0) {
    Value.SetAsInteger(static_cast<int32_t>(R + 1));
    return;
  }
  if ((r * 5 + static_cast<int64_t>(C)) % 7 == 0) return;
  const int64_t v = (r * 3 + static_cast<int64_t>(C)) % 5;
  switch (kKeyColumns[C].Type) {
    case aftInteger: Value.SetAsInteger(static_cast<int32_t>(v - 2)); break;
    case aftLargeInt: Value.SetAsLargeInt((v - 2) * 5000000000LL); break;
    case aftFloat: Value.SetAsDouble(static_cast<double>(v) * 0.5 - 0.75); break;
    case aftString: Value.SetAsString(kKeyTexts[r % 8]); break;
    case aftWideString: Value.SetAsWideString(r % 3 == 0 ? u"W" : r % 3 == 1 ? u"w" : u"x"); break;
    case aftDate: Value.SetAsDate(static_cast<int32_t>(738000 + v)); break;
    case aftTimeStamp: Value.SetAsTimeStamp(TKDXTimeStamp{static_cast<int32_t>(738000 + v % 2), static_cast<int32_t>(v * 1000)}); break;
    case aftWord: Value.SetAsWord(static_cast<uint16_t>(v * 16000)); break;
    case aftLogical: Value.SetAsBoolean(v % 2 == 0); break;
    case aftSmallInt: Value.SetAsSmallInt(static_cast<int16_t>(v - 1)); break;
    case aftCurrency: Value.SetAsCurrency(static_cast<double>(v) - 1.5); break;
    default: break;
  }
}

// Creates table Name in Database with the key columns and Rows rows from
// KeyValueOf with Offset; false when a row is refused.
inline bool MakeKeyTable(const std::string& Database, const std::string& Name, int64_t Rows, int64_t Offset) {
  return MakeTypedTable(Database, Name, kKeyColumns, Rows,
                        [&](size_t C, int64_t R, TKDXVariant& Value) { KeyValueOf(C, R, Offset, Value); });
}

// Creates on each of Tables an index of flavour Index ("ASC", "DESC" or
// "NOCASE", the last over the texts only) over every key column.
inline void IndexKeyColumns(const std::string& Database, const std::vector<std::string>& Tables,
                            const std::string& Index) {
  for (size_t c = 1; c < kKeyColumns.size(); ++c) {
    const bool text = kKeyColumns[c].Type == aftString || kKeyColumns[c].Type == aftWideString;
    if (Index == "NOCASE" && !text) continue;
    const std::string column = kKeyColumns[c].Name;
    const std::string options = Index == "ASC" ? "" : " " + Index;
    for (const std::string& table : Tables)
      RunQueryRows(Database, "CREATE INDEX " + table + "_" + column + " ON " + table + " (" + column + options + ")");
  }
}

}  // namespace orrivane
