#include "engine/storage/page/KDXPageManager.h"

#include <algorithm>

#include "engine/foundation/base/KDXExcept.h"
#include "platform/rtl/ScopeExit.h"

namespace orrivane {
namespace {

// A session over its bound writes ahead up to this many pages at once,
// looking at no more than WriteAheadLook of its changed pages, oldest first:
// the cost of a step stays bounded whatever the session holds.
constexpr int32_t WriteAheadBatch = 64;
constexpr int32_t WriteAheadLook = 256;
// The bound grows no further: a session there holds what it changes.
constexpr int32_t WriteAheadMaxBound = 1 << 30;

// The bound twice over, stopping at WriteAheadMaxBound (never overflowing).
int32_t DoubledBound(int32_t Bound) { return Bound >= WriteAheadMaxBound / 2 ? WriteAheadMaxBound : Bound * 2; }

}  // namespace

TKDXPageHandle& TKDXPageHandle::operator=(TKDXPageHandle&& Other) noexcept {
  if (this != &Other) {
    Reset();
    FManager = Other.FManager;
    FPage = Other.FPage;
    Other.FPage = nullptr;
  }
  return *this;
}

void TKDXPageHandle::Reset() noexcept {
  if (!FPage) return;
  TKDXPage* page = FPage;
  FPage = nullptr;
  try {
    FManager->ReleasePage(*page);
  } catch (const std::exception&) {
    // Releasing only moves the page between lists; nothing is lost if that
    // bookkeeping fails while unwinding.
  }
}

TKDXPageManager::TKDXPageManager(const TEnv& Env, uint16_t PageSize, uint16_t HeaderSize, int32_t CacheCapacity)
    : FEnv(Env), FPageSize(PageSize), FHeaderSize(HeaderSize), FCacheCapacity(CacheCapacity) {}

int32_t TKDXPageManager::CacheCapacity() const {
  if (FCacheCapacity < 0)
    FCacheCapacity = static_cast<int32_t>(
        std::min<int64_t>(KDXMemoryManager->GetFreeMemorySize(FEnv.Memory()) / 65536, 1000));
  return FCacheCapacity;
}

TKDXPageManager::~TKDXPageManager() = default;

bool TKDXPageManager::IsPageVersionValid(int32_t, TKDXPage&) { return false; }
void TKDXPageManager::RememberPageVersion(int32_t, TKDXPage&) {}
bool TKDXPageManager::RevalidatePage(TKDXPage&) { return true; }

TKDXPageManager::SessionRecord& TKDXPageManager::Session(int32_t SessionID) {
  if (FLastSession && FLastSessionID == SessionID) return *FLastSession;
  auto& record = FSessions[SessionID];
  if (!record) record = std::make_unique<SessionRecord>();
  FLastSessionID = SessionID;
  FLastSession = record.get();
  return *record;
}

const TKDXPageManager::SessionRecord* TKDXPageManager::FindSession(int32_t SessionID) const {
  auto it = FSessions.find(SessionID);
  return it == FSessions.end() ? nullptr : it->second.get();
}

int32_t TKDXPageManager::DirtyPageCount(int32_t SessionID) const {
  const SessionRecord* s = FindSession(SessionID);
  return s ? s->DirtyPages.Count() : 0;
}

int32_t TKDXPageManager::ArenaBlockCount(int32_t SessionID) const {
  const SessionRecord* s = FindSession(SessionID);
  return s ? s->Buffers.BlockCount() : 0;
}

int32_t TKDXPageManager::WrittenAheadCount(int32_t SessionID) const {
  const SessionRecord* s = FindSession(SessionID);
  return s ? s->WrittenAhead.Count() : 0;
}

bool TKDXPageManager::SessionHasChanges(int32_t SessionID) const {
  const SessionRecord* s = FindSession(SessionID);
  return s && (s->DirtyPages.Count() > 0 || !s->AddedPages.Empty() || !s->PagesToFree.Empty());
}

TKDXPageHandle TKDXPageManager::AddPage(int32_t SessionID, uint16_t PageType, TKDXNewPageData Data) {
  SessionRecord& session = Session(SessionID);
  if (session.DirtyPages.Count() >= session.WriteAheadBound && WritesAhead()) WriteAhead(session);
  auto page = std::make_unique<TKDXPage>(this, &session.Buffers);
  if (Data == TKDXNewPageData::Zeroed)
    AllocatePage(*page);
  else
    AllocateUnfilledPage(*page);
  if (page->PageNo() == -1) throw EKDXException(20064, "Invalid page number");
  if (session.DirtyPages.Find(page->PageNo()) || session.PagesToFree.Contains(page->PageNo()))
    RefuseHeldPage(page->PageNo());
  page->FUseCount = 1;
  page->FModified = true;
  page->FReloaded = false;
  if (FHeaderSize > 0) {
    page->SetPageType(PageType);
    page->SetPageVersion(RandomPageVersion(FEnv.Time()));
  }
  page->SetSessionID(SessionID);
  // A stale copy of a page freed earlier must not shadow the new one.
  if (TKDXPage* old = FShared.Find(page->PageNo())) {
    if (old->FUseCount == 0)
      FShared.Delete(page->PageNo());
    else
      old->FStale = true;
  }
  session.AddedPages.Add(page->PageNo());
  return TKDXPageHandle(this, session.DirtyPages.Add(std::move(page)));
}

TKDXPageHandle TKDXPageManager::GetPage(int32_t SessionID, int32_t PageNo, bool Revalidate, uint16_t PageType) {
  if (SessionID == NoSessionID) RaiseInvalidSessionID();
  SessionRecord& session = Session(SessionID);
  TKDXPage* page = session.DirtyPages.Find(PageNo);
  if (!page) {
    page = FShared.Find(PageNo);
    if (page && Revalidate && !IsPageVersionValid(SessionID, *page)) {
      // The page may read otherwise now: views taken before are no longer
      // the session's.
      ++FViewEvents;
      if (RevalidatePage(*page)) {
        RememberPageVersion(SessionID, *page);
      } else {
        // Freed in the store: the cached bytes belong to nothing any more,
        // so the page is read again as if it had never been cached.
        FShared.Delete(PageNo);
        page = nullptr;
      }
    }
    if (!page) {
      // The session comes back to a page it wrote ahead: it holds more.
      if (session.WrittenAhead.Contains(PageNo))
        session.WriteAheadBound = DoubledBound(session.WriteAheadBound);
      auto fresh = std::make_unique<TKDXPage>(this);
      fresh->SetPageNo(PageNo);
      fresh->SetSessionID(SessionID);
      if (FSpareBuffer.Get()) fresh->AdoptBuffer(std::move(FSpareBuffer));
      // Read before the page joins the cache: a page that fails to read or
      // has the wrong type must never be found there later.
      ReadPage(*fresh);
      if (FHeaderSize > 0 && PageType != AnyPageType && fresh->PageType() != PageType)
        throw EKDXException::CreateFmt(20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
                                       {PageType, fresh->PageType()});
      page = FShared.Add(std::move(fresh));
      ++FLoads;
      RememberPageVersion(SessionID, *page);
    } else if (page->FWalkRead && page->FLoadStamp != FLoads) {
      // Wanted again after other reads: an ordinary cached page from now on.
      page->FWalkRead = false;
    }
  }
  if (page->FUseCount > 0 && page->SessionID() != SessionID)
    throw EKDXException(20090, "Page is used by other session");
  page->SetSessionID(SessionID);
  ++page->FUseCount;
  return TKDXPageHandle(this, page);
}

TKDXPageHandle TKDXPageManager::GetPageInWalk(int32_t SessionID, int32_t PageNo, bool Revalidate,
                                              uint16_t PageType) {
  const uint64_t loads = FLoads;
  FInWalk = true;
  const TScopeExit walkDone([&] { FInWalk = false; });
  TKDXPageHandle page = GetPage(SessionID, PageNo, Revalidate, PageType);
  if (FLoads != loads && page->FList == &FShared) {
    page->FWalkRead = true;
    page->FLoadStamp = FLoads;
  }
  return page;
}

void TKDXPageManager::ReleasePage(TKDXPage& Page) {
  if (--Page.FUseCount > 0) return;
  Page.FReloaded = false;
  if (Page.FList != &FShared) {
    // A session's changed page: its order of use chooses what is written ahead.
    if (Page.FList) Page.FList->Touch(Page);
    return;
  }
  if (Page.FStale) {
    FShared.Delete(Page.PageNo());
    return;
  }
  if (Page.FModified) {
    Page.FWalkRead = false;
    int32_t owner = Page.SessionID();
    Session(owner).DirtyPages.Add(FShared.Extract(Page.PageNo()));
    return;
  }
  if (Page.FWalkRead) {
    // Room is made first, the page counted in use meanwhile, so that it
    // stays for the walk's next step on it; then it is the first to go. It
    // keeps its place in the list: a walk releases its page at every step.
    ++Page.FUseCount;
    Evict();
    --Page.FUseCount;
    FShared.MakeOldest(Page);
    return;
  }
  FShared.Touch(Page);
  Evict();
}

void TKDXPageManager::Evict(int32_t Room) {
  TKDXPage* page = FShared.Oldest();
  while (page && FShared.Count() > CacheCapacity() - Room) {
    TKDXPage* newer = TKDXSortedPageList::Newer(*page);
    if (page->FUseCount == 0) {
      std::unique_ptr<TKDXPage> gone = FShared.Extract(page->PageNo());
      if (!FSpareBuffer.Get()) FSpareBuffer = gone->TakeBuffer();
    }
    page = newer;
  }
}

TKDXPageView TKDXPageManager::View(int32_t) { return {.Events = FViewEvents, .Trusted = true}; }

void TKDXPageManager::DropUnusedCachedPages() {
  ++FViewEvents;
  TKDXPage* page = FShared.Oldest();
  while (page) {
    TKDXPage* newer = TKDXSortedPageList::Newer(*page);
    if (page->FUseCount == 0) FShared.Delete(page->PageNo());
    page = newer;
  }
}

void TKDXPageManager::DeletePage(int32_t SessionID, int32_t PageNo) { Session(SessionID).PagesToFree.Add(PageNo); }

void TKDXPageManager::RefuseHeldPage(int32_t) { throw EKDXException(20085, "Invalid page"); }

void TKDXPageManager::CheckSessionCanCommit(int32_t SessionID) const {
  for (int32_t i = 0; i < FShared.Count(); ++i) {
    const TKDXPage* page = FShared.Items(i);
    if (page->SessionID() == SessionID && page->FUseCount > 0)
      throw EKDXException(20152, "Some session pages not released");
  }
  const SessionRecord* session = FindSession(SessionID);
  if (!session) return;
  for (int32_t i = 0; i < session->DirtyPages.Count(); ++i) {
    const TKDXPage* page = session->DirtyPages.Items(i);
    if (!page->FModified) throw EKDXException(20085, "Invalid page");
    if (page->FUseCount > 0) throw EKDXException(20086, "Cannot write used page");
  }
}

void TKDXPageManager::ForgetFreedPage(SessionRecord& Session, int32_t PageNo) {
  Session.PagesToFree.Remove(PageNo);
  Session.AddedPages.Remove(PageNo);
  Session.DirtyPages.Extract(PageNo);
  if (TKDXPage* cached = FShared.Find(PageNo); cached && cached->FUseCount == 0) FShared.Delete(PageNo);
}

void TKDXPageManager::FreeEach(SessionRecord& Session, const TKDXPageNoList& PageNos) {
  while (!PageNos.Empty()) {
    const int32_t no = PageNos.Front();
    try {
      FreePage(no);
    } catch (...) {
      if (FreedBeforeFailure()) ForgetFreedPage(Session, no);
      throw;
    }
    ForgetFreedPage(Session, no);
  }
}

void TKDXPageManager::CommitSession(int32_t SessionID, bool) {
  CheckSessionCanCommit(SessionID);
  WriteChangedPages(SessionID);
  FreeDeletedPages(SessionID);
}

void TKDXPageManager::WriteChangedPages(int32_t SessionID) {
  auto it = FSessions.find(SessionID);
  if (it == FSessions.end()) return;
  SessionRecord& session = *it->second;
  // The order of writing (see the header); each group in ascending order,
  // as the list holds them.
  std::vector<int32_t> order[4];
  for (int32_t i = 0; i < session.DirtyPages.Count(); ++i) {
    const TKDXPage* page = session.DirtyPages.Items(i);
    if (session.PagesToFree.Contains(page->PageNo())) continue;
    int group = page->FWriteLast ? 3 : page->FWriteEarly ? 1 : 2;
    if (session.AddedPages.Contains(page->PageNo())) group = 0;
    order[group].push_back(page->PageNo());
  }
  // Pages whose numbers follow one another go to the store together; a
  // run ends before the next page is looked up, so a number held twice
  // finds what the write of the first copy left.
  std::vector<TKDXPage*> run;
  for (const std::vector<int32_t>& tier : order) {
    for (int32_t no : tier) {
      if (!run.empty() && (no != run.back()->PageNo() + 1 || static_cast<int32_t>(run.size()) == MaxPagesPerWrite)) {
        WriteDirtyPages(session, run);
        run.clear();
      }
      // A damaged free-space map can hand one page out twice; the session
      // then holds its number twice, and writing either copy would destroy
      // the other: the commit fails and the file is left for a repair.
      TKDXPage* page = session.DirtyPages.Find(no);
      if (!page) throw EKDXException(20085, "Invalid page");
      run.push_back(page);
    }
    // A tier is written whole before the next one starts.
    if (!run.empty()) WriteDirtyPages(session, run);
    run.clear();
  }
  // The pages written ahead are as written as the rest now; one the session
  // deleted stays added until it is freed.
  session.WrittenAhead.ForEachNumber([&](int32_t No) {
    if (!session.PagesToFree.Contains(No)) session.AddedPages.Remove(No);
  });
  session.WrittenAhead.Clear();
}

bool TKDXPageManager::CanWriteAhead(const SessionRecord& Session, const TKDXPage& Page) const {
  // A copy of the number left in the cache (a page freed earlier and still
  // held) would be found in place of the page read back.
  return Page.FUseCount == 0 && Page.FModified && Session.AddedPages.Contains(Page.PageNo()) &&
         !Session.PagesToFree.Contains(Page.PageNo()) && !FShared.Find(Page.PageNo());
}

void TKDXPageManager::WriteAhead(SessionRecord& Session) {
  TKDXPage* page = Session.DirtyPages.Oldest();
  std::vector<TKDXPage*> batch;
  const auto full = [&] { return static_cast<int32_t>(batch.size()) >= WriteAheadBatch; };
  for (int32_t looked = 0; page && looked < WriteAheadLook && !full(); ++looked) {
    TKDXPage* newer = TKDXSortedPageList::Newer(*page);
    if (!CanWriteAhead(Session, *page)) {
      // Pages it changed in place wait for the commit: the next look starts
      // past them.
      Session.DirtyPages.Touch(*page);
    } else {
      batch.push_back(page);
    }
    page = newer;
  }
  // A session whose changes are mostly in place holds them all without
  // looking through them again at every page it adds.
  if (batch.empty()) Session.WriteAheadBound = DoubledBound(Session.WriteAheadBound);
  // In storage order, so that pages whose numbers follow one another go to
  // the store in one write.
  std::sort(batch.begin(), batch.end(), [](const TKDXPage* A, const TKDXPage* B) { return A->PageNo() < B->PageNo(); });
  for (size_t first = 0; first < batch.size();) {
    size_t end = first + 1;
    while (end < batch.size() && batch[end]->PageNo() == batch[end - 1]->PageNo() + 1) ++end;
    try {
      WritePages(batch.data() + first, static_cast<int32_t>(end - first));
    } catch (const EKDXException&) {
      Session.WriteAheadBound = WriteAheadMaxBound;
      return;
    }
    for (size_t i = first; i < end; ++i) {
      const int32_t no = batch[i]->PageNo();
      Session.WrittenAhead.Add(no);
      Session.DirtyPages.Delete(no);
    }
    first = end;
  }
}

void TKDXPageManager::EndWriteAhead(SessionRecord& Session) {
  Session.WrittenAhead.Clear();
  Session.WriteAheadBound = WriteAheadStartBound;
}

void TKDXPageManager::WritePages(TKDXPage* const* Pages, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) WritePage(*Pages[i]);
}

