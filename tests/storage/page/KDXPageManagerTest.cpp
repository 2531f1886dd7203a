#include "engine/storage/page/KDXPageManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "engine/foundation/base/KDXExcept.h"
#include "platform/os/Env.h"
#include "tests/support/Raised.h"

namespace orrivane {
namespace {

// A page store in memory that records what the cache asks of it.
class MemoryStore : public TKDXPageManager {
 public:
  explicit MemoryStore(int32_t Capacity, const TEnv& Env = TEnv::System())
      : TKDXPageManager(Env, 64, DiskPageHeaderSize, Capacity) {}

  void AllocatePage(TKDXPage& Page) override {
    Page.SetPageNo(NextNo++);
    Page.AllocBuffer();
  }
  void FreePage(int32_t PageNo) override {
    Freed.push_back(PageNo);
    Stored.erase(PageNo);
  }
  void ReadPage(TKDXPage& Page) override {
    ++Reads;
    Page.AllocBuffer();
    auto it = Stored.find(Page.PageNo());
    if (it != Stored.end()) std::memcpy(Page.GetHeader(), it->second.data(), it->second.size());
    MarkReloaded(Page);
  }
  void WritePage(TKDXPage& Page) override {
    Page.SetPageVersion(NextPageVersion(Page.PageVersion()));
    Stored[Page.PageNo()].assign(Page.GetHeader(), Page.GetHeader() + PageSize());
    Written.push_back(Page.PageNo());
  }

  int32_t NextNo = 0;
  int Reads = 0;
  std::vector<int32_t> Freed, Written;
  std::map<int32_t, std::vector<uint8_t>> Stored;
};

// Adds and commits N pages with data byte = page number.
void Fill(MemoryStore& store, int n) {
  for (int i = 0; i < n; ++i) {
    auto page = store.AddPage(1, ptTableRecord);
    page->GetData()[0] = static_cast<uint8_t>(page->PageNo());
  }
  store.CommitSession(1);
}

// Without a capacity the cache is sized from the free memory the store's
// environment reports: a page per 64 KiB, at most 1000.
TEST(KDXPageManager, CacheCapacityFollowsTheEnvironmentsFreeMemory) {
  struct Case {
    int64_t FreeBytes;
    int32_t Capacity;
  } cases[] = {{0, 0}, {65535, 0}, {65536 * 7 + 5, 7}, {int64_t{65536} * 1000, 1000}, {int64_t{1} << 40, 1000}};
  for (const Case& c : cases) {
    FixedMemoryStatus memory(c.FreeBytes);
    MemoryStore store(-1, TEnv::System().WithMemory(memory));
    EXPECT_EQ(store.CacheCapacity(), c.Capacity) << c.FreeBytes;
  }
}

TEST(KDXPage, NewHeaderBytes) {
  ManualClock clock;
  clock.SetRandom(0x01020304);
  MemoryStore store(4, TEnv::System().WithClock(clock));
  auto page = store.AddPage(1, ptTableIndex);
  const uint8_t expected[40] = {'K', 'D', 'X', 'P', 0x04, 0x03, 0x02, 0x01, 12, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(page->GetHeader(), expected, 40), 0);
  EXPECT_EQ(page->GetDataSize(), 24);
  page.Reset();
  store.RollbackSession(1);
}

TEST(KDXPage, VersionsWrapWithoutOverflow) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {0x7FFFFFFB, 0x7FFFFFFC}, {0x7FFFFFFC, 0}, {0x7FFFFFFF, 0}};
  for (auto [from, to] : cases) EXPECT_EQ(NextPageVersion(from), to) << from;
}

