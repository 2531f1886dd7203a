/*
 * Tests the engine exception's message format and a memory manager that counts allocated data
 * bytes, checks the bytes past a block when it is freed, refuses pointers it did not hand out,
 * applies an optional limit and reallocates with optional clearing. Each test frees what it
 * allocates, so Allocated returns to 0 except where a test checks a remaining count.
 */
#include "engine/foundation/base/KDXMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "tests/support/Raised.h"

namespace orrivane {
namespace {

TEST(KDXException, MessagesCarryThePaddedCode) {
  // The plain constructor pads the code to five digits with zeros ("02011"), while CreateFmt pads
  // it with spaces (" 2011").
  EXPECT_STREQ(EKDXException(30286, "Cannot allocate 0 bytes").what(),
               "Cannot allocate 0 bytes - Native error: 30286");
  EXPECT_STREQ(EKDXException(2011, "x").what(), "x - Native error: 02011");
  EXPECT_STREQ(EKDXException::CreateFmt(2011, "Bad %s", {"token"}).what(), "Bad token - Native error:  2011");
  // A %d given a non-numeric argument leaves the pattern unformatted and adds "Arguments are
  // invalid!", keeping the code.
  auto bad = EKDXException::CreateFmt(30004, "Memory limit exceeded (Limit = %d bytes)", {"oops"});
  EXPECT_STREQ(bad.what(), "Memory limit exceeded (Limit = %d bytes) Arguments are invalid! - Native error: 30004");
  EXPECT_EQ(bad.NativeError(), 30004);
}

TEST(KDXMemory, CountsDataBytesOnly) {
  TKDXMemoryManager m;
  // A zero-byte request is refused with 30286.
  EXPECT_EQ(RaisedBy([&] { m.GetMem(0); }).Code, 30286);
  void* p = m.GetMem(1);
  EXPECT_EQ(m.GetMemSize(p), 1);
  // Allocated counts only the bytes asked for, not any bookkeeping around the block, and blocks
  // come back on 16-byte boundaries.
  EXPECT_EQ(m.Allocated(), 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  m.FreeAndNillMem(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(m.Allocated(), 0);
  EXPECT_EQ(m.GetMemSize(nullptr), 0);
}

TEST(KDXMemory, OverrunIsReportedAfterTheBlockIsReleased) {
  TKDXMemoryManager m;
  auto* p = static_cast<uint8_t*>(m.GetMem(8));
  // One byte written just past the 8-byte block is found at free time; the block is still released
  // and the pointer nulled before 30137 is raised.
  p[8] = 0xEE;
  EXPECT_EQ(RaisedBy([&] { m.FreeAndNillMem(p); }).Code, 30137);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(m.Allocated(), 0);
}

TEST(KDXMemory, ForeignPointersAreRefusedUntouched) {
  TKDXMemoryManager m;
  void* keep = m.GetMem(4);
  alignas(16) uint8_t foreign[64] = {};
  // A 16-byte-aligned address inside a zeroed stack array; each call raises its own code and
  // leaves the pointer and the count unchanged.
  void* f = foreign + 16;
  EXPECT_EQ(RaisedBy([&] { m.FreeAndNillMem(f); }).Code, 30001);
  EXPECT_EQ(f, foreign + 16);
  EXPECT_EQ(RaisedBy([&] { m.GetMemSize(f); }).Code, 30005);
  try {
    m.ReallocMem(f, false, 8);
    FAIL();
  } catch (const EKDXException& e) {
    EXPECT_EQ(e.NativeError(), 30014);
    EXPECT_NE(std::string(e.what()).find("Invalid pointer"), std::string::npos);
  }
  EXPECT_EQ(m.Allocated(), 4);
  m.FreeAndNillMem(keep);
}

TEST(KDXMemory, ReallocKeepsAndClears) {
  TKDXMemoryManager m;
  auto* p = static_cast<uint8_t*>(m.GetMem(10));
  std::memcpy(p, "0123456789", 10);
  m.ReallocMem(p, false, 4);
  EXPECT_EQ(std::memcmp(p, "0123", 4), 0);
  // Shrinking keeps the first 4 bytes, and the clearing realloc zeroes the 6 regained bytes.
  m.ReallocMemAndClear(p, 10);
  EXPECT_EQ(std::memcmp(p, "0123\0\0\0\0\0\0", 10), 0);
  EXPECT_EQ(m.Allocated(), 10);
  m.FreeAndNillMem(p);
}

TEST(KDXMemory, LimitAndLargeBlocks) {
  TKDXMemoryManager m;
  m.SetLimit(100);
  void* p = m.GetMem(60);
  // 60 + 50 passes the limit of 100.
  EXPECT_EQ(RaisedBy([&] { m.GetMem(50); }).Code, 30004);
  m.FreeAndNillMem(p);
  // A limit of 0 lifts the cap, so a 3 MiB block is allowed; its last byte reads as zero.
  m.SetLimit(0);
  void* big = m.AllocMem(3 << 20);
  EXPECT_EQ(static_cast<uint8_t*>(big)[(3 << 20) - 1], 0);
  m.FreeAndNillMem(big);
  EXPECT_EQ(m.Allocated(), 0);
  EXPECT_GT(m.GetFreeMemorySize(SystemMemoryStatus()), 0);
}

// The free size is what the caller's memory status says, capped by the limit.
TEST(KDXMemory, FreeMemoryComesFromTheGivenStatusCappedByTheLimit) {
  TKDXMemoryManager m;
  FixedMemoryStatus status(5000);
  EXPECT_EQ(m.GetFreeMemorySize(status), 5000);
  EXPECT_EQ(m.LastAvailPhys(), 5000);
  m.SetLimit(3000);
  EXPECT_EQ(m.GetFreeMemorySize(status), 3000);
  m.SetLimit(9000);
  EXPECT_EQ(m.GetFreeMemorySize(status), 5000);
}

// A block that does not exist yet is allocated: nothing is read in front of
// the null pointer, and ZeroFill clears the new bytes.
TEST(KDXMemory, ReallocOfNothingAllocates) {
  TKDXMemoryManager m;
  uint8_t* p = nullptr;
  m.ReallocMem(p, true, 12);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(m.GetMemSize(p), 12);
  EXPECT_EQ(std::memcmp(p, "\0\0\0\0\0\0\0\0\0\0\0\0", 12), 0);
  EXPECT_EQ(m.Allocated(), 12);
  m.FreeAndNillMem(p);
  void* raw = nullptr;
  m.ReallocMem(raw, false, 5);
  EXPECT_EQ(m.GetMemSize(raw), 5);
  EXPECT_EQ(m.Allocated(), 5);
  m.FreeAndNillMem(raw);
  Raised zero = RaisedBy([&] { m.ReallocMem(raw, false, 0); });
  // The inner allocation error is wrapped, so the message carries both 30286 and 30014, and the
  // pointer stays null.
  EXPECT_EQ(zero, (Raised{30014, "ReallocMem error: Cannot allocate 0 bytes - Native error: 30286 - Native error: 30014"}));
  EXPECT_EQ(raw, nullptr);
}

// The limit test must hold for any size asked, not wrap around when the
// size plus what is allocated passes Int64.
TEST(KDXMemory, LimitRefusesSizesNoSumCanHold) {
  TKDXMemoryManager m;
  m.SetLimit(100);
  void* p = m.GetMem(60);
  // 60 + INT64_MAX cannot be held in Int64; the request is still refused with the limit message,
  // and the 60 allocated bytes stay counted.
  Raised r = RaisedBy([&] { m.GetMem(INT64_MAX); });
  EXPECT_EQ(r.Code, 30004);
  EXPECT_EQ(r.Message, "Memory limit exceeded (Limit = 100 bytes) - Native error: 30004");
  EXPECT_EQ(m.Allocated(), 60);
  m.FreeAndNillMem(p);
}

// Freeing nothing is allowed and changes nothing, through the manager and
// through an empty block owner.
TEST(KDXMemory, FreeingNothingIsANoOp) {
  TKDXMemoryManager m;
  void* keep = m.GetMem(4);
  void* none = nullptr;
  m.FreeAndNillMem(none);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(m.Allocated(), 4);
  m.FreeAndNillMem(keep);
  TKDXMemBlock empty;
  empty.Free();
  EXPECT_EQ(empty.Get(), nullptr);
}

TEST(KDXMemory, MoveOverlappedHandlesNearOverlaps) {
  for (int shift : {-3, -1, 1, 3, 8}) {
    uint8_t buf[32];
    for (int i = 0; i < 32; ++i) buf[i] = static_cast<uint8_t>(i);
    uint8_t expect[32];
    std::memcpy(expect, buf, 32);
    std::memmove(expect + 10 + shift, expect + 10, 10);
    // MoveOverlapped takes the source first and the destination second, the reverse of memmove;
    // every shift here overlaps the 10-byte range.
    MoveOverlapped(buf + 10, buf + 10 + shift, 10);
    EXPECT_EQ(std::memcmp(buf, expect, 32), 0) << shift;
  }
}

}  // namespace
}  // namespace orrivane
