// TKDXDiskPageManager: the page store of a database file.
//
// It places page N at GetPageOffset(N) of the file, allocates and frees pages
// through the free-space maps, enciphers page data when the database has a
// password, keeps the page versions by which processes sharing the file
// notice each other's changes, and runs the commit protocol:
//
//   refuse (held pages) before anything is written;
//   take the header lock; re-read the main header; undo a commit another
//   process left cut short (TKDXRollbackRecord);
//   write the old images of what the commit overwrites in place past the
//   end of the file, [flush], State := 1 and the record's mark, write the
//   header, [flush];
//   write the changed pages (added ones first, see
//   TKDXPageManager::WriteChangedPages); [flush, only when no record is
//   kept]; free the deleted pages (the file's free tail stays); [flush];
//   CommitCount + 1, State as found,
//   no mark, write the header; [flush]; cut the record off, then the free
//   tail; release the lock.
//
// So a commit is whole or absent whenever its process dies: the next opener,
// the next commit and the next read beside it (TKDXDiskTableData) put the
// old images back before anything is read. A commit that finds a State
// other than 2 without a mark (a commit cut short by an older program, or
// a record a power cut did not keep whole) leaves it so, for a repair. The
// flushes run when the caller asks for them: only then does the commit
// survive a power loss (a cut leaves the old state, the new one or, when
// the mark outlived a record that did not, the repair marker); without them
// it survives the death of the process, since the system keeps what was
// written. A commit that fails (a refused write) once the mark is written
// forfeits its record (the process's memory already counts the failed
// commit's writes, so undoing them under it would mix two states): State 1
// stays and the file needs a repair, as without a record. Should that
// forfeit fail too, the next commit, the session's rollback or the close
// retries it.
//
// Enciphered pages: the 40-byte header stays plain; the data after it is
// enciphered with the database's cipher, and the header carries the cipher
// id (DataCipherId) and the CRC-32 of the plain data (DataCRC), checked on
// every read. Map pages and pages of direct-access internal files (not
// Encryptable) stay plain.
//
// Multi-user coherence: a cached page is trusted without a disk read while
// the session works on a table it holds locked, whose change counter it read
// under that lock, and the page was validated for that table at that
// counter; otherwise its cached version is compared with the one on disk
// first: a moved version reloads the page, the freed marker drops it from
// the cache.
//
// Read-ahead: a page read right after the one read before it, or a few pages
// past it by a walk in storage order (GetPageInWalk), brings the pages that
// follow with it, in one call: 4 pages at first, twice as many each time the
// reader goes past the end of the last run, up to 128 KB and never past the
// pages the header counts. They wait as stored in a page run outside the
// cache until read, so that no cached page makes room for them; the run's
// buffer is as long as the longest run read so far. A run serves nothing
// after this process changed the file; in multi-user mode each of its pages
// is served only while its version on disk is still the one read, as a
// cached page is checked. A run that cannot be read, or a page it does not
// hold whole (the end of the file), is read alone as before.
//
// Callers hold the database data's critical section.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/base/KDXMemory.h"
#include "engine/storage/file/KDXDatabaseHeader.h"
#include "engine/storage/page/KDXDiskTablePagesCache.h"
#include "engine/storage/page/KDXFreeSpaceManager.h"
#include "engine/storage/page/KDXPageManager.h"
#include "engine/storage/page/KDXPageRun.h"
#include "engine/storage/page/KDXRollbackRecord.h"

namespace orrivane {

class TKDXDiskPageManager : public TKDXPageManager {
 public:
  // A manager with its file closed. Env: the environment of the database
  // (its file system, clock and memory status). CacheCapacity as for the base.
  explicit TKDXDiskPageManager(const TEnv& Env, int32_t CacheCapacity = -1);
  // Closes the file.
  ~TKDXDiskPageManager() override;

  // Create or open the database file (see TKDXDatabaseHeader), then make the
  // free-space maps. A manager opens one database in its life.
  void CreateDatabaseFile(const std::string& FileName, const TKDXPassword& Password, uint16_t ExtentSize,
                          uint16_t PageSize);
  void OpenDatabaseFile(const std::string& FileName, const TKDXPassword& Password, TKDXDatabaseOpenMode& Mode);
  void CloseDatabaseFile();

  TKDXDatabaseHeader& Header() { return FHeader; }
  // While set, the lock manager grants every table and record lock at once.
  bool Exclusive() const { return FHeader.Exclusive(); }
  // The maps of the open file; raises 30376 while the file is closed.
  TKDXDatabaseFreeSpaceManager& FreeSpace();
  TKDXDiskTablePagesCacheManager& TablePagesCache() { return FTablePagesCache; }

