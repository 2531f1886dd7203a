// The POSIX file layer: byte locks that belong to a handle, region tests that
// see every lock, share modes between handles and processes, positioned I/O.
// What another process sees is checked with a real second process.
#include "platform/os/File.h"
#include "platform/os/OSError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ForwardingFileSystem.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

using testing::PeerProcess;
using testing::TempDir;

std::unique_ptr<File> OpenOrDie(const std::string& Name, FileAccess Access, FileShare Share,
                                FileCreation Creation = FileCreation::OpenExisting) {
  std::unique_ptr<File> f;
  int e = PosixFileSystem().Open(Name, Access, Share, Creation, f);
  EXPECT_EQ(e, 0) << SystemErrorMessage(e);
  return f;
}

// The helper writes at offset 0, so it replaces the start of the file. The ASSERT_EQ only returns
// from this helper on failure, so the calling test goes on and must not rely on the text having
// been written.
void WriteText(File& F, const std::string& Text) { ASSERT_EQ(F.WriteAt(Text.data(), 0, Text.size()), 0); }

// One letter per lock outcome, so that a peer can answer in one byte.
char Outcome(int Error) {
  // Each error other than EAGAIN and ENOLCK, EINVAL included, collapses into 'x', so a step that
  // expects 'x' cannot tell those errors apart. 'x' cannot be mistaken for any expected answer in
  // the lock table.
  switch (Error) {
    case 0:
      return '0';
    case EAGAIN:
      return 'a';
    case ENOLCK:
      return 'n';
    default:
      return 'x';
  }
}

// Any Op other than 'L' or 'U' is taken as a region test, 'T' included. A failing IsLocked answers
// 'x' rather than '0', so a broken test is never read as a free region.
char Ask(File& F, char Op, int64_t Offset, int64_t Count) {
  if (Op == 'L') return Outcome(F.Lock(Offset, Count));
  if (Op == 'U') return Outcome(F.Unlock(Offset, Count));
  bool locked = false;
  if (F.IsLocked(Offset, Count, locked) != 0) return 'x';
  return locked ? '1' : '0';
}

// A peer that opens the file for reading and writing, shared, and then runs
// lock requests on its handle. Arg packs offset * 256 + count.
PeerProcess LockPeer(const std::string& Name) {
  // The mutable lambda keeps its handle between requests, so the file opened by 'O' stays open for
  // the lock requests that follow, until 'C' closes it. Name is captured by value because the
  // request may run after the caller's string is gone.
  return PeerProcess([Name, handle = std::shared_ptr<File>()](char Op, int64_t Arg) mutable -> char {
    // 'O' has to succeed before any other request, because every other branch dereferences the
    // stored handle.
    if (Op == 'O') {
      std::unique_ptr<File> f;
      int e = PosixFileSystem().Open(Name, FileAccess::ReadWrite, FileShareReadWrite, FileCreation::OpenExisting, f);
      handle = std::move(f);
      return Outcome(e);
    }
    // 'C' closes the handle but keeps the object, which is how ClosingAHandleReleasesItsLocks
    // drops the peer's locks while the peer stays alive.
    if (Op == 'C') return Outcome(handle->Close());
    // The packed argument is split back into offset and count, so counts must stay below 256. For
    // example, Run(P, 'L', 10, 1) sends 10 * 256 + 1 = 2561, and 2561 / 256 = 10, 2561 % 256 = 1.
    return Ask(*handle, Op, Arg / 256, Arg % 256);
  });
}

enum Actor { A, B, P };  // A and B: two handles of this process; P: a handle of another process

struct LockStep {
  Actor Who;
  char Op;  // 'L' lock, 'U' unlock, 'T' region test
  int64_t Offset;
  int64_t Count;
  // 'x' appears in no step, so any unexpected error fails the step that met it.
  char Expect;  // lock/unlock: '0' granted, 'a' refused, 'n' not held; test: '1' locked, '0' free
  const char* Why;
};

class FileLockTest : public ::testing::Test {
 protected:
  // SetUp writes 64 bytes, so every offset the lock tests use (10 to 50) lies inside the file. The
  // creating handle lives only until SetUp returns. A and B are separate handles of this process.
  void SetUp() override {
    Name = Dir.File("locks.db");
    auto f = OpenOrDie(Name, FileAccess::ReadWrite, FileShareReadWrite, FileCreation::CreateAlways);
    WriteText(*f, std::string(64, 'x'));
    HandleA = OpenOrDie(Name, FileAccess::ReadWrite, FileShareReadWrite);
    HandleB = OpenOrDie(Name, FileAccess::ReadWrite, FileShareReadWrite);
    // ASSERT_EQ stops the test here if the peer cannot open its handle, since every P step needs
    // that handle.
    ASSERT_EQ(Peer.Ask('O'), '0');
  }

