// Value nodes: constants, column references, ROWNUM, aggregates, CAST,
// CASE and COALESCE, MIMETOBIN and the date functions.
#include "engine/query/expr/KDXExprNodes.h"

#include <cmath>
#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXConvert.h"
#include "engine/foundation/value/KDXExactInteger.h"
#include "engine/foundation/value/KDXTextFormat.h"
#include "engine/query/expr/KDXExprFunctions.h"
#include "engine/query/expr/KDXExprLists.h"
#include "engine/storage/table/blob/KDXLocalBLOBStream.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "platform/os/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {
namespace {

// 30115: a column that the cursors do not have.
[[noreturn]] void RaiseFieldNotInCursor(const std::string& Name) {
  throw EKDXException::CreateFmt(30115, "Field '%s' not found", {Name});
}

[[noreturn]] void UnknownOperator(int32_t Code, uint8_t Operator) {
  // Each call site passes its own error number, so the message tells which node class met the
  // code. The operator is named through OperatorName.
  throw EKDXException::CreateFmt(Code, "Unknown operator: '%s'", {OperatorName(Operator)});
}

// Bytes of the text at P within Capacity bytes, terminator included.
int32_t TextValueSize(const uint8_t* P, int32_t Capacity, bool Wide) {
  // 8-bit text ends at the first zero byte, counted in. "abc" followed by a zero in a 10-byte
  // field gives 4. With no zero the whole Capacity is taken.
  if (!Wide) {
    const void* end = std::memchr(P, 0, static_cast<size_t>(Capacity));
    return end ? static_cast<int32_t>(static_cast<const uint8_t*>(end) - P) + 1 : Capacity;
  }
  // Wide text is scanned in aligned 2-byte steps, so only a zero unit ends it. The bytes 41 00 00
  // 00 give 4, while a zero high byte followed by a zero low byte of the next unit does not count.
  for (int32_t i = 0; i + 1 < Capacity; i += 2)
    if (P[i] == 0 && P[i + 1] == 0) return i + 2;
  return Capacity;
}

}  // namespace

// ---- constants ----

TKDXAdvancedFieldType TKDXExprNodeConst::GetDataType() { return BaseToAdvancedFieldType(FValue.DataType()); }

int32_t TKDXExprNodeConst::GetDataSize() {
  // A NULL or non-text constant reports 0. Wide text counts 2 bytes per unit, so N'abc' gives 6.
  if (FValue.IsNull() || !FValue.IsString()) return 0;
  return FValue.IsWideString() ? FValue.GetStringLength() * 2 : FValue.GetStringLength();
}

std::unique_ptr<TKDXExprNode> TKDXExprNodeConst::CloneNode() const {
  // For a constant the value is the node's content, so unlike other nodes its clone copies the
  // value and the search-key mark.
  auto copy = std::make_unique<TKDXExprNodeConst>();
  copy->Value().Assign(FValue, true);
  copy->FIsSearchKey = FIsSearchKey;
  return copy;
}

// ---- column references ----

TKDXExprNodeField::TKDXExprNodeField(TKDXCursor* Cursor, std::string Qualifier, std::string Name)
    : TKDXExprNode(TKind::Column), FQualifier(std::move(Qualifier)), FName(std::move(Name)) {
  // With a cursor the node binds at once. With null it stays unbound until BindToOperator or
  // BindToCursor.
  if (Cursor) BindToCursor(Cursor, nullptr, nullptr);
}

std::unique_ptr<TKDXExprNode> TKDXExprNodeField::CloneNode() const {
  // The copy is built unbound, then takes the whole binding, including the outer-reference mark.
  // FLastMatch is not copied, so the copy's first TakeFromNode looks the field up again.
  auto copy = std::make_unique<TKDXExprNodeField>(nullptr, FQualifier, FName);
  copy->FBinding = FBinding;
  return copy;
}

int32_t TKDXExprNodeField::FindInCursor(TKDXCursor& C) const {
  // Tries the written name first, then the name an operator node bound. Each is looked up first
  // among the table fields, whose index is the table field number, then among the cursor's visible
  // fields, mapped back to their table field number. Empty names are skipped; -1 means neither
  // matched.
  for (const std::string* name : {&FName, &FBinding.BoundName}) {
    if (name->empty()) continue;
    int32_t n = C.TableFieldDefs().IndexOfName(*name);
    if (n >= 0) return n;
    n = C.FieldDefs().IndexOfName(*name);
    if (n >= 0) return C.FieldDefs().GetFieldDef(n)->TableFieldNo();
  }
  return -1;
}

bool TKDXExprNodeField::TakeFromCursor(TKDXCursor* C) {
  if (!C) return false;
  const int32_t n = FindInCursor(*C);
  // Rejects a number that a visible field mapped to but that the table definitions do not hold.
  if (n < 0 || n >= C->TableFieldDefs().GetCount()) return false;
  const TKDXFieldDef& def = *C->TableFieldDefs().GetFieldDef(n);
  // Filled in place (a whole new value would move the name twice per
  // rebind). Source, place and type change; the name and precision an
  // operator node gave stay (the name still finds the column on a rebind).
  TBinding& b = FBinding;
  b.Cursor = C;
  b.AO = nullptr;
  // The cursor's buffer at bind time. RestoreCursorBuffers takes the cursor's current one again
  // after scans have rebound it.
  b.RecordBuffer = C->CurrentRecordBuffer();
  b.FieldNo = n;
  b.Offset = def.BufferOffset();
  b.AdvancedType = def.AdvancedType();
  b.BaseType = def.BaseType();
  b.FieldSize = def.Size();
  return true;
}

