// Reads of large files, which may copy from a mapping of the file: whatever
// cuts the file under a reader (another process, or a program cutting a file
// this handle opened exclusively), a read gives the bytes the file holds, or
// stops short where it ends, as pread does; it never faults the process.
// Readers and cutters are real processes; a reader that dies shows as a
// child killed by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/os/Env.h"
#include "platform/os/File.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

using testing::PeerProcess;
using testing::TempDir;

constexpr int64_t Page = 4096;
constexpr int64_t FileBytes = 128 * Page;  // large enough to be mapped

// The byte every write puts at Offset: a read can be checked anywhere.
uint8_t PatternAt(int64_t Offset) { return static_cast<uint8_t>(Offset * 31 + Offset / Page); }

std::vector<uint8_t> Pattern(int64_t From, int64_t To) {
  std::vector<uint8_t> bytes(static_cast<size_t>(To - From));
  for (int64_t i = From; i < To; ++i) bytes[static_cast<size_t>(i - From)] = PatternAt(i);
  return bytes;
}

// Writes the pattern from From to To through a plain descriptor, as an
// outside program would.
bool WritePattern(int Fd, int64_t From, int64_t To) {
  const std::vector<uint8_t> bytes = Pattern(From, To);
  return ::pwrite(Fd, bytes.data(), bytes.size(), From) == static_cast<ssize_t>(bytes.size());
}

void MakePatternFile(const std::string& Name) {
  int fd = ::open(Name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WritePattern(fd, 0, FileBytes));
  ::close(fd);
}

std::unique_ptr<File> OpenFile(const std::string& Name, FileAccess Access, FileShare Share) {
  std::unique_ptr<File> f;
  return PosixFileSystem().Open(Name, Access, Share, FileCreation::OpenExisting, f) == 0 ? std::move(f) : nullptr;
}

// Reads Count bytes at Position and checks them against a file that held
// the pattern and is now at least Least and at most Most bytes long: the
// read is whole where the file surely holds the bytes, stops short only
// where it may end, and every byte it gives is the pattern's.
bool ReadsSoundly(File& F, int64_t Position, int64_t Count, int64_t Least, int64_t Most) {
  std::vector<uint8_t> out(static_cast<size_t>(Count), 0xEE);
  int64_t done = -1;
  if (F.ReadAt(out.data(), Position, Count, done) != 0) return false;
  const int64_t sure = std::clamp<int64_t>(Least - Position, 0, Count);
  const int64_t most = std::clamp<int64_t>(Most - Position, 0, Count);
  if (done < sure || done > most) return false;
  out.resize(static_cast<size_t>(done));
  return out == Pattern(Position, Position + done);
}

// Every page of the file, and runs of pages, each read twice (the second
// read of a part comes through the mapping), checked as ReadsSoundly does.
bool ReadsAllSoundly(File& F, int64_t Least, int64_t Most) {
  bool sound = true;
  for (int pass = 0; pass < 2; ++pass) {
    // Across the end first: a read past the end the handle knows has it ask
    // the size again, which a later read past the end would hide.
    sound = ReadsSoundly(F, std::max<int64_t>(Least - 100, 0), 300, Least, Most) && sound;
    for (int64_t at = 0; at < FileBytes; at += Page) sound = ReadsSoundly(F, at, Page, Least, Most) && sound;
    for (int64_t at = 0; at < FileBytes; at += 8 * Page) sound = ReadsSoundly(F, at, 8 * Page, Least, Most) && sound;
  }
  return sound;
}

TEST(MappedReadTest, AFileOpenedExclusivelyAndCutFromOutsideReadsShort) {
  // No other handle may write the file, but any program may still cut it:
  // a size the handle remembers must not decide what the mapping may give.
  const int64_t cuts[] = {64 * Page, 100000, 3 * Page + 17, 0};
  for (int64_t cut : cuts) {
    TempDir dir;
    const std::string name = dir.File("exclusive.db");
    MakePatternFile(name);
    std::unique_ptr<File> handle;
    PeerProcess reader([&](char Op, int64_t Size) -> char {
      if (Op == 'O') handle = OpenFile(name, FileAccess::ReadWrite, FileShareNone);
      if (!handle) return 'x';
      if (Op == 'O') return ReadsAllSoundly(*handle, FileBytes, FileBytes) ? '0' : 'w';
      return ReadsAllSoundly(*handle, Size, Size) ? '0' : 'w';
    });
    ASSERT_EQ(reader.Ask('O'), '0');
    ASSERT_EQ(::truncate(name.c_str(), cut), 0);
    EXPECT_EQ(reader.Ask('R', cut), '0') << "cut to " << cut << " ('!': the reader died)";
    EXPECT_EQ(reader.Finish(), 0);
  }
}

// What the readers and the cutter share: a stop flag and counts.
struct StressBoard {
  std::atomic<bool> Stop{false};
  std::atomic<int64_t> Cuts{0};
  std::atomic<int64_t> Reads{0};
  std::atomic<int64_t> ShortReads{0};
};