  // For P, the offset and count are packed into one argument that LockPeer splits again.
  char Run(Actor Who, char Op, int64_t Offset, int64_t Count) {
    if (Who == P) return Peer.Ask(Op, Offset * 256 + Count);
    return Ask(Who == A ? *HandleA : *HandleB, Op, Offset, Count);
  }

  // The members are built in declaration order, so Dir exists by the time Peer's initializer calls
  // Dir.File. Name is only assigned in SetUp, which runs later, so the initializer cannot use it.
  // On teardown the order reverses: Peer goes first and Dir last, after every handle.
  TempDir Dir;
  std::string Name;
  std::unique_ptr<File> HandleA, HandleB;
  PeerProcess Peer = LockPeer(Dir.File("locks.db"));
};

TEST_F(FileLockTest, LocksBelongToTheHandleAndRegionTestsSeeEveryLock) {
  // The order of these steps matters, because each step sees the locks that earlier steps left.
  // For example, P's lock on byte 10 succeeds only after A's release two steps before it. The
  // locks on byte 11 and range 20..23 are left in place at the end.
  const LockStep steps[] = {
      {A, 'L', 10, 1, '0', "a free byte is granted"},
      {A, 'L', 10, 1, 'a', "the same handle cannot lock a byte it holds"},
      {B, 'L', 10, 1, 'a', "another handle of the same process is refused"},
      {P, 'L', 10, 1, 'a', "another process is refused"},
      {A, 'T', 10, 1, '1', "the holder's own region test sees its lock"},
      {B, 'T', 10, 1, '1', "another handle of the process sees it"},
      {P, 'T', 10, 1, '1', "another process sees it"},
      {B, 'U', 10, 1, 'n', "a handle cannot release another handle's lock"},
      {P, 'U', 10, 1, 'n', "another process cannot release it"},
      {A, 'U', 11, 1, 'n', "unlocking a byte that is not held fails"},
      {A, 'L', 11, 1, '0', "the next byte is a lock of its own"},
      {P, 'T', 8, 4, '1', "a region test over several bytes sees a held one among them"},
      {P, 'T', 12, 8, '0', "a region with no held byte is free"},
      {A, 'U', 10, 1, '0', "the holder releases its lock"},
      {A, 'U', 10, 1, 'n', "a second release fails"},
      {P, 'L', 10, 1, '0', "a released byte can be taken by another process"},
      {A, 'T', 10, 1, '1', "a region test sees another process's lock"},
      {A, 'L', 10, 1, 'a', "and the former holder is refused"},
      {A, 'L', 20, 4, '0', "a range of bytes is one lock"},
      {A, 'L', 22, 1, 'a', "a byte inside a held range is refused to its holder"},
      {A, 'U', 21, 1, 'n', "an unlock must name the locked range exactly"},
      {A, 'U', 20, 4, '0', "the exact range is released"},
      {P, 'L', 20, 4, '0', "the whole range is free again"},
  };
  // EXPECT_EQ lets the table run to its end after a wrong answer, and Why names the step that
  // failed.
  for (const LockStep& s : steps) EXPECT_EQ(Run(s.Who, s.Op, s.Offset, s.Count), s.Expect) << s.Why;
}

TEST_F(FileLockTest, ARegionTestTakesNoLock) {
  // A free byte tests as '0' and must stay free afterwards, both for the other process and for the
  // handle that tested it.
  EXPECT_EQ(Run(A, 'T', 30, 1), '0');
  EXPECT_EQ(Run(P, 'L', 30, 1), '0') << "the byte A tested is free for another process";
  EXPECT_EQ(Run(B, 'T', 31, 1), '0');
  EXPECT_EQ(Run(B, 'L', 31, 1), '0') << "and for the tester itself";
}