bool TKDXExprNodeField::TakeFromNode(TKDXAO* Node) {
  if (!Node) return false;
  TKDXAOLookupStamp stamp = Node->LookupStamp();
  const bool onlyVisible = FBinding.OnlyVisible;
  // The lookup is skipped only for the same node, the same visibility setting and an unchanged
  // lookup stamp. A changed stamp forces a new FindField, whose result replaces the cache.
  const bool same = FLastMatch.Node == Node && FLastMatch.OnlyVisible == onlyVisible && stamp.Same(FLastMatch.Stamp);
  if (!same) {
    TKDXAOFieldMatch found;
    // Only a positive FindField result counts as found here. With OnlyVisible off, hidden fields
    // are kept and may be unhidden.
    if (Node->FindField(FName, FQualifier,
                        TKDXFieldLookup{.OnlyVisible = onlyVisible, .KeepHidden = true, .Unhide = !onlyVisible},
                        &found) <= 0)
      return false;
    FLastMatch = {Node, std::move(stamp), onlyVisible, std::move(found)};
  }
  const TKDXAOFieldMatch& match = FLastMatch.Match;
  // Filled in place, the name's storage reused; no cursor or buffer stays.
  TBinding& b = FBinding;
  b.Cursor = nullptr;
  b.AO = Node;
  b.RecordBuffer = nullptr;
  // The bound name lets a later BindToCursor (through FindInCursor) and UsesOnlyFields find the
  // column under the name the operator node gave it.
  b.BoundName = match.FieldName;
  b.FieldNo = match.FieldNo;
  // With no buffer and no offset, GetValue asks the operator node for the value.
  b.Offset = 0;
  b.AdvancedType = match.DataType;
  b.BaseType = AdvancedToBaseFieldType(match.DataType);
  b.FieldSize = match.Size;
  b.FieldPrecision = match.Precision;
  return true;
}

void TKDXExprNodeField::BindToOperator(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  // The old source is cleared first. This keeps a buffer from an earlier cursor binding from being
  // read, and lets the check below see that nothing was found.
  FBinding.RecordBuffer = nullptr;
  FBinding.Cursor = nullptr;
  FBinding.AO = nullptr;
  // The node's own operator node is tried first, then the enclosing query's.
  if (TakeFromNode(Node) || TakeFromNode(OuterNode)) return;
  // An outer reference that neither node knows falls back to the outer cursor.
  if (FBinding.IsOuterReference && OuterCursor) BindToCursor(OuterCursor, OuterNode, OuterCursor);
  if (!FBinding.Cursor && !FBinding.AO)
    throw EKDXException::CreateFmt(30197, "Field '%s' not found", {FQualifier + "." + FName});
}

void TKDXExprNodeField::BindToCursor(TKDXCursor* C, TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  if (!C) throw EKDXException(30202, "Value is Null");
  // An outer reference is looked up only in the outer cursor. Any other column is looked up first
  // in C, then in the outer cursor.
  bool bound =
      FBinding.IsOuterReference ? TakeFromCursor(OuterCursor) : TakeFromCursor(C) || TakeFromCursor(OuterCursor);
  if (!bound && FBinding.IsOuterReference) {
    // Read from the node, not from a buffer a cursor binding left.
    FBinding.RecordBuffer = nullptr;
    FBinding.Cursor = nullptr;
    bound = TakeFromNode(OuterNode);
  }
  if (!bound) RaiseFieldNotInCursor(FName);
}

void TKDXExprNodeField::BindToRecordBuffer(const uint8_t* Buffer, bool OuterFlag) {
  // An outer scan's buffer reaches only the outer references, and an inner scan's buffer only the
  // rest. The offset is kept, so the buffer must have the layout of the bound cursor's records.
  if (OuterFlag == FBinding.IsOuterReference) FBinding.RecordBuffer = Buffer;
}

void TKDXExprNodeField::RestoreCursorBuffers() {
  // A cursor-bound node reads the cursor's current buffer. An operator-bound node gets null, so
  // GetValue reads through the operator node.
  FBinding.RecordBuffer = FBinding.Cursor ? FBinding.Cursor->CurrentRecordBuffer() : nullptr;
}

TKDXVariant& TKDXExprNodeField::GetValue() {
  if (!FBinding.RecordBuffer) {
    // With FValueHeld set, FValue is returned as it stands and no source is read.
    if (FValueHeld) return FValue;
    if (!FBinding.AO) throw EKDXException(30196, "Dataset and AO not assigned");
    // The operator sets the whole value; its buffer serves the next row.
    FBinding.AO->GetFieldValue(FBinding.FieldNo, FValue);
    return FValue;
  }
  // Cleared to the column's base type first, so a NULL result still carries the column's type.
  FValue.Clear(FBinding.BaseType);
  if (IsFieldNull(FBinding.RecordBuffer, FBinding.FieldNo)) return FValue;
  // Memo bytes do not sit in the record buffer and are read through the BLOB stream.
  if (FBinding.BaseType == bftMemo || FBinding.BaseType == bftWideMemo) {
    ReadMemo();
    return FValue;
  }
  const uint8_t* data = FBinding.RecordBuffer + FBinding.Offset;
  // The size comes from the type and the declared size. Text is cut to its terminator, so the
  // value holds only the used bytes.
  int32_t size = GetValueSize(FBinding.BaseType, FBinding.FieldSize);
  if (IsStringBaseType(FBinding.BaseType))
    size = TextValueSize(data, size, IsWideStringBaseType(FBinding.BaseType));
  FValue.SetDataBuffer(data, size, FBinding.BaseType, false);
  return FValue;
}