// A stamp names its table, and a page keeps one per session that stamped
// it: session 500 costs what session 1 does.
TEST(KDXPage, SessionStampsNameTheTableAndDoNotGrowWithTheSessionId) {
  MemoryStore store(4);
  TKDXPage page(&store);
  const int32_t a = 21, b = 22;  // object ids
  page.SetSessionVersion(500, a, 7);
  page.SetSessionVersion(SystemSessionID, b, 9);
  page.SetSessionVersion(500, b, 8);  // the session's stamp is replaced
  EXPECT_EQ(page.SessionVersionCount(), 2);
  struct Case {
    int32_t SessionID;
    bool Stamped;
    int32_t TableID;
    int32_t Version;
  };
  const Case cases[] = {{500, true, b, 8}, {SystemSessionID, true, b, 9}, {1, false, -1, 0}, {-3, false, -1, 0}};
  for (const Case& c : cases) {
    int32_t table = -1;
    int32_t version = 0;
    EXPECT_EQ(page.GetSessionVersion(c.SessionID, table, version), c.Stamped) << c.SessionID;
    EXPECT_EQ(table, c.TableID) << c.SessionID;
    EXPECT_EQ(version, c.Version) << c.SessionID;
  }
}

TEST(KDXPage, TypeNamesAndChecks) {
  EXPECT_EQ(PageTypeName(ptTableMostUpdated), "TableMostUpdated Page");
  EXPECT_EQ(RaisedBy([] { PageTypeName(13); }), (Raised{30382, "Unknown Page Type: (13) - Native error: 30382"}));
  EXPECT_EQ(RaisedBy([] { CheckPageType(ptPFS, ptEAM, 30423); }), (Raised{30423, "Wrong page type. Found 'PFS Page', but expecting: 'EAM Page' - Native error: 30423"}));
}

TEST(KDXPageManager, EvictsLeastRecentlyUsedAndNeverAPageInUse) {
  MemoryStore store(2);
  Fill(store, 4);  // pages 0..3: the first two stay cached, the rest were written and dropped
  EXPECT_EQ(store.CachedPageCount(), 2);
  EXPECT_TRUE(store.IsCached(0) && store.IsCached(1));
  {
    auto held = store.GetPage(1, 0, false, ptTableRecord);  // 0 in use
    store.GetPage(1, 2, false, ptTableRecord).Reset();      // read 2; 1 is the oldest unused
    EXPECT_TRUE(store.IsCached(0));
    EXPECT_FALSE(store.IsCached(1));
    EXPECT_TRUE(store.IsCached(2));
    store.GetPage(1, 3, false, ptTableRecord).Reset();  // 2 goes, 0 stays while held
    EXPECT_TRUE(store.IsCached(0));
    EXPECT_FALSE(store.IsCached(2));
  }
  EXPECT_EQ(store.CachedPageCount(), 2);
}

// A walk longer than the cache reuses its own frames: the pages it reads
// from the store wait at the old end, so that the pages cached before it
// stay for the next walk, which reads only what did not fit; and a page
// that is in ordinary use stays cached through a walk.
TEST(KDXPageManager, AWalkLongerThanTheCacheLeavesTheNextWalkItsPages) {
  MemoryStore store(8);
  Fill(store, 13);  // pages 0..12
  auto walk = [&](int32_t From, int32_t To) {
    const int reads = store.Reads;
    for (int32_t no = From; no <= To; ++no) {
      // A step reads the page's records one at a time, each a use of the page.
      for (int record = 0; record < 3; ++record) {
        TKDXPageHandle page = store.GetPageInWalk(1, no, false, ptTableRecord);
        EXPECT_EQ(page->GetData()[0], no);
      }
    }
    return store.Reads - reads;
  };
  store.DropUnusedCachedPages();
  EXPECT_EQ(walk(0, 9), 10);
  EXPECT_EQ(store.CachedPageCount(), 8);
  EXPECT_EQ(walk(0, 9), 3);  // 0..6 stayed; 7, 8 and 9 take turns in one frame
  EXPECT_EQ(walk(0, 9), 3);
  // A page in ordinary use survives a walk over pages it never saw.
  store.DropUnusedCachedPages();
  store.GetPage(1, 12, false, ptTableRecord).Reset();
  EXPECT_EQ(walk(0, 11), 12);
  EXPECT_TRUE(store.IsCached(12));
  EXPECT_EQ(store.CachedPageCount(), 8);
}

