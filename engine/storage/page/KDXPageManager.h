// TKDXPageManager: the abstract page store under every table, index, BLOB and
// system file.
//
// Clean pages live in one cache shared by all sessions of the process, bounded
// by CacheCapacity and evicted least recently used first (never a page in
// use). A sequential walk longer than the cache would otherwise push out
// every page the next walk (or anything else) needs: the pages a walk reads
// from the store (GetPageInWalk) wait at the old end instead, so that the
// walk reuses its own frames, and join the order of use only when something
// asks for them again after other pages were read. A page that a session changes moves to that session's dirty list and
// belongs to it until the session commits (the pages are written) or rolls
// back (the changes are forgotten). Subclasses supply the storage: the disk,
// memory and temporary page stores.
//
// A store that keeps its pages in a file (WritesAhead) does not hold every
// page a long transaction adds until the commit: once the session holds more
// changed pages than its bound, the pages it added and used least recently
// are written ahead and their buffers serve the next pages it adds, so that
// a transaction's memory stays bounded and its buffers stay warm. Nothing the
// committed state reaches points at an added page, so writing it early
// changes nothing a reader or a commit cut short could see; the page stays
// the session's added page (freed by a rollback) until the commit. A page
// written ahead that the session reads again doubles its bound: a session
// that keeps coming back to its pages (random inserts into a large index)
// soon holds them all, as without the bound.
//
// Callers hold the owning database data's lock around every call: the manager
// is not safe for concurrent use by itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/foundation/base/KDXMemory.h"
#include "engine/storage/page/KDXPage.h"
#include "engine/storage/page/KDXPageArena.h"
#include "engine/storage/page/KDXPageNoList.h"
#include "engine/storage/page/KDXSortedPageList.h"
#include "platform/os/Env.h"

namespace orrivane {

class TKDXPageManager;

// What a session sees of a store's pages, as far as it may change without a
// change made by the pages' owner (a B-tree counts its own changes): the
// manager's count of rollbacks, dropped caches and revalidated pages and, in
// a file shared by processes, the version of the table the session works on
// (another process's commit moves it). Two equal views with Trusted mean
// that the session reads the pages as it did; without Trusted nothing may be
// taken as unchanged.
struct TKDXPageView {
  uint64_t Events = 0;
  int32_t TableID = -1;
  int32_t Version = 0;
  bool Trusted = false;
  bool operator==(const TKDXPageView&) const = default;
};

// Holds one use of a page and gives it back when it goes out of scope, so
// that every GetPage or AddPage has exactly one ReleasePage.
class TKDXPageHandle {
 public:
  TKDXPageHandle() = default;
  TKDXPageHandle(TKDXPageManager* Manager, TKDXPage* Page) : FManager(Manager), FPage(Page) {}
  ~TKDXPageHandle() { Reset(); }
  TKDXPageHandle(TKDXPageHandle&& Other) noexcept : FManager(Other.FManager), FPage(Other.FPage) {
    Other.FPage = nullptr;
  }
  TKDXPageHandle& operator=(TKDXPageHandle&& Other) noexcept;
  TKDXPageHandle(const TKDXPageHandle&) = delete;
  TKDXPageHandle& operator=(const TKDXPageHandle&) = delete;

  TKDXPage* Get() const { return FPage; }
  TKDXPage* operator->() const { return FPage; }
  TKDXPage& operator*() const { return *FPage; }
  explicit operator bool() const { return FPage != nullptr; }
  // Releases the page now (no-op when empty).
  void Reset() noexcept;

 private:
  TKDXPageManager* FManager = nullptr;
  TKDXPage* FPage = nullptr;
};

class TKDXPageManager {
 public:
  // Env: the environment of the database the store belongs to (its clock
  // gives new pages their random start version). CacheCapacity < 0 sizes the
  // clean cache from the environment's free memory: min(free bytes / 65536,
  // 1000) pages, asked when the cache first needs its size (a table opened
  // for one statement and closed again often never does).
  TKDXPageManager(const TEnv& Env, uint16_t PageSize, uint16_t HeaderSize, int32_t CacheCapacity = -1);
  virtual ~TKDXPageManager();
  TKDXPageManager(const TKDXPageManager&) = delete;
  TKDXPageManager& operator=(const TKDXPageManager&) = delete;

