// A small in-memory dataset over a std::vector of rows: the derived class
// that the dataset base's tests run it through. It implements every hook the
// way the engine's dataset does over its cursor, in miniature:
//
//   record buffer   per field definition: a presence byte and the field's
//                   native value; then the row id (the 4-byte bookmark), the
//                   bookmark flag and the calculated-field area
//   cursor          an index into Rows: -1 before the first row, Rows.size()
//                   after the last
//   filter          OnFilterRecord, called in dsFilter state on a copy of the
//                   row when Filtered is set
//   BLOBs           kept beside each row; a record being edited or inserted
//                   holds its own copies until Post
//   unique field    UniqueField names a field whose values must differ
//                   (Post raises "Key violation")
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/data/BinaryFields.h"
#include "platform/data/DataSet.h"
#include "platform/data/FieldNames.h"

namespace orrivane {

// Size is the length for sized types and 0 for the others. Required is passed on to the field
// definition.
struct TColumn {
  std::string Name;
  TFieldType DataType;
  int32_t Size = 0;
  bool Required = false;
};

// A byte stream over a string, that reports its release.
class TStringBlobStream : public TStream {
 public:
  // Data is the string read and written in place. OnRelease, when set, runs from the destructor
  // and is told whether any write or resize happened.
  TStringBlobStream(std::string* Data, std::function<void(bool Written)> OnRelease)
      : FData(Data), FOnRelease(std::move(OnRelease)) {}
  ~TStringBlobStream() override {
    if (FOnRelease) FOnRelease(FWritten);
  }
  // A resize counts as a write, even to the same size.
  void SetSize(int64_t NewSize) override {
    FData->resize(static_cast<size_t>(NewSize));
    FWritten = true;
  }
  // Reads at most what is left past the position. The inner min keeps size minus position from
  // going below zero when the position lies past the end, so such a read returns 0 bytes.
  int32_t Read(void* Buffer, int32_t Count) override {
    size_t n = std::min(static_cast<size_t>(Count), FData->size() - std::min(FData->size(), FPos));
    std::memcpy(Buffer, FData->data() + FPos, n);
    FPos += n;
    return static_cast<int32_t>(n);
  }
  // Grows the string when a write runs past its end. resize fills any gap between the old end and
  // the position with zero bytes.
  int32_t Write(const void* Buffer, int32_t Count) override {
    if (FData->size() < FPos + static_cast<size_t>(Count)) FData->resize(FPos + static_cast<size_t>(Count));
    std::memcpy(FData->data() + FPos, Buffer, static_cast<size_t>(Count));
    FPos += static_cast<size_t>(Count);
    FWritten = true;
    return Count;
  }
  // A target before the start is clamped to 0. A target past the end is allowed, and the next
  // write grows the string up to it.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    int64_t base = Origin == soCurrent ? static_cast<int64_t>(FPos) : Origin == soEnd ? static_cast<int64_t>(FData->size()) : 0;
    FPos = static_cast<size_t>(std::max<int64_t>(0, base + Offset));
    return static_cast<int64_t>(FPos);
  }

 private:
  std::string* FData;  // not owned
  std::function<void(bool)> FOnRelease;
  size_t FPos = 0;
  bool FWritten = false;
};

// Committed records live in Rows. Edits are made in the active record buffer and BLOBs in
// FPendingBlobs, and InternalPost copies both into a row.
class TVectorDataSet : public TDataSet {
 public:
  // Id comes from FNextId at insert time, is never reused, and is what bookmarks store. Data holds
  // only FDataSize bytes, without the id, flag or calculated area.
  struct TRow {
    int32_t Id = 0;
    std::vector<uint8_t> Data;           // the record-buffer data area
    std::map<int32_t, std::string> Blobs;  // by field number
  };

  explicit TVectorDataSet(std::vector<TColumn> Columns) : FColumns(std::move(Columns)) {}
  // Close runs the closing hooks while this class is still fully constructed.
  ~TVectorDataSet() override { Close(); }

