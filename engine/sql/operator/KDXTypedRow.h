// TKDXTypedRow: one row of computed values held as a result table would
// store them.
//
// A root that gives its rows as they are produced, instead of copying them
// into a result table, must still give each computed column in the column's
// declared type and size: a COUNT declared INTEGER, a text cut to its
// declared length, a FLOAT in the precision the table keeps. The copy
// gives them so by storing each value in a record buffer laid out by the
// result table's field definitions and reading it back; this row stores
// and loads through the same definitions and the same record accessors, so
// a value read from it equals the one the copy would give, NULL included.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/value/KDXVariant.h"
#include "engine/sql/operator/KDXAORows.h"
#include "engine/storage/meta/KDXFieldDefs.h"

namespace orrivane {

class TKDXTypedRow {
 public:
  // Whether a column of DataType and Size can be held here: a type a
  // result table stores in its record (not a BLOB, which it keeps apart,
  // nor a GUID), and a length the table accepts where the type has one. A
  // result table refuses to be made with any other column, or raises its
  // error as it is made: such a column is copied, so that the error stays
  // the table's. (Asked at each opening of a kept tree: no column copied.)
  static bool Holds(TKDXAdvancedFieldType DataType, int32_t Size);

  // The columns, each one Holds; definitions are built only when a type or
  // length differs from the last ones (a kept tree opened again declares
  // the same). As the table does, a type without a length keeps none.
  void Define(const std::vector<TKDXAOColumnDef>& Columns);
  // Value converted to column Column's type and size, as the copy stores
  // it; conversion errors pass.
  void Store(int32_t Column, const TKDXVariant& Value);
  // The value last stored in Column.
  void Load(int32_t Column, TKDXVariant& Value) const;

 private:
  struct TShape {
    TKDXAdvancedFieldType Type = aftNone;
    int32_t Size = 0;
    bool operator==(const TShape&) const = default;
  };
  std::vector<TShape> FShape;  // of the definitions in FDefs
  TKDXFieldDefs FDefs;
  std::vector<uint8_t> FBuffer;
};

}  // namespace orrivane