  const TEnv& Env() const { return FEnv; }
  uint16_t PageSize() const { return FPageSize; }
  uint16_t HeaderSize() const { return FHeaderSize; }
  uint16_t DataSize() const { return static_cast<uint16_t>(FPageSize - FHeaderSize); }
  int32_t CacheCapacity() const;
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool Value) { FMultiUser = Value; }

  virtual int32_t GetPageCount() { return FPageCount; }
  // Whether the session may trust its cached copy without asking the store.
  virtual bool IsPageVersionValid(int32_t SessionID, TKDXPage& Page);
  virtual void RememberPageVersion(int32_t SessionID, TKDXPage& Page);
  // Gives the page a number and a fresh buffer with an initial header.
  virtual void AllocatePage(TKDXPage& Page) = 0;
  // AllocatePage, but the data part's bytes may be left undefined: for a
  // writer that stores every byte of it itself. A store that cannot skip
  // the fill gives a zeroed page.
  virtual void AllocateUnfilledPage(TKDXPage& Page) { AllocatePage(Page); }
  // Returns the page number to free space.
  virtual void FreePage(int32_t PageNo) = 0;
  virtual void ReadPage(TKDXPage& Page) = 0;
  virtual void WritePage(TKDXPage& Page) = 0;
  // Writes Count pages (at most MaxPagesPerWrite) whose numbers follow one
  // another, as WritePage would each; a store that keeps its pages in a
  // file gives them to it in one gathered write. A failure leaves each page
  // written or not: none counts as written.
  virtual void WritePages(TKDXPage* const* Pages, int32_t Count);
  static constexpr int32_t MaxPagesPerWrite = 64;
  // Marks the page for freeing when the session commits.
  virtual void DeletePage(int32_t SessionID, int32_t PageNo);
  // The page, read from the store when not cached: 20186 for session -1,
  // 20153 when a stored page has another type than PageType (unless
  // AnyPageType), 20090 when another session holds it.
  virtual TKDXPageHandle GetPage(int32_t SessionID, int32_t PageNo, bool Revalidate, uint16_t PageType);
  // Frees the session's deleted pages and writes its dirty ones. Flush asks
  // for the result to be durable when the call returns (stores that keep
  // nothing on disk ignore it). Refused before anything is written: 20152
  // when the session still holds a cached page, 20086 when it holds one of
  // its changed pages, 20085 for a changed page that is not marked modified.
  // A commit that fails while writing leaves what it did not write on the
  // session's lists: it can be tried again, or rolled back.
  virtual void CommitSession(int32_t SessionID, bool Flush = false);
  // Brings a cached page up to date with the store; the base trusts it.
  // False when the store says the page was freed: the cached copy must
  // leave the cache.
  virtual bool RevalidatePage(TKDXPage& Page);

  // GetPage for a step of a sequential walk: a page it has to read from the
  // store is the first to leave the cache once released, until a later use
  // (after other pages were read) shows that it is wanted again.
  TKDXPageHandle GetPageInWalk(int32_t SessionID, int32_t PageNo, bool Revalidate, uint16_t PageType);
  // A new page of the given type, dirty in the session. Its data part is
  // zeroed, or with TKDXNewPageData::Undefined may hold any bytes (left
  // from another page): the caller then writes every byte before the page
  // can be written or read, so that a full page never pays for a fill.
  enum class TKDXNewPageData { Zeroed, Undefined };
  TKDXPageHandle AddPage(int32_t SessionID, uint16_t PageType, TKDXNewPageData Data = TKDXNewPageData::Zeroed);
  // Gives back one use of the page; prefer letting a handle do it.
  void ReleasePage(TKDXPage& Page);
  // Forgets the session's changes and frees the pages it added that no
  // commit has written yet.
  virtual void RollbackSession(int32_t SessionID);
  // Forgets every clean page nobody uses: the next read of each goes to the
  // store. For readers that may have read pages while another process wrote
  // them.
  virtual void DropUnusedCachedPages();
  // The session's view of the pages now (see TKDXPageView).
  virtual TKDXPageView View(int32_t SessionID);
  // Raises 20097 when a session still has uncommitted pages; owners call it
  // before they destroy the manager.
  void CheckNoUncommittedPages() const;