  // TotalPageCount from the header on disk; 20236 when the header lock is
  // not had at once.
  int32_t GetPageCount() override;
  bool IsPageVersionValid(int32_t SessionID, TKDXPage& Page) override;
  void RememberPageVersion(int32_t SessionID, TKDXPage& Page) override;
  // Shared by processes: trusted only within an operation on a table whose
  // version the session read under its lock.
  TKDXPageView View(int32_t SessionID) override;
  // The first SinglePagesFirst pages after a commit or rollback come one at
  // a time, the next ones from runs the maps give under one header lock,
  // each as long as what was handed out so far, up to MaxRunPages. What a
  // run has left goes back to the maps when a session commits or rolls
  // back, or the file closes, so that afterwards the maps mark used exactly
  // the pages in use.
  void AllocatePage(TKDXPage& Page) override;
  void AllocateUnfilledPage(TKDXPage& Page) override;
  static constexpr int32_t SinglePagesFirst = 16;
  static constexpr int32_t MaxRunPages = 64;
  // Frees the page in the maps; once they accept it (in range, in use), the
  // freed marker is written into the page's version on disk first.
  void FreePage(int32_t PageNo) override;
  // Fills the page from the file: 10472 when the read fails, 30446 when an
  // enciphered page does not decipher to its CRC. A page beyond the end of
  // the file reads as zeros; enciphered, it raises 30446 too, unless a
  // read-only handle finds the header no longer counting it (a commit of
  // another process cut it off): then it reads as zeros, as a plain one.
  void ReadPage(TKDXPage& Page) override;
  // Advances the version and writes the page (enciphered when it must be);
  // 10473 when enciphering fails, 10469 when the write fails. The page's
  // data stays plain.
  void WritePage(TKDXPage& Page) override;
  // As WritePage for each, in one gathered write; the error is the one
  // WritePage raises.
  void WritePages(TKDXPage* const* Pages, int32_t Count) override;
  // Both refuse map pages (30434).
  void DeletePage(int32_t SessionID, int32_t PageNo) override;
  TKDXPageHandle GetPage(int32_t SessionID, int32_t PageNo, bool Revalidate, uint16_t PageType) override;
  // The commit protocol above. A session without changes returns at once;
  // the refusals of the base (20152, 20085, 20086) come before anything is
  // touched; 20213 when the header lock is not had; 30379 when a flush
  // asked for fails.
  void CommitSession(int32_t SessionID, bool Flush = false) override;
  // Also forfeits the record of the session's commit that failed.
  void RollbackSession(int32_t SessionID) override;
  // Re-reads an unused cached page whose version on disk moved; false,
  // for the cache to drop it, when the disk says the page was freed. A
  // version that cannot be read raises 10472, as a failed page read does.
  bool RevalidatePage(TKDXPage& Page) override;
  // Also forgets the pages read ahead.
  void DropUnusedCachedPages() override;

  // Bytes of a page straight from or to the file: no cipher, no cache.
  // 10476 / 10477 when they reach outside the page.
  void ReadPageBytes(void* Dest, int32_t PageNo, int32_t Count, int32_t Offset);
  void WritePageBytes(const void* Source, int32_t PageNo, int32_t Count, int32_t Offset);
  // The version stored in the file in multi-user mode; the freed marker
  // otherwise, and when it cannot be read.
  int32_t ReadPageVersion(int32_t PageNo);
  void WritePageVersion(int32_t PageNo, int32_t Version);
  // Takes the header lock (Tries tries 20 ms apart; false when a live
  // commit keeps it), reads the header again and, when it shows a commit
  // another process left cut short, puts the commit's old images back
  // (through a handle of its own when this one only reads). True when it
  // did; the cached pages are dropped then.
  bool UndoCommitCutShort(int32_t Tries);
  // Makes everything written to the file durable (30379 when it fails).
  void FlushFileBuffers();
  // The size of the file in bytes, header blocks included.
  int64_t FileSize();

  // Byte locks at the page's offset + Offset (one try); Count bytes from
  // there as one lock, which only an unlock of the same bytes releases.
  bool LockPageByte(int32_t PageNo, int32_t Offset, int32_t Count = 1);
  bool UnlockPageByte(int32_t PageNo, int32_t Offset, int32_t Count = 1);
  bool IsPageByteLocked(int32_t PageNo, int32_t Offset);
  bool IsPageRegionLocked(int32_t PageNo, int32_t Offset, int32_t Count);