// Reads random pages and runs of pages until Reads are done; every byte a
// read gives must be the pattern's (the cutter only ever cuts at page
// boundaries and writes the pattern back), or a zero: while a page is cut
// and written again, the kernel itself shows it zero-filled to a read that
// meets it, by a system call as by a mapping. Exits 0, or 1 for a wrong
// read.
[[noreturn]] void RunReader(const std::string& Name, StressBoard& Board, uint32_t Seed, int Reads) {
  std::unique_ptr<File> f = OpenFile(Name, FileAccess::Read, FileShareReadWrite);
  if (!f) _exit(2);
  std::mt19937 random(Seed);
  for (int i = 0; i < Reads; ++i) {
    const int64_t pages = random() % 4 == 0 ? 1 + random() % 8 : 1;
    const int64_t at = static_cast<int64_t>(random() % (FileBytes / Page)) * Page;
    const int64_t count = pages * Page;
    std::vector<uint8_t> out(static_cast<size_t>(count));
    for (int again = 0; again < 2; ++again) {
      int64_t done = -1;
      if (f->ReadAt(out.data(), at, count, done) != 0 || done < 0 || done > count) _exit(1);
      const std::vector<uint8_t> pattern = Pattern(at, at + done);
      for (int64_t k = 0; k < done; ++k)
        if (out[static_cast<size_t>(k)] != pattern[static_cast<size_t>(k)] && out[static_cast<size_t>(k)] != 0) _exit(1);
      if (done < count) Board.ShortReads.fetch_add(1);
      Board.Reads.fetch_add(1);
    }
  }
  _exit(0);
}

// Cuts the file at random page boundaries and writes the pattern back, until
// told to stop.
[[noreturn]] void RunCutter(const std::string& Name, StressBoard& Board) {
  int fd = ::open(Name.c_str(), O_RDWR);
  if (fd < 0) _exit(2);
  std::mt19937 random(7);
  while (!Board.Stop.load()) {
    const int64_t cut = static_cast<int64_t>(random() % (FileBytes / Page)) * Page;
    if (::ftruncate(fd, cut) != 0 || !WritePattern(fd, cut, FileBytes)) _exit(1);
    Board.Cuts.fetch_add(1);
  }
  _exit(0);
}

TEST(MappedReadTest, ReadersBesideACutterNeverDieAndReadOnlyWhatTheFileHolds) {
  constexpr int Readers = 3;
  constexpr int ReadsEach = 20000;
  TempDir dir;
  const std::string name = dir.File("cut.db");
  MakePatternFile(name);
  void* shared = ::mmap(nullptr, sizeof(StressBoard), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* board = new (shared) StressBoard;
  const pid_t cutter = fork();
  if (cutter == 0) RunCutter(name, *board);
  std::vector<pid_t> readers;
  for (int r = 0; r < Readers; ++r) {
    const pid_t pid = fork();
    if (pid == 0) RunReader(name, *board, 100 + r, ReadsEach);
    readers.push_back(pid);
  }
  int deaths = 0, wrong = 0;
  for (pid_t pid : readers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    deaths += WIFSIGNALED(status) ? 1 : 0;
    wrong += WIFEXITED(status) && WEXITSTATUS(status) != 0 ? 1 : 0;
  }
  board->Stop.store(true);
  int status = 0;
  ASSERT_EQ(waitpid(cutter, &status, 0), cutter);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(deaths, 0) << "readers killed by a signal";
  EXPECT_EQ(wrong, 0) << "readers that read bytes the file did not hold, or failed";
  std::printf("readers %d, reads %lld (short %lld), cuts %lld, deaths %d\n", Readers,
              static_cast<long long>(board->Reads.load()), static_cast<long long>(board->ShortReads.load()),
              static_cast<long long>(board->Cuts.load()), deaths);
  ::munmap(shared, sizeof(StressBoard));
}

// Whether this process maps the file Name (its line in /proc/self/maps).
bool Mapped(const std::string& Name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.size() >= Name.size() && line.compare(line.size() - Name.size(), Name.size(), Name) == 0) return true;
  return false;
}

TEST(MappedReadTest, AHandleToldToAvoidMappingsReadsWithoutOne) {
  for (bool disable : {false, true}) {
    TempDir dir;
    const std::string name = dir.File("plain.db");
    MakePatternFile(name);
    std::unique_ptr<File> f = OpenFile(name, FileAccess::Read, FileShareRead);
    ASSERT_TRUE(f);
    if (disable) f->DisableMappedReads();
    EXPECT_TRUE(ReadsAllSoundly(*f, FileBytes, FileBytes));
    EXPECT_EQ(Mapped(name), !disable) << (disable ? "disabled" : "default");
  }
}

// While another process cuts a file and writes it again, a mapping can show
// a page the writer has not filled yet: a handle that lets others write
// reads with pread alone.
TEST(MappedReadTest, AHandleThatSharesWritingReadsWithoutAMapping) {
  for (FileShare share : {FileShareWrite, FileShareReadWrite}) {
    TempDir dir;
    const std::string name = dir.File("shared.db");
    MakePatternFile(name);
    std::unique_ptr<File> f = OpenFile(name, FileAccess::Read, share);
    ASSERT_TRUE(f);
    EXPECT_TRUE(ReadsAllSoundly(*f, FileBytes, FileBytes));
    EXPECT_FALSE(Mapped(name)) << share;
  }
}

TEST(MappedReadTest, TheSystemEnvironmentTakesMappedReadsFromTheProcessEnvironment) {
  struct Case {
    const char* Value;  // nullptr: unset
    bool Mapped;
  } cases[] = {{nullptr, true}, {"0", false}, {"1", true}, {"", true}};
  for (const Case& c : cases) {
    testing::ScopedEnv variable("ORRIVANE_MAPPED_READS", c.Value ? c.Value : "");
    if (!c.Value) unsetenv("ORRIVANE_MAPPED_READS");
    EXPECT_EQ(TEnv::System().MappedReads(), c.Mapped) << (c.Value ? c.Value : "(unset)");
    EXPECT_EQ(TEnv::System().WithClock(SystemClock()).MappedReads(), c.Mapped) << "kept by a replaced part";
    EXPECT_FALSE(TEnv::System().WithMappedReads(false).MappedReads());
  }
}

}  // namespace
}  // namespace orrivane