// Under POSIX record locking, closing any descriptor of a file drops every lock the process holds
// on it. This test opens and closes a bare descriptor in this process while A holds byte 40, then
// checks that the other process is still refused and still sees the lock.
TEST_F(FileLockTest, ALockSurvivesTheClosingOfAnotherDescriptorOfTheFile) {
  ASSERT_EQ(Run(A, 'L', 40, 1), '0');
  // O_CREAT is not needed because SetUp has already created the file.
  int fd = ::open(Name.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(Run(P, 'L', 40, 1), 'a');
  EXPECT_EQ(Run(P, 'T', 40, 1), '1');
}

// P holds byte 50 and A is refused. Closing the peer's handle frees the byte for A, and closing A
// frees it for B.
TEST_F(FileLockTest, ClosingAHandleReleasesItsLocks) {
  ASSERT_EQ(Run(P, 'L', 50, 1), '0');
  ASSERT_EQ(Run(A, 'L', 50, 1), 'a');
  ASSERT_EQ(Peer.Ask('C'), '0');
  EXPECT_EQ(Run(A, 'L', 50, 1), '0');
  ASSERT_EQ(HandleA->Close(), 0);
  EXPECT_EQ(Run(B, 'L', 50, 1), '0');
}

// ReservedLockOffset is refused on its own and inside a range that reaches it. For example,
// ReservedLockOffset - 1 with count 2 covers it. A negative offset and a zero count are also
// refused, while the byte just below the reserved offset is granted.
TEST_F(FileLockTest, RangesReservedForShareModesAreRefused) {
  EXPECT_EQ(HandleA->Lock(ReservedLockOffset, 1), EINVAL);
  EXPECT_EQ(HandleA->Lock(ReservedLockOffset - 1, 2), EINVAL);
  EXPECT_EQ(HandleA->Lock(-1, 1), EINVAL);
  EXPECT_EQ(HandleA->Lock(0, 0), EINVAL);
  EXPECT_EQ(HandleA->Lock(ReservedLockOffset - 1, 1), 0);
}

// ---- Share modes ----

struct ShareCase {
  // The first opener's access and share mode, held in another process or another handle while the
  // second open is attempted.
  FileAccess FirstAccess;
  FileShare FirstShare;
  FileAccess SecondAccess;
  FileShare SecondShare;
  // Expect is the error the second open returns: 0 when it is allowed, EBUSY when it is refused.
  int Expect;
  const char* Why;
};

constexpr FileAccess R = FileAccess::Read, RW = FileAccess::ReadWrite;

// In every case here, the second open succeeds only when each side's access is allowed by the
// other side's share mode. For example, a first RW handle with FileShareRead and a second RW
// handle: the second handle's writing is not shared by the first, so the answer is EBUSY. In the
// case of R with FileShareReadWrite followed by RW with FileShareRead, both directions are
// allowed, so the answer is 0.
const ShareCase ShareCases[] = {
    {RW, FileShareNone, R, FileShareReadWrite, EBUSY, "an exclusive handle keeps every other opener out"},
    {R, FileShareReadWrite, RW, FileShareNone, EBUSY, "an exclusive open fails while anyone has the file"},
    {RW, FileShareReadWrite, RW, FileShareReadWrite, 0, "two sharing writers coexist"},
    {RW, FileShareRead, R, FileShareReadWrite, 0, "a reader may join a handle that shares reading"},
    {RW, FileShareRead, RW, FileShareReadWrite, EBUSY, "a writer may not join a handle that shares only reading"},
    {R, FileShareReadWrite, RW, FileShareRead, 0, "refusing writers is fine while only readers are in"},
    {RW, FileShareReadWrite, RW, FileShareRead, EBUSY, "refusing writers fails while a writer is in"},
    {RW, FileShareReadWrite, RW, FileShareWrite, EBUSY, "refusing readers fails while a reader is in"},
    {R, FileShareRead, R, FileShareRead, 0, "two readers that share reading coexist"},
};

class FileShareTest : public ::testing::TestWithParam<ShareCase> {};

TEST_P(FileShareTest, SecondOpenerInAnotherProcess) {
  const ShareCase& c = GetParam();
  TempDir dir;
  std::string name = dir.File("shared.db");
  // The handle that creates the file is a temporary, destroyed at the end of this statement, so
  // only the first opener holds the file when the second open runs.
  OpenOrDie(name, RW, FileShareNone, FileCreation::CreateAlways);
  PeerProcess first([&](char, int64_t) {
    // held is static, so the handle Open stores in it outlives the call and stays open while the
    // second open is tried.
    static std::unique_ptr<File> held;
    return Outcome(PosixFileSystem().Open(name, c.FirstAccess, c.FirstShare, FileCreation::OpenExisting, held));
  });
  ASSERT_EQ(first.Ask('O'), '0');
  std::unique_ptr<File> second;
  EXPECT_EQ(PosixFileSystem().Open(name, c.SecondAccess, c.SecondShare, FileCreation::OpenExisting, second), c.Expect)
      << c.Why;
}

// The same table must hold between two handles of one process. first stays in scope while the
// second open runs.
TEST_P(FileShareTest, SecondOpenerInTheSameProcess) {
  const ShareCase& c = GetParam();
  TempDir dir;
  std::string name = dir.File("shared.db");
  OpenOrDie(name, RW, FileShareNone, FileCreation::CreateAlways);
  // first stays alive until the end of the test, so the second open meets a handle that is still
  // open.
  auto first = OpenOrDie(name, c.FirstAccess, c.FirstShare);
  std::unique_ptr<File> second;
  EXPECT_EQ(PosixFileSystem().Open(name, c.SecondAccess, c.SecondShare, FileCreation::OpenExisting, second), c.Expect)
      << c.Why;
}

// "Windows" is only the prefix of the instantiated test names.
INSTANTIATE_TEST_SUITE_P(Windows, FileShareTest, ::testing::ValuesIn(ShareCases));

TEST(FileCreateTest, AFileThatAnotherProcessHasOpenIsNotRecreated) {
  TempDir dir;
  std::string name = dir.File("busy.db");
  {
    auto f = OpenOrDie(name, RW, FileShareNone, FileCreation::CreateAlways);
    WriteText(*f, "precious");
  }
  PeerProcess holder([&](char, int64_t) {
    static std::unique_ptr<File> held;
    return Outcome(PosixFileSystem().Open(name, R, FileShareReadWrite, FileCreation::OpenExisting, held));
  });
  ASSERT_EQ(holder.Ask('O'), '0');
  std::unique_ptr<File> created;
  // CreateAlways on a file held by the other process is refused with EBUSY, and the refusal must
  // leave the old contents in place.
  EXPECT_EQ(PosixFileSystem().Open(name, RW, FileShareNone, FileCreation::CreateAlways, created), EBUSY);
  holder.Finish();

  auto f = OpenOrDie(name, R, FileShareReadWrite);
  char text[8];
  int64_t done = 0;
  // "precious" is exactly 8 bytes, so a read of 8 at offset 0 returns it whole, and done gives the
  // length to compare.
  ASSERT_EQ(f->ReadAt(text, 0, 8, done), 0);
  EXPECT_EQ(std::string(text, done), "precious");
}

TEST(FileCreateTest, CreatingAgainEmptiesAFileNobodyHasOpen) {
  TempDir dir;
  std::string name = dir.File("again.db");
  // The writing handle is a temporary destroyed after the write, so nobody holds the file when
  // CreateAlways runs again and cuts it to size 0.
  WriteText(*OpenOrDie(name, RW, FileShareNone, FileCreation::CreateAlways), "old contents");
  auto f = OpenOrDie(name, RW, FileShareNone, FileCreation::CreateAlways);
  int64_t size = -1;
  ASSERT_EQ(f->GetSize(size), 0);
  EXPECT_EQ(size, 0);
}

TEST(FileCreateTest, CreateNewNeverTakesOverAnExistingName) {
  TempDir dir;
  const std::string name = dir.File("new.bin");
  WriteText(*OpenOrDie(name, FileAccess::ReadWrite, FileShareReadWrite, FileCreation::CreateNew), "kept");
  std::unique_ptr<File> second;
  // A second CreateNew fails with EEXIST and leaves the four bytes of "kept" untouched.
  EXPECT_EQ(PosixFileSystem().Open(name, FileAccess::ReadWrite, FileShareReadWrite, FileCreation::CreateNew, second),
            EEXIST);
  int64_t size = -1;
  ASSERT_EQ(OpenOrDie(name, FileAccess::Read, FileShareReadWrite)->GetSize(size), 0);
  EXPECT_EQ(size, 4);
}

TEST(FileSystemTest, RenameReplacesTheTargetAndDeleteRemovesAName) {
  TempDir dir;
  const std::string from = dir.File("from.bin"), to = dir.File("to.bin");
  WriteText(*OpenOrDie(from, FileAccess::ReadWrite, FileShareReadWrite, FileCreation::CreateAlways), "moved");
  WriteText(*OpenOrDie(to, FileAccess::ReadWrite, FileShareReadWrite, FileCreation::CreateAlways), "replaced text");
  // The rename replaces the 13-byte target, so "to" then has the 5 bytes of "moved". A second
  // rename finds no source and fails with ENOENT, and a second delete likewise fails with ENOENT.
  EXPECT_EQ(PosixFileSystem().Rename(from, to), 0);
  EXPECT_FALSE(PosixFileSystem().Exists(from));
  int64_t size = -1;
  ASSERT_EQ(OpenOrDie(to, FileAccess::Read, FileShareReadWrite)->GetSize(size), 0);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(PosixFileSystem().Rename(from, to), ENOENT);
  EXPECT_EQ(PosixFileSystem().Delete(to), 0);
  EXPECT_FALSE(PosixFileSystem().Exists(to));
  EXPECT_EQ(PosixFileSystem().Delete(to), ENOENT);
}

TEST(FileSystemTest, ALinkIsASecondNameOfOneFileAndFoldersListAndFlushTheirNames) {
  TempDir dir;
  const std::string first = dir.File("first.bin"), second = dir.File("second.bin");
  WriteText(*OpenOrDie(first, FileAccess::ReadWrite, FileShareReadWrite, FileCreation::CreateAlways), "one file");
  // Both names are a hard link to one file, so Identify returns equal identities for them.
  EXPECT_EQ(PosixFileSystem().Link(first, second), 0);
  FileIdentity a, b;
  ASSERT_EQ(PosixFileSystem().Identify(first, a), 0);
  ASSERT_EQ(PosixFileSystem().Identify(second, b), 0);
  EXPECT_EQ(a, b);
  struct Case {
    std::string From, To;
    int Error;
  } refusals[] = {{first, second, EEXIST}, {dir.File("missing.bin"), dir.File("third.bin"), ENOENT}};
  for (const Case& c : refusals) EXPECT_EQ(PosixFileSystem().Link(c.From, c.To), c.Error) << c.To;
  std::vector<std::string> names;
  // ListFolder returns bare names, not paths, in no set order, so they are sorted before the
  // comparison.
  ASSERT_EQ(PosixFileSystem().ListFolder(dir.Path(), names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"first.bin", "second.bin"}));
  EXPECT_EQ(PosixFileSystem().ListFolder(dir.File("missing"), names), ENOENT);
  // FlushFolder is given a name inside the folder, not the folder itself. A name whose folder is
  // missing fails with ENOENT.
  EXPECT_EQ(PosixFileSystem().FlushFolder(second), 0);
  EXPECT_EQ(PosixFileSystem().FlushFolder(dir.File("missing") + "/name.bin"), ENOENT);
}