// A memo is read whole through the cursor's BLOB stream, with the cursor's
// current record pointed at the bound buffer while the stream is open.
void TKDXExprNodeField::ReadMemo() {
  // Finds the visible field number of the bound table field (the last match wins). A node bound to
  // an operator node has no cursor, keeps -1 and raises 30115.
  int32_t visible = -1;
  for (int32_t i = 0; FBinding.Cursor && i < FBinding.Cursor->FieldDefs().GetCount(); ++i)
    if (FBinding.Cursor->FieldDefs().GetFieldDef(i)->TableFieldNo() == FBinding.FieldNo) visible = i;
  if (visible < 0) RaiseFieldNotInCursor(FName);
  // The stream is closed after the cursor has its own buffer back.
  struct TBlobCloser {
    TKDXCursor& C;
    int32_t Visible;
    ~TBlobCloser() {
      try {
        C.CloseBLOB(Visible);
      } catch (const Exception&) {
        // A read stream has nothing to write back; closing cannot lose data.
      }
    }
  } closer{*FBinding.Cursor, visible};
  // Points the cursor's current record at the bound buffer, so the BLOB read is the row being
  // evaluated and not the row the cursor stands on.
  const TKDXCursorBufferSwap swap(*FBinding.Cursor, const_cast<uint8_t*>(FBinding.RecordBuffer));
  TKDXStream* stream = FBinding.Cursor->OpenBLOB(visible, TKDXLocalBLOBStream::ModeRead, TKDXBLOBRecord::Browsing);
  std::string bytes;
  if (stream) {
    // The string is shrunk to the bytes actually read, with a negative count taken as 0. A null
    // stream leaves empty text rather than NULL.
    bytes.resize(static_cast<size_t>(stream->GetSize()));
    stream->SetPosition(0);
    bytes.resize(static_cast<size_t>(std::max(stream->Read(bytes.data(), static_cast<int32_t>(bytes.size())), 0)));
  }
  if (FBinding.BaseType == bftMemo) {
    FValue.Clear(bftString);
    FValue.SetAsString(bytes);
  } else {
    // Wide memo bytes are taken as UTF-16 units and an odd last byte is dropped: 7 bytes give 3
    // units.
    std::u16string wide(bytes.size() / 2, u'\0');
    std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
    FValue.Clear(bftWideString);
    FValue.SetAsWideString(wide);
  }
}

TKDXAdvancedFieldType TKDXExprNodeField::GetDataType() {
  // A cursor-bound column takes its type from the cursor's table definitions. An operator-bound
  // column takes the type recorded at binding. An unbound column raises 30284.
  if (FBinding.Cursor && FBinding.FieldNo >= 0)
    return FBinding.Cursor->TableFieldDefs().GetFieldDef(FBinding.FieldNo)->AdvancedType();
  if (FBinding.AO) return FBinding.AdvancedType;
  throw EKDXException(30284, "Cannot determine expression type");
}

bool TKDXExprNodeField::CanEvaluateIn(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor, bool Flag) {
  // Sets IsOuterReference, which the later binding uses to choose where to look. A column of the
  // node's own operator node must match exactly once. Otherwise a match in the outer node or the
  // outer cursor makes it an outer reference.
  FBinding.IsOuterReference = false;
  bool found = Node && Node->FindField(FName, FQualifier, TKDXFieldLookup{.KeepHidden = Flag}, nullptr) == 1;
  if (!found) {
    FBinding.IsOuterReference =
        (OuterNode && OuterNode->FindField(FName, FQualifier, TKDXFieldLookup{.KeepHidden = Flag}, nullptr) == 1) ||
        (OuterCursor && FindInCursor(*OuterCursor) >= 0);
    found = FBinding.IsOuterReference;
  }
  // Flag is remembered as OnlyVisible, which TakeFromNode uses in its lookup.
  if (found) FBinding.OnlyVisible = Flag;
  return found;
}

void TKDXExprNodeField::ResolveAliases(const std::vector<TKDXSelectListItem>& SelectList) {
  // A pseudonym names a column of the result, which belongs to no table: a
  // qualified name is a table's column (T1.k stays T1.k under SELECT T1.a AS k).
  if (!FQualifier.empty()) return;
  // Under SELECT a AS k ... WHERE k = 1, the node's k becomes a with the item's table. Expression
  // items are skipped, names compare upper-cased and the first match wins. The cached lookup is
  // dropped because the name changed.
  for (const TKDXSelectListItem& item : SelectList) {
    if (item.IsExpression || UpperA(item.Pseudonym) != UpperA(FName)) continue;
    FName = item.FieldName;
    FQualifier = item.TableName;
    FLastMatch = {};
    return;
  }
}

