// The memory file system against the real one: each case runs the same
// calls on both and writes down every answer (error codes, counts, bytes,
// sizes); both transcripts must be the expected one.
#include "tests/support/MemoryFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace orrivane::memory_file_system_test {
namespace {

using testing::MemoryFileSystem;

// The calls of one case, each answer written down as "call=answer".
class Transcript {
 public:
  // The file system is held by reference, so it must outlive the transcript; every short name is
  // joined below this folder.
  Transcript(FileSystem& Files, std::string Folder) : FFiles(Files), FFolder(std::move(Folder)) {}

  // With an empty Short, as the listing in the names case passes, this gives the folder followed
  // by a slash.
  std::string Name(const std::string& Short) const { return FFolder + "/" + Short; }
  // Returns whatever the file system left in the handle, so the cases that expect an open to fail
  // throw its result away instead of using it.
  std::unique_ptr<File> Open(const std::string& Short, FileAccess Access, FileShare Share, FileCreation Creation) {
    std::unique_ptr<File> file;
    Note("open", FFiles.Open(Name(Short), Access, Share, Creation, file));
    return file;
  }
  // CreateAlways empties a file that already exists, which is why "opens by creation mode" then
  // sees size 0 through its older handle.
  std::unique_ptr<File> Create(const std::string& Short) {
    return Open(Short, FileAccess::ReadWrite, FileShareReadWrite, FileCreation::CreateAlways);
  }
  void Write(File& F, int64_t At, const std::string& Text) {
    Note("write", F.WriteAt(Text.data(), At, static_cast<int64_t>(Text.size())));
  }
  // Notes the count read and the bytes, zeros shown as '.'.
  void Read(File& F, int64_t At, int64_t Count) {
    // Clamped at zero so a negative Count gives an empty buffer instead of a huge size; the '?'
    // filler is cut off by the resize below.
    std::string bytes(static_cast<size_t>(std::max<int64_t>(Count, 0)), '?');
    int64_t done = -1;
    const int e = F.ReadAt(bytes.data(), At, Count, done);
    // The expected transcripts show done as 0 on refused reads (for example "read=EBADF 0:"), so
    // both file systems must set it and not leave it at -1.
    bytes.resize(static_cast<size_t>(std::max<int64_t>(done, 0)));
    // Gaps filled with zeros become visible: a write of "ab" at 4 reads back as "....ab".
    std::replace(bytes.begin(), bytes.end(), '\0', '.');
    Note("read", e, std::to_string(done) + ":" + bytes);
  }
  void Size(File& F) {
    // Left at -1 when GetSize does not set it, as a closed handle shows with "size=EBADF -1".
    int64_t size = -1;
    const int e = F.GetSize(size);
    Note("size", e, std::to_string(size));
  }
  // Call names the entry because the byte-lock case tests several ranges in a row.
  void Locked(const std::string& Call, File& F, int64_t Offset, int64_t Count) {
    bool locked = false;
    const int e = F.IsLocked(Offset, Count, locked);
    Note(Call, e, locked ? "locked" : "free");
  }
  void Note(const std::string& Call, int Error, const std::string& Value = "") {
    // Each entry ends in "; ", so every Expected string ends that way too; the value, when there
    // is one, follows the answer after a space.
    FOut << Call << "=" << ErrorName(Error) << (Value.empty() ? "" : " " + Value) << "; ";
  }
  FileSystem& Files() { return FFiles; }
  std::string Text() const { return FOut.str(); }

 private:
  // Codes not named here come out as numbers, so an unexpected error still shows in the mismatch.
  static std::string ErrorName(int Error) {
    switch (Error) {
      case 0: return "ok";
      case ENOENT: return "ENOENT";
      case EEXIST: return "EEXIST";
      case EBUSY: return "EBUSY";
      case EBADF: return "EBADF";
      case EINVAL: return "EINVAL";
      case EAGAIN: return "EAGAIN";
      case ENOLCK: return "ENOLCK";
      default: return std::to_string(Error);
    }
  }