// Removing a file that a handle holds open would cut it from under its user:
// it is refused while any handle, in this process or another, has it.
TEST(FileDeleteTest, AFileIsRemovedOnlyWhenNoHandleHasItOpen) {
  TempDir dir;
  std::string name = dir.File("gone.db");
  // Deleting a name that does not exist gives ENOENT rather than EBUSY.
  EXPECT_EQ(PosixFileSystem().Delete(name), ENOENT);
  WriteText(*OpenOrDie(name, RW, FileShareNone, FileCreation::CreateAlways), "data");
  {
    // Both blocks end before the final delete, so the reader and the peer no longer hold the file
    // when deletion is expected to work.
    auto reader = OpenOrDie(name, R, FileShareReadWrite);
    EXPECT_EQ(PosixFileSystem().Delete(name), EBUSY) << "a handle of this process";
  }
  {
    PeerProcess holder([&](char, int64_t) {
      static std::unique_ptr<File> held;
      return Outcome(PosixFileSystem().Open(name, R, FileShareReadWrite, FileCreation::OpenExisting, held));
    });
    ASSERT_EQ(holder.Ask('O'), '0');
    EXPECT_EQ(PosixFileSystem().Delete(name), EBUSY) << "a handle of another process";
  }
  EXPECT_TRUE(PosixFileSystem().Exists(name));
  EXPECT_EQ(PosixFileSystem().Delete(name), 0);
  EXPECT_FALSE(PosixFileSystem().Exists(name));
}

