/*
 * Tests the transacted internal file: contents written through one page manager, with no
 * compression, zlib or bzip, read back through another, the header bytes on the first page,
 * shrinking and regrowing the page chain, visibility before commit and after rollback, and the
 * error codes for damaged or misused files. The helpers make repeatable hard-to-compress bytes
 * (Noise), create and commit a file (CreateWith), read a file's sizes (SizesOf) and follow a page
 * chain through the link stored at page byte 10 (StoredChain). Each test builds its own
 * TestDatabase and reads raw pages or patches the file on disk to check or damage what the engine
 * stored.
 */
#include "engine/storage/sysfile/KDXInternalTransactedFile.h"
#include "tests/support/StorageTestIds.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/foundation/compression/KDXCompression.h"
#include "tests/storage/TestDatabase.h"
#include "tests/support/Hex.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using testing::HexToBytes;
using testing::PageFileOffset;
using testing::PatchFile;
using testing::TestDatabase;

using testing::Session;

// Bytes that compress poorly, so that compressed files also span pages.
std::vector<uint8_t> Noise(int32_t Size, uint32_t Seed = 7) {
  std::vector<uint8_t> out(static_cast<size_t>(Size));
  for (uint8_t& b : out) {
    // Each step updates the 32-bit seed with wrapping unsigned arithmetic, and each byte is bits
    // 16 to 23 of the new seed, so a given Seed always yields the same bytes and a failure can be
    // repeated.
    Seed = Seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(Seed >> 16);
  }
  return out;
}

// Creates a file holding Content, commits it and returns its start page.
int32_t CreateWith(TKDXPageManager& pm, const std::vector<uint8_t>& Content, uint8_t Algorithm = caNone,
                   uint16_t Type = ptTableMetaData) {
  TKDXInternalDBTransactedAccessFile file(pm, Type);
  file.CreateInternalFile(Session);
  // The 6 goes where StoredHeaderBytes passes 6 to CompressBuffer to predict the stored bytes.
  file.WriteFile(Session, Content.data(), 6, Algorithm, static_cast<int32_t>(Content.size()));
  // Committing before returning lets other page managers and the raw page reads of TestDatabase
  // see the file.
  pm.CommitSession(Session);
  return file.StartPageNo();
}

struct Sizes {
  int32_t Stored, Uncompressed;
  uint8_t Algorithm;
};

Sizes SizesOf(TKDXInternalDBTransactedAccessFile& File, int32_t SessionID = Session) {
  Sizes s{};
  bool reloaded = false;
  // Only the stored size, the algorithm and the uncompressed size are kept; the reloaded flag is
  // dropped.
  File.GetSize(SessionID, s.Stored, true, reloaded, s.Algorithm, s.Uncompressed);
  return s;
}

// Pages of the chain from Start, as linked in the file.
std::vector<int32_t> StoredChain(const TestDatabase& Db, int32_t Start) {
  std::vector<int32_t> pages;
  // A link of -1 ends the chain, and the cap of 100 pages stops the walk on a chain damaged into a
  // loop, as in DamagedChainsAreBounded.
  for (int32_t no = Start; no != -1 && pages.size() < 100; no = GetInt32(&Db.Page(no)[10])) pages.push_back(no);
  return pages;
}

TEST(KDXInternalTransactedFileTest, ContentReadsBackFromAnotherPageManager) {
  // Small pages make modest contents span several pages.
  TestDatabase db({.PageSize = 256});
  const int32_t ds = db.DataSize();
  auto writer = db.Open();
  auto reader = db.Open();
  struct Case {
    int32_t Size, UncompressedPages;
  } cases[] = {{0, 1}, {ds - 10, 1}, {ds - 9, 2}, {3 * ds - 10, 3}, {3 * ds - 9, 4}};
  for (uint8_t algorithm : {caNone, caZlib, caBZip}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "algorithm " << int{algorithm} << " size " << c.Size);
      // The seed differs by size and algorithm, so no two cases store the same bytes.
      const std::vector<uint8_t> content = Noise(c.Size, c.Size + algorithm);
      const int32_t start = CreateWith(*writer, content, algorithm);
      // The file is opened through the reader, not the writer that made it, so the content must
      // come from the committed pages.
      TKDXInternalDBTransactedAccessFile file(*reader, ptTableMetaData);
      file.OpenInternalFile(start);
      const Sizes s = SizesOf(file);
      EXPECT_EQ(s.Uncompressed, c.Size);
      // An empty content is stored plain whatever was asked.
      EXPECT_EQ(s.Algorithm, c.Size == 0 ? caNone : algorithm);
      // Compressed stored sizes are not predictable here, so only plain files check the stored
      // size.
      if (s.Algorithm == caNone) {
        EXPECT_EQ(s.Stored, c.Size);
      }
      // Pages needed are the stored bytes plus the 10-byte header, rounded up to whole pages: for
      // ds - 9 plain bytes, (ds - 9 + 10 + ds - 1) / ds gives 2; for an empty file it gives 1.
      EXPECT_EQ(static_cast<int32_t>(StoredChain(db, start).size()), (s.Stored + 10 + ds - 1) / ds);
      if (algorithm == caNone) {
        EXPECT_EQ(static_cast<int32_t>(StoredChain(db, start).size()), c.UncompressedPages);
      }
      std::vector<uint8_t> back(content.size());
      file.ReadFile(Session, back.data(), true, c.Size);
      EXPECT_EQ(back, content);
      // A shorter read takes the first bytes.
      if (c.Size > 3) {
        std::vector<uint8_t> head(3);
        file.ReadFile(Session, head.data(), false, 3);
        EXPECT_EQ(head, std::vector<uint8_t>(content.begin(), content.begin() + 3));
      }
    }
  }
}

