// TKDXDatabaseFile: open and create rules with their errors, positioned I/O,
// the second chance after a failed call (handle check and reopen), byte
// locks that are never reported as granted when refused, and the search
// for a database inside a host file.
#include "engine/storage/file/KDXDatabaseFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/FaultyFileSystem.h"
#include "tests/storage/StorageTestSupport.h"
#include "engine/foundation/base/KDXExcept.h"
#include "platform/os/Clock.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using testing::FaultyFileSystem;
using testing::PeerProcess;
using testing::TempDir;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Each operation on a file that was never opened must raise 30376 with its own name in the
// message. The byte check is expected to report under the name of the region test, so two rows
// share that name.
TEST(KDXDatabaseFileTest, EveryOperationOnAClosedFileNamesItself) {
  TKDXDatabaseFile f(TEnv::System());
  uint8_t b[4];
  int64_t base = 0;
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"CloseFile", [&] { f.CloseFile(); }},
      {"Reopen", [&] { f.Reopen(); }},
      {"Seek", [&] { f.Seek(0); }},
      {"SetPosition", [&] { f.SetPosition(0); }},
      {"GetPosition", [&] { f.GetPosition(); }},
      {"GetSize", [&] { f.GetSize(); }},
      {"SetSize", [&] { f.SetSize(0); }},
      {"ReadBuffer", [&] { f.ReadBuffer(b, 0, 1); }},
      {"ReadBufferChecked", [&] { f.ReadBufferChecked(b, 7, 0, 1); }},
      {"WriteBuffer", [&] { f.WriteBuffer(b, 7, 0, 1); }},
      {"FlushFileBuffers", [&] { f.FlushFileBuffers(); }},
      {"LockByte", [&] { f.LockByte(1, 0); }},
      {"UnlockByte", [&] { f.UnlockByte(1, 0); }},
      {"IsRegionLocked", [&] { f.IsByteLocked(0); }},
      {"IsRegionLocked", [&] { f.IsRegionLocked(1, 0); }},
      {"FindSignature", [&] { f.FindSignature(base); }},
  };
  // One check per row, so the failure output shows which operation raised the wrong error or
  // raised none.
  for (const auto& [name, call] : cases)
    EXPECT_TRUE(RaisesKDXError(call, 30376,
                std::string("Cannot perform this operation (") + name + ") on a closed file - Native error: 30376"));
}

TEST(KDXDatabaseFileTest, OpenAndCreateErrors) {
  TempDir dir;
  std::string name = dir.File("a.db");
  std::string missing = dir.File("missing.db");
  TKDXDatabaseFile f(TEnv::System());
  // A blank name is refused before any file is touched.
  EXPECT_TRUE(RaisesKDXError([&] { f.CreateFile(""); }, 30374, "Cannot create file with blank FileName - Native error: 30374"));
  EXPECT_TRUE(RaisesKDXError([&] { f.OpenFile(missing, DatabaseAccessRead, DatabaseShareReadWrite); }, 30364,
              "Cannot open file:'" + missing +
                  "' Error code: 2. ErrorMessage: No such file or directory - Native error: 30364"));
  // a.db does not exist yet, yet the bad access mode and the bad share mode raise their own errors
  // and not 30364, so the modes are checked before the file is opened.
  EXPECT_TRUE(RaisesKDXError([&] { f.OpenFile(name, 2, DatabaseShareReadWrite); }, 30366,
              "Unknown Access mode: '2' - Native error: 30366"));
  EXPECT_TRUE(RaisesKDXError([&] { f.OpenFile(name, DatabaseAccessRead, 3); }, 30367, "Unknown Share mode: '3' - Native error: 30367"));
  // CreateFile leaves the object open for reading and writing, and exclusive to it.
  f.CreateFile(name);
  EXPECT_TRUE(f.IsOpen());
  EXPECT_EQ(f.AccessMode(), DatabaseAccessReadWrite);
  EXPECT_EQ(f.ShareMode(), DatabaseShareExclusive);
  // An object that is already open refuses both CreateFile and OpenFile, whatever the name.
  EXPECT_TRUE(RaisesKDXError([&] { f.CreateFile(name); }, 30377,
              "Cannot perform this operation (CreateFile) on a opened file - Native error: 30377"));
  EXPECT_TRUE(RaisesKDXError([&] { f.OpenFile(name, DatabaseAccessRead, DatabaseShareReadWrite); }, 30377,
              "Cannot perform this operation (OpenFile) on a opened file - Native error: 30377"));

  // A second object cannot open a file that another object holds exclusively, and the failed open
  // leaves it closed.
  TKDXDatabaseFile second(TEnv::System());
  EXPECT_TRUE(RaisesKDXError([&] { second.OpenFile(name, DatabaseAccessRead, DatabaseShareReadWrite); }, 30364,
              "Cannot open file:'" + name +
                  "' Error code: 16. ErrorMessage: Device or resource busy - Native error: 30364"));
  EXPECT_FALSE(second.IsOpen());
}

