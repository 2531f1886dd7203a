// The text fields: zero-terminated UTF-8 and UTF-16 record formats, cut at
// the declared size without splitting a character.
#include "platform/data/TextFields.h"

#include <algorithm>
#include <cstring>
#include <iterator>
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

// Calls Use with a buffer of Units units: on the stack for the usual
// sizes, so that reading a value allocates nothing but its result and
// writing one nothing at all.
template <typename TUnit, typename TUse>
bool WithScratch(size_t Units, TUse Use) {
  TUnit local[128];
  if (Units <= std::size(local)) return Use(local);
  std::vector<TUnit> large(Units);
  return Use(large.data());
}

}  // namespace

bool TStringField::ReadText(std::string& Value) const {
  return WithScratch<char>(static_cast<size_t>(DataSize()), [&](char* Buffer) {
    if (!GetData(Buffer)) return false;
    Value.assign(Buffer, strnlen(Buffer, static_cast<size_t>(Size())));
    return true;
  });
}

Variant TStringField::GetAsVariant() const {
  std::string value;
  if (!ReadText(value)) return Variant::Null();
  return Variant(std::move(value));
}

void TStringField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty())
    SetData(nullptr);
  else if (const std::string* text = Value.PeekString())
    SetAsString(*text);
  else
    SetAsString(Value.AsString());
}

std::string TStringField::AsString() const {
  std::string value;
  ReadText(value);
  return value;
}

void TStringField::SetAsString(const std::string& Value) {
  const size_t units = static_cast<size_t>(DataSize());
  WithScratch<char>(units, [&](char* Buffer) {
    std::memset(Buffer, 0, units);
    std::memcpy(Buffer, Value.data(), Utf8Fit(Value, Size()));
    SetData(Buffer);
    return true;
  });
}

bool TWideStringField::ReadText(std::u16string& Value) const {
  return WithScratch<char16_t>(static_cast<size_t>(Size()) + 1, [&](char16_t* Buffer) {
    if (!GetData(Buffer)) return false;
    size_t length = 0;
    while (length < static_cast<size_t>(Size()) && Buffer[length] != 0) ++length;
    Value.assign(Buffer, length);
    return true;
  });
}

Variant TWideStringField::GetAsVariant() const {
  std::u16string value;
  if (!ReadText(value)) return Variant::Null();
  return Variant(std::move(value));
}

void TWideStringField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty())
    SetData(nullptr);
  else if (const std::u16string* text = Value.PeekWideString())
    SetAsWideString(*text);
  else
    SetAsWideString(Value.AsWideString());
}

std::u16string TWideStringField::AsWideString() const {
  std::u16string value;
  ReadText(value);
  return value;
}

void TWideStringField::SetAsWideString(const std::u16string& Value) {
  const size_t units = static_cast<size_t>(Size()) + 1;
  WithScratch<char16_t>(units, [&](char16_t* Buffer) {
    std::fill_n(Buffer, units, u'\0');
    std::copy_n(Value.begin(), Utf16Fit(Value, Size()), Buffer);
    SetData(Buffer);
    return true;
  });
}

}  // namespace orrivane