TEST(KDXInternalTransactedFileTest, StoredHeaderBytes) {
  TestDatabase db({.PageSize = 4096});
  auto pm = db.Open();
  const int32_t empty = CreateWith(*pm, {});
  const int32_t plain = CreateWith(*pm, HexToBytes("11 22 33"));
  const std::vector<uint8_t> text(1000, 'a');
  const int32_t packed = CreateWith(*pm, text, caZlib);
  auto header = [&](int32_t Page) {
    std::vector<uint8_t> raw = db.Page(Page);
    // Bytes 40 to 52 of the page: a leading byte, the stored size, the uncompressed size (both
    // 32-bit little-endian), the algorithm byte, and the first 3 data bytes.
    return std::vector<uint8_t>(raw.begin() + 40, raw.begin() + 53);
  };
  EXPECT_EQ(header(empty), HexToBytes("0A 00000000 00000000 00 000000"));
  EXPECT_EQ(header(plain), HexToBytes("0A 03000000 03000000 00 112233"));
  THeapBlock expected;
  int32_t expectedSize = 0;
  ASSERT_TRUE(CompressBuffer(caZlib, 6, text.data(), 1000, expected, expectedSize));
  // The stored size is left zero and patched below with the size CompressBuffer gave; E8030000 is
  // 1000 little-endian.
  std::vector<uint8_t> want = HexToBytes("0A 00000000 E8030000 01");
  PutInt32(&want[1], expectedSize);
  want.insert(want.end(), expected.Data(), expected.Data() + 3);
  EXPECT_EQ(header(packed), want);
  // The page type is the 16-bit word at page byte 8.
  EXPECT_EQ(GetUInt16(&db.Page(plain)[8]), ptTableMetaData);
}

// Shrinking cuts the chain: the surplus pages are freed at commit, growing
// again appends fresh ones.
TEST(KDXInternalTransactedFileTest, ShrinkingFreesTheSurplusPages) {
  TestDatabase db({.PageSize = 256});
  const int32_t ds = db.DataSize();
  auto pm = db.Open();
  // 3 * ds bytes plus the header need four pages: (3 * ds + 10 + ds - 1) / ds is 4.
  const int32_t start = CreateWith(*pm, Noise(3 * ds));
  const std::vector<int32_t> before = StoredChain(db, start);
  ASSERT_EQ(before.size(), 4u);
  TKDXInternalDBTransactedAccessFile file(*pm, ptTableMetaData);
  file.OpenInternalFile(start);
  const std::vector<uint8_t> small = HexToBytes("01 02");
  file.WriteFile(Session, small.data(), 0, caNone, 2);
  pm->CommitSession(Session);
  EXPECT_EQ(StoredChain(db, start), std::vector<int32_t>{start});
  // Each cut page carries FreedPageVersion in its version field at page byte 4 once the commit
  // frees it.
  for (size_t i = 1; i < before.size(); ++i) EXPECT_EQ(GetInt32(&db.Page(before[i])[4]), FreedPageVersion);

  const std::vector<uint8_t> big = Noise(2 * ds, 99);
  // 2 * ds bytes need three pages, so two new pages are linked after the start page.
  file.WriteFile(Session, big.data(), 0, caNone, 2 * ds);
  pm->CommitSession(Session);
  EXPECT_EQ(StoredChain(db, start).size(), 3u);
  std::vector<uint8_t> back(big.size());
  file.ReadFile(Session, back.data(), true, 2 * ds);
  EXPECT_EQ(back, big);
}