TEST(KDXDatabaseFileTest, CreateReplacesAFileNobodyHasOpenButNotOneThatAnotherProcessHolds) {
  TempDir dir;
  std::string name = dir.File("a.db");
  WriteFileBytes(name, {1, 2, 3});
  // The peer opens the file in another process. The handle is static so that it outlives the call
  // and stays held until Finish.
  PeerProcess holder([&](char, int64_t) {
    static TKDXDatabaseFile held(TEnv::System());
    held.OpenFile(name, DatabaseAccessRead, DatabaseShareReadWrite);
    return '0';
  });
  ASSERT_EQ(holder.Ask('O'), '0');
  TKDXDatabaseFile f(TEnv::System());
  // While another process holds the file, create is refused with errno 16 and the old bytes are
  // left as they were.
  EXPECT_TRUE(RaisesKDXError([&] { f.CreateFile(name); }, 30361,
              "Cannot create file: '" + name +
                  "' Error code: 16. ErrorMessage: Device or resource busy - Native error: 30361"));
  EXPECT_EQ(ReadFileBytes(name), (std::vector<uint8_t>{1, 2, 3}));
  holder.Finish();

  // Once no one holds the file, create still succeeds even though its permissions are read-only,
  // and it leaves an empty file.
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  f.CreateFile(name);
  EXPECT_EQ(f.GetSize(), 0);
}

TEST(KDXDatabaseFileTest, PositionedIoAndItsErrors) {
  TempDir dir;
  std::string name = dir.File("io.db");
  TKDXDatabaseFile f(TEnv::System());
  f.CreateFile(name);
  // The arguments are data, the error code to raise, the position and the count. Six bytes at
  // position 2 leave both the position and the size at 8.
  f.WriteBuffer("abcdef", 10462, 2, 6);
  EXPECT_EQ(f.GetPosition(), 8);
  EXPECT_EQ(f.GetSize(), 8);

  char buffer[8] = {};
  int64_t done = -1;
  // Eight bytes are asked for from position 4, but only positions 4 to 7 exist. Four bytes come
  // back: "cdef", which are bytes 2 to 5 of "abcdef".
  EXPECT_TRUE(f.ReadBuffer(buffer, 4, 8, &done)) << "a read that meets the end of the file succeeds";
  EXPECT_EQ(done, 4);
  EXPECT_EQ(std::string(buffer, 4), "cdef");
  EXPECT_EQ(f.GetPosition(), 8);

  f.SetSize(3);
  EXPECT_EQ(f.GetSize(), 3);
  // A negative Seek only returns false. SetSize(-1) raises, and its message shows the position
  // already moved to the new end, 3.
  EXPECT_FALSE(f.Seek(-1));
  EXPECT_TRUE(RaisesKDXError([&] { f.SetSize(-1); }, 30372,
              "Cannot Set File Position to -1. FileName='" + name +
                  "'. FilePosition = 3, FileSize = 3 - Native error: 30372"));
  // A negative write position raises with the code the caller passed, 10462.
  EXPECT_TRUE(RaisesKDXError([&] { f.WriteBuffer("x", 10462, -5, 1); }, 10462,
              "Cannot Set File Position to -5. FileName='" + name +
                  "'. FilePosition = 3, FileSize = 3 - Native error: 10462"));
  f.FlushFileBuffers();
  f.CloseFile();

  // On a handle opened for reading only, the write fails in the OS with errno 9 and raises the
  // caller's code, 30404.
  f.OpenFile(name, DatabaseAccessRead, DatabaseShareReadWrite);
  EXPECT_TRUE(RaisesKDXError([&] { f.WriteBuffer("xy", 30404, 1, 2); }, 30404,
              "Cannot Write to file: '" + name +
                  "' Position = 1, Count = 2, FilePosition = 1, FileSize = 3, ErrorCode:9. ErrorMessage: Bad file "
                  "descriptor - Native error: 30404"));
}

