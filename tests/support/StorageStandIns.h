// Link stand-ins for the storage functions that the expression layer calls
// and whose implementations the storage layer has not delivered on this
// branch yet: the abstract cursor's out-of-line members and the record
// buffer's null bit. Each is a weak definition that follows the contract of
// its header, so the real implementation replaces it as soon as it is
// linked; delete this file when the storage layer implements them.
//
// Include it in exactly one source file of each program that links the
// query layer (the query tests, the expression benchmark and fuzz target).
#pragma once

#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXMemory.h"
#include "engine/storage/cursor/KDXCursor.h"
#include "engine/query/expr/KDXExpression.h"
#include "engine/storage/table/KDXRecordBitmap.h"
#include "engine/storage/table/KDXRecordBuffer.h"

namespace orrivane {

// The cursor's destructor destroys its members: the bitmap (never built
// here, so its bits are an empty stand-in) and the filter expression.
struct TKDXRecordBitmap::TBits {};
__attribute__((weak)) TKDXRecordBitmap::~TKDXRecordBitmap() = default;
__attribute__((weak)) void TKDXExpressionDeleter::operator()(TKDXExpression* Expression) const { delete Expression; }
__attribute__((weak)) TKDXCursor::~TKDXCursor() = default;

__attribute__((weak)) void TKDXCursor::RenameField(const std::string&, const std::string&) {
  throw EKDXException(10470, "Not available in this program");
}

__attribute__((weak)) TKDXIndexDefs& TKDXCursor::GetIndexDefs() { return IndexDefs; }

__attribute__((weak)) void TKDXCursor::FreeRecordBuffer(uint8_t*& RecordBuffer) {
  if (RecordBuffer) KDXMemoryManager->FreeAndNillMem(RecordBuffer);
  RecordBuffer = nullptr;
}

__attribute__((weak)) uint8_t* TKDXCursor::AllocRecordBuffer() const {
  return static_cast<uint8_t*>(KDXMemoryManager->AllocMem(RecordBufferSize));
}

__attribute__((weak)) bool IsFieldNull(const uint8_t* RecordBuffer, int32_t FieldNo) {
  return (RecordBuffer[FieldNo / 8] >> (FieldNo % 8)) & 1;
}

__attribute__((weak)) void SetFieldNull(uint8_t* RecordBuffer, int32_t FieldNo, bool Null) {
  const uint8_t bit = static_cast<uint8_t>(1u << (FieldNo % 8));
  RecordBuffer[FieldNo / 8] = static_cast<uint8_t>(Null ? RecordBuffer[FieldNo / 8] | bit : RecordBuffer[FieldNo / 8] & ~bit);
}

__attribute__((weak)) void TKDXCursor::SetFieldValue(const TKDXVariant& Value, int32_t FieldNo, bool ByTableFieldNo,
                                                     uint8_t* RecordBuffer) {
  const TKDXFieldDefs& defs = ByTableFieldNo ? TableFieldDefs : FieldDefs;
  if (FieldNo < 0 || FieldNo >= defs.GetCount())
    throw EKDXException::CreateFmt(ByTableFieldNo ? 20192 : 20193, "Invalid field number - FieldNo = %d, FieldCount = %d",
                                   {FieldNo, defs.GetCount()});
  const int32_t tableNo = ByTableFieldNo ? FieldNo : defs.GetFieldDef(FieldNo)->TableFieldNo;
  const TKDXFieldDef& def = *TableFieldDefs.GetFieldDef(tableNo);
  uint8_t* buffer = RecordBuffer ? RecordBuffer : CurrentRecordBuffer;
  TKDXVariant converted;
  converted.Assign(Value, true);
  converted.ConvertTo(def.BaseType());
  if (converted.IsNull()) {
    SetFieldNull(buffer, tableNo, true);
    return;
  }
  std::memset(buffer + def.BufferOffset(), 0, static_cast<size_t>(def.BufferSize()));
  SetFieldNull(buffer, tableNo, !converted.CopyDataTo(buffer + def.BufferOffset(), def.BufferSize()));
}

}  // namespace orrivane