TEST(KDXPageManager, WrongTypeIsRefusedAndNotCached) {
  MemoryStore store(4);
  Fill(store, 1);
  MemoryStore fresh(4);
  fresh.Stored = store.Stored;
  EXPECT_EQ(RaisedBy([&] { fresh.GetPage(1, 0, false, ptTableBlob); }), (Raised{20153, "Invalid page type. Possible data corruption. Expecting type 11, but found 10 - Native error: 20153"}));
  EXPECT_FALSE(fresh.IsCached(0));
  EXPECT_EQ(fresh.GetPage(1, 0, false, AnyPageType)->GetData()[0], 0);
}

TEST(KDXPageManager, OtherSessionsAndInvalidSession) {
  MemoryStore store(4);
  Fill(store, 1);
  auto held = store.GetPage(1, 0, false, ptTableRecord);
  EXPECT_EQ(RaisedBy([&] { store.GetPage(2, 0, false, ptTableRecord); }).Code, 20090);
  EXPECT_EQ(RaisedBy([&] { store.GetPage(NoSessionID, 0, false, ptTableRecord); }).Code, 20186);
  EXPECT_EQ(store.GetPage(SystemSessionID, 1, false, AnyPageType).Get() != nullptr, true);
}

TEST(KDXPageManager, CommitRefusesHeldPagesAndWritesNothing) {
  MemoryStore store(4);
  Fill(store, 1);
  store.Written.clear();
  auto held = store.GetPage(1, 0, false, ptTableRecord);
  held->MarkModified();
  EXPECT_EQ(RaisedBy([&] { store.CommitSession(1); }).Code, 20152);
  EXPECT_TRUE(store.Written.empty());
  held.Reset();  // modified: moves to the session's dirty pages
  EXPECT_EQ(store.DirtyPageCount(1), 1);
  store.CommitSession(1);
  EXPECT_EQ(store.Written, std::vector<int32_t>{0});
}

