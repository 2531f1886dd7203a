#include "engine/storage/page/KDXTemporaryPageManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/MemoryStatus.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/FaultyFileSystem.h"

namespace orrivane {
namespace {

using testing::FaultyFileSystem;
using testing::ForwardingFile;
using testing::ForwardingFileSystem;

// Free memory that gives a limit of five memory pages (a tenth, in pages).
constexpr int64_t FiveMemoryPages = 5 * 4096 * 10;

// Keeps a way to read the temporary files it hands out, and the sizes they
// were set to.
class SpyFileSystem : public ForwardingFileSystem {
 public:
  int OpenTemporary(std::unique_ptr<File>& Out) override {
    ++TemporaryOpens;
    return ForwardingFileSystem::OpenTemporary(Out);
  }
  // The whole content of the last temporary file (which the store owns).
  std::vector<uint8_t> Content() {
    int64_t size = 0;
    EXPECT_EQ(Last->GetSize(size), 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    int64_t done = 0;
    EXPECT_EQ(Last->ReadAt(bytes.data(), 0, size, done), 0);
    return bytes;
  }

  int TemporaryOpens = 0;
  std::vector<int64_t> SetSizes;

 protected:
  class SpyFile : public ForwardingFile {
   public:
    SpyFile(SpyFileSystem& Owner, std::unique_ptr<File> Inner) : ForwardingFile(std::move(Inner)), FOwner(Owner) {}
    int SetSize(int64_t Size) override {
      FOwner.SetSizes.push_back(Size);
      return ForwardingFile::SetSize(Size);
    }

   private:
    SpyFileSystem& FOwner;
  };
  std::unique_ptr<File> Wrap(std::unique_ptr<File> Inner) override {
    auto file = std::make_unique<SpyFile>(*this, std::move(Inner));
    Last = file.get();
    return file;
  }
  File* Last = nullptr;
};

// A row a page would hold: the text and the page number.
std::string RowText(int32_t PageNo) { return "secret row " + std::to_string(PageNo) + "!"; }

// Adds N pages in session 1, each holding RowText of its number, and commits.
std::vector<int32_t> AddRows(TKDXPageManager& Store, int n) {
  std::vector<int32_t> numbers;
  for (int i = 0; i < n; ++i) {
    TKDXPageHandle page = Store.AddPage(1, ptTableIndex);
    const std::string row = RowText(page->PageNo());
    std::memcpy(page->GetData(), row.data(), row.size());
    numbers.push_back(page->PageNo());
  }
  Store.CommitSession(1);
  return numbers;
}

// Reads every page back through the store (the cache holds one page, so
// each GetPage is a store read) and checks its row.
void ExpectRows(TKDXPageManager& Store, const std::vector<int32_t>& Numbers) {
  for (int32_t no : Numbers) {
    TKDXPageHandle page = Store.GetPage(2, no, false, ptTableIndex);
    const std::string row = RowText(no);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(page->GetData()), row.size()), row) << "page " << no;
  }
}

bool Contains(const std::vector<uint8_t>& Bytes, const std::string& Text) {
  return std::search(Bytes.begin(), Bytes.end(), Text.begin(), Text.end()) != Bytes.end();
}

struct LimitedStore {
  explicit LimitedStore(bool InMemory, bool Encrypted = false, int64_t FreeMemory = FiveMemoryPages)
      : Memory(FreeMemory), Store(TEnv::System().WithFiles(Files).WithMemory(Memory), InMemory, Encrypted, 1) {}
  SpyFileSystem Files;
  FixedMemoryStatus Memory;
  TKDXTemporaryPageManager Store;
};

TEST(TemporaryPageManager, PagesBeyondTheLimitSpillAtTheirOffset) {
  LimitedStore s(false);
  EXPECT_EQ(s.Store.MemoryPageLimit(), 5);
  EXPECT_EQ(s.Store.HeaderSize(), 0);
  std::vector<int32_t> numbers = AddRows(s.Store, 5);
  EXPECT_FALSE(s.Store.Spilled());
  EXPECT_EQ(s.Files.TemporaryOpens, 0);
  std::vector<int32_t> more = AddRows(s.Store, 19);
  numbers.insert(numbers.end(), more.begin(), more.end());
  std::vector<int32_t> expected(24);
  for (int32_t i = 0; i < 24; ++i) expected[static_cast<size_t>(i)] = i;
  EXPECT_EQ(numbers, expected);
  EXPECT_EQ(s.Store.GetPageCount(), 24);
  EXPECT_EQ(s.Files.TemporaryOpens, 1);
  ExpectRows(s.Store, numbers);

  // The file holds the spilled pages enciphered: no row shows in it.
  std::vector<uint8_t> file = s.Files.Content();
  for (int32_t no = 5; no < 24; ++no) EXPECT_FALSE(Contains(file, RowText(no))) << "page " << no;
  // The file grows by half again when a page does not fit: (n + 1) x 4096 x 1.5.
  EXPECT_EQ(s.Files.SetSizes, (std::vector<int64_t>{6 * 4096 * 3 / 2, 10 * 4096 * 3 / 2, 16 * 4096 * 3 / 2}));
}

TEST(TemporaryPageManager, InMemoryStoreNeverSpills) {
  LimitedStore s(true);
  std::vector<int32_t> numbers = AddRows(s.Store, 24);
  EXPECT_EQ(s.Files.TemporaryOpens, 0);
  EXPECT_FALSE(s.Store.Spilled());
  ExpectRows(s.Store, numbers);
}

// The pages of an encrypted database's temporary tables hold its rows in
// the clear: they stay in memory, so no spill file can show them. The same
// rows of a plain database do reach a spill file, enciphered.
TEST(TemporaryPageManager, EncryptedDatabaseRowsNeverReachASpillFile) {
  LimitedStore plain(false, false);
  AddRows(plain.Store, 24);
  ASSERT_EQ(plain.Files.TemporaryOpens, 1);
  EXPECT_FALSE(Contains(plain.Files.Content(), RowText(23)));

  LimitedStore encrypted(false, true);
  EXPECT_TRUE(encrypted.Store.InMemory());
  std::vector<int32_t> numbers = AddRows(encrypted.Store, 24);
  EXPECT_EQ(encrypted.Files.TemporaryOpens, 0);
  EXPECT_FALSE(encrypted.Store.Spilled());
  ExpectRows(encrypted.Store, numbers);
}

TEST(TemporaryPageManager, FreedMemoryPagesAreReusedSpillPagesAreNot) {
  LimitedStore s(false, false, 3 * 4096 * 10);
  AddRows(s.Store, 2);
  s.Store.DeletePage(1, 0);
  s.Store.CommitSession(1);
  EXPECT_EQ(AddRows(s.Store, 1), std::vector<int32_t>{0});  // below the limit: reused
  AddRows(s.Store, 3);                                       // 2 in memory, 3 and 4 spilled
  s.Store.DeletePage(1, 4);
  s.Store.DeletePage(1, 1);
  s.Store.CommitSession(1);
  EXPECT_FALSE(s.Store.IsAllocated(4));
  EXPECT_EQ(s.Store.GetPageCount(), 3);
  // The next number is past the limit, so even the freed memory page 1 waits.
  EXPECT_EQ(AddRows(s.Store, 2), (std::vector<int32_t>{5, 6}));
  ExpectRows(s.Store, {0, 2, 3, 5, 6});
}

TEST(TemporaryPageManager, PagesNotAllocatedAreRefused) {
  LimitedStore s(false, false, 2 * 4096 * 10);
  AddRows(s.Store, 4);
  s.Store.DeletePage(1, 1);
  s.Store.DeletePage(1, 3);
  s.Store.CommitSession(1);
  for (int32_t no : {1, 3, 9}) {
    TKDXPage page(&s.Store);
    page.SetPageNo(no);
    EXPECT_TRUE(RaisesKDXError([&] { s.Store.ReadPage(page); }, 10396,
                               "Page allocation not released - Native error: 10396"))
        << no;
    page.AllocBuffer();
    EXPECT_TRUE(RaisesKDXError([&] { s.Store.WritePage(page); }, 10397,
                               "Page allocation not released - Native error: 10397"))
        << no;
  }
}

TEST(TemporaryPageManager, SpillFileThatCannotBeMadeLeavesNoPage) {
  FaultyFileSystem files;
  FixedMemoryStatus memory(FiveMemoryPages);
  TKDXTemporaryPageManager store(TEnv::System().WithFiles(files).WithMemory(memory), false, false, 1);
  AddRows(store, 5);
  files.FailNextOpens(1);
  EXPECT_TRUE(RaisesKDXError([&] { store.AddPage(1, ptTableIndex); }, 10104,
                             "Cannot create file. FileName = " + files.TemporaryFolder() +
                                 " - Native error: 10104"));
  EXPECT_EQ(store.GetPageCount(), 5);
  EXPECT_EQ(AddRows(store, 1), std::vector<int32_t>{5});
  ExpectRows(store, {0, 1, 2, 3, 4, 5});
}

TEST(TemporaryPageManager, SpillWriteFailureIsReportedWithItsCode) {
  FaultyFileSystem files;
  FixedMemoryStatus memory(0);  // every page spills
  TKDXTemporaryPageManager store(TEnv::System().WithFiles(files).WithMemory(memory), false, false, 1);
  {
    TKDXPageHandle page = store.AddPage(1, ptTableIndex);
    EXPECT_EQ(page->PageNo(), 0);
  }
  files.FaultAfterWrites(0, FaultyFileSystem::FaultKind::Fail);
  EXPECT_TRUE(RaisesKDXError([&] { store.CommitSession(1); }, 10397,
                             "Cannot write to stream. Position = 0, Stream size = 6144, Block size = 4096, "
                             "Bytes Write = 0 - Native error: 10397"));
}

}  // namespace
}  // namespace orrivane
