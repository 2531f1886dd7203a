// TKDXRecordKeyRef: the key layout of a table index, whose keys are built
// from the index columns of records and whose leaf references are record
// identifiers.
//
// A record key part is one null-flag byte (1 = NULL, 0 = value) followed by
// the field's bytes as they stand in the record buffer. A column whose
// MaxIndexedSize M is below the field's buffer size B is truncated: the
// stored part is M + 3 bytes (flag, the first M bytes, two zero bytes) and
// Reduction is 2; otherwise it is B + 1 bytes. A full key (never stored)
// holds every part at B + 1 bytes; it is built from a record whenever two
// truncated parts that cut values (M below the longest value's bytes, for a
// text B less its terminator) agree on every stored byte. A text part cut
// only at its terminator keeps the truncated layout but compares as whole.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/btree/KDXBTreeKeyRef.h"
#include "engine/storage/meta/KDXFieldDefs.h"
#include "engine/storage/meta/KDXIndexDefs.h"

namespace orrivane {

class TKDXTableData;
class TKDXBaseRecordManager;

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
  // Whether every stored key holds its columns' whole values: no part cuts
  // values (a text cut only at its terminator loses nothing).
  bool KeysHoldValues() const;
  // Writes the index columns a stored key holds into RecordBuffer (their
  // bytes and null bits, as the record holds them; a NULL column's bytes
  // zeroed), leaving the other columns as they are. Only for keys that
  // hold their values (KeysHoldValues).
  void KeyToRecord(const uint8_t* Key, uint8_t* RecordBuffer) const;
  // Reads the record and builds its full key; 20170 "Cannot retrieve record
  // for index" when it is gone.
  void ReadFullKey(const uint8_t* RecordID, uint8_t* FullKey, int32_t SessionID);
  // Per string part: compare only the value's length in RecordBuffer
  // (prefix match) when Enable; -1 (whole value) otherwise.
  void SetPartialLengths(const uint8_t* RecordBuffer, bool Enable);
  // Texts compare without case while set, whatever each part's own rule: a
  // seek for a text equal without case in an index that keeps case. The
  // collation weighs case only after every letter and accent, so the
  // entries equal to a text without case lie together in such an index.
  void SetIgnoreCase(bool Enable);
  // Back to whole values, every part and each part's own case rule.
  void ResetLimits();

 private:
  const uint8_t* FRecordBuffer = nullptr;  // the record of the last BuildKey; not owned
  std::vector<int32_t> FPartialLengths;    // -1 = whole value

  void BuildParts(const uint8_t* Buffer, uint8_t* Key, bool Full) const;
  bool TiesWhenCut(const TKDXKeyPart& Part, const uint8_t* P1, const uint8_t* P2) const;
  // The order of a fixed-width type's values (nullptr for the types
  // compared through CompareValues).
  static TValueOrder FixedOrder(uint8_t DataType);
  // Run whenever the parts compared, their limits or the case rule change;
  // Partial: some text part compares a prefix only.
  void ChoosePlainParts(bool Partial);
  // Whether the limits are whole values over Count parts under the case
  // rule set now: the plain parts were last chosen for exactly that, and
  // every way to a prefix or another count or rule chooses them again.
  bool WholeValuesChosen(int32_t Count) const {
    return FPlainChosenFor == Count && FPlainChosenIgnoringCase == FIgnoreCase;
  }
  // Two parts of Part's type holding ValueBytes value bytes each behind the
  // null flag; Limit as PartialLengths.
  static int32_t ComparePart(const TKDXKeyPart& Part, int32_t ValueBytes, int32_t Limit, bool CaseInsensitive,
                             const uint8_t* P1, const uint8_t* P2);
  // The same behind the null flags, for every type ComparePart does not
  // order in place (texts, the 80-bit float).
  static int32_t CompareValues(const TKDXKeyPart& Part, int32_t ValueBytes, int32_t Limit, bool CaseInsensitive,
                               const uint8_t* A, const uint8_t* B);

  TKDXBaseRecordManager* FRecordManager = nullptr;  // not owned
  int32_t FRecordBufferSize = 0;
  int32_t FAllParts = 0;
  bool FIgnoreCase = false;
  // The part count the plain parts were chosen for (-1: none, or with
  // prefixes). Parts change only through Init, which clears it.
  int32_t FPlainChosenFor = -1;
  bool FPlainChosenIgnoringCase = false;  // the case rule they were chosen under
  // The full keys of a tie between cut parts and the record read for one:
  // kept between compares so that a run of ties allocates nothing.
  std::vector<uint8_t> FFullKey1, FFullKey2, FRecordScratch;
};

}  // namespace orrivane
