/*
 * Compares references for every layout, and gives the page-key layout its whole compare: a single
 * Int32 page number ordered numerically, with a 2-byte reference.
 */
#include "engine/storage/btree/KDXBTreeKeyRef.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/ByteOrder.h"

namespace orrivane {

namespace {

int32_t Sign(int64_t V) { return V < 0 ? -1 : (V > 0 ? 1 : 0); }

}  // namespace

void TKDXBTreeKeyRef::SetPartCount(int32_t Count) {
  // Parts only grow here, so earlier part settings survive a smaller count; a negative Count
  // leaves zero parts compared.
  if (Count > static_cast<int32_t>(FParts.size())) FParts.resize(Count);
  FPartCount = std::max(Count, 0);
}

int32_t TKDXBTreeKeyRef::CompareRefs(const uint8_t* Ref1, const uint8_t* Ref2) const {
  // A signed Int32 decides first, so an Int32 of -1 sorts before 0 even though its bytes are
  // higher.
  if (FRefSize == 6) {
    int32_t a = GetInt32(Ref1), b = GetInt32(Ref2);
    if (a != b) return a < b ? -1 : 1;
    return Sign(static_cast<int32_t>(GetUInt16(Ref1 + 4)) - GetUInt16(Ref2 + 4));
  }
  return Sign(std::memcmp(Ref1, Ref2, FRefSize));
}

TKDXPageKeyRef::TKDXPageKeyRef() {
  TKDXKeyPart part;
  part.Size = part.FullSize = 4;
  part.DataType = bftInteger;
  FParts.assign(1, part);
  FPartCount = 1;
  FKeySize = FFullKeySize = 4;
  FRefSize = 2;
}

int32_t TKDXPageKeyRef::CompareKeys(const uint8_t* Key1, const uint8_t* Key2, bool, int32_t, const uint8_t*,
                                    const uint8_t*) {
  return CompareKeysQuick(Key1, Key2);
}

int32_t TKDXPageKeyRef::CompareKeysQuick(const uint8_t* Key1, const uint8_t* Key2) {
  // Subtracting in int64 keeps extreme values, such as INT32_MIN against 1, from wrapping to the
  // wrong sign.
  return Sign(static_cast<int64_t>(GetInt32(Key1)) - GetInt32(Key2));
}

}  // namespace orrivane