TEST(KDXPageManager, RollbackFreesAddedPagesAndKeepsNothing) {
  MemoryStore store(4);
  store.AddPage(1, ptTableRecord).Reset();
  store.AddPage(1, ptTableRecord).Reset();
  store.RollbackSession(1);
  EXPECT_EQ(store.Freed, (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(store.Written.empty());
  EXPECT_EQ(store.DirtyPageCount(1), 0);
}

TEST(KDXPageManager, PageAddedThenDeletedIsFreedOnceAtCommit) {
  MemoryStore store(4);
  int32_t no = store.AddPage(1, ptTableRecord)->PageNo();
  store.DeletePage(1, no);
  store.CommitSession(1);
  EXPECT_EQ(store.Freed, std::vector<int32_t>{no});
  EXPECT_TRUE(store.Written.empty());
  EXPECT_FALSE(store.IsCached(no));
}

TEST(KDXPageManager, CommittedCopyReplacesAnOlderCachedOne) {
  MemoryStore store(4);
  Fill(store, 1);
  {
    auto mine = store.GetPage(1, 0, false, ptTableRecord);
    mine->GetData()[0] = 42;
    mine->MarkModified();
  }
  // Session 2 reads the old bytes while session 1's change is uncommitted.
  EXPECT_EQ(store.GetPage(2, 0, false, ptTableRecord)->GetData()[0], 0);
  store.CommitSession(1);
  EXPECT_EQ(store.GetPage(2, 0, false, ptTableRecord)->GetData()[0], 42);
}

TEST(KDXPageManager, UncommittedPagesAreReported) {
  MemoryStore store(4);
  store.AddPage(1, ptTableRecord).Reset();
  EXPECT_EQ(RaisedBy([&] { store.CheckNoUncommittedPages(); }), (Raised{20097, "Cannot free non-commited pages - Native error: 20097"}));
  store.RollbackSession(1);
  store.CheckNoUncommittedPages();
}

TEST(KDXSortedPageList, DeleteErrors) {
  TKDXSortedPageList list;
  EXPECT_EQ(RaisedBy([&] { list.Delete(3); }), (Raised{20165, "TSortedPageList.Delete - no elements in array! - Native error: 20165"}));
  MemoryStore store(1);
  auto page = std::make_unique<TKDXPage>(&store);
  page->SetPageNo(5);
  list.Add(std::move(page));
  EXPECT_EQ(RaisedBy([&] { list.Delete(3); }), (Raised{20166, "TSortedPageList.Delete - element not found, key = 3, itemCount = 1 - Native error: 20166"}));
}

// Pages are found by number and evicted by use: adding makes a page the most
// recently used, touching moves it there, removing takes it out of both
// orders.
TEST(KDXSortedPageList, KeepsPagesByNumberAndByUse) {
  MemoryStore store(1);
  TKDXSortedPageList list;
  auto add = [&](int32_t PageNo) {
    auto page = std::make_unique<TKDXPage>(&store);
    page->SetPageNo(PageNo);
    return list.Add(std::move(page));
  };
  auto byUse = [&] {
    std::vector<int32_t> order;
    for (TKDXPage* page = list.Oldest(); page; page = TKDXSortedPageList::Newer(*page)) order.push_back(page->PageNo());
    return order;
  };
  auto byNumber = [&] {
    std::vector<int32_t> order;
    for (int32_t i = 0; i < list.Count(); ++i) order.push_back(list.Items(i)->PageNo());
    return order;
  };
  TKDXPage* five = add(5);
  add(3);
  add(9);
  EXPECT_EQ(byUse(), (std::vector<int32_t>{5, 3, 9}));
  list.Touch(*five);
  EXPECT_EQ(byUse(), (std::vector<int32_t>{3, 9, 5}));
  list.Extract(9);
  add(1);
  EXPECT_EQ(byUse(), (std::vector<int32_t>{3, 5, 1}));
  EXPECT_EQ(byNumber(), (std::vector<int32_t>{1, 3, 5}));
  list.Delete(3);
  EXPECT_EQ(byUse(), (std::vector<int32_t>{5, 1}));

  TKDXPage stranger(&store);
  stranger.SetPageNo(5);
  EXPECT_EQ(RaisedBy([&] { list.Touch(stranger); }), (Raised{20167, "Page not found - Native error: 20167"}));
  list.Clear();
  EXPECT_EQ(list.Oldest(), nullptr);
  EXPECT_EQ(list.Count(), 0);
}

// One step of a list test, on the list and on its model: n > 0 adds page
// n, n < 0 removes page -n.
void ApplyStep(MemoryStore& Store, TKDXSortedPageList& List, std::set<int32_t>& Model, int32_t Step) {
  if (Step > 0) {
    auto page = std::make_unique<TKDXPage>(&Store);
    page->SetPageNo(Step);
    List.Add(std::move(page));
    Model.insert(Step);
  } else {
    List.Delete(-Step);
    Model.erase(-Step);
  }
}

// Removals leave slots that later additions take over: through any mix of
// them, numbers stay found and listed in ascending order, and removed ones
// are gone. The cases include a cache refilling the slot it just emptied,
// as a scan larger than the cache does, and numbers that share the low bits
// by which Find remembers the pages it found last (256 apart, the largest
// numbers): none answers for another, before or after a removal.
TEST(KDXSortedPageList, RemovedSlotsNeverDisturbTheOrderByNumber) {
  struct Case {
    const char* What;
    std::vector<int32_t> Steps;  // n > 0 adds page n, n < 0 removes page -n
  };
  const Case cases[] = {
      {"refill of the emptied slot", {1, 2, 3, 4, -2, 2, -3, 3}},
      {"a new number between emptied slots", {10, 20, 30, 40, -20, -30, 25, 35}},
      {"below the first and above the last", {5, 6, 7, -5, 1, -7, 9}},
      {"emptied down to one page and regrown", {1, 2, 3, 4, 5, -1, -2, -3, -4, 6, 2, 4}},
      {"remove everything, then add", {3, 1, 2, -1, -2, -3, 2}},
      {"a walk that removes the page two steps behind", {10, 11, 12, 40, 41, -10, 13, -11, 14, -12, 15, -13, 16}},
      {"an emptied slot several places after the new number", {3, 4, 5, 6, 7, 8, -8, 1, -7, 2}},
      {"an emptied slot several places before the new number", {1, 2, 3, 4, 5, 6, -1, 7, -2, 8}},
      {"emptied slots too far away",
       {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, -2, -40, 21}},
      {"pages sharing low bits, one removed", {1, 257, 513, -257}},
      {"sharing low bits, removed and added again", {256, 512, -256, 65536, 256}},
      {"largest numbers", {0x7FFFFF00, 0x7FFFFFFE, 512, -0x7FFFFF00}},
  };
  std::vector<int32_t> asked;
  for (int32_t no = 0; no <= 41; ++no) asked.push_back(no);
  for (int32_t no : {256, 257, 512, 513, 65536, 0x7FFFFF00, 0x7FFFFFFE}) asked.push_back(no);
  for (const Case& c : cases) {
    MemoryStore store(1);
    TKDXSortedPageList list;
    std::set<int32_t> model;
    for (int32_t step : c.Steps) {
      ApplyStep(store, list, model, step);
      // Twice: the second round is answered from what the first found.
      for (int round = 0; round < 2; ++round)
        for (int32_t no : asked) {
          const TKDXPage* found = list.Find(no);
          EXPECT_EQ(found ? found->PageNo() : -1, model.count(no) ? no : -1) << c.What << ", page " << no;
        }
    }
    std::vector<int32_t> byNumber;
    for (int32_t i = 0; i < list.Count(); ++i) byNumber.push_back(list.Items(i)->PageNo());
    EXPECT_EQ(byNumber, std::vector<int32_t>(model.begin(), model.end())) << c.What;
  }
}

// Positions and IndexOf hold after every step, whatever empty slots the
// removals left: taking pages from the front one at a time (as a commit
// writes them), from the back, from the middle, then refilling before,
// inside and after the remaining ones. Empty, one page and many.
TEST(KDXSortedPageList, PositionsHoldAfterEveryStep) {
  struct Case {
    const char* What;
    std::vector<int32_t> Steps;  // n > 0 adds page n, n < 0 removes page -n
  };
  const Case cases[] = {
      {"empty", {}},
      {"one page taken and given back", {7, -7, 7}},
      {"taken from the front one at a time", {1, 2, 3, 4, 5, 6, 7, 8, -1, -2, -3, -4, -5, -6, -7, -8}},
      {"front taken, then a page below the rest", {5, 6, 7, 8, 9, -5, -6, 2, -2, 1}},
      {"front taken, then a page inside the emptied front", {10, 20, 30, 40, 50, -10, -20, 15, -30, 25}},
      {"front taken, then pages after the rest", {1, 2, 3, 4, -1, -2, 9, 8, -3, 7}},
      {"taken from the back", {1, 2, 3, 4, 5, -5, -4, -3, 6}},
      {"taken from the middle while the front goes", {1, 2, 3, 4, 5, 6, -4, -1, -2, 4, -3}},
  };
  for (const Case& c : cases) {
    MemoryStore store(1);
    TKDXSortedPageList list;
    std::set<int32_t> model;
    for (int32_t step : c.Steps) {
      ApplyStep(store, list, model, step);
      ASSERT_EQ(list.Count(), static_cast<int32_t>(model.size())) << c.What;
      int32_t at = 0;
      for (int32_t no : model) {
        EXPECT_EQ(list.Items(at)->PageNo(), no) << c.What << ", position " << at;
        EXPECT_EQ(list.IndexOf(no), at) << c.What << ", page " << no;
        ++at;
      }
      for (int32_t no = 0; no <= 51; ++no)
        if (!model.count(no)) {
          EXPECT_EQ(list.IndexOf(no), -1) << c.What << ", page " << no;
        }
    }
  }
}

// A commit of many added pages writes each once, in ascending order, and
// leaves nothing behind; a rollback of as many frees each once.
TEST(KDXPageManager, ManyPagesCommitOnceEachAndRollBackOnceEach) {
  for (int32_t count : {1, 2, 700}) {
    MemoryStore store(16);
    std::vector<int32_t> added;
    for (int32_t i = 0; i < count; ++i) added.push_back(store.AddPage(1, ptTableRecord)->PageNo());
    store.CommitSession(1);
    EXPECT_EQ(store.Written, added) << count;
    EXPECT_EQ(store.DirtyPageCount(1), 0) << count;
    EXPECT_NO_THROW(store.CheckNoUncommittedPages());

    for (int32_t i = 0; i < count; ++i) store.AddPage(2, ptTableRecord);
    store.RollbackSession(2);
    std::set<int32_t> freed(store.Freed.begin(), store.Freed.end());
    EXPECT_EQ(freed.size(), store.Freed.size()) << count;
    EXPECT_EQ(static_cast<int32_t>(store.Freed.size()), count) << count;
  }
}

// The pages a session adds take their buffers from the session's arena: a
// commit keeps in the cache copies that own their bytes (the same bytes) and
// gives the arena back, as does a rollback, so the memory manager's count
// ends where it began plus the cached pages.
TEST(KDXPageManager, AddedPagesBuffersGoBackAtCommitAndRollback) {
  for (int32_t count : {0, 1, 5, 16, 17, 700}) {
    const int64_t before = KDXMemoryManager->Allocated();
    {
      MemoryStore store(16);
      for (int32_t i = 0; i < count; ++i) {
        auto page = store.AddPage(1, ptTableRecord);
        std::memset(page->GetData(), i & 0xFF, static_cast<size_t>(store.DataSize()));
      }
      EXPECT_EQ(store.ArenaBlockCount(1) > 0, count > 0) << count;
      store.CommitSession(1);
      EXPECT_EQ(store.ArenaBlockCount(1), 0) << count;
      const int32_t cached = store.CachedPageCount();
      EXPECT_EQ(cached, std::min(count, 16)) << count;
      EXPECT_EQ(KDXMemoryManager->Allocated() - before, int64_t{cached} * store.PageSize()) << count;
      for (int32_t no = 0; no < cached; ++no) {
        auto page = store.GetPage(1, no, false, ptTableRecord);
        EXPECT_EQ(page->GetData()[store.DataSize() - 1], no & 0xFF) << count << " " << no;
        EXPECT_FALSE(page->InArena()) << count << " " << no;
        page->AllocBuffer();  // a cached page's new buffer is its own, never a slot of the gone arena
        EXPECT_FALSE(page->InArena()) << count << " " << no;
        page->GetData()[store.DataSize() - 1] = static_cast<uint8_t>(no);
      }
      EXPECT_EQ(store.Reads, 0) << count;

      for (int32_t i = 0; i < count; ++i) store.AddPage(2, ptTableRecord);
      store.RollbackSession(2);
      EXPECT_EQ(store.ArenaBlockCount(2), 0) << count;
      EXPECT_EQ(KDXMemoryManager->Allocated() - before, int64_t{cached} * store.PageSize()) << count;
    }
    EXPECT_EQ(KDXMemoryManager->Allocated(), before) << count;
  }
}

}  // namespace
}  // namespace orrivane