  std::vector<TRow> Rows;
  bool ReadOnly = false;
  // Empty means Post performs no uniqueness check.
  std::string UniqueField;


  // ---- record counting and numbers ------------------------------------------
  int32_t GetRecordCount() override {
    if (!Active()) return 0;
    int32_t count = 0;
    for (size_t i = 0; i < Rows.size(); ++i) count += Accepted(i) ? 1 : 0;
    return count;
  }
  // Numbers accepted rows from 1 and returns the number of the row holding the active record's id.
  // It returns -1 while inserting, when empty, or when that id is not among the accepted rows.
  int32_t GetRecNo() override {
    if (State() == dsInsert || IsEmpty()) return -1;
    int32_t number = 0;
    for (size_t i = 0; i < Rows.size(); ++i) {
      if (!Accepted(i)) continue;
      ++number;
      if (Rows[i].Id == IdOf(ActiveBuffer())) return number;
    }
    return -1;
  }
  // Moves to the accepted row numbered Value. A number out of range leaves FCurrent unchanged, and
  // Resync then reloads the record already there.
  void SetRecNo(int32_t Value) override {
    CheckBrowseMode();
    DoBeforeScroll();
    int32_t number = 0;
    for (size_t i = 0; i < Rows.size(); ++i)
      if (Accepted(i) && ++number == Value) FCurrent = static_cast<int32_t>(i);
    Resync();
    DoAfterScroll();
  }

  // ---- bookmarks --------------------------------------------------------------
  using TDataSet::BookmarkValid;
  using TDataSet::CompareBookmarks;
  // A bookmark is valid only while its id is still in Rows, so a deleted row's bookmark is
  // invalid.
  bool BookmarkValid(const uint8_t* Bookmark) override { return Bookmark && IndexOfId(LoadId(Bookmark)) >= 0; }
  int32_t CompareBookmarks(const uint8_t* A, const uint8_t* B) override {
    // A null bookmark sorts after a non-null one, and two nulls are equal. Otherwise row positions
    // are compared: ids at indexes 0 and 1 give -1.
    if (!A || !B) return A ? -1 : B ? 1 : 0;
    int32_t a = IndexOfId(LoadId(A));
    int32_t b = IndexOfId(LoadId(B));
    return a == b ? 0 : a > b ? 1 : -1;
  }

  // ---- searching ----------------------------------------------------------------
  bool Locate(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options) override {
    DoBeforeScroll();
    CheckBrowseMode();
    // When no row matches, the cursor stays where it was and false is returned, though
    // DoBeforeScroll has already run.
    int32_t found = Find(KeyFields, KeyValues, Options);
    if (found < 0) return false;
    FCurrent = found;
    Resync();
    DoAfterScroll();
    return true;
  }
  // Reads the result fields from a copy of the matching row, with its calculated fields filled in,
  // without moving the cursor. Returns null when nothing matches.
  Variant Lookup(std::string_view KeyFields, const Variant& KeyValues, std::string_view ResultFields) override {
    CheckBrowseMode();
    int32_t found = Find(KeyFields, KeyValues, 0);
    if (found < 0) return Variant::Null();
    std::vector<uint8_t> buffer = CopyOfRow(static_cast<size_t>(found));
    GetCalcFields(buffer.data());
    return ReadAsFiltering(buffer.data(), [&] { return FieldValues(ResultFields); });
  }

  // Searches with OnFilterRecord as the condition, whether Filtered is set
  // or not, from the current record on (or from an end when restarting).
  bool FindRecord(bool Restart, bool GoForward) override {
    CheckBrowseMode();
    DoBeforeScroll();
    UpdateCursorPos();
    // Makes Accepted consult OnFilterRecord for every row while GetRecord steps, even when
    // Filtered is off.
    FSearching = true;
    if (Restart) {
      if (GoForward)
        InternalFirst();
      else
        InternalLast();
    }
    // A scratch buffer: the fetch here only moves FCurrent, and Resync loads the found row into
    // the dataset's own buffers.
    std::vector<uint8_t> buffer(static_cast<size_t>(FDataSize + 5 + CalcFieldsSize()));
    bool found = GetRecord(buffer.data(), GoForward ? gmNext : gmPrior, false) == grOK;
    FSearching = false;
    if (found) Resync(); else CursorPosChanged();
    if (found) DoAfterScroll();
    return found;
  }

