// TKDXBaseFieldManager: a table's field definitions, its autoinc counters and
// its default values, whatever the storage.
//
// Autoinc counters, one Int64 per field (0 for fields that are not autoinc),
// are saved with the table's counters after every change; their stored form
// (the first part of the disk table's TableMostUpdated):
//   Int32 count n, then n x Int64 counter (little-endian).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/meta/KDXFieldDefs.h"
#include "platform/rtl/Stream.h"

namespace orrivane {

class TKDXTableData;
class TKDXBaseSession;

class TKDXBaseFieldManager {
 public:
  explicit TKDXBaseFieldManager(TKDXTableData* TableData) : FTableData(TableData) { ShareFieldDefs(); }
  virtual ~TKDXBaseFieldManager() = default;
  TKDXBaseFieldManager(const TKDXBaseFieldManager&) = delete;
  TKDXBaseFieldManager& operator=(const TKDXBaseFieldManager&) = delete;

  // The counter of FieldNo advanced by its increment (1 when 0). Above a
  // non-zero MaxValue: 20160 "Autoinc max value exceeded for field '%s'"
  // without Cycle (the counter keeps the value), MinValue with Cycle.
  // FieldNo outside the defs raises 30402, outside the counters 30403, both
  // "Field #%d not found".
  virtual int64_t NextAutoincValue(int32_t FieldNo);
  // Every field with a non-NULL default gets it (its expression's value
  // when it has one) and loses its null bit.
  virtual void ApplyDefaultValues(TKDXBaseSession* Session, uint8_t* RecordBuffer);
  // NULL autoinc fields get a generated value; a given value larger than
  // the counter raises the counter to it. Given values are read as their
  // type says: signed kinds sign-extended, unsigned kinds zero-extended.
  virtual void AssignAutoincValues(TKDXBaseSession* Session, uint8_t* RecordBuffer);
  // NextAutoincValue, remembered by the session as the field's last value.
  virtual int64_t GenerateAutoincValue(TKDXBaseSession* Session, int32_t FieldNo);
  // The session's last value of the field; without one, 30012 "No
  // SequenceLastValue in session for sequence '%s'. Call GetNextVal first"
  // in a multi-user database, else the counter (0 for other fields).
  virtual int64_t GetLastAutoincValue(TKDXBaseSession* Session, int32_t FieldNo);

  // The field defs' stream form; loading computes the offsets and resets the
  // counters.
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;
  // One counter per field: InitialValue for autoinc fields, 0 for others.
  void InitAutoincCounters();
  // The stored counters at Buffer + Offset (BufferSize bytes in all);
  // Offset advances. A count or counters beyond the buffer, or a negative
  // count, raise 10497 "Invalid autoinc counters - Offset = %d, Size = %d".
  void LoadAutoincCounters(const uint8_t* Buffer, int32_t BufferSize, int32_t& Offset);
  // Raises 10497 when the counters do not fit BufferSize.
  void SaveAutoincCounters(uint8_t* Buffer, int32_t BufferSize, int32_t& Offset) const;
  // The same for Counters read earlier from AutoincCounters().
  static void SaveAutoincCounters(const std::vector<int64_t>& Counters, uint8_t* Buffer, int32_t BufferSize,
                                  int32_t& Offset);
  // Bytes of the stored counters (of Count counters).
  int32_t AutoincCountersSize() const;
  static int32_t AutoincCountersSize(size_t Count);
  // A record buffer's stored form (GetStoredRecordSize bytes): zero-filled,
  // then the null bitmap and each field's first StoredSize bytes at its
  // stored offset.
  void BufferToStored(const uint8_t* RecordBuffer, uint8_t* Stored) const;
  // The reverse: zero-fills the record data (GetRecordBufferSize bytes), then
  // copies the null bitmap and each field's stored bytes to its buffer
  // offset. The record identifier after the data is left as it is.
  void StoredToBuffer(const uint8_t* Stored, uint8_t* RecordBuffer) const;
  // StoredToBuffer(BufferToStored(RecordBuffer)) in place, without the
  // stored copy: the record data's bytes that neither the null bitmap nor
  // a field's stored bytes cover are zeroed. False, with nothing changed,
  // for layouts whose fields do not follow each other in buffer order.
  bool ClearUnstoredBytes(uint8_t* RecordBuffer) const;
  // Null bitmaps, then each field's bytes over its buffer size.
  bool RecordBuffersEqual(const uint8_t* Buffer1, const uint8_t* Buffer2) const;
  // Whether a field has a BLOB base type; the first BLOB field met must have
  // a block size above 0, else 10421 "BLOB block size should be > 0 for
  // field %s".
  bool HasBlobFields() const;

  const TKDXFieldDefs& FieldDefs() const { return FFieldDefs; }
  // A read-only copy of the definitions as they stand, laid out, for the
  // cursors that open the table to share instead of copying them each. Every
  // change of the definitions makes a new one; a copy handed out earlier
  // never changes under its holders. Null (no fields) only after a change
  // that failed and left definitions that could not be copied.
  std::shared_ptr<const TKDXFieldDefs> SharedFieldDefs() const { return FShared; }
  const std::vector<int64_t>& AutoincCounters() const { return FAutoincCounters; }

  // Replaces the definitions by copies of Source's (a repeated name raises
  // 10424), lays the record out and resets the counters
  // (InitAutoincCounters).
  void AssignFieldDefs(const TKDXFieldDefs& Source);
  // Renames one field (TKDXFieldDefs::RenameField) with the table's codes:
  // 30343 for no field OldName, 30344 for a field NewName already there.
  void RenameField(const std::string& OldName, const std::string& NewName);
  // Puts back counters read earlier from AutoincCounters(), as when a
  // change that failed part-way is undone.
  void RestoreAutoincCounters(const std::vector<int64_t>& Counters) { FAutoincCounters = Counters; }

 private:
  TKDXFieldDefs FFieldDefs;
  std::shared_ptr<const TKDXFieldDefs> FShared;  // FFieldDefs as of their last change
  TKDXTableData* const FTableData;  // not owned; nullptr for a manager of no table
  std::vector<int64_t> FAutoincCounters;
  // The first field of a BLOB base type (-1: none) and the autoinc fields
  // in field order, found whenever the definitions are replaced:
  // HasBlobFields is asked per record read and AssignAutoincValues per
  // record inserted, most often into tables without either.
  int32_t FFirstBlobField = -1;
  std::vector<int32_t> FAutoincFields;

  void FindTypedFields();
  // Change of FFieldDefs, then FShared made anew from them (ShareFieldDefs),
  // whether the change succeeds or fails.
  void ChangeFieldDefs(const std::function<void()>& Change);
  void ShareFieldDefs();

  // StoredToBuffer field by field after zeroing the whole record data: for
  // layouts whose fields do not follow each other in buffer order.
  void StoredToBufferInOrder(const uint8_t* Stored, uint8_t* RecordBuffer) const;
};

}  // namespace orrivane
