// TParams: named parameters with values, as a query carries them from its
// text to the engine: each parameter has a name, a field type (ftUnknown
// until one is given), a Variant value and a bound flag that tells whether
// the value was given by the program rather than taken from elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/FieldTypes.h"
#include "platform/rtl/Variant.h"

namespace orrivane {

class TParam {
 public:
  explicit TParam(std::string Name, TFieldType DataType = ftUnknown) : FName(std::move(Name)), FDataType(DataType) {}

  const std::string& Name() const { return FName; }
  void SetName(std::string Value) { FName = std::move(Value); }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value) { FDataType = Value; }
  // Set by every value assignment; cleared by Clear.
  bool Bound() const { return FBound; }
  void SetBound(bool Value) { FBound = Value; }

  // Null and Empty values count as NULL.
  bool IsNull() const { return FValue.IsNull() || FValue.IsEmpty(); }
  // Makes the value Null and the parameter unbound; the type stays.
  void Clear();
  const Variant& Value() const { return FValue; }
  void SetValue(Variant Value);
  // Name, type, value and bound flag of Source.
  void Assign(const TParam& Source);

 private:
  std::string FName;
  TFieldType FDataType;
  Variant FValue = Variant::Null();
  bool FBound = false;
};

class TParams {
 public:
  TParams() = default;
  TParams(const TParams&) = delete;
  TParams& operator=(const TParams&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // The parameter at Index (0-based); raises EDatabaseError
  // "List index out of bounds (%d)" outside 0..Count-1.
  TParam& operator[](int32_t Index) const;
  // Appends a parameter (names may repeat: a text may use one twice).
  TParam& CreateParam(TFieldType DataType, const std::string& Name);
  void Clear() { FItems.clear(); }

  // The first parameter named Name (any case), or null.
  TParam* FindParam(std::string_view Name) const;
  // As FindParam; raises EDatabaseError "Parameter '%s' not found".
  TParam& ParamByName(std::string_view Name) const;
  // Replaces the list by copies of Source's parameters.
  void Assign(const TParams& Source);
  // Gives every parameter of this list the type, value and bound flag of
  // Source's parameter of the same name, where there is one.
  void AssignValues(const TParams& Source);

  // Reads the parameters of a statement's text: a ':' followed by a name
  // (letters, digits, '_' and any non-ASCII character) or by a name in
  // double quotes is a parameter, and the returned text has a '?' in its
  // place. "::" stands for one ':' and is no parameter; text in single or
  // double quotes is passed over. With DoCreate the list is cleared and
  // gets one parameter (ftUnknown) per occurrence, in order. A quoted name
  // without its closing quote raises EDatabaseError
  // "Unterminated parameter name at position %d" (counted from 1).
  std::string ParseSQL(std::string_view SQL, bool DoCreate);

 private:
  std::vector<std::unique_ptr<TParam>> FItems;  // owned, in order
};

}  // namespace orrivane
