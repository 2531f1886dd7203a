#include "engine/storage/table/index/KDXRecordKeyRef.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXConvert.h"
#include "engine/foundation/value/KDXValueLoad.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/table/record/KDXRecordManager.h"
#include "engine/storage/table/data/KDXTableData.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

namespace {

// 20170: the record an index entry names cannot be read.
[[noreturn]] void RaiseRecordNotRetrieved() { throw EKDXException(20170, "Cannot retrieve record for index"); }

// NaN is neither less nor greater: it ties, as in the typed comparison.
template <typename T>
int32_t Order(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

template <typename T>
int32_t OrderInPlace(const uint8_t* A, const uint8_t* B) {
  return Order(Load<T>(A), Load<T>(B));
}

// A timestamp: its day, then its time of day.
int32_t OrderDateTime(const uint8_t* A, const uint8_t* B) {
  const int32_t c = OrderInPlace<int32_t>(A, B);
  return c != 0 ? c : OrderInPlace<int32_t>(A + 4, B + 4);
}

int32_t OrderLogical(const uint8_t* A, const uint8_t* B) { return Order(Load<int16_t>(A) != 0, Load<int16_t>(B) != 0); }

// Whether a truncated part's stored value reaches its stored length, so that
// the bytes cut off may differ between two records.
bool FillsStoredLength(const TKDXKeyPart& Part, const uint8_t* PartBytes) {
  if (PartBytes[0] != 0) return false;
  int32_t stored = Part.Size - Part.Reduction - 1;
  const uint8_t* value = PartBytes + 1;
  auto type = static_cast<TKDXBaseFieldType>(Part.DataType);
  if (type == bftChar || type == bftString) return std::memchr(value, 0, stored) == nullptr;
  if (type == bftWideChar || type == bftWideString) {
    for (int32_t i = 0; i + 1 < stored; i += 2)
      if (value[i] == 0 && value[i + 1] == 0) return false;
  }
  return true;
}

// The bytes of the longest value Field holds: a text's buffer keeps its
// terminator behind it; any other value fills its buffer.
int32_t LongestValueBytes(const TKDXFieldDef& Field) {
  const TKDXBaseFieldType type = Field.BaseType();
  if (!IsStringBaseType(type)) return Field.BufferSize();
  return Field.BufferSize() - (IsWideStringBaseType(type) ? 2 : 1);
}

}  // namespace

void TKDXRecordKeyRef::Init(const TKDXIndexDef& IndexDef, TKDXTableData* TableData) {
  if (!TableData || !TableData->FieldManager()) throw EKDXException(20044, "Pointer is nil");
  Init(IndexDef, TableData->FieldManager()->FieldDefs(), TableData->RecordManager());
}

void TKDXRecordKeyRef::Init(const TKDXIndexDef& IndexDef, const TKDXFieldDefs& FieldDefs,
                            TKDXBaseRecordManager* RecordManager) {
  if (FieldDefs.GetCount() == 0) throw EKDXException(20045, "Pointer is nil");
  FRecordManager = RecordManager;
  FRecordBufferSize = FieldDefs.GetRecordBufferSize() + RecordBufferTrailerSize;
  int32_t count = IndexDef.GetColumnCount();
  FParts.assign(count, TKDXKeyPart{});
  int32_t offset = 0, fullOffset = 0;
  for (int32_t i = 0; i < count; ++i) {
    const TKDXIndexColumn& column = IndexDef.GetColumn(i);
    int32_t fieldNo = FieldDefs.IndexOfName(column.FieldName);
    if (fieldNo < 0) throw EKDXException::CreateFmt(20043, "Cannot find index field '%s'", {column.FieldName});
    const TKDXFieldDef& field = *FieldDefs.GetFieldDef(fieldNo);
    if (IsBlobBaseType(field.BaseType()))
      throw EKDXException::CreateFmt(
          20295,
          "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported yet, please use "
          "CAST(blob_field, string) function to convert BLOB field to a string expression before indexing.",
          {column.FieldName});
    TKDXKeyPart& part = FParts[i];
    part.Offset = offset;
    part.FullOffset = fullOffset;
    part.FieldOffset = field.BufferOffset();
    part.FieldNo = fieldNo;
    part.FullSize = field.BufferSize() + 1;
    if (column.MaxIndexedSize >= 0 && column.MaxIndexedSize < field.BufferSize()) {
      part.Size = column.MaxIndexedSize + 3;
      part.Reduction = 2;
      part.CutsValues = column.MaxIndexedSize < LongestValueBytes(field);
    } else {
      part.Size = part.FullSize;
    }
    part.DataType = field.BaseType();
    part.Descending = column.Descending;
    part.CaseInsensitive = column.CaseInsensitive;
    offset += part.Size;
    fullOffset += part.FullSize;
  }
  FKeySize = offset;
  FFullKeySize = fullOffset;
  FRefSize = 6;
  FAllParts = count;
  FPlainChosenFor = -1;
  ResetLimits();
}

void TKDXRecordKeyRef::SetPartCount(int32_t Count) {
  const int32_t count = std::clamp(Count, 0, static_cast<int32_t>(FParts.size()));
  if (count == FPartCount && WholeValuesChosen(count)) return;
  FPartCount = count;
  FPartialLengths.assign(FParts.size(), -1);
  ChoosePlainParts(false);
}

void TKDXRecordKeyRef::ResetLimits() {
  // A seek sets and resets the limits several times: limits already back
  // need no work.
  if (FPartCount == FAllParts && !FIgnoreCase && WholeValuesChosen(FAllParts)) return;
  FIgnoreCase = false;
  FPartCount = FAllParts;
  FPartialLengths.assign(FParts.size(), -1);
  ChoosePlainParts(false);
}

// Every fixed-width type is ordered in place, as the typed comparison
// orders it; nullptr for texts (and the 80-bit float), which go through the
// shared comparison.
TKDXRecordKeyRef::TValueOrder TKDXRecordKeyRef::FixedOrder(uint8_t DataType) {
  switch (static_cast<TKDXBaseFieldType>(DataType)) {
    case bftShortInt: return &OrderInPlace<int8_t>;
    case bftSmallInt: return &OrderInPlace<int16_t>;
    case bftInteger:
    case bftDate:
    case bftTime:
      return &OrderInPlace<int32_t>;
    case bftLargeInt: return &OrderInPlace<int64_t>;
    case bftByte: return &OrderInPlace<uint8_t>;
    case bftWord: return &OrderInPlace<uint16_t>;
    case bftCardinal: return &OrderInPlace<uint32_t>;
    case bftSingle: return &OrderInPlace<float>;
    case bftFloat:
    case bftCurrency:
      return &OrderInPlace<double>;
    case bftDateTime: return &OrderDateTime;
    case bftLogical: return &OrderLogical;
    default: return nullptr;
  }
}

// An insert compares a few dozen key parts, so this part stays small enough
// to be inlined into the key loops: a call and the per-call set-up of the
// general comparison would be paid that often.
inline int32_t TKDXRecordKeyRef::ComparePart(const TKDXKeyPart& Part, int32_t ValueBytes, int32_t Limit,
                                             bool CaseInsensitive, const uint8_t* P1, const uint8_t* P2) {
  const bool null1 = P1[0] != 0, null2 = P2[0] != 0;
  if (null1 || null2) return null1 == null2 ? 0 : (null1 ? -1 : 1);  // NULL before every value
  if (const TValueOrder order = FixedOrder(Part.DataType)) return order(P1 + 1, P2 + 1);
  return CompareValues(Part, ValueBytes, Limit, CaseInsensitive, P1 + 1, P2 + 1);
}

int32_t TKDXRecordKeyRef::CompareValues(const TKDXKeyPart& Part, int32_t ValueBytes, int32_t Limit,
                                        bool CaseInsensitive, const uint8_t* A, const uint8_t* B) {
  // Texts are compared within the part's own bytes, so a value without its
  // terminator (a damaged record or page) is never read past. Their walk
  // finds equal texts itself, so they need no byte compare first.
  const auto type = static_cast<TKDXBaseFieldType>(Part.DataType);
  if (IsStringBaseType(type)) {
    const bool wide = IsWideStringBaseType(type);
    int32_t length = wide ? ValueBytes / 2 : ValueBytes;
    if (Limit >= 0) length = std::min(length, Limit);
    return wide ? CompareBoundedTextW(A, B, length, CaseInsensitive)
                : CompareBoundedTextA(A, B, length, CaseInsensitive);
  }
  // Equal bytes are equal values: the general comparison is asked only
  // about parts that differ (duplicates and the entry a search finds
  // compare equal).
  if (std::memcmp(A, B, static_cast<size_t>(ValueBytes)) == 0) return 0;
  return CompareSameTypeSign(A, B, type, -1, CaseInsensitive);
}

void TKDXRecordKeyRef::ChoosePlainParts(bool Partial) {
  // Without prefixes the choice depends on the part count and the case rule
  // alone, and most calls ask again for the ones chosen last.
  if (!Partial && WholeValuesChosen(FPartCount)) return;
  FPlainChosenFor = Partial ? -1 : FPartCount;
  FPlainChosenIgnoringCase = FIgnoreCase;
  FPlainParts.clear();
  FPlain = false;
  for (int32_t i = 0; i < FPartCount; ++i) {
    const TKDXKeyPart& part = FParts[i];
    if (part.CutsValues || FPartialLengths[i] >= 0) return;
    const auto type = static_cast<TKDXBaseFieldType>(part.DataType);
    if (const TValueOrder order = FixedOrder(part.DataType)) {
      FPlainParts.push_back({part.Offset, order, part.Descending});
    } else if (IsStringBaseType(type)) {
      // As CompareValues orders a whole text part.
      const bool wide = IsWideStringBaseType(type);
      const int32_t valueBytes = part.Size - part.Reduction - 1;
      FPlainParts.push_back({part.Offset, nullptr, part.Descending, wide ? &CompareBoundedTextW : &CompareBoundedTextA,
                             wide ? valueBytes / 2 : valueBytes, part.CaseInsensitive || FIgnoreCase});
    } else {
      return;
    }
  }
  FPlain = true;
}

void TKDXRecordKeyRef::SetIgnoreCase(bool Enable) {
  if (Enable == FIgnoreCase) return;
  FIgnoreCase = Enable;
  ChoosePlainParts(std::any_of(FPartialLengths.begin(), FPartialLengths.end(), [](int32_t L) { return L >= 0; }));
}

int32_t TKDXRecordKeyRef::CompareKeys(const uint8_t* Key1, const uint8_t* Key2, bool FullCompare, int32_t SessionID,
                                      const uint8_t* Ref1, const uint8_t* Ref2) {
  if (FPlain) return ComparePlain(Key1, Key2);
  for (int32_t i = 0; i < FPartCount; ++i) {
    const TKDXKeyPart& part = FParts[i];
    int32_t c = ComparePart(part, part.Size - part.Reduction - 1, FPartialLengths[i],
                            part.CaseInsensitive || FIgnoreCase, Key1 + part.Offset, Key2 + part.Offset);
    if (c != 0 && part.CutsValues && TiesWhenCut(part, Key1 + part.Offset, Key2 + part.Offset)) c = 0;
    if (c == 0 && part.CutsValues) {
      if (!FullCompare) return 0;
      // Equal stored prefixes that both reach the stored length may hide a
      // difference in the bytes cut off: the records decide.
      if (Ref2 && FPartialLengths[i] < 0 && FillsStoredLength(part, Key1 + part.Offset)) {
        // Ties of long texts come in runs (every step of a descent among
        // them): the full keys are built in buffers kept for it.
        const size_t size = static_cast<size_t>(FFullKeySize);
        FFullKey1.assign(size, 0);
        FFullKey2.assign(size, 0);
        if (Ref1)
          ReadFullKey(Ref1, FFullKey1.data(), SessionID);
        else if (FRecordBuffer)
          BuildFullKey(FRecordBuffer, FFullKey1.data());
        else
          RaiseRecordNotRetrieved();
        ReadFullKey(Ref2, FFullKey2.data(), SessionID);
        return CompareKeysQuick(FFullKey1.data(), FFullKey2.data());
      }
      continue;
    }
    if (part.Descending) c = -c;
    if (c != 0) return c;
  }
  return 0;
}

// Two cut values that differ only in case may be ordered the other way by
// the characters cut off (the collation weighs letters before case): they
// count as equal here, and the full values decide.
bool TKDXRecordKeyRef::TiesWhenCut(const TKDXKeyPart& Part, const uint8_t* P1, const uint8_t* P2) const {
  if (Part.CaseInsensitive || FIgnoreCase || !FillsStoredLength(Part, P1) || !FillsStoredLength(Part, P2)) return false;
  return ComparePart(Part, Part.Size - Part.Reduction - 1, -1, true, P1, P2) == 0;
}

int32_t TKDXRecordKeyRef::CompareKeysQuick(const uint8_t* Key1, const uint8_t* Key2) {
  for (int32_t i = 0; i < FPartCount; ++i) {
    const TKDXKeyPart& part = FParts[i];
    int32_t c = ComparePart(part, part.FullSize - 1, FPartialLengths[i], part.CaseInsensitive || FIgnoreCase,
                            Key1 + part.FullOffset, Key2 + part.FullOffset);
    if (part.Descending) c = -c;
    if (c != 0) return c;
  }
  return 0;
}

void TKDXRecordKeyRef::BuildKey(const uint8_t* Buffer, uint8_t* Key) {
  FRecordBuffer = Buffer;
  BuildParts(Buffer, Key, false);
}

void TKDXRecordKeyRef::BuildFullKey(const uint8_t* Buffer, uint8_t* FullKey) const { BuildParts(Buffer, FullKey, true); }

// Per part the null flag (1 = NULL), then the field's bytes: all of them in
// a full key, the stored ones (and zeros behind) in a stored key.
void TKDXRecordKeyRef::BuildParts(const uint8_t* Buffer, uint8_t* Key, bool Full) const {
  for (const TKDXKeyPart& part : FParts) {
    uint8_t* p = Key + (Full ? part.FullOffset : part.Offset);
    int32_t size = Full ? part.FullSize : part.Size;
    std::memset(p, 0, size);
    if (IsFieldNull(Buffer, part.FieldNo))
      p[0] = 1;
    else
      std::memcpy(p + 1, Buffer + part.FieldOffset, Full ? size - 1 : size - part.Reduction - 1);
  }
}

bool TKDXRecordKeyRef::KeysHoldValues() const {
  return std::none_of(FParts.begin(), FParts.end(), [](const TKDXKeyPart& Part) { return Part.CutsValues; });
}

void TKDXRecordKeyRef::KeyToRecord(const uint8_t* Key, uint8_t* RecordBuffer) const {
  for (const TKDXKeyPart& part : FParts) {
    const uint8_t* p = Key + part.Offset;
    uint8_t* field = RecordBuffer + part.FieldOffset;
    // The field's bytes in the record: the key's value bytes, then (for a
    // text part cut at its terminator) zeros.
    const int32_t fieldSize = part.FullSize - 1;
    const int32_t kept = part.Size - part.Reduction - 1;
    const bool null = p[0] != 0;
    SetFieldNull(RecordBuffer, part.FieldNo, null);
    if (!null) std::memcpy(field, p + 1, static_cast<size_t>(kept));
    std::memset(field + (null ? 0 : kept), 0, static_cast<size_t>(null ? fieldSize : fieldSize - kept));
  }
}

void TKDXRecordKeyRef::ReadFullKey(const uint8_t* RecordID, uint8_t* FullKey, int32_t SessionID) {
  if (!FRecordManager) RaiseRecordNotRetrieved();
  FRecordScratch.assign(static_cast<size_t>(FRecordBufferSize), 0);
  TKDXNavigationInfo navigation;
  navigation.Mode = grmCurrent;
  navigation.RecordID = ReadRecordID(RecordID);
  navigation.RecordBuffer = FRecordScratch.data();
  FRecordManager->GetRecord(SessionID, navigation);
  if (navigation.Result != nrFound) RaiseRecordNotRetrieved();
  BuildFullKey(FRecordScratch.data(), FullKey);
}

void TKDXRecordKeyRef::SetPartialLengths(const uint8_t* Buffer, bool Enable) {
  if (!Enable && WholeValuesChosen(FPartCount)) return;
  FPartialLengths.assign(FParts.size(), -1);
  bool partial = false;
  for (size_t i = 0; Enable && i < FParts.size(); ++i) {
    const TKDXKeyPart& part = FParts[i];
    auto type = static_cast<TKDXBaseFieldType>(part.DataType);
    if (!IsStringBaseType(type) || IsFieldNull(Buffer, part.FieldNo)) continue;
    const uint8_t* value = Buffer + part.FieldOffset;
    int32_t size = part.FullSize - 1;
    int32_t length = 0;
    if (IsWideStringBaseType(type)) {
      while (length * 2 + 1 < size && (value[length * 2] || value[length * 2 + 1])) ++length;
    } else {
      while (length < size && value[length]) ++length;
    }
    FPartialLengths[i] = length;
    partial = true;
  }
  ChoosePlainParts(partial);
}

}  // namespace orrivane