TEST(FileIoTest, ReadsStopShortOnlyAtTheEndOfTheFile) {
  TempDir dir;
  auto f = OpenOrDie(dir.File("io.db"), RW, FileShareNone, FileCreation::CreateAlways);
  WriteText(*f, "0123456789");
  char buffer[16] = {};
  int64_t done = -1;
  // From offset 4 of the 10 bytes "0123456789", a request for 16 bytes returns 6: "456789". A read
  // that starts past the end succeeds with 0 bytes, and only a negative offset is an error.
  ASSERT_EQ(f->ReadAt(buffer, 4, 16, done), 0);
  EXPECT_EQ(done, 6);
  EXPECT_EQ(std::string(buffer, done), "456789");
  ASSERT_EQ(f->ReadAt(buffer, 100, 4, done), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(f->ReadAt(buffer, -1, 4, done), EINVAL);
}

// A gathered write leaves the file as one write of its slices joined would,
// through the system's handle and through the default that writes slice by
// slice (what a wrapping handle inherits): no slices, empty ones among
// others, a write past the end (the gap reads as zeros), more slices than
// the kernel takes in one call, and one slice larger than the rest.
TEST(FileIoTest, AGatheredWriteLeavesWhatOneWriteOfItsJoinedSlicesWould) {
  struct Case {
    const char* Name;
    int64_t Position;
    std::vector<int64_t> Sizes;
  };
  // There are 2500 slices of 3 bytes each, so 7500 bytes from position 1, ending at 7501 inside
  // the 9000-byte model.
  const std::vector<int64_t> many(2500, 3);
  // "past the end" writes 8193 bytes at 20000, growing the file from 9000 to 28193, and bytes 9000
  // to 19999 must read as zeros. "large and small" ends at 3 + 1048576 + 5 = 1048584.
  const Case cases[] = {
      {"none", 5, {}},
      {"one", 0, {4096}},
      {"empty among others", 10, {0, 7, 0, 0, 300, 0}},
      {"past the end", 20000, {4096, 4096, 1}},
      {"more than one call takes", 1, many},
      {"large and small", 3, {1 << 20, 5}},
  };
  for (const bool forwarded : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (forwarded ? ", slice by slice" : ", the system's handle"));
      TempDir dir;
      std::unique_ptr<File> f = OpenOrDie(dir.File("gather.db"), RW, FileShareNone, FileCreation::CreateAlways);
      // The wrapped handle exercises the slice-by-slice default path rather than the system
      // handle's own gathered write.
      if (forwarded) f = std::make_unique<testing::ForwardingFile>(std::move(f));
      // The file starts as 9000 'o' bytes, so writes inside it overwrite existing content, and
      // model follows what the file must hold.
      std::string model(9000, 'o');
      ASSERT_EQ(f->WriteAt(model.data(), 0, static_cast<int64_t>(model.size())), 0);
      std::vector<std::string> texts;
      std::vector<FileSlice> slices;
      // Each slice is filled with its own letter ('a' + i % 26), so a slice written out of order
      // or at a wrong offset changes the bytes.
      for (size_t i = 0; i < c.Sizes.size(); ++i)
        texts.emplace_back(static_cast<size_t>(c.Sizes[i]), static_cast<char>('a' + i % 26));
      // The slices are taken only after every text exists. Adding texts while taking pointers
      // could reallocate the vector and move short strings' data, leaving earlier slices pointing
      // at freed memory.
      for (const std::string& text : texts) slices.push_back({text.data(), static_cast<int64_t>(text.size())});
      ASSERT_EQ(f->WriteGatherAt(slices.data(), static_cast<int32_t>(slices.size()), c.Position), 0);
      std::string joined;
      for (const std::string& text : texts) joined += text;
      // With nothing written ("none", or only empty slices), the model and the expected size stay
      // at 9000.
      if (!joined.empty()) {
        // Growth fills the model with '\0', matching the zeros a gap in the file reads as.
        if (model.size() < c.Position + joined.size()) model.resize(c.Position + joined.size(), '\0');
        model.replace(static_cast<size_t>(c.Position), joined.size(), joined);
      }
      int64_t size = 0;
      ASSERT_EQ(f->GetSize(size), 0);
      ASSERT_EQ(size, static_cast<int64_t>(model.size()));
      std::string read(model.size(), '?');
      int64_t done = 0;
      ASSERT_EQ(f->ReadAt(read.data(), 0, size, done), 0);
      // EXPECT_TRUE reports only the expression on failure, while EXPECT_EQ would print both
      // strings of up to about 1 MiB.
      EXPECT_TRUE(read == model);
    }
  }
}

