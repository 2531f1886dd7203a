// Query parameters.
#include "platform/data/Params.h"

#include "platform/data/DatabaseError.h"
#include "platform/data/FieldNames.h"

namespace orrivane {

// Only the value and the bound flag change; name and type stay.
void TParam::Clear() {
  FValue = Variant::Null();
  FBound = false;
}

// Every value assignment marks the parameter bound, even a Null value.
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

// No duplicate check is made: ParseSQL adds one parameter per occurrence, so a name used twice
// appears twice.
TParam& TParams::CreateParam(TFieldType DataType, const std::string& Name) {
  FItems.push_back(std::make_unique<TParam>(Name, DataType));
  return *FItems.back();
}

// With repeated names, only the first in list order is found.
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
  // Without this guard, Clear would destroy the very items about to be copied.
  if (&Source == this) return;
  Clear();
  // A blank parameter is created and then Assign overwrites its name, type, value and bound flag.
  for (const auto& param : Source.FItems) CreateParam(ftUnknown, std::string()).Assign(*param);
}

// Parameters of this list with no same-named parameter in Source are left as they are; repeated
// names here all take Source's first match.
void TParams::AssignValues(const TParams& Source) {
  for (const auto& param : FItems) {
    const TParam* from = Source.FindParam(param->Name());
    if (!from) continue;
    param->SetDataType(from->DataType());
    param->SetValue(from->Value());
    // The bound flag is set after SetValue, which would otherwise leave every copied parameter
    // bound.
    param->SetBound(from->Bound());
  }
}

namespace {

// Bytes at or above 0x80 count as name characters, so UTF-8 names pass whole.
bool IsNameChar(char C) {
  unsigned char c = static_cast<unsigned char>(C);
  return c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// Example: "a = :id and b = '::x' and c::int" gives "a = ? and b = '::x' and c:int" and, with
// DoCreate, one parameter named id.
std::string TParams::ParseSQL(std::string_view SQL, bool DoCreate) {
  if (DoCreate) Clear();
  std::string result;
  result.reserve(SQL.size());
  size_t i = 0;
  while (i < SQL.size()) {
    char c = SQL[i];
    if (c == '\'' || c == '"') {
      // A quoted literal or identifier, copied as it stands; a doubled
      // quote inside is simply two quotes in a row and keeps the literal open.
      size_t end = SQL.find(c, i + 1);
      // A quote with no closing partner copies the rest of the text. A doubled quote such as
      // 'it''s' is read as two literals in a row, which copies the same text.
      end = end == std::string_view::npos ? SQL.size() : end + 1;
      result.append(SQL.substr(i, end - i));
      i = end;
      continue;
    }
    if (c != ':') {
      result += c;
      ++i;
      continue;
    }
    // "::" puts out one ':' and skips both characters, so the second is never read as the start of
    // a name.
    if (i + 1 < SQL.size() && SQL[i + 1] == ':') {
      result += ':';
      i += 2;
      continue;
    }
    std::string name;
    size_t next = i + 1;
    if (next < SQL.size() && SQL[next] == '"') {
      size_t close = SQL.find('"', next + 1);
      if (close == std::string_view::npos)
        DatabaseErrorFmt("Unterminated parameter name at position %d", {static_cast<int32_t>(i + 1)});
      name = std::string(SQL.substr(next + 1, close - next - 1));
      next = close + 1;
    } else {
      while (next < SQL.size() && IsNameChar(SQL[next])) ++next;
      name = std::string(SQL.substr(i + 1, next - i - 1));
    }
    // A ':' not followed by a name (":=" or ':' at the end) stays as is; after ':""' the two
    // quotes are then copied as a quoted literal.
    if (name.empty()) {
      result += ':';
      ++i;
      continue;
    }
    // Without DoCreate the text is still rewritten with '?', but the list is left as it is.
    if (DoCreate) CreateParam(ftUnknown, name);
    result += '?';
    i = next;
  }
  return result;
}

}  // namespace orrivane
