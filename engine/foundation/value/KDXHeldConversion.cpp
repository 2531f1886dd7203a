// TKDXHeldConversion: a comparison's repeated side converted once.
#include "engine/foundation/value/KDXHeldConversion.h"

#include <cstring>

#include "engine/foundation/value/KDXConvert.h"
#include "engine/foundation/value/KDXTypes.h"

namespace orrivane {

namespace {

// Whether values of Type are kept: the fixed-size forms (numbers, dates,
// times, timestamps, logicals) but EXTENDED. Their conversions into each
// other depend on the bytes alone, where those from and to text follow the
// locale's formats, which may change between two calls.
bool Kept(TKDXBaseFieldType Type) { return Type != bftExtended && IsFixedSizeBaseType(Type); }

}  // namespace

void TKDXHeldConversion::Settle(TKDXBaseFieldType Held, TKDXBaseFieldType Other, bool HeldIsRight,
                                TKDXBaseFieldType Common) {
  FHeldType = Held;
  FOtherType = Other;
  FHeldIsRight = HeldIsRight;
  FKeeps = Held != Other && Kept(Held) && Kept(Other) && Common == Other;
  FSize = FKeeps ? GetValueSize(Held, 0) : 0;
  FKept.Clear();
}

TKDXCompareResult TKDXHeldConversion::Compare(const TKDXVariant& Left, const TKDXVariant& Right,
                                              TKDXCompareOptions Options, bool HeldIsRight) {
  if (Options.PartialKey || Left.IsNull() || Right.IsNull()) return Left.Compare(Right, Options);
  const TKDXVariant& held = HeldIsRight ? Right : Left;
  const TKDXVariant& other = HeldIsRight ? Left : Right;
  if (held.DataType() != FHeldType || other.DataType() != FOtherType || HeldIsRight != FHeldIsRight)
    Settle(held.DataType(), other.DataType(), HeldIsRight, GetResultDataType(Left.DataType(), Right.DataType(), true));
  if (!FKeeps) return Left.Compare(Right, Options);
  const auto size = static_cast<size_t>(FSize);
  if (FKept.IsNull() || std::memcmp(FSource.data(), held.Data(), size) != 0) {
    FKept.Clear();
    int32_t newSize = 0;
    const TKDXMemBlock converted = ConvertValueBuffer(held.Data(), -1, FHeldType, newSize, FOtherType);
    std::memcpy(FSource.data(), held.Data(), size);
    FKept.SetDataBuffer(converted.Get(), newSize, FOtherType, true);
  }
  return HeldIsRight ? Left.Compare(FKept, Options) : FKept.Compare(Right, Options);
}

}  // namespace orrivane
