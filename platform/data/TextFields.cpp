// The text fields: zero-terminated UTF-8 and UTF-16 record formats, cut at
// the declared size without splitting a character.
#include "platform/data/TextFields.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace orrivane {

namespace {

// Bytes of Text that fit Limit bytes without cutting a UTF-8 sequence.
size_t Utf8Fit(const std::string& Text, int32_t Limit) {
  size_t n = std::min(Text.size(), static_cast<size_t>(std::max(Limit, 0)));
  while (n > 0 && n < Text.size() && (static_cast<uint8_t>(Text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// Units of Text that fit Limit units without cutting a surrogate pair.
size_t Utf16Fit(const std::u16string& Text, int32_t Limit) {
  size_t n = std::min(Text.size(), static_cast<size_t>(std::max(Limit, 0)));
  if (n > 0 && n < Text.size() && Text[n - 1] >= 0xD800 && Text[n - 1] <= 0xDBFF) --n;
  return n;
}

}  // namespace

Variant TStringField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(AsString());
}

void TStringField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty())
    SetData(nullptr);
  else
    SetAsString(Value.AsString());
}

std::string TStringField::AsString() const {
  std::vector<char> buffer(static_cast<size_t>(DataSize()));
  if (!GetData(buffer.data())) return std::string();
  return std::string(buffer.data(), strnlen(buffer.data(), static_cast<size_t>(Size())));
}

void TStringField::SetAsString(const std::string& Value) {
  std::vector<char> buffer(static_cast<size_t>(DataSize()), '\0');
  std::memcpy(buffer.data(), Value.data(), Utf8Fit(Value, Size()));
  SetData(buffer.data());
}

Variant TWideStringField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(AsWideString());
}

void TWideStringField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty())
    SetData(nullptr);
  else
    SetAsWideString(Value.AsWideString());
}

std::u16string TWideStringField::AsWideString() const {
  std::vector<char16_t> buffer(static_cast<size_t>(Size()) + 1);
  if (!GetData(buffer.data())) return std::u16string();
  size_t length = 0;
  while (length < static_cast<size_t>(Size()) && buffer[length] != 0) ++length;
  return std::u16string(buffer.data(), length);
}

void TWideStringField::SetAsWideString(const std::u16string& Value) {
  std::vector<char16_t> buffer(static_cast<size_t>(Size()) + 1, u'\0');
  std::copy_n(Value.begin(), Utf16Fit(Value, Size()), buffer.begin());
  SetData(buffer.data());
}

}  // namespace orrivane
