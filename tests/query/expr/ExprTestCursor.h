// A cursor for expression tests: a table of field definitions, its record
// buffers and, for memo fields, BLOB streams over text held by the test.
// It does no storage work; every operation that would raises.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/stream/KDXMemoryStream.h"
#include "engine/storage/cursor/KDXCursor.h"
#include "engine/storage/table/KDXRecordBuffer.h"

namespace orrivane {

struct TTestField {
  std::string Name;
  TKDXAdvancedFieldType Type;
  int32_t Size = 0;
};

class TExprTestCursor : public TKDXCursor {
 public:
  explicit TExprTestCursor(const std::vector<TTestField>& Fields) {
    for (const TTestField& f : Fields) {
      TKDXFieldDef* def = TableFieldDefs.AddFieldDef();
      def->Name = f.Name;
      def->SetDataType(f.Type, f.Size);
    }
    TableFieldDefs.CalculateOffsets();
    FieldDefs.Assign(TableFieldDefs);
    for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) FieldDefs.GetFieldDef(i)->TableFieldNo = i;
    RecordDataSize = TableFieldDefs.GetRecordBufferSize();
    RecordBufferSize = RecordDataSize + 7;
    FRecord.assign(static_cast<size_t>(RecordBufferSize), 0);
    CurrentRecordBuffer = FRecord.data();
    Clear();
  }
  ~TExprTestCursor() override = default;

  // Every field NULL.
  void Clear(uint8_t* Buffer = nullptr) {
    uint8_t* b = Buffer ? Buffer : CurrentRecordBuffer;
    std::fill(b, b + RecordBufferSize, 0);
    for (int32_t i = 0; i < TableFieldDefs.GetCount(); ++i) SetFieldNull(b, i, true);
  }
  // Stores a value (NULL for an empty variant) into the current record.
  void Set(const std::string& Name, const TKDXVariant& Value, uint8_t* Buffer = nullptr) {
    SetFieldValue(Value, TableFieldDefs.IndexOfName(Name), true, Buffer);
  }
  // The text of a memo field in the record at Buffer.
  void SetMemo(const std::string& Name, const std::string& Bytes, uint8_t* Buffer = nullptr) {
    uint8_t* b = Buffer ? Buffer : CurrentRecordBuffer;
    const int32_t n = TableFieldDefs.IndexOfName(Name);
    FMemos[{b, n}] = Bytes;
    SetFieldNull(b, n, Bytes.empty());
  }

  TKDXStream* OpenBLOB(bool, bool, int32_t FieldNo, uint8_t, bool) override {
    auto it = FMemos.find({CurrentRecordBuffer, FieldDefs.GetFieldDef(FieldNo)->TableFieldNo});
    auto stream = std::make_unique<TKDXMemoryStream>();
    if (it != FMemos.end()) stream->Write(it->second.data(), static_cast<int32_t>(it->second.size()));
    stream->SetPosition(0);
    BLOBStreams.push_back(std::move(stream));
    ++OpenedBlobs;
    return BLOBStreams.back().get();
  }
  void CloseBLOB(int32_t) override {
    BLOBStreams.clear();
    ++ClosedBlobs;
  }

  void CreateTable(const TKDXFieldDefs&, const TKDXIndexDefs&, const TKDXConstraintDefs&) override { Unused(); }
  void DeleteTable() override { Unused(); }
  void EmptyTable() override { Unused(); }
  void RenameTable(const std::string&) override { Unused(); }
  void InitFieldDefs() override { Unused(); }
  void OpenTable(const TKDXFieldDefs&, const TKDXIndexDefs&, const TKDXConstraintDefs&) override { Unused(); }
  void CloseTable() override { Unused(); }
  void Lock() override { Unused(); }
  void Unlock() override { Unused(); }
  bool LockTable(uint8_t, int32_t, int32_t, bool) override { Unused(); }
  bool UnlockTable(uint8_t, bool) override { Unused(); }
  void AddIndex(const TKDXIndexDef&) override { Unused(); }
  void DeleteIndex(const std::string&) override { Unused(); }
  void DeleteAllIndexes() override { Unused(); }
  void GetIndexForFields(const TKDXStringList&, const TKDXStringList&, const TKDXStringList&, bool&, std::string&) override { Unused(); }
  bool IndexExistsForFields(const TKDXStringList&, const TKDXStringList&, const TKDXStringList&) override { Unused(); }
  void CopyFieldToCursor(int32_t, bool, int32_t, TKDXCursor&) override { Unused(); }
  void InitRecord(uint8_t*, bool) override { Unused(); }
  int64_t GetRecordCount() override { Unused(); }
  uint8_t GetRecord(uint8_t) override { Unused(); }
  void SetRecNo(int64_t) override { Unused(); }
  int64_t GetRecNo() override { Unused(); }
  void First() override { Unused(); }
  void Last() override { Unused(); }
  void Insert() override { Unused(); }
  void Edit() override { Unused(); }
  void Cancel(bool) override { Unused(); }
  void Post(bool) override { Unused(); }
  void Delete() override { Unused(); }
  void SetIndexFieldNames(const TKDXStringList&, const TKDXStringList&, const TKDXStringList&) override { Unused(); }
  void SetFilter(const std::string&, bool, bool) override { Unused(); }
  void CancelFilter() override { Unused(); }
  bool Locate(const std::string&, const Variant&, bool, bool) override { Unused(); }
  bool GotoSearchKey(int32_t) override { Unused(); }
  bool LocateByComparison(const std::string&, uint8_t, const TKDXVariant&) override { Unused(); }
  void FreeBLOBStreams(bool) override { Unused(); }
  int64_t GetLastAutoincValue(int32_t) override { Unused(); }
  void BeginBatchUpdate() override { Unused(); }
  void CommitBatchUpdate() override { Unused(); }
  void RollbackBatchUpdate() override { Unused(); }
  bool CheckConstraints(bool) override { Unused(); }

  int32_t OpenedBlobs = 0;
  int32_t ClosedBlobs = 0;

 private:
  [[noreturn]] static void Unused() { throw EKDXException(10470, "Not available in the test cursor"); }

  std::vector<uint8_t> FRecord;
  std::map<std::pair<const uint8_t*, int32_t>, std::string> FMemos;
};

}  // namespace orrivane
