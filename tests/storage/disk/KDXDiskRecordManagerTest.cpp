// A disk table's records in record pages: storing, walking in page order,
// record numbers, freeing emptied pages, the owner check of the first page a
// navigation reads, the saved counters, and an insert that fails part-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/disk/KDXDiskRecordManager.h"
#include "tests/support/StorageTestIds.h"
#include "platform/rtl/ByteOrder.h"
#include "tests/storage/MemoryPageStore.h"
#include "tests/storage/TableTestSupport.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using testing::MemoryPageStore;

using testing::Session;
using testing::TableID;
// Pages of 36 data bytes: six 5-byte records (null bitmap and an INTEGER)
// per record page, and record-page index leaves of three entries, so that
// twenty records make four record pages and a two-level index.
constexpr uint16_t SmallRecordPage = 40 + 36;

// A page store that knows how many pages it has (for the rebuild's walk).
class CountingStore : public MemoryPageStore {
 public:
  using MemoryPageStore::MemoryPageStore;
  int32_t GetPageCount() override { return NextNo; }
};

struct DiskRecordManagerFixture {
  CountingStore Store{SmallRecordPage};
  TKDXBaseFieldManager Fields{nullptr};
  std::unique_ptr<TKDXDiskRecordManager> Records;

  DiskRecordManagerFixture() {
    testing::SetFields(Fields, [](TKDXFieldDefs& Defs) { testing::MakeFields(Defs, {{"ID", aftInteger}}); });
    Records = MakeManager();
    Records->CreatePageIndex();
    Store.CommitSession(SystemSessionID);
  }
  // A manager over the table's stored state, as an open of the table makes.
  std::unique_ptr<TKDXDiskRecordManager> MakeManager(int32_t Owner = TableID) {
    auto manager = std::make_unique<TKDXDiskRecordManager>(&Store, &Fields, Owner);
    manager->SetRecordSize(Fields.FieldDefs().GetRecordBufferSize(), Fields.FieldDefs().GetStoredRecordSize());
    return manager;
  }
  std::unique_ptr<TKDXDiskRecordManager> Reopen() {
    auto manager = MakeManager();
    manager->SetPageIndexRoot(Records->PageIndexRoot());
    uint8_t counters[8];
    int32_t offset = 0;
    Records->SaveCounters(counters, offset);
    offset = 0;
    manager->LoadCounters(counters, offset);
    return manager;
  }
  std::vector<uint8_t> Buffer(int32_t ID) const {
    std::vector<uint8_t> buffer(Fields.FieldDefs().GetRecordBufferSize() + RecordBufferTrailerSize, 0);
    PutInt32(buffer.data() + 1, ID);
    return buffer;
  }
  TKDXRecordID Insert(int32_t ID) {
    TKDXRecordID id;
    EXPECT_TRUE(Records->InsertRecord(Session, Buffer(ID).data(), id));
    return id;
  }
  // One navigation step: the answer, and the ID field of the record read.
  std::pair<uint8_t, int32_t> Step(TKDXDiskRecordManager& Manager, TKDXNavigationInfo& Navigation, uint8_t Mode) {
    std::vector<uint8_t> buffer = Buffer(-1);
    Navigation.Mode = Mode;
    Navigation.RecordBuffer = buffer.data();
    Manager.GetRecord(Session, Navigation);
    Navigation.RecordBuffer = nullptr;
    return {Navigation.Result, Navigation.Result == nrFound ? GetInt32(buffer.data() + 1) : -1};
  }
  // The ID fields in page order, from the first or from the last record.
  std::vector<int32_t> Walk(TKDXDiskRecordManager& Manager, bool Forward) {
    std::vector<int32_t> ids;
    TKDXNavigationInfo nav;
    (Forward ? nav.Bof : nav.Eof) = 1;
    for (auto step = Step(Manager, nav, Forward ? grmNext : grmPrior); step.first == nrFound;
         step = Step(Manager, nav, Forward ? grmNext : grmPrior))
      ids.push_back(step.second);
    EXPECT_EQ(nav.Result, Forward ? nrEOF : nrBOF);
    return ids;
  }
  static std::vector<int32_t> Range(int32_t From, int32_t To) {
    std::vector<int32_t> ids;
    for (int32_t i = From; i <= To; ++i) ids.push_back(i);
    return ids;
  }
};

