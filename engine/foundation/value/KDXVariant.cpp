// TKDXVariant: state, typed access and platform variants.
#include "engine/foundation/value/KDXVariant.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXExtended.h"

namespace orrivane {
namespace {

// Only the two 8-bit and two UTF-16 text types count; memos and BLOBs are neither, so GetValue
// reads them through conversion.
bool IsWide(TKDXBaseFieldType T) { return T == bftWideChar || T == bftWideString; }
bool IsNarrow(TKDXBaseFieldType T) { return T == bftChar || T == bftString; }

// True when the zero-terminated text at Source has no characters.
bool IsEmptyText(const void* Source, TKDXBaseFieldType Type) {
  // Looks only at the first character: a zero byte, or a zero UTF-16 unit.
  return IsWide(Type) ? *static_cast<const char16_t*>(Source) == 0 : *static_cast<const char*>(Source) == 0;
}

}  // namespace

TKDXVariant::~TKDXVariant() {
  try {
    Clear();
  } catch (const Exception&) {
    // An overrun found while freeing cannot be reported from a destructor;
    // the block is released all the same.
  }
}

// The owned pointer is taken and every field reset before the free, so if FreeAndNillMem raises,
// the value is already a NULL and no later Clear frees the block again.
void TKDXVariant::Clear(TKDXBaseFieldType DataType) {
  void* owned = FDataNotOwned ? nullptr : FData;
  FData = nullptr;
  FDataType = DataType;
  FSize = 0;
  FDataNotOwned = false;
  FNullFlag = 255;
  if (owned) KDXMemoryManager->FreeAndNillMem(owned);
}

// Keeps the type and frees nothing, so callers Clear to the target type first.
void TKDXVariant::Adopt(uint8_t* Block, int32_t Size) {
  FData = Block;
  FSize = Size;
  FDataNotOwned = false;
  FNullFlag = 0;
}

void TKDXVariant::CheckNotNull() const {
  if (IsNull()) throw EKDXException(30016, "Value is Null");
}

void TKDXVariant::SetDataType(TKDXBaseFieldType DataType) {
  if (IsNull()) {
    Clear(DataType);
    return;
  }
  try {
    ConvertTo(DataType);
  } catch (const Exception&) {
    Clear(DataType);
  }
}

void TKDXVariant::ConvertTo(TKDXBaseFieldType DataType) {
  if (FDataType == DataType) return;
  if (IsNull()) {
    Clear(DataType);
    return;
  }
  if (FDataType == bftMemo && DataType == bftString) {
    // A memo is already 8-bit text: it only needs its terminator.
    TKDXMemBlock text(static_cast<int64_t>(FSize) + 1);
    std::memcpy(text.Get(), FData, static_cast<size_t>(FSize));
    text.Get()[FSize] = 0;
    // Size is taken before Clear, which zeroes FSize; a 5-byte memo becomes a 6-byte String ending
    // in the zero.
    int32_t size = FSize + 1;
    Clear(DataType);
    Adopt(text.Release(), size);
    return;
  }
  int32_t size;
  // Conversion runs before Clear because FData is its source; if it raises, the value is left as
  // it was.
  TKDXMemBlock converted = ConvertValueBuffer(FData, FSize, FDataType, size, DataType);
  Clear(DataType);
  Adopt(converted.Release(), size);
}

void TKDXVariant::Assign(const TKDXVariant& Source, bool CopyData) {
  // Without this, Clear would free the very data about to be copied.
  if (&Source == this) return;
  Clear();
  FDataType = Source.FDataType;
  FSize = Source.FSize;
  // A NULL source leaves Data empty but still copies its Size.
  if (!Source.IsNull()) {
    if (CopyData) {
      TKDXMemBlock copy(FSize);
      std::memcpy(copy.Get(), Source.FData, static_cast<size_t>(FSize));
      FData = copy.Release();
    } else {
      FData = Source.FData;
      FDataNotOwned = true;
    }
  }
  FNullFlag = Source.FNullFlag;
}

void TKDXVariant::SetDataBuffer(const void* Buffer, int32_t Size, TKDXBaseFieldType DataType, bool CopyData) {
  if (!CopyData) {
    Clear();
    // Borrowing a nil Buffer leaves FData null, so the value reads as NULL although NullFlag
    // becomes 0.
    FData = static_cast<uint8_t*>(const_cast<void*>(Buffer));
  } else {
    if (!Buffer) {
      Clear(DataType);
      return;
    }
    // An owned block of the same size is reused, sparing a free and an allocation; memmove copes
    // with Buffer lying inside that block.
    if (!(FData && !FDataNotOwned && FSize == Size)) {
      Clear();
      FData = static_cast<uint8_t*>(KDXMemoryManager->GetMem(Size));
    }
    std::memmove(FData, Buffer, static_cast<size_t>(Size));
  }
  FDataType = DataType;
  FSize = Size;
  FNullFlag = 0;
  // Set last because each Clear above resets it to false.
  FDataNotOwned = !CopyData;
}

bool TKDXVariant::CopyDataTo(void* Dest, int32_t Capacity) const {
  if (IsNull()) return false;
  // -1 skips the capacity check. The check comes first, so a too-small Dest raises even for a text
  // whose Size of 1 or less would answer False.
  if (Capacity != -1 && Capacity < FSize) throw EKDXException(20056, "Buffer size exceeded");
  if (IsString() && FSize <= 1) return false;
  std::memcpy(Dest, FData, static_cast<size_t>(FSize));
  return true;
}

int32_t TKDXVariant::GetStringLength() const {
  if (IsNull() || !IsString()) return -1;
  // Size counts the terminator: 8-bit "ab" has Size 3, giving 2; wide "ab" has Size 6, giving 6 /
  // 2 - 1 = 2.
  return IsWideString() ? FSize / 2 - 1 : FSize - 1;
}

void TKDXVariant::SetValue(const void* Source, TKDXBaseFieldType SourceType) {
  // A fixed-width value of the same type in an owned block of exactly that width is overwritten in
  // place. Texts vary in size and borrowed buffers are never written, so both take the general
  // path.
  if (FDataType == SourceType && FData && !FDataNotOwned && !IsStringBaseType(SourceType) &&
      FSize == GetValueSize(SourceType, 0)) {
    std::memcpy(FData, Source, static_cast<size_t>(FSize));
    FNullFlag = 0;
    return;
  }
  // Clear keeps the current type so the source is converted into it; an untyped value takes
  // SourceType.
  Clear(FDataType);
  if (FDataType == bftNone) FDataType = SourceType;
  // Checked before any conversion, so a nil or empty text leaves NULL even when the value's type
  // is numeric.
  if (IsStringBaseType(SourceType) && (!Source || IsEmptyText(Source, SourceType))) return;
  if (FDataType == SourceType) {
    void* copy = nullptr;
    int32_t size = 0;
    CopyValueToNewMemory(SourceType, Source, copy, size);
    Adopt(static_cast<uint8_t*>(copy), size);
  } else {
    int32_t size;
    TKDXMemBlock converted = ConvertValueBuffer(Source, -1, SourceType, size, FDataType);
    Adopt(converted.Release(), size);
  }
}

void TKDXVariant::GetValue(void* Dest, TKDXBaseFieldType DestType) const {
  bool text = IsStringBaseType(DestType);
  if (IsNull()) {
    // Only non-text reads of NULL raise; a text read clears the string, so NULL and empty text
    // read alike.
    if (!text) CheckNotNull();
    if (IsWide(DestType))
      static_cast<std::u16string*>(Dest)->clear();
    else
      static_cast<std::string*>(Dest)->clear();
    return;
  }
  const uint8_t* bytes = FData;
  int32_t size = FSize;
  TKDXMemBlock converted;
  if (IsNarrow(DestType) && FDataType == bftBlob) {
    // A BLOB made from text keeps the terminator: its text is Size - 1 bytes.
    static_cast<std::string*>(Dest)->assign(reinterpret_cast<const char*>(bytes), std::max(size - 1, 0));
    return;
  }
  // Char and String, or WideChar and WideString, share one zero-terminated layout, so reading
  // across them needs no conversion.
  bool sameFamily = FDataType == DestType || (IsNarrow(FDataType) && IsNarrow(DestType)) ||
                    (IsWide(FDataType) && IsWide(DestType));
  if (!sameFamily) {
    converted = ConvertValueBuffer(FData, FSize, FDataType, size, DestType);
    bytes = converted.Get();
  }
  if (IsNarrow(DestType)) {
    const char* s = reinterpret_cast<const char*>(bytes);
    // strnlen stops at Size, so a text with no terminator in its buffer is not read past.
    static_cast<std::string*>(Dest)->assign(s, strnlen(s, static_cast<size_t>(size)));
  } else if (IsWide(DestType)) {
    const char16_t* s = reinterpret_cast<const char16_t*>(bytes);
    size_t n = 0;
    while (n < static_cast<size_t>(size) / 2 && s[n] != 0) ++n;
    static_cast<std::u16string*>(Dest)->assign(s, n);
  } else {
    // A buffer lent with another size than the type's gives what it holds.
    auto want = static_cast<size_t>(GetValueSize(DestType, 0));
    // For example, a 4-byte buffer read as LargeInt: 4 bytes are copied and the other 4 zeroed.
    size_t have = std::min(want, static_cast<size_t>(size));
    std::memcpy(Dest, bytes, have);
    std::memset(static_cast<uint8_t*>(Dest) + have, 0, want - have);
  }
}

void TKDXVariant::SetAsExtended(long double V) {
  // Extended is held as ExtendedSize bytes written by WriteExtended, not as the platform's long
  // double.
  uint8_t bytes[ExtendedSize];
  WriteExtended(bytes, V);
  SetValue(bytes, bftExtended);
}

long double TKDXVariant::GetAsExtended() const {
  uint8_t bytes[ExtendedSize];
  GetValue(bytes, bftExtended);
  return ReadExtended(bytes);
}

void TKDXVariant::SetAsTimeStamp(const TKDXTimeStamp& V) {
  uint8_t bytes[8];
  // Date goes at offset 0 and Time at 4, the layout GetAsTimeStamp reads back.
  std::memcpy(bytes, &V.Date, 4);
  std::memcpy(bytes + 4, &V.Time, 4);
  SetValue(bytes, bftDateTime);
}

TKDXTimeStamp TKDXVariant::GetAsTimeStamp() const {
  uint8_t bytes[8];
  GetValue(bytes, bftDateTime);
  TKDXTimeStamp ts;
  std::memcpy(&ts.Date, bytes, 4);
  std::memcpy(&ts.Time, bytes + 4, 4);
  return ts;
}

void TKDXVariant::SetAsBoolean(bool V) {
  // True is written with all bits set.
  int16_t word = V ? -1 : 0;
  SetValue(&word, bftLogical);
}

std::string TKDXVariant::GetAsString() const {
  std::string s;
  GetValue(&s, bftString);
  return s;
}

std::u16string TKDXVariant::GetAsWideString() const {
  std::u16string s;
  GetValue(&s, bftWideString);
  return s;
}

void TKDXVariant::SetAsVariant(const Variant& Value) {
  TVarType type = Value.VarType();
  // Integer variants are read as Int64 and narrowed to the setter's width; varDate goes through
  // SetAsDateTime as a TDateTime.
  switch (type) {
    case varEmpty:
    case varNull: SetNull(); return;
    case varSmallint: SetAsSmallInt(static_cast<int16_t>(Value.AsInt64())); return;
    case varInteger: SetAsInteger(static_cast<int32_t>(Value.AsInt64())); return;
    case varSingle: SetAsSingle(static_cast<float>(Value.AsDouble())); return;
    case varDouble: SetAsDouble(Value.AsDouble()); return;
    case varCurrency: SetAsCurrency(Value.AsCurrency().ToDouble()); return;
    case varDate: SetAsDateTime(Value.AsDouble()); return;
    case varOleStr: SetAsWideString(Value.AsWideString()); return;
    case varBoolean: SetAsBoolean(Value.AsBoolean()); return;
    case varShortInt: SetAsShortInt(static_cast<int8_t>(Value.AsInt64())); return;
    case varByte: SetAsByte(static_cast<uint8_t>(Value.AsInt64())); return;
    case varWord: SetAsWord(static_cast<uint16_t>(Value.AsInt64())); return;
    case varLongWord: SetAsCardinal(static_cast<uint32_t>(Value.AsInt64())); return;
    case varInt64: SetAsLargeInt(Value.AsInt64()); return;
    default:
      // Any other string-like variant is stored as 8-bit text.
      if (VarTypeIsString(type)) {
        SetAsString(Value.AsString());
        return;
      }
      throw EKDXException::CreateFmt(30113, "Unsupported Variant Type %s", {std::to_string(type)});
  }
}

Variant TKDXVariant::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  switch (FDataType) {
    // BLOBs read as 8-bit text without their last byte, as GetValue reads them.
    case bftChar:
    case bftString:
    case bftBlob:
      return Variant(GetAsString());
    case bftWideChar:
    case bftWideString:
      return Variant(GetAsWideString());
    case bftShortInt: return Variant(GetAsShortInt());
    case bftSmallInt: return Variant(GetAsSmallInt());
    case bftInteger: return Variant(GetAsInteger());
    case bftLargeInt: return Variant(GetAsLargeInt());
    case bftByte: return Variant(GetAsByte());
    case bftWord: return Variant(GetAsWord());
    case bftCardinal: return Variant(GetAsCardinal());
    // Every float type, Extended included, is returned as a double.
    case bftSingle:
    case bftFloat:
    case bftExtended:
    case bftCurrency:
      return Variant(GetAsDouble());
    case bftDate: return Variant::FromDateTime(GetAsTDate());
    case bftTime: return Variant::FromDateTime(GetAsTTime());
    case bftDateTime: return Variant::FromDateTime(GetAsDateTime());
    case bftLogical: return Variant(GetAsBoolean());
    // Memos, Bytes, VarBytes and untyped values raise.
    default:
      throw EKDXException::CreateFmt(30114, "Unsupported Variant Type %s", {BaseFieldTypeName(FDataType)});
  }
}

}  // namespace orrivane
