/*
 * Holds one row in a record buffer laid out by field definitions built from the columns' types and
 * sizes. Define must come before Store and Load, and Column indexes the list given to the last
 * Define; Store and Load convert values through the same definitions.
 */
#include "engine/sql/operator/KDXTypedRow.h"

#include "engine/storage/table/record/KDXRecordBuffer.h"

namespace orrivane {

bool TKDXTypedRow::Holds(TKDXAdvancedFieldType DataType, int32_t Size) {
  const TKDXBaseFieldType base = AdvancedToBaseFieldType(DataType);
  if (base == bftNone || IsBlobBaseType(base) || DataType == aftGuid) return false;
  if (!IsSizedAdvancedType(DataType)) return true;
  // A sized type needs a positive size that is within MaxFieldBufferSize and whose stored value
  // size is also within that limit.
  return Size > 0 && Size <= MaxFieldBufferSize && GetValueSize(base, Size) <= MaxFieldBufferSize;
}

void TKDXTypedRow::Define(const std::vector<TKDXAOColumnDef>& Columns) {
  // Of a result table's field, only its type and size bear on a stored
  // value.
  std::vector<TShape> shape;
  shape.reserve(Columns.size());
  for (const TKDXAOColumnDef& column : Columns)
    shape.push_back({column.DataType, IsSizedAdvancedType(column.DataType) ? column.Size : 0});
  // When the shapes are the same, the definitions and the buffer stay as they are, including the
  // values last stored.
  if (shape == FShape) return;
  FShape.clear();
  FDefs.Clear();
  for (const TShape& column : shape) FDefs.AddFieldDef()->SetDataType(column.Type, column.Size);
  FDefs.CalculateOffsets();
  // The buffer is sized from the offsets computed just above and filled with zeros.
  FBuffer.assign(static_cast<size_t>(FDefs.GetRecordBufferSize()), 0);
  FShape = std::move(shape);
}

void TKDXTypedRow::Store(int32_t Column, const TKDXVariant& Value) {
  StoreFieldValue(*FDefs.GetFieldDef(Column), Column, Value, FBuffer.data());
}

void TKDXTypedRow::Load(int32_t Column, TKDXVariant& Value) const {
  LoadFieldValue(*FDefs.GetFieldDef(Column), Column, FBuffer.data(), Value);
}

}  // namespace orrivane