TEST(KDXDiskRecordManager, RecordsWalkInPageOrderAndKeepTheirNumbers) {
  DiskRecordManagerFixture f;
  EXPECT_EQ(f.Records->RecordsPerPage(), 6);
  std::vector<TKDXRecordID> ids;
  for (int32_t i = 1; i <= 20; ++i) ids.push_back(f.Insert(i));
  f.Store.CommitSession(Session);
  EXPECT_EQ(f.Records->RecordCount(), 20);
  EXPECT_EQ(f.Records->ChangeCounter(), 20);
  f.Records->CheckPageIndex(Session);
  // Every record page carries the table as its owner.
  for (const TKDXRecordID& id : ids) {
    TKDXPageHandle page = f.Store.GetPage(Session, id.PageNo, true, ptTableRecord);
    EXPECT_EQ(page->OwnerObjectID(), TableID);
  }
  EXPECT_EQ(ids[6].SlotNo, 0);
  EXPECT_NE(ids[6].PageNo, ids[5].PageNo);

  auto reopened = f.Reopen();
  EXPECT_EQ(f.Walk(*reopened, true), DiskRecordManagerFixture::Range(1, 20));
  std::vector<int32_t> backwards = DiskRecordManagerFixture::Range(1, 20);
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(f.Walk(*reopened, false), backwards);
  for (int32_t i = 0; i < 20; ++i) {
    EXPECT_EQ(reopened->GetPhysicalRecNo(Session, ids[i]), i + 1);
    TKDXRecordID found;
    reopened->SetPhysicalRecNo(Session, found, i + 1);
    EXPECT_EQ(found, ids[i]);
  }
  EXPECT_EQ(reopened->GetApproxRecNo(Session, ids[3]), 10);

  struct Case {
    const char* What;
    uint8_t Mode;
    TKDXRecordID From;
    uint8_t Result;
    int32_t ID;
  };
  const Case cases[] = {
      {"next from the last record", grmNext, ids[19], nrEOF, -1},
      {"prior from the first record", grmPrior, ids[0], nrBOF, -1},
      {"next across a page", grmNext, ids[5], nrFound, 7},
      {"prior across a page", grmPrior, ids[6], nrFound, 6},
      {"current", grmCurrent, ids[13], nrFound, 14},
      {"current of a free slot", grmCurrent, {ids[19].PageNo, 5}, nrNotFound, -1},
  };
  for (const Case& c : cases) {
    TKDXNavigationInfo nav;
    nav.RecordID = c.From;
    auto step = f.Step(*reopened, nav, c.Mode);
    EXPECT_EQ(step.first, c.Result) << c.What;
    EXPECT_EQ(step.second, c.ID) << c.What;
  }
}

// A store that counts the record pages asked of it (the page index's own
// pages are not counted).
class GetCountingStore : public CountingStore {
 public:
  using CountingStore::CountingStore;
  TKDXPageHandle GetPage(int32_t SessionID, int32_t PageNo, bool Revalidate, uint16_t PageType) override {
    TKDXPageHandle page = CountingStore::GetPage(SessionID, PageNo, Revalidate, PageType);
    if (page->PageType() == ptTableRecord) ++Gets;
    return page;
  }
  int32_t Gets = 0;
};

