// The database file outside its pages: the bytes a new file begins with,
// opening with its checks and codes, the rules by which a second opener is
// kept out or made read-only, the nesting header lock, object identifiers,
// and growing and cutting the file.
#include "engine/storage/file/KDXDatabaseHeader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <cstring>
#include <limits>
#include <optional>

#include "tests/support/FaultyFileSystem.h"
#include "tests/storage/StorageTestSupport.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/os/Clock.h"
#include "tests/support/Hex.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using testing::HexToBytes;
using testing::PeerProcess;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

std::vector<uint8_t> operator+(std::vector<uint8_t> A, const std::vector<uint8_t>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

std::vector<uint8_t> Zeros(size_t Count) { return std::vector<uint8_t>(Count, 0); }

const TKDXPassword NoPassword{};

void CreateDatabase(const std::string& Name, uint16_t PageSize = 4096, uint16_t ExtentSize = 8) {
  TKDXDatabaseHeader header(TEnv::System());
  header.CreateDatabaseFile(Name, NoPassword, ExtentSize, PageSize);
}

// A new database file, closed, in a folder of its own that goes with it.
struct NewDatabase {
  explicit NewDatabase(const char* FileName, uint16_t PageSize = 4096, uint16_t ExtentSize = 8)
      : Name(Dir.File(FileName)) {
    CreateDatabase(Name, PageSize, ExtentSize);
  }
  // Applies Change to the file's bytes.
  void Rewrite(const std::function<void(std::vector<uint8_t>&)>& Change) const {
    std::vector<uint8_t> bytes = ReadFileBytes(Name);
    Change(bytes);
    WriteFileBytes(Name, bytes);
  }

  TempDir Dir;
  const std::string Name;
};

struct OpenResult {
  bool MultiUser;
  bool RepairNeeded = false;
  bool ReadOnly;
};

OpenResult Open(TKDXDatabaseHeader& Header, const std::string& Name, bool MultiUser = true, bool Exclusive = false,
                bool ReadOnly = false) {
  TKDXDatabaseOpenMode mode{.MultiUser = MultiUser, .Exclusive = Exclusive, .ReadOnly = ReadOnly};
  Header.OpenDatabaseFile(Name, NoPassword, mode);
  return {mode.MultiUser, mode.RepairNeeded, mode.ReadOnly};
}

TEST(KDXDatabaseHeaderTest, ANewFileHoldsTheHeaderBlocksByteForByte) {
  NewDatabase db("new.db", 4096, 8);
  const std::vector<uint8_t> expected =
      // Main header: signature, size 76, version 5.17, page size 4096, extent 8,
      // 0 pages, last used page -1, 0 commits, state 2, not encrypted.
      HexToBytes("4b 41 44 45 58 4f 30 30 44 41 54 41 42 41 53 45  4c 00  ae 47 e1 7a 14 ae 14 40 "
                 "00 10  08 00  00 00 00 00  ff ff ff ff  00 00 00 00  02  00") +
      Zeros(32) +
      // Crypto block: size 280, no cipher, no check block.
      HexToBytes("18 01") + Zeros(278) +
      // Lock-byte block: size 20.
      HexToBytes("14 00") + Zeros(18) +
      // NextObjectID 0.
      Zeros(4);
  ASSERT_EQ(expected.size(), 380u);
  EXPECT_EQ(ReadFileBytes(db.Name), expected);
}

TEST(KDXDatabaseHeaderTest, OpeningANewFilePlacesItsBlocksAndPages) {
  NewDatabase db("new.db", 4096, 8);
  TKDXDatabaseHeader header(TEnv::System());
  OpenResult r = Open(header, db.Name);
  EXPECT_FALSE(r.RepairNeeded);
  EXPECT_FALSE(r.ReadOnly);
  EXPECT_TRUE(header.MultiUser());
  EXPECT_FALSE(header.Exclusive());
  EXPECT_EQ(header.PageSize(), 4096);
  EXPECT_EQ(header.PageDataSize(), 4056);
  EXPECT_EQ(header.ExtentSize(), 8);
  EXPECT_EQ(header.TotalPageCount(), 0);
  EXPECT_EQ(header.LastUsedPageNo(), -1);
  EXPECT_DOUBLE_EQ(header.Version(), 5.17);
  EXPECT_FALSE(header.IsEncrypted());
  EXPECT_EQ(header.BaseOffset(), 0);
  EXPECT_EQ(header.CryptoBlockOffset(), 76);
  EXPECT_EQ(header.LockBlockOffset(), 356);
  EXPECT_EQ(header.NextObjectIDOffset(), 376);
  EXPECT_EQ(header.FirstPageOffset(), 380);
  EXPECT_EQ(header.GetPageOffset(0), 380);
  EXPECT_EQ(header.GetPageOffset(3), 380 + 3 * 4096);
  EXPECT_EQ(header.GetPageOffset(0x7FFFFFFF), 380 + int64_t{0x7FFFFFFF} * 4096) << "offsets are 64-bit";
  EXPECT_TRUE(RaisesKDXError([&] { header.GetPageOffset(-1); }, 10471, "Invalid PageNo = -1 - Native error: 10471"));
  EXPECT_FALSE(header.File().IsByteLocked(360)) << "the open released the header lock";
}

TEST(KDXDatabaseHeaderTest, AnOddPageSizeSuchAsTheHelpDatabasesWorks) {
  TempDir dir;
  std::string name = dir.File("hlpint.dll");
  {
    TKDXDatabaseHeader header(TEnv::System());
    header.CreateDatabaseFile(name, NoPassword, 8, 15535);
    header.AddPages(3);
    header.WriteMainHeader();
  }
  TKDXDatabaseHeader header(TEnv::System());
  Open(header, name);
  EXPECT_EQ(header.PageSize(), 15535);
  EXPECT_EQ(header.TotalPageCount(), 3);
  EXPECT_EQ(header.GetPageOffset(2), 380 + 2 * 15535);
  EXPECT_EQ(header.File().GetSize(), 380 + 3 * 15535);
}

TEST(KDXDatabaseHeaderTest, ADatabaseBehindAnotherFileOpensWhereItsSignatureStands) {
  NewDatabase plain("plain.db");
  std::string host = plain.Dir.File("viewer.exe");
  const int64_t b = 9983;
  WriteFileBytes(host, std::vector<uint8_t>(b, 'K') + ReadFileBytes(plain.Name));

  TKDXDatabaseHeader header(TEnv::System());
  Open(header, host);
  EXPECT_EQ(header.BaseOffset(), b);
  EXPECT_EQ(header.CryptoBlockOffset(), b + 76);
  EXPECT_EQ(header.LockBlockOffset(), b + 356);
  EXPECT_EQ(header.NextObjectIDOffset(), b + 376);
  EXPECT_EQ(header.GetPageOffset(1), b + 380 + 4096);
  // The header lock of the open fell on byte 360 of the file, before B was
  // known; it must have been released there.
  EXPECT_FALSE(header.File().IsByteLocked(360));
  EXPECT_FALSE(header.File().IsByteLocked(b + 360));
  EXPECT_EQ(header.GetNextObjectID(), 1);
  EXPECT_EQ(GetInt32(ReadFileBytes(host).data() + b + 376), 1);
}

TEST(KDXDatabaseHeaderTest, OpenRefusesFilesThatAreNotSoundDatabasesAndClosesThemAgain) {
  const struct {
    const char* Why;
    std::function<void(std::vector<uint8_t>&)> Change;
    int32_t Code;
    std::string Message;
  } cases[] = {
      {"wrong signature", [](auto& b) { b[15] = 'X'; }, 10470,
       "Invalid file format. Found signature: 'KADEXO00DATABASX', expected: 'KADEXO00DATABASE' - Native error: 10470"},
      {"no signature at all", [](auto& b) { std::fill(b.begin(), b.end(), 0); }, 10470,
       "Invalid file format. Found signature: '', expected: 'KADEXO00DATABASE' - Native error: 10470"},
      {"crypto block size disagrees", [](auto& b) { PutUInt16(&b[76], 281); }, 20237,
       "Invalid database format - Native error: 20237"},
      {"page no larger than its header", [](auto& b) { PutUInt16(&b[26], 40); }, 20237,
       "Invalid database format - Native error: 20237"},
      {"extent of no pages", [](auto& b) { PutUInt16(&b[28], 0); }, 20237,
       "Invalid database format - Native error: 20237"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    NewDatabase damaged("damaged.db");
    damaged.Rewrite(c.Change);
    TKDXDatabaseHeader header(TEnv::System());
    EXPECT_TRUE(RaisesKDXError([&] { Open(header, damaged.Name); }, c.Code, c.Message));
    EXPECT_FALSE(header.File().IsOpen());
    // Not left "in use": the same object opens a sound file next.
    std::string good = damaged.Dir.File("good.db");
    CreateDatabase(good);
    Open(header, good);
    EXPECT_TRUE(header.File().IsOpen());
  }
}

TEST(KDXDatabaseHeaderTest, AnInterruptedCommitOrAnOldFormatNeedsRepair) {
  const struct {
    uint8_t State;
    double Version;
    bool RepairNeeded;
  } cases[] = {
      {2, 5.17, false},
      {2, 2.99, false},
      {1, 5.17, true},
      {0, 5.17, true},
      {3, 5.17, true},
      {2, 2.98, true},
      {2, std::numeric_limits<double>::quiet_NaN(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Version) + " state " + std::to_string(c.State));
    NewDatabase db("damaged.db");
    db.Rewrite([&](auto& b) {
      b[42] = c.State;
      PutDouble(&b[18], c.Version);
    });
    TKDXDatabaseHeader header(TEnv::System());
    EXPECT_EQ(Open(header, db.Name).RepairNeeded, c.RepairNeeded);
  }
}

TEST(KDXDatabaseHeaderTest, BlocksOfAClosedFileCannotBeReadOrWritten) {
  TKDXDatabaseHeader header(TEnv::System());
  const std::pair<int32_t, std::function<void()>> cases[] = {
      {10459, [&] { header.ReadMainHeader(); }},  {10460, [&] { header.WriteMainHeader(); }},
      {30436, [&] { header.ReadCryptoBlock(); }}, {30437, [&] { header.WriteCryptoBlock(); }},
      {30441, [&] { header.ReadLockBlock(); }},   {30443, [&] { header.WriteLockBlock(); }},
      {30399, [&] { header.GetNextObjectID(); }},
  };
  for (const auto& [code, call] : cases)
    EXPECT_TRUE(RaisesKDXError(call, code, "Error - database file is not opened. - Native error: " + std::to_string(code)));
}

TEST(KDXDatabaseHeaderTest, CreateOrOpenWhileAFileIsOpenIsRefused) {
  TempDir dir;
  std::string name = dir.File("a.db"), other = dir.File("b.db");
  TKDXDatabaseHeader header(TEnv::System());
  header.CreateDatabaseFile(name, NoPassword, 8, 4096);
  EXPECT_TRUE(RaisesKDXError([&] { header.CreateDatabaseFile(other, NoPassword, 8, 4096); }, 10461,
              "Error - database file " + name + " is in use. - Native error: 10461"));
  EXPECT_TRUE(RaisesKDXError([&] { Open(header, other); }, 10462,
              "Error - database file " + name + " is in use. - Native error: 10462"));
  header.CloseDatabaseFile();
  header.CloseDatabaseFile();  // closing twice is harmless
  EXPECT_TRUE(RaisesKDXError([&] { header.CreateDatabaseFile(other, NoPassword, 8, 40); }, 20237,
              "Invalid database format - Native error: 20237"));
  EXPECT_FALSE(PosixFileSystem().Exists(other)) << "a refused geometry creates no file";
}

TEST(KDXDatabaseHeaderTest, ObjectIdentifiersStartAtOneAndAreStored) {
  TempDir dir;
  std::string name = dir.File("ids.db");
  {
    TKDXDatabaseHeader header(TEnv::System());
    header.CreateDatabaseFile(name, NoPassword, 8, 4096);
    EXPECT_EQ(header.GetNextObjectID(), 1);
    EXPECT_EQ(header.GetNextObjectID(), 2);
    EXPECT_FALSE(header.File().IsByteLocked(376)) << "the counter's byte is released";
  }
  TKDXDatabaseHeader header(TEnv::System());
  Open(header, name);
  EXPECT_EQ(header.GetNextObjectID(), 3);
  EXPECT_EQ(GetInt32(ReadFileBytes(name).data() + 376), 3);
}

TEST(KDXDatabaseHeaderTest, AReadOnlyFileOpensSingleUserAndHandsOutIdsWithoutWriting) {
  TempDir dir;
  std::string name = dir.File("ro.db");
  {
    TKDXDatabaseHeader header(TEnv::System());
    header.CreateDatabaseFile(name, NoPassword, 8, 4096);
    for (int i = 0; i < 5; ++i) header.GetNextObjectID();
  }
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  const std::vector<uint8_t> before = ReadFileBytes(name);
  ManualClock clock;
  const TEnv env = TEnv::System().WithClock(clock);
  clock.SetRandom(1234);

  TKDXDatabaseHeader header(env);
  OpenResult r = Open(header, name, /*MultiUser=*/true);
  EXPECT_TRUE(r.ReadOnly);
  EXPECT_FALSE(r.MultiUser);
  EXPECT_FALSE(header.MultiUser());
  EXPECT_EQ(header.File().AccessMode(), DatabaseAccessRead);
  EXPECT_EQ(header.GetNextObjectID(), 5 + 1 + 1234);
  // Later ids grow from the first, whatever the random source says: ids
  // handed out by one read-only process never repeat.
  clock.SetRandom(7);
  EXPECT_EQ(header.GetNextObjectID(), 5 + 1 + 1234 + 1);
  EXPECT_EQ(header.GetNextObjectID(), 5 + 1 + 1234 + 2);
  header.InitNextObjectID();
  header.CloseDatabaseFile();
  EXPECT_EQ(ReadFileBytes(name), before);
}

// The counter is an Int32: once no larger identifier is left, asking for
// one is a coded engine error (the counter's byte released, the file
// untouched), never a wrapped or platform-raised value.
TEST(KDXDatabaseHeaderTest, NoObjectIdentifierBeyondTheLargestInt32) {
  struct Case {
    const char* Name;
    int32_t Stored;
    bool ReadOnly;
    int GoodIds;  // handed out before the error
  } cases[] = {
      {"stored at the largest", INT32_MAX, false, 0},
      {"stored one below", INT32_MAX - 1, false, 1},
      {"read-only, the spread passes the largest", INT32_MAX - 100, true, 0},
      {"read-only, one left", INT32_MAX - 1, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    NewDatabase db("last.db");
    db.Rewrite([&](auto& b) { PutInt32(b.data() + 376, c.Stored); });
    ManualClock clock;
    clock.SetRandom(c.GoodIds > 0 ? 0 : 1234);

    TKDXDatabaseHeader header(TEnv::System().WithClock(clock));
    Open(header, db.Name, true, false, c.ReadOnly);
    for (int i = 0; i < c.GoodIds; ++i) EXPECT_EQ(header.GetNextObjectID(), INT32_MAX);
    EXPECT_TRUE(RaisesKDXError([&] { header.GetNextObjectID(); }, 30398, "Cannot get NextObjectID. No object identifiers left. - Native error: 30398"));
    EXPECT_FALSE(header.File().IsByteLocked(376)) << "the counter's byte is released";
    header.CloseDatabaseFile();
    EXPECT_EQ(GetInt32(ReadFileBytes(db.Name).data() + 376), c.ReadOnly ? c.Stored : INT32_MAX);
  }
}

// A process that holds one byte of the database file.
char HoldByte(const std::string& Name, int64_t Offset) {
  static TKDXDatabaseFile held(TEnv::System());
  held.OpenFile(Name, DatabaseAccessReadWrite, DatabaseShareReadWrite);
  return held.LockByte(1, Offset) ? '0' : 'a';
}

TEST(KDXDatabaseHeaderTest, WaitsForALockedFileAreaGiveUpAfterNinetySeconds) {
  NewDatabase db("busy.db");
  const std::string& name = db.Name;
  ManualClock clock;
  const TEnv env = TEnv::System().WithClock(clock);

  PeerProcess headerHolder([&](char, int64_t Offset) { return HoldByte(name, Offset); });
  ASSERT_EQ(headerHolder.Ask('L', 360), '0');
  TKDXDatabaseHeader header(env);
  EXPECT_TRUE(RaisesKDXError([&] { Open(header, name); }, 20230, "Database is locked - Native error: 20230"));
  EXPECT_EQ(clock.SleepCount(), 4499u);
  EXPECT_EQ(clock.SleptMs(), 4499u * 20);
  EXPECT_FALSE(header.File().IsOpen());
  headerHolder.Finish();

  Open(header, name);
  PeerProcess counterHolder([&](char, int64_t Offset) { return HoldByte(name, Offset); });
  ASSERT_EQ(counterHolder.Ask('L', 376), '0');
  EXPECT_TRUE(RaisesKDXError([&] { header.GetNextObjectID(); }, 30401,
              "Cannot get NextObjectID. File area is Locked. - Native error: 30401"));
  EXPECT_EQ(clock.SleptMs(), 2 * 4499u * 20);
  header.InitNextObjectID();  // gives up silently
  EXPECT_EQ(clock.SleptMs(), 3 * 4499u * 20);
}

// Page places and block offsets come from the header as it was opened: a
// re-read that finds the page size, the extent size or the header size
// changed (by damage, or a process that wrote another database over the
// file) is refused and the copy in memory keeps what the open found. The
// fields that do change while the file is shared are taken.
TEST(KDXDatabaseHeaderTest, AReReadThatFindsTheGeometryChangedIsRefused) {
  NewDatabase db("geometry.db", 4096, 8);
  TKDXDatabaseHeader header(TEnv::System());
  Open(header, db.Name);
  TKDXDatabaseFile other(TEnv::System());
  other.OpenFile(db.Name, DatabaseAccessReadWrite, DatabaseShareReadWrite);
  auto put16 = [&](int64_t At, uint16_t Value) {
    uint8_t bytes[2];
    PutUInt16(bytes, Value);
    other.WriteBuffer(bytes, 1, At, 2);
  };
  struct Case {
    const char* Field;
    int64_t At;
    uint16_t Stored, Changed;
  } cases[] = {{"HeaderSize", 16, 76, 80}, {"PageSize", 26, 4096, 8192}, {"ExtentSize", 28, 8, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Field);
    put16(c.At, c.Changed);
    EXPECT_TRUE(RaisesKDXError([&] { header.ReadMainHeader(); }, 20237, "Invalid database format - Native error: 20237"));
    EXPECT_EQ(header.HeaderSize(), 76);
    EXPECT_EQ(header.PageSize(), 4096);
    EXPECT_EQ(header.ExtentSize(), 8);
    EXPECT_EQ(header.GetPageOffset(2), 380 + 2 * 4096);
    put16(c.At, c.Stored);
  }
  uint8_t count[4];
  PutInt32(count, 7);
  other.WriteBuffer(count, 1, 30, 4);
  header.ReadMainHeader();
  EXPECT_EQ(header.TotalPageCount(), 7);
  EXPECT_EQ(header.PageSize(), 4096);
}

// The commit counter as another process's commit leaves it on disk: read
// without the copy in memory (which may count pages not written yet), and
// withheld while the stored State says a commit is writing.
TEST(KDXDatabaseHeaderTest, TheSettledCommitCountIsReadFromTheFileAndLeavesTheCopyInMemory) {
  NewDatabase db("commits.db");
  TKDXDatabaseHeader header(TEnv::System());
  Open(header, db.Name);
  header.SetCommitCount(41);
  header.SetTotalPageCount(12);
  TKDXDatabaseFile other(TEnv::System());
  other.OpenFile(db.Name, DatabaseAccessReadWrite, DatabaseShareReadWrite);
  const struct {
    int32_t Stored;
    uint8_t State;
    std::optional<int32_t> Read;
  } cases[] = {{9, 2, 9}, {10, 1, std::nullopt}, {-5, 0, -5}, {11, 3, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Stored) + " state " + std::to_string(c.State));
    uint8_t bytes[5];
    PutInt32(bytes, c.Stored);
    bytes[4] = c.State;
    other.WriteBuffer(bytes, 1, 38, 5);
    EXPECT_EQ(header.ReadSettledCommitCount(), c.Read);
    EXPECT_EQ(header.CommitCount(), 41);
    EXPECT_EQ(header.TotalPageCount(), 12);
    EXPECT_EQ(header.State(), 2);
  }
  header.CloseDatabaseFile();
  EXPECT_TRUE(RaisesKDXError([&] { header.ReadSettledCommitCount(); }, 10459,
                             "Error - database file is not opened. - Native error: 10459"));
}

TEST(KDXDatabaseHeaderTest, TheHeaderLockNestsAndOnlyTheOutermostTouchesTheByte) {
  NewDatabase db("nest.db");
  const std::string& name = db.Name;
  TKDXDatabaseHeader header(TEnv::System());
  Open(header, name);
  PeerProcess other([&](char, int64_t Offset) {
    static TKDXDatabaseFile f(TEnv::System());
    if (!f.IsOpen()) f.OpenFile(name, DatabaseAccessReadWrite, DatabaseShareReadWrite);
    return f.IsByteLocked(Offset) ? '1' : '0';
  });
  ASSERT_TRUE(header.LockHeader());
  ASSERT_TRUE(header.LockHeader());
  EXPECT_EQ(header.HeaderLockCount(), 2);
  EXPECT_EQ(other.Ask('T', 360), '1');
  EXPECT_TRUE(header.UnlockHeader());
  EXPECT_EQ(other.Ask('T', 360), '1') << "an inner unlock keeps the byte";
  EXPECT_TRUE(header.UnlockHeader());
  EXPECT_EQ(other.Ask('T', 360), '0');
  EXPECT_FALSE(header.UnlockHeader()) << "nothing to release";
  EXPECT_EQ(header.HeaderLockCount(), 0);

  // The catalogue byte and the counter byte are single tries of their own.
  EXPECT_TRUE(header.LockTablesByte());
  EXPECT_EQ(other.Ask('T', 359), '1');
  EXPECT_FALSE(header.LockTablesByte());
  EXPECT_TRUE(header.UnlockTablesByte());
  EXPECT_TRUE(header.LockNextObjectID());
  EXPECT_EQ(other.Ask('T', 376), '1');
  EXPECT_TRUE(header.UnlockNextObjectID());
  EXPECT_FALSE(header.UnlockNextObjectID());
}

// TotalPageCount as the file holds it.
int32_t StoredPageCount(TKDXDatabaseHeader& Header) {
  uint8_t bytes[4];
  Header.File().ReadBufferChecked(bytes, 1, 30, 4);
  return GetInt32(bytes);
}

// An outermost unlock whose byte the system does not let go leaves the
// header object knowing whether the byte is still its own: kept (the handle
// still holds it), the next lock serves from it and the next outermost
// unlock lets it go; lost with a handle that went bad and was opened again,
// the next lock takes it afresh. Either way the process locks the header
// again, and other processes see the byte exactly while it is held.
TEST(KDXDatabaseHeaderTest, AFailedHeaderUnlockLeavesTheLockUsable) {
  struct Case {
    const char* Name;
    std::function<void(testing::FaultyFileSystem&)> Fault;
    bool Unlocked;   // what the failed unlock answers
    char ByteAfter;  // whether another process finds the byte locked then
  } cases[] = {
      {"unlock refused", [](auto& Files) { Files.FailLocks(EIO); }, false, '1'},
      {"handle gone bad", [](auto& Files) { Files.BreakOpenHandles(); }, true, '0'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    NewDatabase db("unlock.db");
    const std::string& name = db.Name;
    // Forked before the header opens the file: a child sharing the handle
    // would keep its locks alive when the parent closes it.
    PeerProcess other([&](char, int64_t Offset) {
      static TKDXDatabaseFile f(TEnv::System());
      if (!f.IsOpen()) f.OpenFile(name, DatabaseAccessReadWrite, DatabaseShareReadWrite);
      return f.IsByteLocked(Offset) ? '1' : '0';
    });
    testing::FaultyFileSystem files;
    TKDXDatabaseHeader header(TEnv::System().WithFiles(files));
    Open(header, name);
    ASSERT_TRUE(header.LockHeader());
    c.Fault(files);
    EXPECT_EQ(header.UnlockHeader(), c.Unlocked);
    files.FailLocks(0);
    EXPECT_EQ(header.HeaderLockCount(), 0);
    EXPECT_EQ(other.Ask('T', 360), c.ByteAfter);

    ASSERT_TRUE(header.LockHeader());
    EXPECT_EQ(header.HeaderLockCount(), 1);
    EXPECT_EQ(other.Ask('T', 360), '1');
    EXPECT_TRUE(header.UnlockHeader());
    EXPECT_EQ(other.Ask('T', 360), '0');
    EXPECT_FALSE(header.UnlockHeader()) << "nothing to release";
  }
}

TEST(KDXDatabaseHeaderTest, PagesAreAddedAndCutAtTheEnd) {
  TempDir dir;
  std::string name = dir.File("pages.db");
  TKDXDatabaseHeader header(TEnv::System());
  header.CreateDatabaseFile(name, NoPassword, 8, 4096);
  header.AddPages(0);
  header.AddPages(-2);
  EXPECT_EQ(header.File().GetSize(), 380);
  header.AddPages(6);
  EXPECT_EQ(header.TotalPageCount(), 6);
  EXPECT_EQ(header.File().GetSize(), 380 + 6 * 4096);
  EXPECT_EQ(StoredPageCount(header), 0) << "adding pages leaves the stored header alone";

  header.RemovePages(7);  // more than there are
  header.RemovePages(0);
  EXPECT_EQ(header.TotalPageCount(), 6);
  header.SetLastUsedPageNo(2);
  header.TruncateFile();  // pages 3 to 5 are free
  EXPECT_EQ(header.TotalPageCount(), 3);
  EXPECT_EQ(header.File().GetSize(), 380 + 3 * 4096);
  EXPECT_EQ(StoredPageCount(header), 3) << "cutting writes the header";
  header.TruncateFile();  // nothing free
  EXPECT_EQ(header.TotalPageCount(), 3);
}

// ---- A second opener ----

struct SecondOpenerCase {
  const char* Why;
  bool FirstMultiUser, FirstExclusive;
  bool SecondMultiUser, SecondExclusive;
  char Expect;  // 'w' opened for writing, 'r' opened read-only, 'k' refused with 30364
};

const SecondOpenerCase SecondOpenerCases[] = {
    {"an exclusive opener keeps a multi-user opener out", true, true, true, false, 'k'},
    {"an exclusive opener keeps a single-user opener out", false, true, false, false, 'k'},
    {"two multi-user openers share the file", true, false, true, false, 'w'},
    {"a single-user opener after a multi-user one becomes read-only", true, false, false, false, 'r'},
    {"a second single-user opener becomes read-only", false, false, false, false, 'r'},
    {"an exclusive opener after another becomes a read-only sharer", true, false, false, true, 'r'},
    {"a multi-user opener may join a single-user one; its sessions decide", false, false, true, false, 'w'},
};

class SecondOpenerTest : public ::testing::TestWithParam<SecondOpenerCase> {};

TEST_P(SecondOpenerTest, FollowsTheShareRules) {
  const SecondOpenerCase& c = GetParam();
  NewDatabase db("shared.db");
  const std::string& name = db.Name;
  TKDXDatabaseHeader first(TEnv::System());
  Open(first, name, c.FirstMultiUser, c.FirstExclusive);
  EXPECT_EQ(first.Exclusive(), c.FirstExclusive);

  PeerProcess second([&](char, int64_t) {
    static TKDXDatabaseHeader header(TEnv::System());
    try {
      OpenResult r = Open(header, name, c.SecondMultiUser, c.SecondExclusive);
      if (r.ReadOnly != (header.File().AccessMode() == DatabaseAccessRead) || header.Exclusive()) return 'x';
      return r.ReadOnly ? 'r' : 'w';
    } catch (const EKDXException& e) {
      return e.NativeError() == 30364 && e.Message().find("Device or resource busy") != std::string::npos ? 'k'
                                                                                                            : 'x';
    }
  });
  EXPECT_EQ(second.Ask('O'), c.Expect) << c.Why;
}

INSTANTIATE_TEST_SUITE_P(Rules, SecondOpenerTest, ::testing::ValuesIn(SecondOpenerCases));

}  // namespace
}  // namespace orrivane
