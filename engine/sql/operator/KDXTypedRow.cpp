#include "engine/sql/operator/KDXTypedRow.h"

#include "engine/storage/table/record/KDXRecordBuffer.h"

namespace orrivane {

bool TKDXTypedRow::Holds(const TKDXAOColumnDef& Column) {
  const TKDXBaseFieldType base = AdvancedToBaseFieldType(Column.DataType);
  if (base == bftNone || IsBlobBaseType(base) || Column.DataType == aftGuid) return false;
  if (!IsSizedAdvancedType(Column.DataType)) return true;
  return Column.Size > 0 && Column.Size <= MaxFieldBufferSize && GetValueSize(base, Column.Size) <= MaxFieldBufferSize;
}

void TKDXTypedRow::Define(const std::vector<TKDXAOColumnDef>& Columns) {
  // Of a result table's field, only its type and size bear on a stored
  // value.
  std::vector<TShape> shape;
  shape.reserve(Columns.size());
  for (const TKDXAOColumnDef& column : Columns)
    shape.push_back({column.DataType, IsSizedAdvancedType(column.DataType) ? column.Size : 0});
  if (shape == FShape) return;
  FShape.clear();
  FDefs.Clear();
  for (const TShape& column : shape) FDefs.AddFieldDef()->SetDataType(column.Type, column.Size);
  FDefs.CalculateOffsets();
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