TEST(KDXDatabaseFileTest, ABrokenHandleIsReopenedUpToThreeTimesASecondApart) {
  TempDir dir;
  std::string name = dir.File("net.db");
  WriteFileBytes(name, {'d', 'a', 't', 'a'});
  ManualClock clock;
  const TEnv env = TEnv::System().WithClock(clock);
  FaultyFileSystem files;
  TKDXDatabaseFile f(env.WithFiles(files));
  f.OpenFile(name, DatabaseAccessReadWrite, DatabaseShareReadWrite);

  // Two reopen attempts fail, the third succeeds: the read goes through.
  files.BreakOpenHandles();
  // The broken handle makes the read fail, and then three reopens are tried. OpenCount is 4, the
  // first open plus three attempts. A one-second wait comes between attempts: three attempts, two
  // waits, 2000 ms on the manual clock.
  files.FailNextOpens(2);
  char buffer[4];
  EXPECT_TRUE(f.ReadBuffer(buffer, 0, 4));
  EXPECT_EQ(std::string(buffer, 4), "data");
  EXPECT_EQ(files.OpenCount(), 4);
  EXPECT_EQ(clock.SleptMs(), 2000u);

  // All three fail: the checked read raises with the caller's code.
  files.BreakOpenHandles();
  // All three attempts fail, so two more waits bring the total to 4000 ms. The size shows -1
  // because no handle can report it. The file still counts as open.
  files.FailNextOpens(3);
  EXPECT_TRUE(RaisesKDXError([&] { f.ReadBufferChecked(buffer, 10464, 0, 4); }, 10464,
              "Cannot Read from file: '" + name +
                  "' Position = 0, Count = 4, FilePosition = 0, FileSize = -1, ErrorCode:5. ErrorMessage: "
                  "Input/output error - Native error: 10464"));
  EXPECT_EQ(clock.SleptMs(), 4000u);
  EXPECT_TRUE(f.IsOpen());

  // The next call finds no handle and opens again.
  EXPECT_EQ(f.GetSize(), 4);

  // A sound handle is never replaced: a refused lock costs no reopen.
  int opens = files.OpenCount();
  // The other object uses the plain file system, so its opens do not add to files.OpenCount().
  TKDXDatabaseFile other(env);
  other.OpenFile(name, DatabaseAccessReadWrite, DatabaseShareReadWrite);
  ASSERT_TRUE(other.LockByte(1, 360));
  // The lock is refused because another object holds the byte, not because the handle is broken,
  // so no reopen follows and the count stays the same.
  EXPECT_FALSE(f.LockByte(1, 360));
  EXPECT_EQ(files.OpenCount(), opens);
}

TEST(KDXDatabaseFileTest, LockFailuresOfAnyKindAreNeverReportedAsGranted) {
  TempDir dir;
  std::string name = dir.File("locks.db");
  WriteFileBytes(name, {0});
  FaultyFileSystem files;
  TKDXDatabaseFile f(TEnv::System().WithFiles(files));
  f.OpenFile(name, DatabaseAccessReadWrite, DatabaseShareReadWrite);
  TKDXDatabaseFile other(TEnv::System());
  other.OpenFile(name, DatabaseAccessReadWrite, DatabaseShareReadWrite);

  // Errors that a network share produces.
  for (int error : {EIO, ENOLCK, EBADF, ENETDOWN, EACCES}) {
    // Every lock call now fails with this errno. Locking and unlocking both report false, never
    // success.
    files.FailLocks(error);
    EXPECT_FALSE(f.LockByte(1, 100)) << error;
    EXPECT_FALSE(f.UnlockByte(1, 100)) << error;
  }
  // After them, a byte that another handle holds is still refused.
  files.FailLocks(0);
  // With the injected errors turned off, a byte that another handle holds is refused and shows as
  // locked. Byte 100 is free, because none of the failed calls took it.
  ASSERT_TRUE(other.LockByte(1, 101));
  EXPECT_FALSE(f.LockByte(1, 101));
  EXPECT_TRUE(f.IsByteLocked(101));
  EXPECT_TRUE(f.LockByte(1, 100));
}

