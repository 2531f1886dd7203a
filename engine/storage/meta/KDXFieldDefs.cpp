#include "engine/storage/meta/KDXFieldDefs.h"

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/meta/KDXMetaStream.h"
#include "platform/rtl/CheckedMath.h"

namespace orrivane {

void TKDXFieldDef::SetDataType(TKDXAdvancedFieldType AdvancedType, int32_t Size) {
  TKDXBaseFieldType base = AdvancedToBaseFieldType(AdvancedType);
  if (base == bftNone)
    throw EKDXException::CreateFmt(30007, "Unsupported data type '%s'", {AdvancedFieldTypeName(AdvancedType)});
  FAdvancedType = AdvancedType;
  FBaseType = base;
  FSize = Size;
  UpdateSizes();
}

void TKDXFieldDef::UpdateSizes() {
  FBufferSize = GetValueSize(FBaseType, FSize);
  // A stored record holds only a reference to the BLOB data.
  FStoredSize = IsBlobBaseType(FBaseType) ? 6 : FBufferSize;
}

void TKDXFieldDef::PrepareDefaultExpression() {
  FDefaultExpression.reset();
  const TKDXDefaultExpressionFactory* factory = DefaultExpressionFactory();
  if (factory != nullptr && factory->IsExpressionDefault(FDefaultValue))
    FDefaultExpression = factory->Parse(FDefaultValue);
}

void TKDXFieldDef::SetDefaultValue(const TKDXVariant& Value) {
  FDefaultValue.Assign(Value, true);
  PrepareDefaultExpression();
}

void TKDXFieldDef::Assign(const TKDXMetaObjectDef& Source) {
  TKDXMetaObjectDef::Assign(Source);
  const auto& s = dynamic_cast<const TKDXFieldDef&>(Source);
  FBaseType = s.FBaseType;
  FAdvancedType = s.FAdvancedType;
  FSize = s.FSize;
  FBufferSize = s.FBufferSize;
  FStoredSize = s.FStoredSize;
  FBufferOffset = s.FBufferOffset;
  FStoredOffset = s.FStoredOffset;
  TKDXFieldSettings::operator=(s);
  FDefaultValue.Assign(s.FDefaultValue, true);
  PrepareDefaultExpression();
}

void TKDXFieldDef::LoadFromStream(TStream& Stream) {
  TKDXMetaObjectDef::LoadFromStream(Stream);
  FBaseType = static_cast<TKDXBaseFieldType>(ReadMetaByte(Stream, 10187));
  FAdvancedType = static_cast<TKDXAdvancedFieldType>(ReadMetaByte(Stream, 10188));
  FSize = ReadMetaInt32(Stream, 10189);
  CheckStoredTypes();
  CheckStoredSize();
  if (IsBlobBaseType(FBaseType)) {
    SetBlobCompressionAlgorithm(ReadMetaByte(Stream, 10192));
    SetBlobCompressionMode(ReadMetaByte(Stream, 10193));
    SetBlobBlockSize(ReadMetaInt32(Stream, 10194));
  } else {
    // Not stored for other types: the load leaves the settings as new.
    SetBlobCompressionAlgorithm(0);
    SetBlobCompressionMode(0);
    SetBlobBlockSize(DefaultBlobBlockSize);
  }
  SetAutoincIncrement(ReadMetaInt64(Stream, 30407));
  SetAutoincInitialValue(ReadMetaInt64(Stream, 30408));
  SetAutoincMinValue(ReadMetaInt64(Stream, 30409));
  SetAutoincMaxValue(ReadMetaInt64(Stream, 30410));
  SetAutoincCycled(ReadMetaByte(Stream, 30411) != 0);
  FDefaultValue.SetNull();
  LoadMetaValue(FDefaultValue, Stream);
  PrepareDefaultExpression();
  UpdateSizes();
}

void TKDXFieldDef::CheckStoredTypes() const {
  // GetValueSize raises 30050 for a base type it does not know.
  GetValueSize(FBaseType, 0);
  // Everything after the types (whether BLOB settings follow, the value
  // sizes, how records are read) goes by the base type: it must be the one
  // the advanced type gives.
  const TKDXBaseFieldType derived = AdvancedToBaseFieldType(FAdvancedType);
  if (derived == bftNone) RaiseInvalidStreamData(10188, "advanced type", FAdvancedType);
  if (derived != FBaseType) RaiseInvalidStreamData(10187, "base type", FBaseType);
}

void TKDXFieldDef::CheckStoredSize() const {
  // A negative length would give a record layout that overlaps itself; one
  // beyond a page, a record buffer no table can store. Types without a
  // length are held to the same bound, for the readers that take it as one.
  if (FSize < 0 || FSize > MaxFieldBufferSize || GetValueSize(FBaseType, FSize) > MaxFieldBufferSize)
    RaiseInvalidStreamData(10189, "field size", FSize);
}

void TKDXFieldDef::SaveToStream(TStream& Stream) const {
  TKDXMetaObjectDef::SaveToStream(Stream);
  WriteMetaByte(Stream, FBaseType, 10170);
  WriteMetaByte(Stream, FAdvancedType, 10171);
  WriteMetaInt32(Stream, FSize, 10172);
  if (IsBlobBaseType(FBaseType)) {
    WriteMetaByte(Stream, BlobCompressionAlgorithm(), 10175);
    WriteMetaByte(Stream, BlobCompressionMode(), 10176);
    WriteMetaInt32(Stream, BlobBlockSize(), 10177);
  }
  WriteMetaInt64(Stream, AutoincIncrement(), 30412);
  WriteMetaInt64(Stream, AutoincInitialValue(), 30413);
  WriteMetaInt64(Stream, AutoincMinValue(), 30414);
  WriteMetaInt64(Stream, AutoincMaxValue(), 30415);
  WriteMetaByte(Stream, AutoincCycled() ? 1 : 0, 30416);
  FDefaultValue.SaveToStream(Stream);
}

void TKDXFieldDefs::RenameField(const std::string& OldName, const std::string& NewName, int32_t NotFoundCode,
                                int32_t ExistsCode) {
  TKDXFieldDef* field = FindFieldByName(OldName);
  if (!field) throw EKDXException::CreateFmt(NotFoundCode, "Field '%s' not found", {OldName});
  if (FindFieldByName(NewName))
    throw EKDXException::CreateFmt(ExistsCode, "Cannot rename field '%s'. Field '%s' already exists", {OldName, NewName});
  field->SetName(NewName.substr(0, 255));
}

void TKDXFieldDefs::CalculateOffsets() {
  int32_t count = GetCount();
  int32_t bitmap = count / 8 + (count % 8 != 0 ? 1 : 0);
  int32_t bufferSum = bitmap;
  int32_t storedSum = bitmap;
  for (int32_t i = 0; i < count; ++i) {
    TKDXFieldDef* field = GetFieldDef(i);
    field->FBufferOffset = bufferSum;
    field->FStoredOffset = storedSum;
    bufferSum = CheckedAdd(bufferSum, field->FBufferSize);
    storedSum = CheckedAdd(storedSum, field->FStoredSize);
  }
  FRecordBufferSize = bufferSum;
  FStoredRecordSize = storedSum;
}

}  // namespace orrivane
