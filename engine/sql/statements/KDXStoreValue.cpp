// Writing an evaluated value into a field.
#include "engine/sql/statements/KDXStoreValue.h"

#include <string>

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

void StoreValueInField(const TKDXVariant* Value, TField& Field) {
  if (Value == nullptr) throw EKDXException(30359, "Value is Null");
  if (Value->IsNull()) {
    Field.Clear();
    return;
  }
  const char* bytes = reinterpret_cast<const char*>(Value->Data());
  switch (Field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
      Field.SetAsInteger(Value->GetAsInteger());
      break;
    case ftLargeint:
      Field.SetAsLargeInt(Value->GetAsLargeInt());
      break;
    case ftTime:
      // A TIME value is a time of day with no date: read as a date-time it
      // would carry the empty day, whose time of day a field reads mirrored.
      if (Value->DataType() == bftTime) {
        Field.SetAsDateTime(Value->GetAsTTime());
      } else {
        Field.SetAsDateTime(Value->GetAsDateTime());
      }
      break;
    case ftDate:
    case ftDateTime:
    case ftTimeStamp:
      Field.SetAsDateTime(Value->GetAsDateTime());
      break;
    case ftBlob:
    case ftGraphic:
      Field.SetAsString(std::string(bytes, static_cast<size_t>(Value->Size())));
      break;
    case ftMemo:
    case ftFmtMemo:
      // The value's own text reading: a number or date put into a memo
      // becomes its text, never the bytes of its binary form.
      Field.SetAsString(Value->GetAsString());
      break;
    default:
      Field.SetAsVariant(Value->GetAsVariant());
      break;
  }
}

}  // namespace orrivane
