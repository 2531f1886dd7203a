/*
 * Implements the cursor's field access, record buffer layout, position and range state,
 * projection, and the hookup of filter and scan expressions. Visible field numbers go through
 * FFieldDefs, each naming a table field in TableFieldDefs. Range, scan and filter changes drop the
 * cached bitmap or compiled scan choices so that the next scan rebuilds them.
 */
#include "engine/storage/table/cursor/KDXCursor.h"

#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/page/KDXPage.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/table/data/KDXTableHooks.h"
#include "platform/rtl/CheckedMath.h"

namespace orrivane {

namespace {

// The message carries the number tried and the field count, and each caller passes its own error
// code for the same check.
[[noreturn]] void RaiseFieldNo(int32_t Code, int32_t FieldNo, int32_t Count) {
  throw EKDXException::CreateFmt(Code, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, Count});
}

void CheckFieldNo(int32_t Code, int32_t FieldNo, int32_t Count) {
  if (FieldNo < 0 || FieldNo >= Count) RaiseFieldNo(Code, FieldNo, Count);
}

}  // namespace

TKDXCursor::~TKDXCursor() = default;

const TKDXFieldDefs& TKDXCursor::NoFieldDefs() {
  static const TKDXFieldDefs none;
  return none;
}

void TKDXCursor::RenameField(const std::string& OldName, const std::string& NewName) {
  // The table and its other cursors share the definitions: the rename is
  // this cursor's alone.
  auto own = std::make_shared<TKDXFieldDefs>();
  // The shared definitions are copied, their offsets recomputed, and only then is the field
  // renamed, with 30345 and 30346 as the error codes. A failing rename therefore leaves the cursor
  // on the shared definitions.
  own->AssignDistinct(TableFieldDefs());
  own->CalculateOffsets();
  own->RenameField(OldName, NewName, 30345, 30346);
  FFieldsToken.reset();
  FTableFieldDefs = std::move(own);
}

const TKDXIndexDefs& TKDXCursor::GetIndexDefs() { return FIndexDefs; }

void TKDXCursor::FreeRecordBuffer(uint8_t*& RecordBuffer) { KDXMemoryManager->FreeAndNillMem(RecordBuffer); }

void TKDXCursor::SetIndexName(const std::string& Name) {
  FIndexName = Name;
  const TKDXIndexDef* def = FIndexDefs.FindIndexByName(Name);
  FIndexID = def ? def->ObjectID() : -1;
}

bool TKDXCursor::GetFieldData(int32_t FieldNo, void* Dest, const uint8_t* RecordBuffer) const {
  CheckFieldNo(10005, FieldNo, FFieldDefs.GetCount());
  // The visible number is checked against FFieldDefs, then the table field it maps to is read;
  // under a projection, visible field 0 may be table field 3.
  return orrivane::GetFieldData(FFieldDefs.GetFieldDef(FieldNo)->TableFieldNo(), TableFieldDefs(), Dest, RecordBuffer);
}

void TKDXCursor::SetFieldData(int32_t FieldNo, const void* Source, uint8_t* RecordBuffer) const {
  CheckFieldNo(10006, FieldNo, FFieldDefs.GetCount());
  orrivane::SetFieldData(FFieldDefs.GetFieldDef(FieldNo)->TableFieldNo(), TableFieldDefs(), Source, RecordBuffer);
}

// ByTableFieldNo bypasses the projection. Each branch checks against its own field count and
// raises its own code.
int32_t TKDXCursor::TableFieldNoOf(int32_t FieldNo, bool ByTableFieldNo, int32_t TableCode,
                                   int32_t VisibleCode) const {
  if (ByTableFieldNo) {
    CheckFieldNo(TableCode, FieldNo, TableFieldDefs().GetCount());
    return FieldNo;
  }
  CheckFieldNo(VisibleCode, FieldNo, FFieldDefs.GetCount());
  return FFieldDefs.GetFieldDef(FieldNo)->TableFieldNo();
}

void TKDXCursor::GetFieldValue(TKDXVariant& Value, int32_t FieldNo, bool ByTableFieldNo) const {
  int32_t tableNo = TableFieldNoOf(FieldNo, ByTableFieldNo, 20191, 10317);
  LoadFieldValue(*TableFieldDefs().GetFieldDef(tableNo), tableNo, FCurrentRecordBuffer, Value);
}

