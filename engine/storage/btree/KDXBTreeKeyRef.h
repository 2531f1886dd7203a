// The key layouts of a B-tree: how a stored key is split into parts and how
// two keys, and two references, compare. The keys of table records are laid
// out by TKDXRecordKeyRef (KDXRecordKeyRef.h).
//
// A page key is one Int32 (a page number) without a null flag; its leaf
// reference is a UInt16.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/base/KDXMemory.h"
#include "engine/foundation/value/KDXTypes.h"

namespace orrivane {

struct TKDXKeyPart {
  int32_t Offset = 0;       // in a stored key
  int32_t FullOffset = 0;   // in a full key
  int32_t FieldOffset = 0;  // of the field in a record buffer
  int32_t FieldNo = 0;      // table field number (its null bit)
  int32_t Size = 0;         // bytes in a stored key
  int32_t FullSize = 0;     // bytes in a full key
  int32_t Reduction = 0;    // 2 for a truncated part
  // Some value may lose bytes in a stored key: equal stored parts need not
  // be equal values. A truncated text part that keeps the longest value the
  // field holds (only its terminator is cut) loses nothing.
  bool CutsValues = false;
  uint8_t DataType = 0;     // TKDXBaseFieldType
  bool Descending = false;
  bool CaseInsensitive = false;
};

class TKDXBTreeKeyRef {
 public:
  virtual ~TKDXBTreeKeyRef() = default;

  // Resizes Parts (only the first Count parts take part in comparisons).
  virtual void SetPartCount(int32_t Count);
  // -1, 0, 1. Ref1 and Ref2 are the leaf references (record identifiers)
  // of the keys, or nullptr; full keys are read only through them.
  virtual int32_t CompareKeys(const uint8_t* Key1, const uint8_t* Key2, bool FullCompare, int32_t SessionID,
                              const uint8_t* Ref1, const uint8_t* Ref2) = 0;
  // Two full keys (record layout) or two page keys.
  virtual int32_t CompareKeysQuick(const uint8_t* Key1, const uint8_t* Key2) = 0;

  int32_t GetPartCount() const { return FPartCount; }
  // Whether CompareKeys is, for the parts compared now, ComparePlain: each
  // of them a value behind its null flag, kept whole and ordered by its type
  // alone (a text by its collation under one case rule, within the part's
  // bytes). A search within a page compares a dozen keys or so against one
  // sought key: those compares then skip every per-part rule and the
  // virtual call.
  bool PlainParts() const { return FPlain; }
  int32_t ComparePlain(const uint8_t* Key1, const uint8_t* Key2) const {
    for (const TPlainPart& part : FPlainParts) {
      const uint8_t* p1 = Key1 + part.Offset;
      const uint8_t* p2 = Key2 + part.Offset;
      int32_t c;
      if (p1[0] != 0 || p2[0] != 0)
        c = p1[0] == p2[0] ? 0 : (p1[0] != 0 ? -1 : 1);  // NULL before every value
      else if (part.Order)
        c = part.Order(p1 + 1, p2 + 1);
      else
        c = part.Text(p1 + 1, p2 + 1, part.TextUnits, part.IgnoreCase);
      if (c != 0) return part.Descending ? -c : c;
    }
    return 0;
  }
  // A zeroed buffer of FullKeySize bytes.
  TKDXMemBlock AllocFullKeyBuffer() const { return TKDXMemBlock(FFullKeySize, true); }
  // References: for RefSize 6 the Int32 (signed) then the UInt16; otherwise
  // bytewise unsigned.
  int32_t CompareRefs(const uint8_t* Ref1, const uint8_t* Ref2) const;

  // The layout, set by the layout's own Init: bytes of a stored key, of a
  // full key and of a leaf reference, and the parts.
  int32_t KeySize() const { return FKeySize; }
  int32_t FullKeySize() const { return FFullKeySize; }
  uint16_t RefSize() const { return FRefSize; }
  const std::vector<TKDXKeyPart>& Parts() const { return FParts; }

 protected:
  int32_t FKeySize = 0;
  int32_t FFullKeySize = 0;
  uint16_t FRefSize = 0;
  std::vector<TKDXKeyPart> FParts;

  // The order of two values of one type behind their null flags.
  using TValueOrder = int32_t (*)(const uint8_t* A, const uint8_t* B);
  // The order of two texts held within Units units each (the bounded text
  // compares of the text services), case-insensitively on request.
  using TTextOrder = int (*)(const void* A, const void* B, int32_t Units, bool IgnoreCase);
  struct TPlainPart {
    int32_t Offset;
    TValueOrder Order;  // nullptr for a text part, ordered by Text
    bool Descending;
    TTextOrder Text = nullptr;
    int32_t TextUnits = 0;
    bool IgnoreCase = false;
  };

  int32_t FPartCount = 0;
  // Set by a layout whose parts compared are all plain (FPlainParts).
  bool FPlain = false;
  std::vector<TPlainPart> FPlainParts;
};

class TKDXPageKeyRef : public TKDXBTreeKeyRef {
 public:
  TKDXPageKeyRef();
  int32_t CompareKeys(const uint8_t* Key1, const uint8_t* Key2, bool FullCompare, int32_t SessionID,
                      const uint8_t* Ref1, const uint8_t* Ref2) override;
  int32_t CompareKeysQuick(const uint8_t* Key1, const uint8_t* Key2) override;
};

}  // namespace orrivane