 private:
  // Both allocations: the buffer zero-filled or not.
  void AllocatePageWith(TKDXPage& Page, bool Zeroed);
  // Gives the pages left of the last run back to the maps.
  void ReturnRunLeft();
  // Takes the page size, the multi-user flag and the maps of the file just
  // created or opened.
  void StartPageStore();
  // Under the header lock, with the header just read: UndoCommitCutShort's
  // work. A record of this process's own failed commit is left for it.
  bool UndoUnderLock();
  // The commit's steps up to its mark: the record written and the header
  // marked, or the header marked alone where the record finds no room.
  void BeginCommit(int32_t SessionID, bool Flush);
  // The commit's steps from its mark to its last header write.
  void WriteMarkedCommit(int32_t SessionID, bool Flush);
  // Cuts a record no mark counts off the file, failing quietly.
  static void EndQuietly(TKDXRollbackRecord& Record);
  // ForfeitRecord after a failed write, failing quietly (see above).
  void ForfeitAfterFailure();
  // Clears the mark of this process's failed commit, State 1 kept, and
  // cuts its record off.
  void ForfeitRecord();
  // The old images the session's commit needs kept.
  void KeepOldImages(int32_t SessionID, TKDXRollbackRecord& Record);
  // Whether the page's data is stored enciphered.
  bool StoresEnciphered(const TKDXPage& Page);
  // Advances the page's version and gives the bytes to store: the page's
  // own, or a copy enciphered into Copy (one page of room); 10473 when
  // enciphering fails.
  const uint8_t* BytesToStore(TKDXPage& Page, uint8_t* Copy);
  // The file offset of Offset bytes into the page, after checking that
  // Count bytes from there stay inside it (ErrorCode otherwise).
  int64_t PageBytesOffset(int32_t PageNo, int32_t Count, int32_t Offset, int32_t ErrorCode) const;
  bool FreedBeforeFailure() const override { return FFreedBeforeFailure; }
  bool WritesAhead() const override { return true; }
  // Sets State 1 in the header (as a commit cut short leaves it) before it
  // raises, so that the next open asks for a repair of the maps.
  [[noreturn]] void RefuseHeldPage(int32_t PageNo) override;
  // The version field of the page in the file; ErrorCode when it cannot be
  // read.
  int32_t ReadStoredVersion(int32_t PageNo, int32_t ErrorCode);
  // The stored bytes of the page when read ahead, reading the run that
  // starts with it first when the page lies right after the last one read
  // (a few pages past it in a walk); null when it must be read alone.
  const uint8_t* PageReadAhead(int32_t PageNo);
  // Reads the page's stored bytes alone: zeros beyond the end of the file,
  // 10472 when the read fails or the file ends inside the page, unless the
  // page lies outside the committed pages (see below): then it reads as
  // wholly beyond the end. The bytes read: 0 for a page wholly beyond the
  // end.
  int64_t ReadStoredPage(int32_t PageNo, uint8_t* Bytes);
  // For a page read as Bytes that failed its check, or that the file ends
  // inside, NeverWritten when its stored bytes were all zeros inside the
  // file: true, with the bytes zeroed, when this handle only reads and,
  // after the header is read again, the page lies past its last used one
  // (another process's commit cut it off, or grew the file by pages it did
  // not use) or was never written; false otherwise.
  bool OutsideCommittedPages(int32_t PageNo, uint8_t* Bytes, bool NeverWritten);
  // The table the session works on and its version, if trusted.
  bool CurrentTableVersion(int32_t SessionID, int32_t& TableID, int32_t& Version);

  TKDXDatabaseHeader FHeader;  // the file, its header blocks and password
  std::unique_ptr<TKDXDatabaseFreeSpaceManager> FFreeSpace;  // while the file is open
  TKDXDiskTablePagesCacheManager FTablePagesCache;
  // Enciphered copies are written from here: one page, grown to
  // MaxPagesPerWrite pages by the first longer write that needs them.
  TKDXMemBlock FCipherBuffer;
  bool FFreedBeforeFailure = false;  // the last FreePage released its page, whatever failed after
  TKDXPageRun FReadAhead;
  // The record of a commit under way, or of one that failed after its mark;
  // the session and the State the commit found.
  std::unique_ptr<TKDXRollbackRecord> FRecord;
  int32_t FRecordSession = 0;
  uint8_t FFoundState = TKDXDatabaseHeader::StateConsistent;
  // Pages of the last run not handed out yet, the next one last.
  std::vector<int32_t> FRunLeft;
  int32_t FHandedOut = 0;  // pages handed out since the last return
  int32_t FLastReadPageNo = -2;  // the page ReadPage filled last
  int32_t FReadAheadPages = 0;   // the length of the last run read
  int64_t FReadAheadEnd = -1;    // the page after it
};

}  // namespace orrivane