void TKDXCursor::SetFieldValue(const TKDXVariant& Value, int32_t FieldNo, bool ByTableFieldNo, uint8_t* RecordBuffer) {
  int32_t tableNo = TableFieldNoOf(FieldNo, ByTableFieldNo, 20192, 20193);
  StoreFieldValue(*TableFieldDefs().GetFieldDef(tableNo), tableNo, Value,
                  RecordBuffer ? RecordBuffer : FCurrentRecordBuffer);
}

// String fields are zero-filled after their text, so two buffers with the same text hold the same
// bytes; a NULL field is cleared whole. For a wide field of size 8 holding 'A',0,'B',0,0,0,x,y,
// used stops at 4 and bytes 4 to 7 are cleared.
void TKDXCursor::NormalizeRecordBuffer(uint8_t* RecordBuffer) const {
  for (int32_t i = 0; i < TableFieldDefs().GetCount(); ++i) {
    const TKDXFieldDef& field = *TableFieldDefs().GetFieldDef(i);
    if (!IsStringBaseType(field.BaseType())) continue;
    uint8_t* bytes = RecordBuffer + field.BufferOffset();
    int32_t size = field.BufferSize();
    int32_t used = 0;
    if (!IsFieldNull(RecordBuffer, i)) {
      if (IsWideStringBaseType(field.BaseType())) {
        while (used + 1 < size && (bytes[used] || bytes[used + 1])) used += 2;
      } else {
        while (used < size && bytes[used]) ++used;
      }
    }
    std::memset(bytes + used, 0, size - used);
  }
}

uint8_t* TKDXCursor::AllocRecordBuffer() const {
  return static_cast<uint8_t*>(KDXMemoryManager->AllocMem(FLayout.RecordBufferSize));
}

// The buffer is kept across calls and remade zeroed only when the record buffer size has changed,
// as after LayOutRecord.
uint8_t* TKDXCursor::StepKeyBuffer() {
  if (!FStepKey.Get() || FStepKeySize != FLayout.RecordBufferSize) {
    FStepKey = TKDXMemBlock(FLayout.RecordBufferSize, true);
    FStepKeySize = FLayout.RecordBufferSize;
  }
  return FStepKey.Get();
}

void TKDXCursor::ClearRecordBuffer(uint8_t* Buffer) {
  // Only the field data and the record id (KeyBufferSize bytes) are zeroed, not the trailer,
  // before InitRecord runs.
  std::memset(Buffer, 0, FLayout.KeyBufferSize);
  InitRecord(Buffer, false);
}

std::unique_ptr<TKDXCursorPosition> TKDXCursor::SavePosition() const {
  return std::make_unique<TKDXCursorPosition>(Position());
}

// Only Bof, Eof and the record id come back; the range, bitmap and buffers keep their present
// state.
void TKDXCursor::RestorePosition(const TKDXCursorPosition& Position) {
  FBof = Position.Bof;
  FEof = Position.Eof;
  FCurrentRecordID = Position.CurrentRecordID;
}

void TKDXCursor::MoveToRecord(const TKDXRecordID& RecordID) {
  FBof = FEof = false;
  FCurrentRecordID = RecordID;
}

void TKDXCursor::MoveToBof() {
  FBof = true;
  FEof = false;
}

void TKDXCursor::MoveToEof() {
  FBof = false;
  FEof = true;
}

void TKDXCursor::TakeBufferedRecordID() {
  // The record id is taken from the one stored at RecordIDOffset, so the current buffer must
  // already hold the record.
  FCurrentRecordID = GetBufferRecordID(FCurrentRecordBuffer, FLayout.RecordIDOffset);
}

void TKDXCursor::ResetPosition(TKDXTableData* Table) {
  MoveToBof();
  FCurrentRecordID = TKDXRecordID();
  FRecordBitmap = Table ? std::make_unique<TKDXRecordBitmap>(Table) : nullptr;
}

TKDXRecordBitmap& TKDXCursor::EnsureRecordBitmap(TKDXTableData* Table) {
  if (!FRecordBitmap) FRecordBitmap = std::make_unique<TKDXRecordBitmap>(Table);
  return *FRecordBitmap;
}

void TKDXCursor::ResetRecordBitmap() {
  if (FRecordBitmap) FRecordBitmap->Invalidate();
}