  // Changing the filter moves an open dataset to its first accepted row.
  void SetFiltered(bool Value) override {
    TDataSet::SetFiltered(Value);
    if (Active()) First();
  }

  // ---- field data -----------------------------------------------------------------
  bool GetFieldData(TField& Field, void* Buffer) override {
    // Returns false, leaving Buffer untouched, when the state has no record or the presence byte
    // is 0. A null Buffer only asks whether a value exists. A BLOB counts as present when its text
    // is not empty.
    uint8_t* record = StateBuffer();
    if (!record) return false;
    if (Field.IsBlob()) return !BlobOf(Field).empty();
    uint8_t* slot = SlotOf(record, Field);
    if (slot[0] == 0) return false;
    if (Buffer) std::memcpy(Buffer, slot + 1, static_cast<size_t>(Field.DataSize()));
    return true;
  }
  // A null Buffer clears the presence byte, which makes the field null. Writes to calculated
  // fields send no change event.
  void SetFieldData(TField& Field, const void* Buffer) override {
    TDataSetState state = State();
    if (state != dsEdit && state != dsInsert && state != dsCalcFields)
      DatabaseError("Dataset not in edit or insert mode");
    uint8_t* slot = SlotOf(StateBuffer(), Field);
    slot[0] = Buffer ? 1 : 0;
    if (Buffer) std::memcpy(slot + 1, Buffer, static_cast<size_t>(Field.DataSize()));
    if (state != dsCalcFields) DataEvent(deFieldChange, &Field);
  }
  // Reading copies the BLOB into FReadCopy, and the stream reads that copy. Writing goes into the
  // pending copy for this field number, which bmWrite empties first.
  std::unique_ptr<TStream> CreateBlobStream(TField& Field, TBlobStreamMode Mode) override {
    bool editing = State() == dsEdit || State() == dsInsert;
    if (Mode == bmRead) {
      FReadCopy = BlobOf(Field);
      return std::make_unique<TStringBlobStream>(&FReadCopy, nullptr);
    }
    if (!editing) DatabaseError("Dataset not in edit or insert mode");
    std::string& target = FPendingBlobs[Field.FieldNo()];
    if (Mode == bmWrite) target.clear();
    return std::make_unique<TStringBlobStream>(&target, [this, &Field, Mode](bool Written) {
      // Opening for writing empties the BLOB: that is a change too.
      if (!Written && Mode != bmWrite) return;
      static_cast<TBlobField&>(Field).SetModified(true);
      DataEvent(deFieldChange, &Field);
    });
  }

