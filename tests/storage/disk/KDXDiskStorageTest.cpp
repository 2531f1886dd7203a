// Records and BLOB values of a table in a real database file: what one
// process commits another reads identically, and deleting a record with a
// large value gives every page back to free space.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/storage/page/KDXDiskPageManager.h"
#include "engine/storage/page/KDXFreeSpaceManager.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/disk/KDXDiskBlobManager.h"
#include "engine/storage/disk/KDXDiskRecordManager.h"
#include "tests/support/StorageTestIds.h"
#include "platform/rtl/ByteOrder.h"
#include "tests/storage/TableTestSupport.h"
#include "tests/storage/TestDatabase.h"

namespace orrivane {
namespace {

using testing::Session;
using testing::TableID;
using testing::MemoField;

// ID INTEGER, NOTE MEMO: the managers of one table over an open file.
struct DiskTable {
  explicit DiskTable(TKDXDiskPageManager& Pages) : Pages(Pages) {
    testing::SetFields(Fields, [](TKDXFieldDefs& Defs) {
      testing::MakeFields(Defs, {{"ID", aftInteger}, {"NOTE", aftMemo}});
      Defs.GetFieldDef(MemoField)->SetBlobBlockSize(1024);
    });
    Records.SetRecordSize(Fields.FieldDefs().GetRecordBufferSize(), Fields.FieldDefs().GetStoredRecordSize());
  }
  std::vector<uint8_t> Buffer() const {
    return std::vector<uint8_t>(Fields.FieldDefs().GetRecordBufferSize() + RecordBufferTrailerSize, 0);
  }
  static std::vector<uint8_t> Value(int32_t ID) {
    std::vector<uint8_t> bytes(static_cast<size_t>(ID % 3 == 0 ? 0 : ID % 3 == 1 ? 90 + ID : 4500 + 100 * ID));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(ID * 31 + i);
    return bytes;
  }
  TKDXRecordID Insert(int32_t ID) {
    std::vector<uint8_t> buffer = Buffer();
    PutInt32(buffer.data() + 1, ID);
    const std::vector<uint8_t> value = Value(ID);
    Blobs.PutBlobData(buffer.data(), MemoField, value.data(),
                      {1, static_cast<int64_t>(value.size()), static_cast<int64_t>(value.size())});
    Blobs.StoreBlobFields(Session, buffer.data(), nullptr);
    TKDXRecordID id;
    if (!Records.InsertRecord(Session, buffer.data(), id)) std::rethrow_exception(Records.InsertFailure());
    return id;
  }
  // Every record in storage order: its ID and whether its value is the one
  // written for that ID.
  std::vector<std::pair<int32_t, bool>> ReadAll() {
    std::vector<std::pair<int32_t, bool>> rows;
    std::vector<uint8_t> buffer = Buffer();
    TKDXNavigationInfo nav;
    nav.Mode = grmNext;
    nav.Bof = 1;
    nav.RecordBuffer = buffer.data();
    for (Records.GetRecord(Session, nav); nav.Result == nrFound; Records.GetRecord(Session, nav)) {
      const int32_t id = GetInt32(buffer.data() + 1);
      const uint8_t* data = nullptr;
      TKDXBlobDataInfo info;
      Blobs.GetBlobData(Session, buffer.data(), MemoField, data, info);
      const std::vector<uint8_t> got = data ? std::vector<uint8_t>(data, data + info.StoredSize) : std::vector<uint8_t>{};
      rows.emplace_back(id, got == Value(id) && IsFieldNull(buffer.data(), MemoField) == got.empty());
      Blobs.ReleaseBlobFields(buffer.data());
    }
    return rows;
  }

  TKDXDiskPageManager& Pages;
  TKDXBaseFieldManager Fields{nullptr};
  TKDXDiskRecordManager Records{&Pages, &Fields, TableID};
  TKDXDiskBlobManager Blobs{&Pages, &Records, &Fields};
};

int32_t UsedPages(TKDXDiskPageManager& Pages) {
  int32_t used = 0;
  for (int32_t p = 0; p < Pages.GetPageCount(); ++p) used += Pages.FreeSpace().IsPageUsed(p);
  return used;
}

TEST(KDXDiskStorage, WhatOneProcessCommitsAnotherReadsIdentically) {
  testing::TestDatabase db;
  auto pages = db.Open({.MultiUser = true});
  DiskTable table(*pages);
  table.Records.CreatePageIndex();
  table.Blobs.CreateBlobPageIndex();
  pages->CommitSession(SystemSessionID);
  std::vector<std::pair<int32_t, bool>> expected;
  for (int32_t id = 1; id <= 12; ++id) {
    table.Insert(id);
    expected.emplace_back(id, true);
  }
  pages->CommitSession(Session, true);
  ASSERT_EQ(table.ReadAll(), expected);
  uint8_t counters[8];
  int32_t offset = 0;
  table.Records.SaveCounters(counters, offset);
  const int32_t recordRoot = table.Records.PageIndexRoot(), blobRoot = table.Blobs.PageIndexRoot();

  EXPECT_EQ(testing::RunInChild([&] {
              auto mine = db.Open({.MultiUser = true});
              DiskTable reader(*mine);
              reader.Records.SetPageIndexRoot(recordRoot);
              reader.Blobs.SetPageIndexRoot(blobRoot);
              int32_t at = 0;
              reader.Records.LoadCounters(counters, at);
              if (reader.ReadAll() != expected) throw std::runtime_error("the other process reads other values");
              reader.Blobs.CheckCacheReleased();
            }),
            0);
}

TEST(KDXDiskStorage, DeletingTheLastRecordAndItsLargeValueGivesEveryPageBack) {
  testing::TestDatabase db;
  auto pages = db.Open({.MultiUser = false});
  DiskTable table(*pages);
  table.Records.CreatePageIndex();
  table.Blobs.CreateBlobPageIndex();
  pages->CommitSession(SystemSessionID);
  const int32_t baseline = UsedPages(*pages);
  const TKDXRecordID id = table.Insert(2);  // 4700 bytes: a large value
  pages->CommitSession(Session);
  EXPECT_EQ(UsedPages(*pages), baseline + 3) << "a record page and a large value of two pages";

  std::vector<uint8_t> buffer = table.Buffer();
  TKDXNavigationInfo nav;
  nav.RecordID = id;
  nav.RecordBuffer = buffer.data();
  table.Records.GetRecord(Session, nav);
  ASSERT_EQ(nav.Result, nrFound);
  table.Blobs.DeleteBlobFields(Session, buffer.data());
  ASSERT_TRUE(table.Records.DeleteRecord(Session, id));
  pages->CommitSession(Session);
  EXPECT_EQ(UsedPages(*pages), baseline);
  EXPECT_EQ(table.ReadAll(), (std::vector<std::pair<int32_t, bool>>{}));
}

}  // namespace
}  // namespace orrivane