void TKDXCursor::SetProjection(const TKDXStringList& FieldNames, const TKDXStringList& Aliases) {
  int32_t count = static_cast<int32_t>(FieldNames.size());
  // Lengths and emptiness are checked before the visible definitions are cleared, so such a bad
  // call leaves the projection as it was. An unknown field found later leaves it part-built.
  if (FieldNames.size() != Aliases.size())
    throw EKDXException::CreateFmt(10321, "Error - different list lengths. L1 = %d, L2 = %d",
                                   {count, static_cast<int32_t>(Aliases.size())});
  if (FieldNames.empty()) throw EKDXException(10322, "No fields were specified while setting projection");
  EditFieldDefs().Clear();
  for (int32_t i = 0; i < count; ++i) {
    int32_t tableNo = TableFieldDefs().IndexOfName(FieldNames[i]);
    if (tableNo < 0) throw EKDXException::CreateFmt(10323, "Cannot find field %s", {FieldNames[i]});
    TKDXFieldDef* def = FFieldDefs.AddFieldDef();
    def->Assign(*TableFieldDefs().GetFieldDef(tableNo));
    def->SetTableFieldNo(tableNo);
    // An empty alias keeps the table field's own name, even when another visible field already has
    // it.
    if (Aliases[i].empty()) continue;
    // The new definition's name is blanked first so the search does not find it. A taken alias
    // gets _1, _2 and so on, up to count+1 tries: aliases X, X give X and X_1.
    def->SetName(std::string());
    std::string name = Aliases[i];
    for (int32_t k = 1; FFieldDefs.FindFieldByName(name) && k <= count + 1; ++k) name = Aliases[i] + "_" + std::to_string(k);
    def->SetName(name.substr(0, 255));
  }
}

void TKDXCursor::SetRange(uint8_t* StartKey, uint8_t* EndKey, int32_t StartKeyFieldCount, int32_t EndKeyFieldCount,
                          bool StartExclusive, bool EndExclusive) {
  // Only the key pointers are stored, not the keys, so the keys must stay valid while the range is
  // in use.
  FKeyRange = {.StartKey = StartKey,
               .EndKey = EndKey,
               .StartExclusive = StartExclusive,
               .EndExclusive = EndExclusive,
               .StartKeyFieldCount = StartKeyFieldCount,
               .EndKeyFieldCount = EndKeyFieldCount};
  ResetRecordBitmap();
}

void TKDXCursor::CancelRange() {
  FKeyRange.StartKey = FKeyRange.EndKey = nullptr;
  ResetRecordBitmap();
}

void TKDXCursor::SetScanExpression(TKDXExpression* Expression) {
  FScanExpression = Expression;
  FScanChoices.ForgetScan();  // compiled again at the next scan
  // The compiled scan is dropped first. Binding then goes through ExpressionHooks, which raises
  // 10496 when no services are registered; a null expression skips it.
  if (Expression) ExpressionHooks().BindToCursor(*Expression, *this);
}

void TKDXCursor::SetBoundScanExpression(TKDXExpression* Expression) {
  // The same condition bound again (a tree opened again for the next row of
  // an enclosing query) keeps its compiled form: the scan compiles it again
  // only when the values it was made with have changed.
  if (Expression == FScanExpression) return;
  FScanExpression = Expression;
  FScanChoices.ForgetScan();  // compiled again at the next scan
}

void TKDXCursor::SetTable(TKDXBaseSession* Session, const std::string& TableName) {
  FSession = Session;
  FTableName = TableName;
}

void TKDXCursor::LayOutRecord(int32_t FirstFieldOffset, int32_t DataSize) {
  FLayout.FirstFieldOffset = FirstFieldOffset;
  FLayout.RecordDataSize = FLayout.RecordIDOffset = DataSize;
  // The record id follows the field data, then the trailer. With DataSize 100, the id starts at
  // 100, KeyBufferSize is 100 plus RecordIDSize, and the buffer size, compared size and
  // calculated-fields offset are all 100 plus the trailer size.
  FLayout.KeyBufferSize = CheckedAdd<int32_t>(DataSize, RecordIDSize);
  FLayout.RecordBufferSize = FLayout.RecordCompareSize = FLayout.CalcFieldsOffset =
      CheckedAdd<int32_t>(DataSize, RecordBufferTrailerSize);
}

void TKDXCursor::SetFilterExpression(TKDXExpressionOwner Expression) {
  FFilterExpression = std::move(Expression);
  FScanChoices.ForgetFilter();  // compiled at the next scan
}

void TKDXCursor::KeepLocateCompiled(const TKDXExpression* Condition) {
  FScanChoices.KeepLocate(Condition);
  FLocatePlans.Forget();  // made for the condition named before
}

int32_t TKDXCursor::SessionID() const { return FSession ? FSession->SessionID() : SystemSessionID; }

}  // namespace orrivane
