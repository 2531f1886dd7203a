// A cursor for expression tests: a table of field definitions, its record
// buffers and, for memo fields, BLOB streams over text held by the test.
// It does no storage work: every operation that would raises.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/stream/KDXMemoryStream.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "tests/support/StubCursor.h"

namespace orrivane {

struct TTestField {
  std::string Name;
  TKDXAdvancedFieldType Type;
  int32_t Size = 0;
};

class TExprTestCursor : public testing::StubCursor {
 public:
  explicit TExprTestCursor(const std::vector<TTestField>& Fields) {
    auto table = std::make_shared<TKDXFieldDefs>();
    for (const TTestField& f : Fields) {
      TKDXFieldDef* def = table->AddFieldDef();
      def->SetName(f.Name);
      def->SetDataType(f.Type, f.Size);
    }
    table->CalculateOffsets();
    ShareTableFieldDefs(std::move(table));
    EditFieldDefs().Assign(TableFieldDefs());
    for (int32_t i = 0; i < FieldDefs().GetCount(); ++i) EditFieldDefs().GetFieldDef(i)->SetTableFieldNo(i);
    LayOutRecord(FirstFieldOffset(), TableFieldDefs().GetRecordBufferSize());
    FRecord.assign(static_cast<size_t>(RecordBufferSize()), 0);
    FLent.emplace(*this, FRecord.data());
    Clear();
  }
  ~TExprTestCursor() override = default;

  // Every field NULL.
  void Clear(uint8_t* Buffer = nullptr) {
    uint8_t* b = Buffer ? Buffer : CurrentRecordBuffer();
    std::fill(b, b + RecordBufferSize(), 0);
    for (int32_t i = 0; i < TableFieldDefs().GetCount(); ++i) SetFieldNull(b, i, true);
  }
  // Stores a value (NULL for an empty variant) into the current record.
  void Set(const std::string& Name, const TKDXVariant& Value, uint8_t* Buffer = nullptr) {
    SetFieldValue(Value, TableFieldDefs().IndexOfName(Name), true, Buffer);
  }
  // The text of a memo field in the record at Buffer.
  void SetMemo(const std::string& Name, const std::string& Bytes, uint8_t* Buffer = nullptr) {
    uint8_t* b = Buffer ? Buffer : CurrentRecordBuffer();
    const int32_t n = TableFieldDefs().IndexOfName(Name);
    FMemos[{b, n}] = Bytes;
    SetFieldNull(b, n, Bytes.empty());
  }

  TKDXStream* OpenBLOB(int32_t FieldNo, uint8_t, TKDXBLOBRecord) override {
    auto it = FMemos.find({CurrentRecordBuffer(), FieldDefs().GetFieldDef(FieldNo)->TableFieldNo()});
    auto stream = std::make_unique<TKDXMemoryStream>();
    if (it != FMemos.end()) stream->Write(it->second.data(), static_cast<int32_t>(it->second.size()));
    stream->SetPosition(0);
    BLOBStreams().push_back(std::move(stream));
    ++OpenedBlobs;
    return BLOBStreams().back().get();
  }
  void CloseBLOB(int32_t) override {
    BLOBStreams().clear();
    ++ClosedBlobs;
  }


  int32_t OpenedBlobs = 0;
  int32_t ClosedBlobs = 0;

 private:
  std::vector<uint8_t> FRecord;
  std::optional<TKDXCursorBufferSwap> FLent;  // FRecord, lent to the cursor
  std::map<std::pair<const uint8_t*, int32_t>, std::string> FMemos;
};

}  // namespace orrivane