  FileSystem& FFiles;
  std::string FFolder;
  std::ostringstream FOut;
};

// Run is called twice, once on the real file system and once on the memory one, and both
// transcripts must equal Expected.
struct Case {
  const char* Name;
  std::function<void(Transcript&)> Run;
  const char* Expected;
};

// Two handles of one file opened one after the other, for the share rules.
void OpenTwo(Transcript& T, FileAccess A1, FileShare S1, FileAccess A2, FileShare S2) {
  // Create's handle is thrown away at once, so only first and second take part in the share rules;
  // their answers are the second and third entries of the transcript.
  T.Create("f");
  auto first = T.Open("f", A1, S1, FileCreation::OpenExisting);
  // first is still open here, since both handles live until the function returns.
  auto second = T.Open("f", A2, S2, FileCreation::OpenExisting);
}

constexpr auto RW = FileAccess::ReadWrite;
constexpr auto R = FileAccess::Read;
constexpr auto Existing = FileCreation::OpenExisting;

const Case Cases[] = {
    {"a read reaching past the end comes back short, one at or past it empty",
     [](Transcript& T) {
       auto f = T.Create("f");
       T.Write(*f, 0, "hello");
       // Of "hello", from 2 with room for 10 gives the 3 bytes "llo"; reads at the end, past it,
       // or of zero bytes all succeed with nothing.
       T.Read(*f, 2, 10);
       T.Read(*f, 5, 1);
       T.Read(*f, 100, 4);
       T.Read(*f, 0, 0);
     },
     "open=ok; write=ok; read=ok 3:llo; read=ok 0:; read=ok 0:; read=ok 0:; "},
    {"a write past the end fills the gap with zeros",
     [](Transcript& T) {
       auto f = T.Create("f");
       T.Write(*f, 4, "ab");
       T.Size(*f);
       T.Read(*f, 0, 10);
       // Overwrites bytes 1 to 3 only, so byte 0 stays zero and the size stays 6: ".xyzab".
       T.Write(*f, 1, "xyz");
       T.Read(*f, 0, 10);
     },
     "open=ok; write=ok; size=ok 6; read=ok 6:....ab; write=ok; read=ok 6:.xyzab; "},
    {"a cut drops the tail and a growth adds zeros",
     [](Transcript& T) {
       auto f = T.Create("f");
       T.Write(*f, 0, "abcdef");
       T.Note("cut", f->SetSize(3));
       T.Read(*f, 0, 10);
       T.Note("grow", f->SetSize(5));
       T.Read(*f, 0, 10);
       T.Note("empty", f->SetSize(0));
       T.Size(*f);
       // A negative size is refused with EINVAL and the size stays 0.
       T.Note("negative", f->SetSize(-1));
       T.Size(*f);
     },
     "open=ok; write=ok; cut=ok; read=ok 3:abc; grow=ok; read=ok 5:abc..; empty=ok; size=ok 0; negative=EINVAL; "
     "size=ok 0; "},
    {"negative positions and counts are refused",
     [](Transcript& T) {
       auto f = T.Create("f");
       T.Write(*f, -1, "a");
       T.Read(*f, -1, 1);
       T.Read(*f, 0, -1);
     },
     "open=ok; write=EINVAL; read=EINVAL 0:; read=EINVAL 0:; "},
    {"a handle opened for reading reads but neither writes nor resizes",
     [](Transcript& T) {
       auto w = T.Create("f");
       T.Write(*w, 0, "data");
       // Opening for reading beside w succeeds because w shares both; the refusals come from this
       // handle's access, with EBADF.
       auto r = T.Open("f", R, FileShareReadWrite, Existing);
       T.Write(*r, 0, "x");
       T.Note("resize", r->SetSize(1));
       T.Read(*r, 0, 8);
     },
     "open=ok; write=ok; open=ok; write=EBADF; resize=EBADF; read=ok 4:data; "},
    {"opens by creation mode",
     [](Transcript& T) {
       T.Open("missing", RW, FileShareReadWrite, Existing);
       auto f = T.Open("f", RW, FileShareReadWrite, FileCreation::CreateNew);
       T.Write(*f, 0, "old");
       // CreateNew on an existing name gives EEXIST and leaves the file; the CreateAlways just
       // after it then empties it.
       T.Open("f", RW, FileShareReadWrite, FileCreation::CreateNew);
       auto again = T.Create("f");
       T.Size(*f);
       // Exists answers a bool, turned into 0 or ENOENT to fit the transcript.
       T.Note("exists", T.Files().Exists(T.Name("f")) ? 0 : ENOENT);
       T.Note("exists", T.Files().Exists(T.Name("missing")) ? 0 : ENOENT);
     },
     "open=ENOENT; open=ok; write=ok; open=EEXIST; open=ok; size=ok 0; exists=ok; exists=ENOENT; "},
    {"a file emptied by an open that its share mode refuses keeps its bytes",
     [](Transcript& T) {
       auto f = T.Open("f", RW, FileShareRead, FileCreation::CreateAlways);
       T.Write(*f, 0, "kept");
       // f shares only reading, so this writer is refused with EBUSY and the file is not emptied.
       T.Open("f", RW, FileShareReadWrite, FileCreation::CreateAlways);
       T.Read(*f, 0, 8);
     },
     "open=ok; write=ok; open=EBUSY; read=ok 4:kept; "},
    {"share: two readers sharing reading", [](Transcript& T) { OpenTwo(T, R, FileShareRead, R, FileShareRead); },
     "open=ok; open=ok; open=ok; "},
    {"share: a writer beside a reader that shares only reading",
     [](Transcript& T) { OpenTwo(T, R, FileShareRead, RW, FileShareReadWrite); }, "open=ok; open=ok; open=EBUSY; "},
    {"share: a reader that shares only reading beside a writer",
     [](Transcript& T) { OpenTwo(T, RW, FileShareReadWrite, R, FileShareRead); }, "open=ok; open=ok; open=EBUSY; "},
    {"share: anything beside a handle that shares nothing",
     [](Transcript& T) { OpenTwo(T, R, FileShareNone, R, FileShareReadWrite); }, "open=ok; open=ok; open=EBUSY; "},
    {"share: a handle that shares nothing beside another",
     [](Transcript& T) { OpenTwo(T, R, FileShareReadWrite, R, FileShareNone); }, "open=ok; open=ok; open=EBUSY; "},
    {"share: two writers sharing everything",
     [](Transcript& T) { OpenTwo(T, RW, FileShareReadWrite, RW, FileShareReadWrite); }, "open=ok; open=ok; open=ok; "},
    {"share: a reader that shares only reading beside a reader",
     [](Transcript& T) { OpenTwo(T, R, FileShareRead, R, FileShareReadWrite); }, "open=ok; open=ok; open=ok; "},
    {"byte locks belong to their handle",
     [](Transcript& T) {
       auto a = T.Create("f");
       auto b = T.Open("f", RW, FileShareReadWrite, Existing);
       // Locks bytes 10 to 14; even the same handle then gets EAGAIN on a range inside it, and b
       // on byte 14, while byte 15 is free.
       T.Note("a lock", a->Lock(10, 5));
       T.Note("a again", a->Lock(12, 1));
       T.Note("b overlap", b->Lock(14, 2));
       T.Note("b beside", b->Lock(15, 1));
       T.Locked("test below", *a, 0, 10);
       // Bytes 9 and 10 reach into a's lock, so the test says locked, while 0 to 9 stays free.
       T.Locked("test edge", *b, 9, 2);
       T.Locked("test own", *a, 11, 1);
       // An unlock must match a held range exactly: part of it, or another handle's range, gives
       // ENOLCK.
       T.Note("a part", a->Unlock(10, 4));
       T.Note("b other's", b->Unlock(10, 5));
       T.Note("a empty", a->Lock(0, 0));
       T.Note("a negative", a->Lock(-1, 2));
       T.Note("a unlock", a->Unlock(10, 5));
       T.Note("b after", b->Lock(10, 5));
       T.Note("b close", b->Close());
       // b's close released both of its locks (10 to 14 and 15), so a can take 10 to 15 at once.
       T.Note("a after close", a->Lock(10, 6));
     },
     "open=ok; open=ok; a lock=ok; a again=EAGAIN; b overlap=EAGAIN; b beside=ok; test below=ok free; "
     "test edge=ok locked; test own=ok locked; a part=ENOLCK; b other's=ENOLCK; a empty=EINVAL; "
     "a negative=EINVAL; a unlock=ok; b after=ok; b close=ok; a after close=ok; "},
    {"a closed handle answers nothing",
     [](Transcript& T) {
       auto f = T.Create("f");
       T.Note("close", f->Close());
       // After a close every call answers EBADF, a second Close included.
       T.Write(*f, 0, "a");
       T.Read(*f, 0, 1);
       T.Size(*f);
       T.Note("resize", f->SetSize(0));
       T.Note("flush", f->Flush());
       T.Note("lock", f->Lock(0, 1));
       T.Note("close", f->Close());
     },
     "open=ok; close=ok; write=EBADF; read=EBADF 0:; size=EBADF -1; resize=EBADF; flush=EBADF; lock=EBADF; "
     "close=EBADF; "},
    {"names: removal, renaming, links",
     [](Transcript& T) {
       FileSystem& fs = T.Files();
       auto a = T.Create("a");
       T.Write(*a, 0, "first");
       // An open file cannot be deleted on either file system; the close lets the rename below
       // take the name.
       T.Note("delete open", fs.Delete(T.Name("a")));
       T.Note("close", a->Close());
       auto b = T.Create("b");
       T.Write(*b, 0, "second");
       T.Note("rename over", fs.Rename(T.Name("a"), T.Name("b")));
       // The handle still sees the file that was replaced, while a fresh open of "b" sees the
       // renamed "first".
       T.Read(*b, 0, 8);  // the replaced file, still open
       b.reset();
       b = T.Open("b", R, FileShareReadWrite, Existing);
       T.Read(*b, 0, 8);
       b.reset();
       T.Note("rename missing", fs.Rename(T.Name("a"), T.Name("c")));
       T.Note("link", fs.Link(T.Name("b"), T.Name("c")));
       T.Note("link onto", fs.Link(T.Name("b"), T.Name("c")));
       FileIdentity one, two;
       // Joined with |, so the note is ok only when both lookups succeed.
       const int e = fs.Identify(T.Name("b"), one) | fs.Identify(T.Name("c"), two);
       T.Note("same file", e, one == two ? "yes" : "no");
       std::vector<std::string> names;
       T.Note("list", fs.ListFolder(T.Name(""), names));
       // Sorted so the transcript does not depend on the order the listing gives.
       std::sort(names.begin(), names.end());
       for (const std::string& name : names) T.Note("entry", 0, name);
       T.Note("delete", fs.Delete(T.Name("b")));
       T.Note("delete missing", fs.Delete(T.Name("b")));
       // c still holds the bytes after b's name is deleted, as the last read shows.
       T.Note("identify missing", fs.Identify(T.Name("b"), one));
       auto c = T.Open("c", R, FileShareReadWrite, Existing);
       T.Read(*c, 0, 8);
     },
     "open=ok; write=ok; delete open=EBUSY; close=ok; open=ok; write=ok; rename over=ok; read=ok 6:second; open=ok; "
     "read=ok 5:first; rename missing=ENOENT; link=ok; link onto=EEXIST; same file=ok yes; list=ok; entry=ok b; "
     "entry=ok c; delete=ok; delete missing=ENOENT; identify missing=ENOENT; open=ok; read=ok 5:first; "},
    {"a temporary file reads back what was written",
     [](Transcript& T) {
       std::unique_ptr<File> f;
       // A temporary file has no name; the handle is filled directly and behaves like any other
       // for reads, writes and cuts.
       T.Note("open", T.Files().OpenTemporary(f));
       T.Write(*f, 3, "tmp");
       T.Read(*f, 0, 10);
       T.Note("cut", f->SetSize(4));
       T.Size(*f);
     },
     "open=ok; write=ok; read=ok 6:...tmp; cut=ok; size=ok 4; "},
};

TEST(MemoryFileSystem, AnswersAsTheRealOneDoes) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.Name);
    testing::TempDir dir;
    // Each case runs in a fresh folder on disk, then on a fresh memory file system under the same
    // folder path, so both transcripts use the same names.
    Transcript disk(PosixFileSystem(), dir.Path());
    c.Run(disk);
    EXPECT_EQ(disk.Text(), c.Expected) << "the real file system";
    MemoryFileSystem memory;
    Transcript held(memory, dir.Path());
    c.Run(held);
    EXPECT_EQ(held.Text(), c.Expected) << "the memory file system";
  }
}