  // Whether the session has anything to commit.
  bool SessionHasChanges(int32_t SessionID) const;

  // For tests and diagnostics.
  int32_t CachedPageCount() const { return FShared.Count(); }
  bool IsCached(int32_t PageNo) const { return FShared.Find(PageNo) != nullptr; }
  int32_t DirtyPageCount(int32_t SessionID) const;
  // Blocks the session's page arena holds (0 once it committed or rolled back).
  int32_t ArenaBlockCount(int32_t SessionID) const;
  // Pages the session added and wrote ahead in its open transaction.
  int32_t WrittenAheadCount(int32_t SessionID) const;

  // The changed pages a session holds before it writes added ones ahead,
  // at the start of each transaction.
  static constexpr int32_t WriteAheadStartBound = 1024;

 protected:
  // Every refusal of a commit (20152, 20085, 20086): the disk store runs it
  // before it touches the file header.
  void CheckSessionCanCommit(int32_t SessionID) const;
  // The two parts of a commit, in this order: nothing is freed before every
  // page that stops pointing at it is written, so that a commit cut short
  // anywhere leaves every committed record's pages in place.
  //
  // WriteChangedPages writes the session's changed pages: first the pages it
  // added (no committed page points at them yet), then the pages changed in
  // place that are marked WriteEarly (they only gained what pages of the
  // transaction point at), then the other pages changed in place, then those
  // marked WriteLast (they gave up something committed pages may still point
  // at); each group in ascending order. Pages it deleted are not written:
  // nothing of the new state reaches them.
  //
  // FreeDeletedPages then returns the deleted pages to free space (which may
  // shrink the store).
  //
  // Each page leaves the session's lists once it is written or freed, so
  // that a failure leaves exactly the work not done.
  void WriteChangedPages(int32_t SessionID);
  void FreeDeletedPages(int32_t SessionID);
  // What the session's commit will overwrite in place, and what its
  // transaction took from free space, for a store that keeps the old images
  // first: Visit(PageNo, Rewritten) for each changed page it did not add
  // (and does not free), Visit(PageNo, Freed) for each page it frees, and
  // Visit(PageNo, Added) for each page it added (also one it frees again).
  enum class TPageFate { Rewritten, Freed, Added };
  template <typename TVisit>
  void ForEachPageOverwritten(int32_t SessionID, TVisit Visit) const {
    const SessionRecord* session = FindSession(SessionID);
    if (!session) return;
    for (int32_t i = 0; i < session->DirtyPages.Count(); ++i) {
      const int32_t no = session->DirtyPages.Items(i)->PageNo();
      if (!session->AddedPages.Contains(no) && !session->PagesToFree.Contains(no)) Visit(no, TPageFate::Rewritten);
    }
    session->PagesToFree.ForEachNumber([&](int32_t No) { Visit(No, TPageFate::Freed); });
    session->AddedPages.ForEachNumber([&](int32_t No) { Visit(No, TPageFate::Added); });
  }
  // Whether the FreePage that just raised had already returned its page to
  // free space (only the bookkeeping after that failed): a retried commit
  // must not free that page again. The base store's frees fail before that.
  virtual bool FreedBeforeFailure() const { return false; }
  // The store handed out a page the session already holds (changed, added
  // or deleted): its free space is damaged, and either copy written would
  // destroy the other. Raises 20085; a store that keeps free space in a file
  // first marks the file for a repair.
  [[noreturn]] virtual void RefuseHeldPage(int32_t PageNo);
  // Whether the session's added pages may be written ahead of its commit
  // (see above): stores whose pages live in a file.
  virtual bool WritesAhead() const { return false; }
  // For stores: a page whose bytes were just read from the store.
  static void MarkReloaded(TKDXPage& Page) {
    Page.FReloaded = true;
    Page.FSoundFor = 0;
  }
  // For stores: whether the page being read is a step of a sequential walk
  // (GetPageInWalk), whose next steps lie a few pages further on.
  bool ReadingForWalk() const { return FInWalk; }