bool TKDXExprNodeField::UsesOnlyFields(const std::string& FieldList) {
  // A column of the enclosing query is one value for every group.
  if (FBinding.IsOuterReference) return true;
  // SplitList upper-cases the items, and the name compared below is upper-cased too. So "col1;
  // COL2" accepts a column written col2.
  TKDXStringList names;
  SplitList(names, FieldList);
  // Bound to an operator node, the column is known by its name there (the
  // second col1 of a self-join is col1_1 in the join); unbound, by the name
  // as written.
  const std::string name = UpperA(FBinding.AO && !FBinding.BoundName.empty() ? FBinding.BoundName : FName);
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

// ---- ROWNUM ----

TKDXVariant& TKDXExprNodeSystem::GetValue() {
  if (FOperator != eoRowNum) UnknownOperator(30338, FOperator);
  // Each evaluation adds one before the value is set: a counter at 0 gives 1 on the first row.
  // Evaluating the node twice for one row counts twice.
  ++FRowCount;
  FValue.Clear(bftInteger);
  FValue.SetAsInteger(FRowCount);
  return FValue;
}

TKDXAdvancedFieldType TKDXExprNodeSystem::GetDataType() {
  if (FOperator != eoRowNum) UnknownOperator(30338, FOperator);
  return aftInteger;
}

std::unique_ptr<TKDXExprNode> TKDXExprNodeSystem::CloneNode() const {
  return std::make_unique<TKDXExprNodeSystem>(FOperator);
}

// ---- aggregates ----

TKDXExprNodeAggregated::TKDXExprNodeAggregated(TKDXExprOperator Operator, bool Distinct)
    : TKDXExprNode(Operator), FDistinct(Distinct) {}

std::unique_ptr<TKDXExprNode> TKDXExprNodeAggregated::CloneNode() const {
  return std::make_unique<TKDXExprNodeAggregated>(FOperator, FDistinct);
}

bool TKDXExprNodeAggregated::TValueOrder::operator()(const std::unique_ptr<TKDXVariant>& A,
                                                      const std::unique_ptr<TKDXVariant>& B) const {
  // "Less" by Compare gives the set its order. Two values that compare equal are one key, which is
  // how DISTINCT drops repeats.
  return A->Compare(*B) == crLess;
}

bool TKDXExprNodeAggregated::FirstSighting(const TKDXVariant& V) {
  // Without DISTINCT every value counts. With it, a copy is inserted and only the first of equal
  // values passes, so SUM(DISTINCT) over 2, 2, 3 gives 5.
  if (!FDistinct) return true;
  auto copy = std::make_unique<TKDXVariant>();
  copy->Assign(V, true);
  return FSeen.insert(std::move(copy)).second;
}

void TKDXExprNodeAggregated::ResetAggregate() {
  // Clears every piece of running state, the DISTINCT set included, before the next group.
  FCount = 0;
  FValue.Clear();
  FSum.Clear();
  FWholeSum = 0;
  FWholeHeld = false;
  FSeen.clear();
}

void TKDXExprNodeAggregated::Accumulate() {
  // COUNT(*) counts every row, NULL rows too, without reading an operand.
  if (FOperator == eoCountAll) {
    ++FCount;
    return;
  }
  if (FOperator < eoAggSum || FOperator > eoAggCount) UnknownOperator(30134, FOperator);
  // Reads operand 0 for the current row.
  AccumulateValue(Operand(0)->GetValue());
}

// The same as Accumulate, for a value the caller has already computed.
void TKDXExprNodeAggregated::AccumulateOperand(const TKDXVariant& Value) {
  if (FOperator == eoCountAll) {
    ++FCount;
    return;
  }
  if (FOperator < eoAggSum || FOperator > eoAggCount) UnknownOperator(30134, FOperator);
  AccumulateValue(Value);
}

// A path for integer input that avoids building a value per row. NULL rows are skipped, except by
// COUNT(*).
void TKDXExprNodeAggregated::AccumulateInteger(bool Null, int64_t Value, TKDXBaseFieldType Type) {
  if (FOperator == eoCountAll) {
    ++FCount;
    return;
  }
  if (FOperator < eoAggSum || FOperator > eoAggCount) UnknownOperator(30134, FOperator);
  if (Null) return;
  // What is not kept as a number goes the way of a value.
  auto asValue = [&] {
    TKDXVariant value(Type);
    value.SetAsLargeInt(Value);
    AccumulateValue(value);
  };
  // DISTINCT needs the set of seen values, so it always takes the value path.
  if (FDistinct) {
    asValue();
    return;
  }
  switch (FOperator) {
    case eoAggSum:
      // Most rows find the sum held as a number already.
      if (FWholeHeld || HoldsWhole(bftLargeInt)) {
        SumWhole(Value, Type);
      } else {
        asValue();
      }
      break;
    case eoAggAvg:
      // AVG sums integers exactly in FWholeSum and counts each row.
      FWholeSum += Value;
      ++FCount;
      break;
    case eoAggMin:
    case eoAggMax:
      // MIN and MAX: the first non-NULL row starts the held value. An existing value of an integer
      // type is taken over into the held form, and anything else goes the way of a value.
      if (FWholeHeld) {
        KeepWholeExtreme(Value, Type);
      } else if (FValue.IsNull()) {
        FWholeHeld = true;
        FWhole = Value;
        FWholeType = Type;
      } else if (HoldsWhole(FValue.DataType())) {
        KeepWholeExtreme(Value, Type);
      } else {
        asValue();
      }
      break;
    // COUNT(col) counts the non-NULL rows that reach it.
    default:  // COUNT
      ++FCount;
      break;
  }
}

bool TKDXExprNodeAggregated::HoldsWhole(TKDXBaseFieldType Type) {
  // A held value serves only its own type. An empty result serves only a SUM whose result type is
  // Type, starting at 0. An existing value serves only when it is an integer of exactly Type, and
  // it is loaded into FWhole.
  if (FWholeHeld) return FWholeType == Type;
  if (FValue.IsNull()) {
    // Only a SUM starts from nothing: at zero, in its result type.
    if (FOperator != eoAggSum || AdvancedToBaseFieldType(GetDataType()) != Type) return false;
    FWhole = 0;
  } else {
    if (FValue.DataType() != Type || !IsIntegerBaseType(Type)) return false;
    FWhole = FValue.GetAsLargeInt();
  }
  FWholeHeld = true;
  FWholeType = Type;
  return true;
}

inline void TKDXExprNodeAggregated::SumWhole(int64_t Value, TKDXBaseFieldType Type) {
  int64_t sum = 0;
  // A checked 64-bit add. On overflow the held sum is written back to FValue, so CombineExact
  // meets the same values the value path would.
  if (!__builtin_add_overflow(FWhole, Value, &sum)) {
    FWhole = sum;
    return;
  }
  // The exact sum raises the overflow, as it does for values.
  SettleWhole();
  TKDXVariant value(Type);
  value.SetAsLargeInt(Value);
  CombineExact(FValue, value, '+', "SUM");
}

inline void TKDXExprNodeAggregated::KeepWholeExtreme(int64_t Value, TKDXBaseFieldType Type) {
  // MIN keeps the smaller and MAX the larger value, with the winner's type: MIN over 7 then 3
  // leaves 3.
  if (FOperator == eoAggMin ? Value < FWhole : Value > FWhole) {
    FWhole = Value;
    FWholeType = Type;
  }
}

void TKDXExprNodeAggregated::SettleWhole() {
  // Writes the held integer back into FValue in its recorded type and leaves the held form. It
  // runs before any value-path update and before the result is read, so the two forms never
  // disagree.
  if (!FWholeHeld) return;
  FWholeHeld = false;
  FValue.Clear(FWholeType);
  FValue.SetAsLargeInt(FWhole);
}

void TKDXExprNodeAggregated::AccumulateValue(const TKDXVariant& v) {
  // NULLs and repeated DISTINCT values are dropped before any operator sees them.
  if (v.IsNull() || !FirstSighting(v)) return;
  switch (FOperator) {
    case eoAggSum:
      if (!v.IsNumeric())
        throw EKDXException::CreateFmt(30132, "Not numeric argument in numeric operator '%s'", {"SUM"});
      // Integer values join the held sum. Any other numeric type settles it first, so a mix of
      // integers and floats continues in FValue.
      if (IsIntegerBaseType(v.DataType()) && HoldsWhole(bftLargeInt)) {
        SumWhole(v.GetAsLargeInt(), v.DataType());
        break;
      }
      SettleWhole();
      if (FValue.IsNull()) {
        // Summed in the declared result type, so that INTEGER sums grow into
        // LARGEINT instead of wrapping in 32 bits.
        FValue.Assign(v, true);
        FValue.ConvertTo(AdvancedToBaseFieldType(GetDataType()));
      } else {
        CombineExact(FValue, v, '+', "SUM");
      }
      break;
    case eoAggAvg:
      if (!v.IsNumeric())
        throw EKDXException::CreateFmt(30133, "Not numeric argument in numeric operator '%s'", {"AVG"});
      // Integers go into the exact FWholeSum and other numbers into the float FSum. FCount counts
      // both.
      if (IsIntegerBaseType(v.DataType())) {
        FWholeSum += v.GetAsLargeInt();
      } else if (FSum.IsNull()) {
        FSum.Assign(v, true);
        FSum.ConvertTo(bftFloat);
      } else {
        FSum.Add(v);
      }
      ++FCount;
      break;
    case eoAggMin:
      SettleWhole();
      // The first non-NULL value is taken as it is. Later ones replace it only when strictly
      // smaller, compared case-insensitively.
      if (FValue.IsNull() || v.Compare(FValue, {.KeepNullCodes = true, .CaseInsensitive = true}) == crLess)
        FValue.Assign(v, true);
      break;
    case eoAggMax:
      SettleWhole();
      if (FValue.IsNull() || v.Compare(FValue, {.KeepNullCodes = true, .CaseInsensitive = true}) == crGreater)
        FValue.Assign(v, true);
      break;
    default:  // COUNT
      ++FCount;
      break;
  }
}

TKDXVariant& TKDXExprNodeAggregated::GetValue() {
  switch (FOperator) {
    case eoAggCount:
    case eoCountAll:
      FValue.Clear(bftInteger);
      FValue.SetAsInteger(FCount);
      break;
    case eoAggAvg:
      // The quotient of copies: the running sum and count stay as they are.
      FValue.Clear(bftFloat);
      // AVG over no counted rows is a NULL float.
      if (FCount == 0) break;
      // The float part is divided first, then the integers' share is added. Values 1, 2 and 2.5
      // give FSum 2.5 and FWholeSum 3, with FCount 3: 2.5/3 + 3/3 = 1.8333, which is 5.5/3.
      if (!FSum.IsNull()) {
        TKDXVariant count(bftFloat);
        count.SetAsDouble(FCount);
        FValue.Assign(FSum, true);
        FValue.Divide(count);
      }
      if (FSum.IsNull() || FWholeSum != 0) AddWholeAverage();
      break;
    default:
      SettleWhole();
      break;
  }
  return FValue;
}

// The integers' share of the average: their exact sum divided by the count,
// its whole part exact and only the fraction rounded.
void TKDXExprNodeAggregated::AddWholeAverage() {
  // FWholeSum 7 over FCount 2 gives 7/2 = 3 and 7%2 = 1, so 3 + 1/2 = 3.5. With -7 the parts are
  // -3 and -1, giving -3.5.
  const long double average = static_cast<long double>(static_cast<int64_t>(FWholeSum / FCount)) +
                              static_cast<long double>(static_cast<int64_t>(FWholeSum % FCount)) / FCount;
  // When every value was an integer, FValue is still NULL and the average starts from 0.
  FValue.SetAsDouble(static_cast<double>((FValue.IsNull() ? 0 : FValue.GetAsDouble()) + average));
}

TKDXAdvancedFieldType TKDXExprNodeAggregated::GetDataType() {
  switch (FOperator) {
    case eoAggSum: {
      const TKDXAdvancedFieldType t = Operand(0)->GetDataType();
      // A SUM of SINGLE, FLOAT, EXTENDED or CURRENCY keeps its type. Every other operand type sums
      // as LARGEINT.
      return t == aftSingle || t == aftFloat || t == aftExtended || t == aftCurrency ? t : aftLargeInt;
    }
    case eoAggAvg: return aftFloat;
    case eoAggMin:
    case eoAggMax: return Operand(0)->GetDataType();
    default: return aftInteger;
  }
}

int32_t TKDXExprNodeAggregated::GetDataSize() {
  // MIN and MAX have their operand's size. The other aggregates take the base rule, which gives 0
  // for their operators.
  if (FOperator == eoAggMin || FOperator == eoAggMax) return Operand(0)->GetDataSize();
  return TKDXExprNode::GetDataSize();
}

bool TKDXExprNodeAggregated::CanEvaluateIn(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor, bool) {
  // An aggregate is evaluable only in a GROUP BY node. Its operands are checked with Flag false
  // whatever the caller passed.
  return Node && Node->IsGroupBy() && TKDXExprNode::CanEvaluateIn(Node, OuterNode, OuterCursor, false);
}

// ---- CAST ----

TKDXExprNodeCast::TKDXExprNodeCast(std::unique_ptr<TKDXExprNode> Operand, std::unique_ptr<TKDXExprNode> SizeExpression,
                                   TKDXAdvancedFieldType TargetType)
    : TKDXExprNode(eoCast), FTargetType(TargetType), FHasSizeExpression(SizeExpression != nullptr) {
  AddOperand(std::move(Operand));
  // AddOperand skips a null size expression, so operand 1 exists only when FHasSizeExpression is
  // set.
  AddOperand(std::move(SizeExpression));
}

std::unique_ptr<TKDXExprNode> TKDXExprNodeCast::CloneNode() const {
  // The copy is built with no operands; Clone appends clones of both afterwards. The flag is
  // copied because the null argument cleared it.
  auto copy = std::make_unique<TKDXExprNodeCast>(nullptr, nullptr, FTargetType);
  copy->FHasSizeExpression = FHasSizeExpression;
  return copy;
}

TKDXVariant& TKDXExprNodeCast::GetValue() {
  FValue.Assign(Operand(0)->GetValue(), true);
  const TKDXBaseFieldType target = AdvancedToBaseFieldType(FTargetType);
  FValue.ConvertTo(target);
  // Only text targets are cut to a length; NULL passes through.
  if (!IsStringAdvancedType(FTargetType) || FValue.IsNull()) return FValue;
  // The size expression's value, or 4096 without one; a negative limit becomes 0.
  const int32_t limit = std::max(FHasSizeExpression ? Operand(1)->GetValue().GetAsInteger() : 4096, 0);
  if (FValue.IsWideString()) {
    std::u16string text = FValue.GetAsWideString();
    if (text.size() <= static_cast<size_t>(limit)) return FValue;
    text.resize(static_cast<size_t>(limit));
    FValue.Clear(target);
    FValue.SetAsWideString(text);
  } else {
    std::string text = FValue.GetAsString();
    if (text.size() <= static_cast<size_t>(limit)) return FValue;
    size_t n = static_cast<size_t>(limit);
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;  // whole characters
    text.resize(n);
    FValue.Clear(target);
    FValue.SetAsString(text);
  }
  return FValue;
}

int32_t TKDXExprNodeCast::GetDataSize() {
  // The size expression is evaluated at each call.
  if (FHasSizeExpression) return Operand(1)->GetValue().GetAsInteger();
  if (!IsStringAdvancedType(FTargetType)) return 0;
  // Text operands keep their own size. Other types get the width of their longest text: INTEGER 11
  // for "-2147483648", LARGEINT 20, SMALLINT 6 for "-32768", and GUID 38 for 36 hex digits and
  // dashes in braces.
  const TKDXAdvancedFieldType t = Operand(0)->GetDataType();
  switch (t) {
    case aftChar: case aftString: case aftWideChar: case aftWideString:
    case aftBytes: case aftVarBytes: case aftBlob: case aftGraphic:
      return Operand(0)->GetDataSize();
    case aftShortInt: case aftAutoIncShortInt: return 4;
    case aftSmallInt: case aftAutoIncSmallInt: return 6;
    case aftInteger: case aftAutoInc: case aftAutoIncInteger: return 11;
    case aftLargeInt: case aftAutoIncLargeInt: return 20;
    case aftByte: case aftAutoIncByte: return 3;
    case aftWord: case aftAutoIncWord: return 5;
    case aftCardinal: case aftAutoIncCardinal: return 10;
    case aftSingle: case aftFloat: case aftExtended:
    case aftDate: case aftTime: case aftDateTime: case aftTimeStamp:
      return 26;
    case aftLogical: return 5;
    case aftCurrency: return 21;
    case aftMemo: case aftFormattedMemo: case aftWideMemo: return 4096;
    case aftGuid: return 38;
    default:
      // Any other type raises 30466.
      throw EKDXException::CreateFmt(30466, "Unsupported data type '%s'", {AdvancedFieldTypeName(t)});
  }
}

// ---- CASE and COALESCE ----

std::unique_ptr<TKDXExprNode> TKDXExprNodeCase::CloneNode() const {
  // Clone appends the operand clones in the same order, so the copied positions name the same
  // operands.
  auto copy = std::make_unique<TKDXExprNodeCase>();
  copy->FIsCoalesce = FIsCoalesce;
  copy->FInputIndex = FInputIndex;
  copy->FElseIndex = FElseIndex;
  copy->FWhenIndexes = FWhenIndexes;
  copy->FThenIndexes = FThenIndexes;
  return copy;
}

void TKDXExprNodeCase::SetInput(std::unique_ptr<TKDXExprNode> Node) {
  // Records the position the next operand takes in FOperands.
  FInputIndex = OperandCount();
  AddOperand(std::move(Node));
}

void TKDXExprNodeCase::AddWhenThen(std::unique_ptr<TKDXExprNode> When, std::unique_ptr<TKDXExprNode> Then) {
  // Each WHEN and its THEN take neighbouring positions; the two lists stay parallel.
  FWhenIndexes.push_back(OperandCount());
  AddOperand(std::move(When));
  FThenIndexes.push_back(OperandCount());
  AddOperand(std::move(Then));
}

void TKDXExprNodeCase::SetElse(std::unique_ptr<TKDXExprNode> Node) {
  FElseIndex = OperandCount();
  AddOperand(std::move(Node));
}

void TKDXExprNodeCase::AddCoalesceArgument(std::unique_ptr<TKDXExprNode> Node) {
  // In COALESCE every operand is a candidate result, in order.
  FIsCoalesce = true;
  AddOperand(std::move(Node));
}

std::vector<int32_t> TKDXExprNodeCase::ResultIndexes() const {
  // Gives the operands whose value can become the result: all of them for COALESCE, and the THENs
  // plus ELSE for CASE. The input and the WHENs only select and are left out.
  if (FIsCoalesce) {
    std::vector<int32_t> all(static_cast<size_t>(OperandCount()));
    for (int32_t i = 0; i < OperandCount(); ++i) all[static_cast<size_t>(i)] = i;
    return all;
  }
  std::vector<int32_t> results = FThenIndexes;
  if (FElseIndex >= 0) results.push_back(FElseIndex);
  return results;
}

TKDXVariant& TKDXExprNodeCase::GetValue() {
  // Cleared, so no match and no ELSE yields NULL.
  FValue.Clear();
  if (FIsCoalesce) {
    // The first non-NULL value wins and later operands are not evaluated: COALESCE(NULL, 5, 7)
    // gives 5.
    for (auto& operand : FOperands) {
      const TKDXVariant& v = operand->GetValue();
      if (!v.IsNull()) {
        FValue.Assign(v, false);
        break;
      }
    }
    return FValue;
  }
  TKDXVariant input;
  // A simple CASE evaluates its input once and copies it, so it stays fixed while the WHENs are
  // evaluated.
  if (FInputIndex >= 0) input.Assign(Operand(FInputIndex)->GetValue(), true);
  for (size_t i = 0; i < FWhenIndexes.size(); ++i) {
    const TKDXVariant& when = Operand(FWhenIndexes[i])->GetValue();
    // A simple CASE matches a WHEN that compares equal, ignoring case. A searched CASE needs a
    // non-NULL WHEN that reads as true.
    const bool match = FInputIndex >= 0 ? input.Compare(when, {.CaseInsensitive = true}) == crEqual
                                       : !when.IsNull() && when.GetAsBoolean();
    if (match) {
      FValue.Assign(Operand(FThenIndexes[i])->GetValue(), false);
      return FValue;
    }
  }
  if (FElseIndex >= 0) FValue.Assign(Operand(FElseIndex)->GetValue(), false);
  return FValue;
}

TKDXAdvancedFieldType TKDXExprNodeCase::GetDataType() {
  TKDXAdvancedFieldType type = aftNone;
  bool first = true;
  // Result types are combined by the promotion rule. A CASE with no THEN or ELSE raises 30283.
  for (int32_t i : ResultIndexes()) {
    const TKDXAdvancedFieldType next = Operand(i)->GetDataType();
    type = first ? next : GetAdvancedResultDataType(type, next, false);
    first = false;
  }
  if (type == aftNone) throw EKDXException(30283, "Cannot determine expression type");
  return type;
}

int32_t TKDXExprNodeCase::GetDataSize() {
  const TKDXAdvancedFieldType type = GetDataType();
  int32_t size = 0;
  for (int32_t i : ResultIndexes()) {
    // Evaluating the size also changes the tree. Each result operand whose type differs from the
    // CASE type is wrapped in a CAST to it, unless it already is a CAST, so every result has one
    // type.
    if (Operand(i)->GetDataType() != type && !dynamic_cast<TKDXExprNodeCast*>(Operand(i)))
      ReplaceOperand(i, std::make_unique<TKDXExprNodeCast>(std::move(FOperands[i]), nullptr, type));
    // The size is the largest over the results: THEN 'ab' ELSE 'abcd' gives 4.
    size = std::max(size, Operand(i)->GetDataSize());
  }
  return size;
}

// ---- MIMETOBIN ----

TKDXExprNodeBlob::TKDXExprNodeBlob(std::unique_ptr<TKDXExprNode> Text) : TKDXExprNode(eoMimeToBin) {
  AddOperand(std::move(Text));
}

std::unique_ptr<TKDXExprNode> TKDXExprNodeBlob::CloneNode() const { return std::make_unique<TKDXExprNodeBlob>(nullptr); }

TKDXVariant& TKDXExprNodeBlob::GetValue() {
  // The operand's text is decoded as MIME base64. Empty output leaves a NULL string value, and the
  // stored size counts a terminator.
  const std::string bytes = TStringFormat_MIME64::Decode(Operand(0)->GetValue().GetAsString());
  FValue.Clear(bftString);
  if (!bytes.empty()) FValue.SetDataBuffer(bytes.c_str(), static_cast<int32_t>(bytes.size() + 1), bftString, true);
  return FValue;
}

// ---- date functions ----

TKDXExprNodeDateFunction::TKDXExprNodeDateFunction(TKDXExprOperator Operator, std::string FormatText, uint8_t Part)
    : TKDXExprNode(Operator), FFormatText(std::move(FormatText)), FPart(Part) {
  // Only TO_DATE and TO_STRING use the formatter, and only they build one.
  if (Operator == eoToDate || Operator == eoToString) FFormater = std::make_unique<TDateFormater>(FFormatText);
}

std::unique_ptr<TKDXExprNode> TKDXExprNodeDateFunction::CloneNode() const {
  // Rebuilt from the format text, so the copy gets its own formatter.
  return std::make_unique<TKDXExprNodeDateFunction>(FOperator, FFormatText, FPart);
}

TKDXVariant& TKDXExprNodeDateFunction::GetValue() {
  switch (FOperator) {
    case eoSysDate:
      FValue.Clear(bftDateTime);
      // The calendar comes from Time(): the clock handed by UseClock, otherwise the engine's.
      FValue.SetAsDateTime(CalendarToDateTime(Time().CalendarTime()));
      break;
    case eoCurrentDate:
      FValue.Clear(bftDate);
      // The date is the whole-day part and the time the fraction: 45000.75 gives the date 45000
      // and the time 0.75, which is 18:00.
      FValue.SetAsTDate(std::floor(CalendarToDateTime(Time().CalendarTime())));
      break;
    case eoCurrentTime: {
      const TDateTime now = CalendarToDateTime(Time().CalendarTime());
      FValue.Clear(bftTime);
      FValue.SetAsTTime(now - std::floor(now));
      break;
    }
    case eoToDate: {
      FValue.Clear(bftDateTime);
      const TKDXVariant& v = Operand(0)->GetValue();
      if (v.IsNull()) break;
      const TDateTime t = FFormater->ParseDateTime(v.GetAsString());
      // The parsed value picks the type. No fraction (0 included) gives DATE, as with 45000. No
      // day part gives TIME, as with 0.5. Both parts give DATETIME, as with 45000.5.
      if (t == 0 || t - std::trunc(t) == 0) {
        FValue.Clear(bftDate);
        FValue.SetAsTDate(t);
      } else if (std::trunc(t) == 0) {
        FValue.Clear(bftTime);
        FValue.SetAsTTime(t);
      } else {
        FValue.SetAsDateTime(t);
      }
      break;
    }
    case eoToString: {
      FValue.Clear(bftString);
      const TKDXVariant& v = Operand(0)->GetValue();
      // A NULL input gives a NULL string.
      if (!v.IsNull()) FValue.SetAsString(FFormater->FormatDateTime(v.GetAsDateTime()));
      break;
    }
    case eoExtract: {
      FValue.Clear(bftWord);
      const TKDXVariant& v = Operand(0)->GetValue();
      if (v.IsNull()) break;
      int a, b, c, d = 0;
      // FPart 0-2 picks one of the first three outputs of DecodeDate, and 3-5 one of those of
      // DecodeTime, whose fourth output is not used. FPart % 3 chooses among them, so FPart 4
      // takes the second output of DecodeTime.
      if (FPart <= 2)
        DecodeDate(v.GetAsTDate(), a, b, c);
      else
        DecodeTime(v.GetAsTTime(), a, b, c, d);
      const int parts[3] = {a, b, c};
      FValue.SetAsWord(static_cast<uint16_t>(parts[FPart % 3]));
      break;
    }
    default:
      UnknownOperator(30130, FOperator);
  }
  return FValue;
}

TKDXAdvancedFieldType TKDXExprNodeDateFunction::GetDataType() {
  switch (FOperator) {
    case eoSysDate: return aftDateTime;
    case eoCurrentDate: return aftDate;
    case eoCurrentTime: return aftTime;
    // The formatter decides the type TO_DATE declares.
    case eoToDate: return FFormater->GetResultFieldType();
    case eoToString: return aftString;
    case eoExtract: return aftWord;
    default: UnknownOperator(30287, FOperator);
  }
}

int32_t TKDXExprNodeDateFunction::GetDataSize() {
  // Only TO_STRING has a size: the longest text its formatter can produce.
  return FOperator == eoToString ? FFormater->GetMaxResultLength() : 0;
}

// ---- tests on nodes ----

bool IsIndexableOperand(const TKDXExprNode* Node) {
  // A column of the scanned table, or UPPER/LOWER of one, can meet an index key. An outer
  // reference or any other expression cannot.
  if (const auto* f = AsField(Node)) return !f->IsOuterReference();
  if (dynamic_cast<const TKDXExprNodeStringFunction*>(Node) && (Node->Operator() == eoUpper || Node->Operator() == eoLower) &&
      Node->OperandCount() > 0) {
    const auto* f = AsField(Node->Operand(0));
    return f && !f->IsOuterReference();
  }
  return false;
}

bool IsConstantOperand(const TKDXExprNode* Node) {
  // Fixed for a whole inner scan: a literal, or a column of the enclosing query.
  if (AsConst(Node)) return true;
  const auto* f = AsField(Node);
  return f && f->IsOuterReference();
}

void AddKeyValue(const TKDXVariant& Value, TKDXCursor& Cursor, int32_t FieldNo, int32_t Conjunct,
                 TKDXScanSearchCondition& Condition) {
  // Writes Value into the condition's key buffer at FieldNo through the cursor, then records the
  // key column with Conjunct.
  Cursor.SetFieldValue(Value, FieldNo, true, Condition.KeyBuffer());
  Condition.AddKeyColumn(0, Conjunct);
}

bool LikePatternIsPrefix(const TKDXExprNode* Node) {
  const TKDXExprNodeConst* c = AsConst(Node);
  // A prefix pattern is a text constant of at least two units whose only wildcard is a single
  // trailing '%'. 'ab%' qualifies; '%', 'a_%' and 'a%b%' do not.
  if (!c || c->Value().IsNull() || !c->Value().IsString()) return false;
  const std::u16string text = c->Value().GetAsWideString();
  if (text.size() < 2 || text.back() != u'%') return false;
  return text.find_first_of(u"%_") == text.size() - 1;
}

namespace {

// A text constant that its case mapping leaves as it is.
bool KeepsItsCase(const TKDXExprNode* Node, bool Upper) {
  const TKDXExprNodeConst* c = AsConst(Node);
  if (!c || c->Value().IsNull() || !c->Value().IsString()) return false;
  if (c->Value().IsWideString()) {
    const std::u16string w = c->Value().GetAsWideString();
    // The constant keeps its case when its own case mapping returns it unchanged.
    return w == (Upper ? UpperW(w) : LowerW(w));
  }
  const std::string s = c->Value().GetAsString();
  return s == (Upper ? UpperA(s) : LowerA(s));
}

}  // namespace

bool IsAllLowerCase(const TKDXExprNode* Node) { return KeepsItsCase(Node, false); }
bool IsAllUpperCase(const TKDXExprNode* Node) { return KeepsItsCase(Node, true); }

void DropLastCharacter(TKDXExprNode* Node) {
  auto* c = AsConst(Node);
  if (!c || c->Value().IsNull() || !c->Value().IsString()) return;
  const TKDXBaseFieldType type = c->Value().DataType();
  if (c->Value().IsWideString()) {
    std::u16string w = c->Value().GetAsWideString();
    // A low surrogate at the end goes with its high surrogate: 'a' D83D DE00 becomes 'a'.
    size_t n = w.size() - 1;
    if (n > 0 && w[n] >= 0xDC00 && w[n] <= 0xDFFF) --n;  // a surrogate pair goes whole
    w.resize(n);
    // Cleared to the original type, so the constant keeps its text type.
    c->Value().Clear(type);
    c->Value().SetAsWideString(w);
  } else {
    std::string s = c->Value().GetAsString();
    size_t n = s.size() - 1;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
    c->Value().Clear(type);
    c->Value().SetAsString(s);
  }
}

}  // namespace orrivane