 protected:
  // Layout: the FDataSize-byte data area, then the 4-byte row id, a 1-byte bookmark flag, and the
  // calculated-field area.
  std::unique_ptr<uint8_t[]> AllocRecordBuffer() override {
    return std::make_unique<uint8_t[]>(static_cast<size_t>(FDataSize + 5 + CalcFieldsSize()));
  }
  // gmCurrent rereads the row at FCurrent. gmNext and gmPrior step past rows the filter rejects.
  // Running off an end parks FCurrent at -1 or Rows.size() and returns grBOF or grEOF: with three
  // accepted rows and FCurrent 2, gmNext makes i 3, so FCurrent becomes 3 and the result is grEOF.
  TGetResult GetRecord(uint8_t* Buffer, TGetMode Mode, bool DoCheck) override {
    int32_t count = static_cast<int32_t>(Rows.size());
    int32_t i = FCurrent;
    if (Mode == gmCurrent) {
      if (i < 0 || i >= count || !Accepted(static_cast<size_t>(i))) {
        if (DoCheck) DatabaseError("Cannot retrieve record");
        return grError;
      }
    } else {
      int32_t step = Mode == gmNext ? 1 : -1;
      do i += step;
      while (i >= 0 && i < count && !Accepted(static_cast<size_t>(i)));
      if (i < 0 || i >= count) {
        FCurrent = i < 0 ? -1 : count;
        return i < 0 ? grBOF : grEOF;
      }
    }
    FCurrent = i;
    std::vector<uint8_t> copy = CopyOfRow(static_cast<size_t>(i));
    std::memcpy(Buffer, copy.data(), copy.size());
    // Calculated values are recomputed from the fresh row data rather than carried over.
    ClearCalcFields(Buffer);
    GetCalcFields(Buffer);
    return grOK;
  }
  // Zeroes the presence bytes, values and row id, but not the bookmark flag byte.
  void InternalInitRecord(uint8_t* Buffer) override { std::memset(Buffer, 0, static_cast<size_t>(FDataSize + 4)); }
  void ClearCalcFields(uint8_t* Buffer) override {
    std::memset(Buffer + FDataSize + 5, 0, static_cast<size_t>(CalcFieldsSize()));
  }
  // Parking the cursor before the first row or after the last makes the next gmNext or gmPrior
  // fetch the end row.
  void InternalFirst() override { FCurrent = -1; }
  void InternalLast() override { FCurrent = static_cast<int32_t>(Rows.size()); }
  void InternalGotoBookmark(const uint8_t* Bookmark) override {
    int32_t index = IndexOfId(LoadId(Bookmark));
    // An id that is no longer in Rows puts the cursor after the last row.
    FCurrent = index >= 0 ? index : static_cast<int32_t>(Rows.size());
  }
  void GetBookmarkData(const uint8_t* Buffer, uint8_t* Data) override { std::memcpy(Data, Buffer + FDataSize, 4); }
  TBookmarkFlag GetBookmarkFlag(const uint8_t* Buffer) override {
    return static_cast<TBookmarkFlag>(Buffer[FDataSize + 4]);
  }
  void SetBookmarkFlag(uint8_t* Buffer, TBookmarkFlag Value) override { Buffer[FDataSize + 4] = Value; }

  // Gives each definition a presence byte plus the DataSize of a throwaway field of its type and
  // size. For ID alone, FDataSize is 1 + 4 = 5. Fields that already exist are kept rather than
  // created.
  void InternalOpen() override {
    SetBookmarkSize(4);
    InternalInitFieldDefs();
    if (FieldCount() == 0) CreateFields();
    BindFields(true);
    FSlots.clear();
    FDataSize = 0;
    for (int32_t i = 0; i < FieldDefs().Count(); ++i) {
      FSlots.push_back(FDataSize);
      FDataSize += 1 + CreateFieldOfType(FieldDefs()[i].DataType(), FieldDefs()[i].Size())->DataSize();
    }
  }
  // Pending BLOBs are dropped along with the fields.
  void InternalClose() override {
    BindFields(false);
    DestroyFields();
    FPendingBlobs.clear();
  }
  void InternalInitFieldDefs() override {
    // Rebuilt from the columns each time. Clearing first keeps repeated reads from adding
    // duplicates.
    FieldDefs().Clear();
    for (const TColumn& column : FColumns) FieldDefs().Add(column.Name, column.DataType, column.Size, column.Required);
  }