TEST(KDXDiskRecordManager, AWalkHoldingItsPageAsksTheStoreOncePerPageAndGivesItBack) {
  GetCountingStore store(SmallRecordPage);
  TKDXBaseFieldManager fields(nullptr);
  testing::SetFields(fields, [](TKDXFieldDefs& Defs) { testing::MakeFields(Defs, {{"ID", aftInteger}}); });
  TKDXDiskRecordManager records(&store, &fields, TableID);
  records.SetRecordSize(fields.FieldDefs().GetRecordBufferSize(), fields.FieldDefs().GetStoredRecordSize());
  records.CreatePageIndex();
  store.CommitSession(SystemSessionID);
  std::vector<uint8_t> buffer(fields.FieldDefs().GetRecordBufferSize() + RecordBufferTrailerSize, 0);
  for (int32_t i = 1; i <= 20; ++i) {
    PutInt32(buffer.data() + 1, i);
    TKDXRecordID id;
    ASSERT_TRUE(records.InsertRecord(Session, buffer.data(), id));
  }
  store.CommitSession(Session);

  struct Case {
    const char* What;
    bool Forward;
    std::vector<int32_t> IDs;
  };
  std::vector<int32_t> backwards = DiskRecordManagerFixture::Range(1, 20);
  std::reverse(backwards.begin(), backwards.end());
  const Case cases[] = {{"forward", true, DiskRecordManagerFixture::Range(1, 20)}, {"backward", false, backwards}};
  for (const Case& c : cases) {
    store.Gets = 0;
    std::vector<int32_t> ids;
    int32_t heldAtEnd = -1;
    {
      TKDXPageHandle held;
      TKDXNavigationInfo nav;
      nav.HeldPage = &held;
      (c.Forward ? nav.Bof : nav.Eof) = 1;
      for (;;) {
        nav.Mode = c.Forward ? grmNext : grmPrior;
        nav.RecordBuffer = buffer.data();
        records.GetRecord(Session, nav);
        if (nav.Result != nrFound) break;
        ids.push_back(GetInt32(buffer.data() + 1));
        // The held page is the page of the record just found.
        ASSERT_TRUE(held) << c.What;
        EXPECT_EQ(held->PageNo(), nav.RecordID.PageNo) << c.What;
      }
      heldAtEnd = held ? held->UseCount() : 0;
    }
    EXPECT_EQ(ids, c.IDs) << c.What;
    // Twenty records on four pages: each page asked for once.
    EXPECT_EQ(store.Gets, 4) << c.What;
    EXPECT_EQ(heldAtEnd, 1) << c.What;
    // Given back with its handle: the session holds nothing and can commit.
    store.CommitSession(Session);
  }
}

TEST(KDXDiskRecordManager, UpdatesAndDeletesAndAnEmptiedPageIsFreed) {
  DiskRecordManagerFixture f;
  std::vector<TKDXRecordID> ids;
  for (int32_t i = 1; i <= 20; ++i) ids.push_back(f.Insert(i));
  f.Store.CommitSession(Session);
  ASSERT_TRUE(f.Records->UpdateRecord(Session, f.Buffer(140).data(), ids[13]));
  const int32_t emptied = ids[6].PageNo;
  for (int32_t i = 6; i < 12; ++i) ASSERT_TRUE(f.Records->DeleteRecord(Session, ids[i]));
  ASSERT_TRUE(f.Records->DeleteRecord(Session, ids[19]));
  EXPECT_FALSE(f.Records->DeleteRecord(Session, ids[19])) << "a free slot is not deleted twice";
  EXPECT_FALSE(f.Records->UpdateRecord(Session, f.Buffer(190).data(), ids[19]));
  f.Store.CommitSession(Session);
  EXPECT_EQ(f.Records->RecordCount(), 13);
  EXPECT_EQ(f.Records->ChangeCounter(), 20 + 1 + 7);
  EXPECT_EQ(f.Store.Stored.count(emptied), 0u) << "the emptied record page is freed at commit";
  f.Records->CheckPageIndex(Session);

  auto reopened = f.Reopen();
  std::vector<int32_t> expected = DiskRecordManagerFixture::Range(1, 6);
  for (int32_t i : {13, 140, 15, 16, 17, 18, 19}) expected.push_back(i);
  EXPECT_EQ(f.Walk(*reopened, true), expected);
  // The next record goes to a page that still has room.
  TKDXRecordID added;
  ASSERT_TRUE(reopened->InsertRecord(Session, f.Buffer(21).data(), added));
  EXPECT_EQ(added, ids[19]);
}