TEST(FileIoTest, AGatheredWriteRefusesBadArgumentsAndReadOnlyHandles) {
  TempDir dir;
  const std::string name = dir.File("gather.db");
  auto f = OpenOrDie(name, RW, FileShareReadWrite, FileCreation::CreateAlways);
  const FileSlice good{"abc", 3}, bad{"abc", -1};
  // A negative position, a negative slice size and a negative slice count each give EINVAL, and a
  // handle opened only for reading gives EBADF. None of them may write anything, so the size stays
  // 0.
  EXPECT_EQ(f->WriteGatherAt(&good, 1, -1), EINVAL);
  EXPECT_EQ(f->WriteGatherAt(&bad, 1, 0), EINVAL);
  EXPECT_EQ(f->WriteGatherAt(&good, -1, 0), EINVAL);
  auto reader = OpenOrDie(name, R, FileShareReadWrite);
  EXPECT_EQ(reader->WriteGatherAt(&good, 1, 0), EBADF);
  int64_t size = -1;
  ASSERT_EQ(f->GetSize(size), 0);
  EXPECT_EQ(size, 0);
}

TEST(FileIoTest, SizeGrowsWithZerosAndShrinks) {
  TempDir dir;
  auto f = OpenOrDie(dir.File("size.db"), RW, FileShareNone, FileCreation::CreateAlways);
  WriteText(*f, "abc");
  // Growing from 3 to 6 bytes adds three '\0' bytes after "abc", and cutting to 2 leaves "ab".
  ASSERT_EQ(f->SetSize(6), 0);
  char buffer[6];
  int64_t done = 0;
  ASSERT_EQ(f->ReadAt(buffer, 0, 6, done), 0);
  EXPECT_EQ(std::string(buffer, 6), std::string("abc\0\0\0", 6));
  ASSERT_EQ(f->SetSize(2), 0);
  int64_t size = 0;
  ASSERT_EQ(f->GetSize(size), 0);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(f->Flush(), 0);
}