  void InternalInsert() override { FPendingBlobs.clear(); }
  void InternalEdit() override {
    int32_t index = IndexOfId(IdOf(ActiveBuffer()));
    // Starts from copies of the row's BLOBs, so an edit that never touches them posts them
    // unchanged.
    FPendingBlobs = Rows[static_cast<size_t>(index)].Blobs;
  }
  void InternalCancel() override { FPendingBlobs.clear(); }
  void InternalPost() override {
    // TDataSet::InternalPost and CheckUnique both run before Rows changes, so a raise from either
    // leaves Rows as it was.
    TDataSet::InternalPost();
    CheckUnique();
    TRow row;
    row.Data.assign(ActiveBuffer(), ActiveBuffer() + FDataSize);
    row.Blobs = FPendingBlobs;
    if (State() == dsEdit) {
      row.Id = IdOf(ActiveBuffer());
      FCurrent = IndexOfId(row.Id);
      Rows[static_cast<size_t>(FCurrent)] = std::move(row);
    } else {
      row.Id = FNextId++;
      // A record appended at the end (bfEOF) goes after the last row. Any other insert goes at the
      // cursor, clamped into 0..Rows.size() because FCurrent may be -1 or past the end.
      int32_t at = GetBookmarkFlag(ActiveBuffer()) == bfEOF
                       ? static_cast<int32_t>(Rows.size())
                       : std::clamp(FCurrent, 0, static_cast<int32_t>(Rows.size()));
      Rows.insert(Rows.begin() + at, std::move(row));
      FCurrent = at;
    }
    FPendingBlobs.clear();
  }
  void InternalDelete() override {
    // Finds the row by the active record's id rather than relying on where FCurrent points.
    FCurrent = IndexOfId(IdOf(ActiveBuffer()));
    Rows.erase(Rows.begin() + FCurrent);
  }
  bool GetCanModify() override { return !ReadOnly; }