TEST(KDXDiskRecordManager, FirstPageOfANavigationMustBelongToTheTable) {
  DiskRecordManagerFixture f;
  std::vector<TKDXRecordID> ids;
  for (int32_t i = 1; i <= 20; ++i) ids.push_back(f.Insert(i));
  f.Store.CommitSession(Session);
  {
    TKDXPageHandle page = f.Store.GetPage(Session, ids[7].PageNo, true, ptTableRecord);
    page->SetOwnerObjectID(TableID + 1);
    page->MarkModified();
  }
  f.Store.CommitSession(Session);
  struct Case {
    const char* What;
    bool AcceptAnyPage;
    uint8_t Mode;
    uint8_t Result;
    int32_t ID;
  };
  const Case cases[] = {
      {"next from a foreign page ends the table", false, grmNext, nrEOF, -1},
      {"prior from a foreign page gives the last record", false, grmPrior, nrFound, 20},
      {"current on a foreign page is not found", false, grmCurrent, nrNotFound, -1},
      {"unchecked next reads the page as it is", true, grmNext, nrFound, 9},
      {"unchecked prior reads the page as it is", true, grmPrior, nrFound, 7},
  };
  for (const Case& c : cases) {
    f.Records->SetAcceptAnyPage(c.AcceptAnyPage);
    TKDXNavigationInfo nav;
    nav.RecordID = ids[7];
    auto step = f.Step(*f.Records, nav, c.Mode);
    EXPECT_EQ(step.first, c.Result) << c.What;
    EXPECT_EQ(step.second, c.ID) << c.What;
  }
}

TEST(KDXDiskRecordManager, EmptyingTheTableFreesItsPages) {
  DiskRecordManagerFixture f;
  for (int32_t i = 1; i <= 20; ++i) f.Insert(i);
  f.Store.CommitSession(Session);
  const int32_t root = f.Records->PageIndexRoot();
  f.Records->EmptyTable(Session);
  f.Store.CommitSession(Session);
  EXPECT_EQ(f.Records->RecordCount(), 0);
  EXPECT_EQ(f.Records->ChangeCounter(), 0);
  EXPECT_EQ(f.Store.Stored.size(), 1u);
  EXPECT_EQ(f.Store.Stored.count(root), 1u) << "only the emptied index root stays";
  EXPECT_EQ(f.Walk(*f.Records, true), std::vector<int32_t>{});
  f.Insert(1);
  f.Records->DeleteAllRecords(Session);
  f.Store.CommitSession(Session);
  EXPECT_EQ(f.Records->PageIndexRoot(), -1);
  EXPECT_TRUE(f.Store.Stored.empty());
}

TEST(KDXDiskRecordManager, RecordLargerThanAPageIsRefused) {
  MemoryPageStore store(SmallRecordPage);
  TKDXBaseFieldManager fields(nullptr);
  TKDXDiskRecordManager records(&store, &fields, TableID);
  records.SetRecordSize(40, 34);  // 35 / 34.125: one slot
  EXPECT_EQ(records.RecordsPerPage(), 1);
  EXPECT_TRUE(RaisesKDXError([&] { records.SetRecordSize(40, 35); }, 20174,
                             "Cannot create table. Record is too large to fit in current database page. Please "
                             "increase page size of database file or decrease record size - Native error: 20174"));
}