// A file that would pass its bound is refused as on a full disk, and keeps
// what it held.
TEST(MemoryFileSystem, AFileGrowingPastItsBoundIsRefusedAsOnAFullDisk) {
  // Files here may hold at most 16 bytes.
  MemoryFileSystem memory(16);
  std::unique_ptr<File> f;
  ASSERT_EQ(memory.Open("f", FileAccess::ReadWrite, FileShareNone, FileCreation::CreateAlways, f), 0);
  EXPECT_EQ(f->WriteAt("0123456789abcdef", 0, 16), 0);
  // The write filling exactly 16 bytes succeeds; one byte more is ENOSPC, and so is a write at
  // INT64_MAX.
  EXPECT_EQ(f->WriteAt("x", 16, 1), ENOSPC);
  EXPECT_EQ(f->WriteAt("x", INT64_MAX, 1), ENOSPC);
  EXPECT_EQ(f->SetSize(17), ENOSPC);
  // The refused writes and resize left the 16 bytes as they were.
  const std::vector<uint8_t> bytes = memory.Bytes("f");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789abcdef");
}

// Put and Bytes give a test whole files; an open handle sees what Put laid
// down.
TEST(MemoryFileSystem, PutFilesAreOpenedAndReadBack) {
  MemoryFileSystem memory;
  memory.Put("db/one", {1, 2, 3});
  std::unique_ptr<File> f;
  ASSERT_EQ(memory.Open("db/one", FileAccess::ReadWrite, FileShareReadWrite, FileCreation::OpenExisting, f), 0);
  // Writing at the end grows the put file from 3 to 4 bytes.
  EXPECT_EQ(f->WriteAt("\x09", 3, 1), 0);
  EXPECT_EQ(memory.Bytes("db/one"), (std::vector<uint8_t>{1, 2, 3, 9}));
  // A second Put replaces the whole file, and the handle opened before it reads the new size.
  memory.Put("db/one", {7});
  int64_t size = 0;
  EXPECT_EQ(f->GetSize(size), 0);
  EXPECT_EQ(size, 1);
  // The folder part of a put name exists too, and Bytes of a name never put is empty.
  EXPECT_TRUE(memory.Exists("db"));
  EXPECT_TRUE(memory.Bytes("db/two").empty());
}

}  // namespace
}  // namespace orrivane::memory_file_system_test