 private:
  static int32_t LoadId(const uint8_t* Bookmark) {
    int32_t id;
    // memcpy reads the 4-byte id from any alignment.
    std::memcpy(&id, Bookmark, 4);
    return id;
  }
  int32_t IdOf(const uint8_t* Buffer) const { return LoadId(Buffer + FDataSize); }
  int32_t IndexOfId(int32_t Id) const {
    for (size_t i = 0; i < Rows.size(); ++i)
      if (Rows[i].Id == Id) return static_cast<int32_t>(i);
    return -1;
  }
  uint8_t* SlotOf(uint8_t* Record, const TField& Field) const {
    // Calculated fields sit at their Offset in the area after the flag. Data fields sit at the
    // slot of their one-based FieldNo.
    if (Field.FieldKind() == fkCalculated) return Record + FDataSize + 5 + Field.Offset();
    return Record + FSlots[static_cast<size_t>(Field.FieldNo() - 1)];
  }
  // The record buffer the current state reads and writes.
  uint8_t* StateBuffer() {
    switch (State()) {
      // An empty browse has no record to read, so GetFieldData reports no value.
      case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
      case dsEdit:
      case dsInsert: return ActiveBuffer();
      case dsCalcFields: return CalcBuffer();
      case dsFilter: return FFilterBuffer;
      default: return nullptr;
    }
  }
  // While editing, BLOBs come from the pending map, where operator[] creates an empty entry on
  // first use. Otherwise they come from the row with the buffer's id, or FNoBlob when no row
  // matches.
  const std::string& BlobOf(const TField& Field) {
    if (State() == dsEdit || State() == dsInsert) return FPendingBlobs[Field.FieldNo()];
    int32_t index = IndexOfId(IdOf(StateBuffer()));
    return index < 0 ? FNoBlob : Rows[static_cast<size_t>(index)].Blobs[Field.FieldNo()];
  }
  std::vector<uint8_t> CopyOfRow(size_t Index) const {
    // Builds a full record buffer for a row: its data, its id, a bfCurrent flag and a zeroed
    // calculated area.
    std::vector<uint8_t> buffer(static_cast<size_t>(FDataSize + 5 + CalcFieldsSize()), 0);
    std::copy(Rows[Index].Data.begin(), Rows[Index].Data.end(), buffer.begin());
    std::memcpy(buffer.data() + FDataSize, &Rows[Index].Id, 4);
    buffer[static_cast<size_t>(FDataSize) + 4] = bfCurrent;
    return buffer;
  }
  template <typename F>
  std::invoke_result_t<F> ReadAsFiltering(uint8_t* Buffer, F Read) {
    uint8_t* saved = FFilterBuffer;
    FFilterBuffer = Buffer;
    TDataSetState old = SetTempState(dsFilter);
    struct Restore {
      TVectorDataSet& D;
      TDataSetState Old;
      uint8_t* Saved;
      ~Restore() {
        D.RestoreState(Old);
        D.FFilterBuffer = Saved;
      }
    } restore{*this, old, saved};
    return Read();
  }
  bool Accepted(size_t Index) {
    // Every row is accepted unless filtering or a FindRecord search is on and an OnFilterRecord
    // handler is set.
    if ((!Filtered() && !FSearching) || !OnFilterRecord()) return true;
    std::vector<uint8_t> buffer = CopyOfRow(Index);
    bool accept = true;
    ReadAsFiltering(buffer.data(), [&] { OnFilterRecord()(*this, accept); });
    return accept;
  }
  // Null matches only null. With loPartialKey, only the key's length of the value is compared, so
  // value "abc" matches key "ab".
  static bool Matches(const Variant& Value, const Variant& Key, TLocateOptions Options) {
    if (Value.IsNull() || Key.IsNull()) return Value.IsNull() && Key.IsNull();
    std::string value = Value.AsString();
    std::string key = Key.AsString();
    if (Options & loPartialKey) value = value.substr(0, key.size());
    return (Options & loCaseInsensitive) ? SameName(value, key) : value == key;
  }
  // A single key field takes KeyValues itself, while several take its elements in field order.
  // Returns the index of the first accepted row that matches, or -1.
  int32_t Find(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options) {
    if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset");
    std::vector<TField*> fields = GetFieldList(KeyFields);
    for (size_t i = 0; i < Rows.size(); ++i) {
      if (!Accepted(i)) continue;
      std::vector<uint8_t> buffer = CopyOfRow(i);
      bool all = ReadAsFiltering(buffer.data(), [&] {
        for (size_t k = 0; k < fields.size(); ++k) {
          const Variant& key = fields.size() == 1 ? KeyValues : KeyValues.Element(static_cast<int32_t>(k));
          if (!Matches(fields[k]->GetAsVariant(), key, Options)) return false;
        }
        return true;
      });
      if (all) return static_cast<int32_t>(i);
    }
    return -1;
  }
  // Compares the value being posted with every other stored row. An edit skips its own row by id,
  // while an insert uses -1, which FNextId never hands out since it starts at 1 and only grows.
  void CheckUnique() {
    if (UniqueField.empty()) return;
    TField& field = FieldByName(UniqueField);
    Variant value = field.GetAsVariant();
    int32_t self = State() == dsEdit ? IdOf(ActiveBuffer()) : -1;
    for (size_t i = 0; i < Rows.size(); ++i) {
      if (Rows[i].Id == self) continue;
      std::vector<uint8_t> buffer = CopyOfRow(i);
      if (ReadAsFiltering(buffer.data(), [&] { return Matches(field.GetAsVariant(), value, 0); }))
        DatabaseError("Key violation");
    }
  }

  std::vector<TColumn> FColumns;
  std::vector<int32_t> FSlots;  // offset of each definition's presence byte
  int32_t FDataSize = 0;        // bytes of the data area
  int32_t FCurrent = -1;
  // The next row id.
  int32_t FNextId = 1;
  // The record read in dsFilter state. It is set only inside ReadAsFiltering.
  uint8_t* FFilterBuffer = nullptr;
  bool FSearching = false;  // FindRecord: OnFilterRecord decides even unfiltered
  std::map<int32_t, std::string> FPendingBlobs;  // BLOBs of the record being edited
  // The copy that read streams point into.
  std::string FReadCopy;
  // The empty BLOB returned when the buffer's id matches no row.
  std::string FNoBlob;
};

}  // namespace orrivane
