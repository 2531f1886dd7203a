// The key layouts of a B-tree: how a stored key is split into parts and how
// two keys, and two references, compare.
//
// A record key part is one null-flag byte (1 = NULL, 0 = value) followed by
// the field's bytes as they stand in the record buffer. A column whose
// MaxIndexedSize M is below the field's buffer size B is truncated: the
// stored part is M + 3 bytes (flag, the first M bytes, two zero bytes) and
// Reduction is 2; otherwise it is B + 1 bytes. A full key (never stored)
// holds every part at B + 1 bytes; it is built from a record whenever two
// truncated parts agree on every stored byte.
//
// A page key is one Int32 (a page number) without a null flag; its leaf
// reference is a UInt16.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/base/KDXMemory.h"
#include "engine/foundation/value/KDXTypes.h"
#include "engine/storage/meta/KDXFieldDefs.h"
#include "engine/storage/meta/KDXIndexDefs.h"

namespace orrivane {

class TKDXTableData;
class TKDXBaseRecordManager;

struct TKDXKeyPart {
  int32_t Offset = 0;       // in a stored key
  int32_t FullOffset = 0;   // in a full key
  int32_t FieldOffset = 0;  // of the field in a record buffer
  int32_t FieldNo = 0;      // table field number (its null bit)
  int32_t Size = 0;         // bytes in a stored key
  int32_t FullSize = 0;     // bytes in a full key
  int32_t Reduction = 0;    // 2 for a truncated part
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
  // A zeroed buffer of FullKeySize bytes.
  TKDXMemBlock AllocFullKeyBuffer() const { return TKDXMemBlock(FullKeySize, true); }
  // References: for RefSize 6 the Int32 (signed) then the UInt16; otherwise
  // bytewise unsigned.
  int32_t CompareRefs(const uint8_t* Ref1, const uint8_t* Ref2) const;

  int32_t KeySize = 0;
  int32_t FullKeySize = 0;
  uint16_t RefSize = 0;
  std::vector<TKDXKeyPart> Parts;

 protected:
  int32_t FPartCount = 0;
};

class TKDXPageKeyRef : public TKDXBTreeKeyRef {
 public:
  TKDXPageKeyRef();
  int32_t CompareKeys(const uint8_t* Key1, const uint8_t* Key2, bool FullCompare, int32_t SessionID,
                      const uint8_t* Ref1, const uint8_t* Ref2) override;
  int32_t CompareKeysQuick(const uint8_t* Key1, const uint8_t* Key2) override;
};

class TKDXRecordKeyRef : public TKDXBTreeKeyRef {
 public:
  // The parts of IndexDef's columns over the table's fields: 20043 "Cannot
  // find index field '%s'", 20295 for a BLOB column; 20044 / 20045 "Pointer
  // is nil" without field manager or field definitions.
  void Init(const TKDXIndexDef& IndexDef, TKDXTableData* TableData);
  // The same over explicit field defs; full keys are read through
  // RecordManager.
  void Init(const TKDXIndexDef& IndexDef, const TKDXFieldDefs& FieldDefs, TKDXBaseRecordManager* RecordManager);

  void SetPartCount(int32_t Count) override;
  int32_t CompareKeys(const uint8_t* Key1, const uint8_t* Key2, bool FullCompare, int32_t SessionID,
                      const uint8_t* Ref1, const uint8_t* Ref2) override;
  int32_t CompareKeysQuick(const uint8_t* Key1, const uint8_t* Key2) override;

  // The stored key of a record buffer (also remembered as RecordBuffer).
  void BuildKey(const uint8_t* RecordBuffer, uint8_t* Key);
  void BuildFullKey(const uint8_t* RecordBuffer, uint8_t* FullKey) const;
  // Reads the record and builds its full key; 20170 "Cannot retrieve record
  // for index" when it is gone.
  void ReadFullKey(const uint8_t* RecordID, uint8_t* FullKey, int32_t SessionID);
  // Per string part: compare only the value's length in RecordBuffer
  // (prefix match) when Enable; -1 (whole value) otherwise.
  void SetPartialLengths(const uint8_t* RecordBuffer, bool Enable);
  // Back to whole values and every part.
  void ResetLimits();

  const uint8_t* RecordBuffer = nullptr;  // the record of the last BuildKey; not owned
  std::vector<int32_t> PartialLengths;    // -1 = whole value

 private:
  void BuildParts(const uint8_t* Buffer, uint8_t* Key, bool Full) const;
  bool TiesWhenCut(const TKDXKeyPart& Part, const uint8_t* P1, const uint8_t* P2) const;
  int32_t ComparePart(const TKDXKeyPart& Part, int32_t Limit, const uint8_t* P1, const uint8_t* P2) const;

  TKDXBaseRecordManager* FRecordManager = nullptr;  // not owned
  int32_t FRecordBufferSize = 0;
  int32_t FAllParts = 0;
};

}  // namespace orrivane