// Nothing a change does is seen by others before the commit, and a
// rollback forgets it.
TEST(KDXInternalTransactedFileTest, ChangesJoinTheSessionTransaction) {
  TestDatabase db({.PageSize = 256});
  auto pm = db.Open();
  auto other = db.Open();
  const std::vector<uint8_t> first = HexToBytes("AA BB"), second = Noise(500);
  const int32_t start = CreateWith(*pm, first);
  TKDXInternalDBTransactedAccessFile file(*pm, ptTableMetaData), seen(*other, ptTableMetaData);
  file.OpenInternalFile(start);
  seen.OpenInternalFile(start);
  file.WriteFile(Session, second.data(), 0, caNone, 500);
  // The second page manager still reads the committed 2-byte size while the 500-byte write is
  // uncommitted.
  EXPECT_EQ(SizesOf(seen).Uncompressed, 2);
  pm->RollbackSession(Session);
  std::vector<uint8_t> back(2);
  file.ReadFile(Session, back.data(), true, 2);
  EXPECT_EQ(back, first);

  file.WriteFile(Session, second.data(), 0, caNone, 500);
  pm->CommitSession(Session);
  EXPECT_EQ(SizesOf(seen).Uncompressed, 500);
  std::vector<uint8_t> now(500);
  seen.ReadFile(Session, now.data(), true, 500);
  EXPECT_EQ(now, second);
}

// Damaged stored bytes, or a recorded size that disagrees with what the
// bytes decompress to, fail with 20189 for both coders.
TEST(KDXInternalTransactedFileTest, DamagedCompressedFilesFail) {
  const std::string message = "Table file decompression error. Possible table corruption - Native error: 20189";
  for (uint8_t algorithm : {caZlib, caBZip}) {
    const std::vector<uint8_t> content = Noise(700, 3);
    struct Case {
      const char* Name;
      // The data region starts at page byte 40; offset 1 is the stored size, 5 the uncompressed
      // size, and 10 + 40 a byte 40 bytes into the compressed stream.
      int32_t DataOffset;  // into the first page's data
      std::vector<uint8_t> Bytes;
    } cases[] = {
        {"flipped stored byte", 10 + 40, HexToBytes("5A")},
        {"recorded size too small", 5, HexToBytes("BB020000")},   // 699
        {"recorded size too large", 5, HexToBytes("BD020000")},   // 701
        {"stored size zero", 1, HexToBytes("00000000")},
        {"stored size negative", 1, HexToBytes("FFFFFFFF")},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << int{algorithm} << " " << c.Name);
      TestDatabase db({.PageSize = 256});
      int32_t start;
      {
        auto pm = db.Open();
        start = CreateWith(*pm, content, algorithm);
      }
      std::vector<uint8_t> bytes = c.Bytes;
      // A one-byte case XORs the stored byte with the given value, so the byte surely changes
      // instead of possibly being rewritten unchanged.
      if (c.Bytes.size() == 1) bytes[0] ^= db.Page(start)[40 + c.DataOffset];
      // The writer's page manager is already closed, and a new one is opened after the patch, so
      // the damaged page is read from disk.
      PatchFile(db.Name(), PageFileOffset(start, 256) + 40 + c.DataOffset, bytes);
      auto pm = db.Open();
      TKDXInternalDBTransactedAccessFile file(*pm, ptTableMetaData);
      file.OpenInternalFile(start);
      // 699 stays within every recorded size the cases leave (699, 700 or 701), so the failure
      // comes from decompression and not from the 30387 size check.
      std::vector<uint8_t> back(699);
      EXPECT_TRUE(RaisesKDXError([&] { file.ReadFile(Session, back.data(), true, 699); }, 20189, message));
    }
  }
}