TEST(KDXDiskRecordManager, GoldenCounters) {
  DiskRecordManagerFixture f;
  f.Records->SetCounters(0x01020304, 0x100000005LL);  // only the low 32 bits of the count are kept
  std::vector<uint8_t> bytes(10, 0xEE);
  int32_t offset = 1;
  f.Records->SaveCounters(bytes.data(), offset);
  EXPECT_EQ(offset, 9);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xEE, 0x04, 0x03, 0x02, 0x01, 0x05, 0x00, 0x00, 0x00, 0xEE}));
  const uint8_t stored[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF};
  offset = 0;
  f.Records->LoadCounters(stored, offset);
  EXPECT_EQ(offset, 8);
  EXPECT_EQ(f.Records->ChangeCounter(), -1);
  EXPECT_EQ(f.Records->RecordCount(), -2);
}

// An insert whose index write fails after its record went into a new page
// answers false with the cause, leaves the counters, and once the session's
// pages are rolled back nothing of it is left in the store.
TEST(KDXDiskRecordManager, InsertFailingInTheIndexLeavesNothingAfterRollback) {
  DiskRecordManagerFixture f;
  for (int32_t i = 1; i <= 18; ++i) f.Insert(i);
  f.Store.CommitSession(Session);
  const auto before = f.Store.Stored;
  // Record 19 needs a fourth record page (allocation + 1) and a fourth
  // index entry, which splits the index leaf (allocation + 2).
  f.Store.FailAllocationAt = f.Store.Allocations + 2;
  TKDXRecordID id;
  EXPECT_FALSE(f.Records->InsertRecord(Session, f.Buffer(19).data(), id));
  ASSERT_TRUE(f.Records->InsertFailure());
  EXPECT_TRUE(RaisesKDXError([&] { std::rethrow_exception(f.Records->InsertFailure()); }, 12345,
                             "Injected allocation fault - Native error: 12345"));
  EXPECT_EQ(f.Records->RecordCount(), 18);
  EXPECT_EQ(f.Records->ChangeCounter(), 18);
  EXPECT_GT(f.Store.DirtyPageCount(Session), 0) << "the record page was written in the session";
  f.Store.RollbackSession(Session);
  f.Store.CommitSession(Session);
  EXPECT_EQ(f.Store.Stored, before);

  auto reopened = f.Reopen();
  EXPECT_EQ(f.Walk(*reopened, true), DiskRecordManagerFixture::Range(1, 18));
  ASSERT_TRUE(reopened->InsertRecord(Session, f.Buffer(19).data(), id));
  EXPECT_FALSE(reopened->InsertFailure());
  f.Store.CommitSession(Session);
  reopened->CheckPageIndex(Session);
  EXPECT_EQ(f.Walk(*reopened, true), DiskRecordManagerFixture::Range(1, 19));
}

// A table whose counters were lost finds its records again: its own live
// record pages count, another table's pages and pages the free-space map
// calls free do not.
TEST(KDXDiskRecordManager, RebuildingThePageIndexCountsOnlyTheTablesUsedPages) {
  DiskRecordManagerFixture f;
  std::vector<TKDXRecordID> ids;
  for (int32_t i = 1; i <= 20; ++i) ids.push_back(f.Insert(i));
  auto other = f.MakeManager(TableID + 1);
  other->CreatePageIndex();
  f.Store.CommitSession(SystemSessionID);
  TKDXRecordID foreign;
  ASSERT_TRUE(other->InsertRecord(Session, f.Buffer(99).data(), foreign));
  f.Store.CommitSession(Session);

  const int32_t freed = ids[19].PageNo;  // the page of records 19 and 20
  auto rebuilt = f.MakeManager();
  rebuilt->RebuildPageIndex(Session, [&](int32_t PageNo) { return PageNo != freed; });
  f.Store.CommitSession(Session);
  EXPECT_EQ(rebuilt->RecordCount(), 18);
  rebuilt->CheckPageIndex(Session);
  EXPECT_EQ(f.Walk(*rebuilt, true), DiskRecordManagerFixture::Range(1, 18));
}

}  // namespace
}  // namespace orrivane