TEST(KDXDatabaseFileTest, RegionTestsSeeOwnLocksAndLeaveFreeBytesFree) {
  TempDir dir;
  std::string name = dir.File("region.db");
  WriteFileBytes(name, {0});
  TKDXDatabaseFile f(TEnv::System()), other(TEnv::System());
  f.OpenFile(name, DatabaseAccessReadWrite, DatabaseShareReadWrite);
  other.OpenFile(name, DatabaseAccessReadWrite, DatabaseShareReadWrite);
  // The test on byte 7 does not leave it locked, so the other handle can still take it next.
  EXPECT_FALSE(f.IsByteLocked(7));
  EXPECT_TRUE(other.LockByte(1, 7)) << "a region test leaves the byte unlocked";
  EXPECT_TRUE(f.IsByteLocked(7));
  EXPECT_TRUE(other.IsByteLocked(7)) << "the holder sees its own lock";
  // The arguments are count, then start. Bytes 0 to 9 include the held byte 7, bytes 8 to 17 do
  // not, and a count of 0 covers nothing.
  EXPECT_TRUE(f.IsRegionLocked(10, 0));
  EXPECT_FALSE(f.IsRegionLocked(10, 8));
  EXPECT_FALSE(f.IsRegionLocked(0, 7)) << "an empty region holds no lock";
  // Only the handle that holds a lock can release it.
  EXPECT_FALSE(f.UnlockByte(1, 7)) << "only the holder can release";
  EXPECT_TRUE(other.UnlockByte(1, 7));
  EXPECT_FALSE(f.IsByteLocked(7));
}

// ---- Signature search ----

// A host file: Prefix bytes that hold no signature, then a database header
// start (signature and the size 76), then a little more.
std::vector<uint8_t> HostFile(int64_t Prefix) {
  // Filling the prefix with 'K' means the scan must compare the whole signature, not just its
  // first byte.
  std::vector<uint8_t> bytes(Prefix, 'K');  // the signature's first letter, to tempt the scan
  bytes.insert(bytes.end(), DatabaseSignature, DatabaseSignature + DatabaseSignatureSize);
  // The size field follows the signature as two little-endian bytes. If the signature is 16 bytes,
  // as the cut at 17 in the next test implies, the 58 zeros bring the header to 76 bytes.
  bytes.insert(bytes.end(), {76, 0});
  bytes.resize(bytes.size() + 58, 0);
  return bytes;
}

TEST(KDXDatabaseFileTest, FindSignatureFindsTheDatabaseAtAnyOffsetOfAHostFile) {
  TempDir dir;
  std::string name = dir.File("host.exe");
  // 9983 and 9984 put the size field across the end of the first 10,000-byte
  // window; 19968 the same for the second window.
  for (int64_t prefix : {0, 100, 9982, 9983, 9984, 19966, 19967, 19968, 25000}) {
    WriteFileBytes(name, HostFile(prefix));
    TKDXDatabaseFile f(TEnv::System());
    f.OpenFile(name, DatabaseAccessRead, DatabaseShareReadWrite);
    // The search reads the file on its own and must put the caller's position back at 7
    // afterwards.
    f.SetPosition(7);
    int64_t b = -1;
    EXPECT_TRUE(f.FindSignature(b)) << prefix;
    // The base is the offset where the signature starts, which is the prefix length.
    EXPECT_EQ(b, prefix);
    EXPECT_EQ(f.GetPosition(), 7) << "the position is kept";
  }
}

TEST(KDXDatabaseFileTest, FindSignatureSkipsASignatureWithTheWrongSize) {
  TempDir dir;
  std::string name = dir.File("host.exe");
  // A real signature followed by the size 77, which the search must not accept.
  std::vector<uint8_t> decoy(DatabaseSignature, DatabaseSignature + DatabaseSignatureSize);
  decoy.insert(decoy.end(), {77, 0});
  std::vector<uint8_t> bytes(50, 0);
  bytes.insert(bytes.end(), decoy.begin(), decoy.end());
  bytes.resize(5000, 0);
  std::vector<uint8_t> real = HostFile(0);
  bytes.insert(bytes.end(), real.begin(), real.end());

  // The decoy sits at 50 and the real header at 5000. The decoy alone, the decoy cut to 17 bytes
  // and an empty file are each not found.
  const struct {
    std::vector<uint8_t> Bytes;
    bool Found;
    int64_t B;
  } cases[] = {
      {bytes, true, 5000},
      {decoy, false, 0},
      {std::vector<uint8_t>(decoy.begin(), decoy.begin() + 17), false, 0},  // cut inside the size field
      {{}, false, 0},
  };
  for (const auto& c : cases) {
    WriteFileBytes(name, c.Bytes);
    TKDXDatabaseFile f(TEnv::System());
    f.OpenFile(name, DatabaseAccessRead, DatabaseShareReadWrite);
    int64_t b = -1;
    // When nothing is found, the base is still set to 0 and not left at -1.
    EXPECT_EQ(f.FindSignature(b), c.Found) << c.Bytes.size();
    EXPECT_EQ(b, c.B);
  }
}

}  // namespace
}  // namespace orrivane
