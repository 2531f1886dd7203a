// Query parameters.
#include "platform/data/Params.h"

#include "platform/data/DatabaseError.h"
#include "platform/data/FieldNames.h"

namespace orrivane {

void TParam::Clear() {
  FValue = Variant::Null();
  FBound = false;
}

void TParam::SetValue(Variant Value) {
  FValue = std::move(Value);
  FBound = true;
}

void TParam::Assign(const TParam& Source) {
  FName = Source.FName;
  FDataType = Source.FDataType;
  FValue = Source.FValue;
  FBound = Source.FBound;
}

TParam& TParams::operator[](int32_t Index) const {
  if (Index < 0 || Index >= Count()) DatabaseErrorFmt("List index out of bounds (%d)", {Index});
  return *FItems[static_cast<size_t>(Index)];
}

TParam& TParams::CreateParam(TFieldType DataType, const std::string& Name) {
  FItems.push_back(std::make_unique<TParam>(Name, DataType));
  return *FItems.back();
}

TParam* TParams::FindParam(std::string_view Name) const {
  for (const auto& param : FItems)
    if (SameName(param->Name(), Name)) return param.get();
  return nullptr;
}

TParam& TParams::ParamByName(std::string_view Name) const {
  TParam* param = FindParam(Name);
  if (!param) DatabaseErrorFmt("Parameter '%s' not found", {Name});
  return *param;
}

void TParams::Assign(const TParams& Source) {
  if (&Source == this) return;
  Clear();
  for (const auto& param : Source.FItems) CreateParam(ftUnknown, std::string()).Assign(*param);
}

void TParams::AssignValues(const TParams& Source) {
  for (const auto& param : FItems) {
    const TParam* from = Source.FindParam(param->Name());
    if (!from) continue;
    param->SetDataType(from->DataType());
    param->SetValue(from->Value());
    param->SetBound(from->Bound());
  }
}

}  // namespace orrivane