// Chains cut short or looped by damage: reads fail with 30388 or stop at
// the bytes they need, and walks end.
TEST(KDXInternalTransactedFileTest, DamagedChainsAreBounded) {
  TestDatabase db({.PageSize = 256});
  const int32_t ds = db.DataSize();
  // 3 * ds - 10 bytes exactly fill three pages, so every page of the chain carries data.
  const std::vector<uint8_t> content = Noise(3 * ds - 10);
  int32_t start;
  std::vector<int32_t> chain;
  {
    auto pm = db.Open();
    start = CreateWith(*pm, content);
    chain = StoredChain(db, start);
  }
  ASSERT_EQ(chain.size(), 3u);
  std::vector<uint8_t> link(4);

  // The last page links back to the first: the content still reads, and
  // rewriting or deleting the file terminates.
  PutInt32(link.data(), start);
  // The link to the next page is the int32 at page byte 10.
  PatchFile(db.Name(), PageFileOffset(chain[2], 256) + 10, link);
  {
    auto pm = db.Open();
    TKDXInternalDBTransactedAccessFile file(*pm, ptTableMetaData);
    file.OpenInternalFile(start);
    std::vector<uint8_t> back(content.size());
    // The read stops once it has the bytes it needs, so the loop back to the first page is never
    // followed.
    file.ReadFile(Session, back.data(), true, static_cast<int32_t>(back.size()));
    EXPECT_EQ(back, content);
    file.WriteFile(Session, content.data(), 0, caNone, 10);
    file.DeleteInternalFile(Session, -1);
    // Rolling back leaves the damaged chain on disk for the second part.
    pm->RollbackSession(Session);
  }

  // The second page ends the chain: two pages cannot hold what is recorded.
  PutInt32(link.data(), -1);
  // Cut after two pages, the chain holds only 2 * ds - 10 data bytes, the most the read below can
  // still get.
  PatchFile(db.Name(), PageFileOffset(chain[1], 256) + 10, link);
  auto pm = db.Open();
  TKDXInternalDBTransactedAccessFile file(*pm, ptTableMetaData);
  file.OpenInternalFile(start);
  std::vector<uint8_t> back(content.size());
  // The message's stray "% b" is no directive: it reaches the caller as
  // the unformatted text.
  EXPECT_TRUE(RaisesKDXError([&] { file.ReadFile(Session, back.data(), true, 3 * ds - 10); }, 30388,
              "Cannot Read % bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d Arguments are invalid! - "
              "Native error: 30388"));
  EXPECT_NO_THROW(file.ReadFile(Session, back.data(), true, 2 * ds - 10));
}

TEST(KDXInternalTransactedFileTest, ErrorsCarryTheirCodesAndMessages) {
  TestDatabase db({.PageSize = 4096});
  auto pm = db.Open();
  const int32_t start = CreateWith(*pm, HexToBytes("01 02 03"));
  auto fresh = db.Open();  // reads the page from the file, where its type is checked
  TKDXInternalDBTransactedAccessFile closed(*pm, ptTableMetaData), open(*pm, ptTableMetaData),
      wrongType(*fresh, ptTableList);
  open.OpenInternalFile(start);
  wrongType.OpenInternalFile(start);
  // Eight bytes cover the largest read or write any case makes.
  uint8_t buffer[8] = {};
  int32_t i = 0;
  bool b = false;
  uint8_t a = 0;
  struct Case {
    std::function<void()> Call;
    int32_t Code;
    std::string Message;
  } cases[] = {
      {[&] { open.CreateInternalFile(Session); }, 30383,
       "Cannot create Internal file. File already exists. StartPageNo=" + std::to_string(start) +
           " - Native error: 30383"},
      {[&] { closed.SetSize(Session, 1, 0, 1); }, 30389,
       "Cannot perform this operation (SetSize) on closed internal file - Native error: 30389"},
      {[&] { closed.GetSize(Session, i, true, b, a, i); }, 30389,
       "Cannot perform this operation (GetSize) on closed internal file - Native error: 30389"},
      {[&] { closed.GetUncompressedSize(Session); }, 30389,
       "Cannot perform this operation (GetSize) on closed internal file - Native error: 30389"},
      {[&] { closed.ReadFile(Session, buffer, true, 1); }, 30389,
       "Cannot perform this operation (ReadFile) on closed internal file - Native error: 30389"},
      {[&] { closed.WriteFile(Session, buffer, 1, 0, 1); }, 30389,
       "Cannot perform this operation (WriteFile) on closed internal file - Native error: 30389"},
      {[&] { open.ReadFile(Session, buffer, true, 4); }, 30387,
       "Cannot Read internal file. FileSize=3. ReadSize=4 - Native error: 30387"},
      {[&] { open.WriteFile(Session, buffer, 1, 9, 8); }, 20187, "Table file compression error - Native error: 20187"},
      {[&] { wrongType.ReadFile(Session, buffer, true, 1); }, 20153,
       "Invalid page type. Possible data corruption. Expecting type 6, but found 8 - Native error: 20153"},
  };
  // The cases share the file objects and run in order; the WriteFile case with algorithm 9 is
  // refused as a compression error, and the checks after the loop confirm it left the size and the
  // session's pages untouched.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    EXPECT_TRUE(RaisesKDXError(c.Call, c.Code, c.Message));
  }
  // A refused compression changed nothing.
  EXPECT_EQ(open.GetUncompressedSize(Session), 3);
  EXPECT_EQ(pm->DirtyPageCount(Session), 0);
}

}  // namespace
}  // namespace orrivane