void TKDXPageManager::WriteDirtyPages(SessionRecord& Session, const std::vector<TKDXPage*>& Run) {
  WritePages(Run.data(), static_cast<int32_t>(Run.size()));
  for (TKDXPage* page : Run) KeepWrittenPage(Session, *page);
}

void TKDXPageManager::KeepWrittenPage(SessionRecord& Session, TKDXPage& Page) {
  Page.FModified = false;
  Page.FWriteLast = Page.FWriteEarly = false;
  std::unique_ptr<TKDXPage> written = Session.DirtyPages.Extract(Page.PageNo());
  Session.AddedPages.Remove(written->PageNo());
  // Another session may have read the old bytes into the cache meanwhile:
  // the committed copy replaces it, or retires it once it is released.
  if (TKDXPage* old = FShared.Find(written->PageNo())) {
    if (old->FUseCount > 0) {
      old->FStale = true;
      return;
    }
    FShared.Delete(written->PageNo());
  }
  if (FShared.Count() >= CacheCapacity()) return;
  try {
    // The session's arena is given back once the commit is done; a page
    // that stays in the cache takes its bytes along.
    written->LeaveArena(FSpareBuffer);
  } catch (const EKDXException&) {
    return;  // written already: without memory for a copy it is simply not cached
  }
  FShared.Add(std::move(written));
}