  // A store whose page size is known only once its file is opened sets it
  // then, before it makes any page.
  void SetPageSize(uint16_t PageSize) { FPageSize = PageSize; }

  int32_t FPageCount = 0;

 private:
  struct SessionRecord {
    // Buffers of the pages the session adds; declared first so that it
    // outlives every page below.
    TKDXPageArena Buffers;
    TKDXSortedPageList DirtyPages;
    TKDXPageNoList AddedPages;
    TKDXPageNoList PagesToFree;
    // Added pages written ahead (still in AddedPages until the commit).
    TKDXPageNoList WrittenAhead;
    int32_t WriteAheadBound = WriteAheadStartBound;
  };
  SessionRecord& Session(int32_t SessionID);
  const SessionRecord* FindSession(int32_t SessionID) const;
  // The page is free in the store: it leaves the session's lists and the
  // cache.
  void ForgetFreedPage(SessionRecord& Session, int32_t PageNo);
  // Frees the pages of one of the session's lists one at a time, each
  // forgotten as soon as it is free: a failure leaves only the rest to free.
  void FreeEach(SessionRecord& Session, const TKDXPageNoList& PageNos);
  // Writes changed pages of the session whose numbers follow one another
  // (WritePages); they leave the session's lists for the cache.
  void WriteDirtyPages(SessionRecord& Session, const std::vector<TKDXPage*>& Run);
  // A changed page just written leaves the session's lists for the cache.
  void KeepWrittenPage(SessionRecord& Session, TKDXPage& Page);
  // Writes ahead a batch of the session's added pages used least recently,
  // and drops them; a failed write ends writing ahead for the transaction
  // (the page stays changed: the commit writes it or reports the failure).
  void WriteAhead(SessionRecord& Session);
  bool CanWriteAhead(const SessionRecord& Session, const TKDXPage& Page) const;
  // The transaction ended: added pages written ahead are committed or freed.
  static void EndWriteAhead(SessionRecord& Session);
  // Frees unused clean pages, least recently used first, down to the
  // capacity less Room; the buffer of one of them is kept for the next page
  // read (FSpareBuffer).
  void Evict(int32_t Room = 0);

  TEnv FEnv;
  uint16_t FPageSize;
  uint16_t FHeaderSize;
  mutable int32_t FCacheCapacity;  // < 0 until sized from the free memory
  bool FMultiUser = false;
  TKDXSortedPageList FShared;  // clean pages of all sessions
  uint64_t FLoads = 0;         // pages read from the store into the cache so far
  bool FInWalk = false;        // inside GetPageInWalk
  // Rollbacks, dropped caches and revalidated pages so far (see View).
  uint64_t FViewEvents = 0;
  // A full cache evicts a page for each page it reads: the page read takes
  // the evicted one's buffer instead of a new one.
  TKDXMemBlock FSpareBuffer;
  std::map<int32_t, std::unique_ptr<SessionRecord>> FSessions;  // kept until the manager goes
  // The record Session gave last: a session's steps ask for it again and again.
  int32_t FLastSessionID = 0;
  SessionRecord* FLastSession = nullptr;
};

}  // namespace orrivane
