// TKDXVariant's stream form, part of the stored table metadata (field
// defaults and CHECK bounds):
//
//   offset 0  DataType  UInt8
//   offset 1  NullFlag  UInt8   0 = a value follows, anything else = NULL
//   offset 2  Size      Int32   little-endian, only when NullFlag is 0
//   offset 6  Data      Size bytes, only when NullFlag is 0
//
// Each field is written and read by its own checked call, so a short stream
// names the field it broke in.
//
// A stored Size that does not fit its type cannot come from SaveToStream,
// but the readers of a value trust its shape: a number is read at its full
// width, a text up to its terminator. A damaged form is therefore loaded in
// that shape: a number gets exactly its width (missing bytes zero, surplus
// dropped), a text its terminator.
#include <algorithm>
#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/stream/KDXStream.h"
#include "engine/foundation/value/KDXVariant.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/CheckedMath.h"

namespace orrivane {

namespace {

// The size Data of Size bytes takes in its type's shape.
int32_t WellFormedSize(TKDXBaseFieldType Type, const uint8_t* Data, int32_t Size) {
  if (IsFixedSizeBaseType(Type)) return GetValueSize(Type, 0);
  if (Type == bftChar || Type == bftString || Type == bftBytes)
    return Data[Size - 1] == 0 ? Size : CheckedAdd(Size, int32_t{1});
  if (IsWideStringBaseType(Type)) {
    int32_t even = Size + (Size & 1);
    bool terminated = (Size & 1) == 0 && Data[Size - 1] == 0 && Data[Size - 2] == 0;
    return terminated ? Size : CheckedAdd(even, int32_t{2});
  }
  return Size;
}

}  // namespace

void TKDXVariant::SaveToStream(TStream& Stream) const {
  uint8_t type = FDataType;
  // A value flagged present but without a buffer has no bytes to write.
  uint8_t nullFlag = FNullFlag == 0 && FData == nullptr ? uint8_t{255} : FNullFlag;
  WriteStreamChecked(&type, 1, Stream, 10179);
  WriteStreamChecked(&nullFlag, 1, Stream, 10180);
  if (nullFlag != 0) return;
  uint8_t size[4];
  PutInt32(size, FSize);
  WriteStreamChecked(size, 4, Stream, 10181);
  WriteStreamChecked(FData, FSize, Stream, 10182);
}

void TKDXVariant::LoadFromStream(TStream& Stream) {
  Clear();
  uint8_t type = 0, nullFlag = 0;
  ReadStreamChecked(&type, 1, Stream, 10183);
  FDataType = static_cast<TKDXBaseFieldType>(type);
  ReadStreamChecked(&nullFlag, 1, Stream, 10184);
  FNullFlag = nullFlag;
  if (nullFlag != 0) return;
  uint8_t sizeBytes[4];
  ReadStreamChecked(sizeBytes, 4, Stream, 10185);
  int32_t size = GetInt32(sizeBytes);
  // A negative or zero size cannot come from SaveToStream; the memory
  // manager refuses it (30286 for zero, 30015 below) before anything is read.
  TKDXMemBlock data(size);
  ReadStreamChecked(data.Get(), size, Stream, 10186);
  int32_t wellFormed = WellFormedSize(FDataType, data.Get(), size);
  if (wellFormed != size) {
    TKDXMemBlock shaped(wellFormed, true);
    std::memcpy(shaped.Get(), data.Get(), static_cast<size_t>(std::min(size, wellFormed)));
    data = std::move(shaped);
    size = wellFormed;
  }
  Adopt(data.Release(), size);
}

}  // namespace orrivane