// Files this large are read through a mapping of the file where a part is
// read again (first reads, and smaller files, only through system calls):
// what a mapped read sees must be what pread would.
constexpr int64_t MappedSize = 256 << 10;

// Count bytes at Position as Handle reads them, short at the end of the file:
// read twice, so that a part read before comes through the mapping, and both
// reads must agree.
std::string ReadText(File& Handle, int64_t Position, int64_t Count) {
  std::string texts[2];
  for (std::string& text : texts) {
    // Each buffer is prefilled with '?', and only the done bytes are kept, so a short read shows
    // up as a shorter string.
    text.assign(static_cast<size_t>(Count), '?');
    int64_t done = -1;
    EXPECT_EQ(Handle.ReadAt(text.data(), Position, Count, done), 0);
    // done is clamped at 0, so a failed read that left it at -1 gives an empty string instead of a
    // huge size.
    text.resize(static_cast<size_t>(std::max<int64_t>(done, 0)));
  }
  // The first read and the repeat must return the same bytes at the same position.
  EXPECT_EQ(texts[0], texts[1]) << "the read at " << Position << " again";
  return texts[1];
}

TEST(FileIoTest, ALargeFileReadsWhatOtherHandlesWroteAndEndsWhereTheyCutIt) {
  // Two handles that share writing: either may grow or cut the file under
  // the other. A byte of a mapped file past its end must never be touched
  // (it would fault the process): the reads below end short instead.
  TempDir dir;
  const std::string name = dir.File("mapped.db");
  auto writer = OpenOrDie(name, RW, FileShareReadWrite, FileCreation::CreateAlways);
  // MappedSize is 262144 bytes, large enough for this reader's repeated reads to go through the
  // mapping.
  ASSERT_EQ(writer->WriteAt(std::string(MappedSize, 'a').data(), 0, MappedSize), 0);
  auto reader = OpenOrDie(name, R, FileShareReadWrite);
  EXPECT_EQ(ReadText(*reader, MappedSize - 4, 4), "aaaa");

  ASSERT_EQ(writer->WriteAt("bcde", MappedSize - 4, 4), 0);
  // Only the 4 bytes before the end exist, so the 8-byte request returns "bcde" and stops at the
  // end.
  EXPECT_EQ(ReadText(*reader, MappedSize - 4, 8), "bcde") << "a change, and the end of the file";

  ASSERT_EQ(writer->WriteAt("fg", 3 * MappedSize, 2), 0);
  // Writing at 786432 grows the file to 786434. The read at 786431 gets one zero from the gap,
  // then "fg", then stops at the end: 3 bytes.
  EXPECT_EQ(ReadText(*reader, 3 * MappedSize - 1, 8), std::string("\0fg", 3)) << "grown to three times its size";

  ASSERT_EQ(writer->SetSize(MappedSize / 2), 0);
  // After the cut to 131072, the offset 262140 is past the end and returns nothing. A read at
  // 131070 of 4 bytes returns the last 2.
  EXPECT_EQ(ReadText(*reader, MappedSize - 4, 4), "") << "cut by the other handle";
  EXPECT_EQ(ReadText(*reader, MappedSize / 2 - 2, 4), "aa");
}