void TKDXPageManager::FreeDeletedPages(int32_t SessionID) {
  auto it = FSessions.find(SessionID);
  if (it == FSessions.end()) return;
  FreeEach(*it->second, it->second->PagesToFree);
  // Every page of the session is written or freed: its arena goes back.
  it->second->Buffers.Release();
  EndWriteAhead(*it->second);
}

void TKDXPageManager::RollbackSession(int32_t SessionID) {
  ++FViewEvents;
  auto it = FSessions.find(SessionID);
  if (it == FSessions.end()) return;
  SessionRecord& session = *it->second;
  for (int32_t i = 0; i < session.DirtyPages.Count(); ++i) {
    const TKDXPage* page = session.DirtyPages.Items(i);
    if (!page->FModified) throw EKDXException(20087, "Invalid index page");
    if (page->FUseCount > 0) throw EKDXException(20088, "Cannot remove used page");
  }
  session.DirtyPages.Clear();
  session.PagesToFree.Clear();
  session.Buffers.Release();
  // Written ahead or not, the pages it added are freed.
  EndWriteAhead(session);
  FreeEach(session, session.AddedPages);
}

void TKDXPageManager::CheckNoUncommittedPages() const {
  for (const auto& [id, session] : FSessions)
    if (session->DirtyPages.Count() > 0 || !session->AddedPages.Empty())
      throw EKDXException(20097, "Cannot free non-commited pages");
}

}  // namespace orrivane