TEST(FileIoTest, ALargeFileCutByAnotherProcessReadsShort) {
  TempDir dir;
  const std::string name = dir.File("mapped.db");
  auto handle = OpenOrDie(name, RW, FileShareReadWrite, FileCreation::CreateAlways);
  // The file is written to 524288 bytes, and the last byte is read once before the cut.
  ASSERT_EQ(handle->WriteAt(std::string(2 * MappedSize, 'a').data(), 0, 2 * MappedSize), 0);
  EXPECT_EQ(ReadText(*handle, 2 * MappedSize - 1, 1), "a");
  // Each request opens a new handle in the other process and sets the size to its argument, so the
  // cut comes from outside this process's handles.
  PeerProcess cutter([name](char, int64_t Size) -> char {
    std::unique_ptr<File> f;
    if (PosixFileSystem().Open(name, RW, FileShareReadWrite, FileCreation::OpenExisting, f) != 0) return 'x';
    return Outcome(f->SetSize(Size));
  });
  ASSERT_EQ(cutter.Ask('S', MappedSize), '0');
  EXPECT_EQ(ReadText(*handle, 2 * MappedSize - 1, 1), "");
  // After the cut to 262144, a read of 2 bytes at 262143 returns just the one byte left.
  EXPECT_EQ(ReadText(*handle, MappedSize - 1, 2), "a");
}

TEST(FileIoTest, ALargeFileThatOneHandleAloneResizesReadsItsOwnCuts) {
  // No other handle may write: the handle keeps the size it knows, and must
  // forget it when it resizes the file itself.
  TempDir dir;
  // FileShareNone keeps every other writer out, so only this handle can change the size.
  auto f = OpenOrDie(dir.File("mapped.db"), RW, FileShareNone, FileCreation::CreateAlways);
  ASSERT_EQ(f->WriteAt(std::string(2 * MappedSize, 'a').data(), 0, 2 * MappedSize), 0);
  EXPECT_EQ(ReadText(*f, 2 * MappedSize - 2, 2), "aa");
  // 16384 bytes from offset 4096 spans four whole pages of 4096 bytes.
  EXPECT_EQ(ReadText(*f, 4096, 16384), std::string(16384, 'a')) << "a run of pages";
  ASSERT_EQ(f->SetSize(MappedSize), 0);
  EXPECT_EQ(ReadText(*f, 2 * MappedSize - 2, 2), "");
  EXPECT_EQ(ReadText(*f, MappedSize - 1, 2), "a");
  ASSERT_EQ(f->SetSize(2 * MappedSize), 0);
  // After growing back to 524288, byte 262143 is still 'a' and byte 262144 is a new zero.
  EXPECT_EQ(ReadText(*f, MappedSize - 1, 2), std::string("a\0", 2)) << "grown again with zeros";
  ASSERT_EQ(f->WriteAt("z", 4 * MappedSize, 1), 0);
  // The write at 1048576 grows the file to 1048577, so a 2-byte read returns the single "z".
  EXPECT_EQ(ReadText(*f, 4 * MappedSize, 2), "z") << "written past the size it knew";
}

TEST(FileIoTest, AReadOnlyHandleRefusesWritesButLocksExclusively) {
  TempDir dir;
  std::string name = dir.File("ro.db");
  WriteText(*OpenOrDie(name, RW, FileShareNone, FileCreation::CreateAlways), "abc");
  auto reader = OpenOrDie(name, R, FileShareReadWrite);
  EXPECT_EQ(reader->WriteAt("x", 0, 1), EBADF);
  EXPECT_EQ(reader->SetSize(0), EBADF);
  // The read-only handle's lock on byte 5 still refuses a second read-only handle with EAGAIN.
  ASSERT_EQ(reader->Lock(5, 1), 0);
  auto other = OpenOrDie(name, R, FileShareReadWrite);
  EXPECT_EQ(other->Lock(5, 1), EAGAIN);
}

TEST(FileSystemTest, ReadOnlyAttributeIsTheAbsenceOfWritePermission) {
  TempDir dir;
  std::string name = dir.File("attr.db");
  OpenOrDie(name, RW, FileShareNone, FileCreation::CreateAlways);
  bool readOnly = true;
  ASSERT_EQ(PosixFileSystem().IsReadOnly(name, readOnly), 0);
  EXPECT_FALSE(readOnly);
  // Mode 0444 removes every write bit, which IsReadOnly must report as read-only. ClearReadOnly
  // must make it report writable again.
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  ASSERT_EQ(PosixFileSystem().IsReadOnly(name, readOnly), 0);
  EXPECT_TRUE(readOnly);
  ASSERT_EQ(PosixFileSystem().ClearReadOnly(name), 0);
  ASSERT_EQ(PosixFileSystem().IsReadOnly(name, readOnly), 0);
  EXPECT_FALSE(readOnly);
  // A missing name gives ENOENT rather than an answer.
  EXPECT_EQ(PosixFileSystem().IsReadOnly(dir.File("missing"), readOnly), ENOENT);
}

}  // namespace
}  // namespace orrivane
