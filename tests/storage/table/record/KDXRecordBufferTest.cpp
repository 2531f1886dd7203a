// Field access on record buffers: the dataset's field-buffer conversions,
// empty strings stored as NULL, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/value/KDXExtended.h"
#include "engine/storage/table/record/KDXRecordBitmap.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "platform/rtl/ByteOrder.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/storage/TableTestSupport.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using testing::MakeFields;

TEST(KDXRecordBuffer, FieldBufferConversions) {
  TKDXFieldDefs fields;
  MakeFields(fields, {{"S", aftShortInt}, {"C", aftCardinal}, {"F", aftSingle}, {"E", aftExtended}, {"I", aftInteger}});
  std::vector<uint8_t> record(fields.GetRecordBufferSize() + RecordBufferTrailerSize, 0);
  struct Case {
    int32_t FieldNo;
    std::vector<uint8_t> In;       // field-buffer format
    std::vector<uint8_t> Stored;   // bytes in the record
  };
  uint8_t minusOne16[2], big64[8], half[8], intBytes[4];
  PutInt16(minusOne16, -1);
  PutInt64(big64, 4294967295LL);
  PutDouble(half, 0.5);
  PutInt32(intBytes, 123456);
  uint8_t ext[10];
  WriteExtended(ext, 0.5L);
  float f = 0.5f;
  uint8_t single[4];
  std::memcpy(single, &f, 4);
  const Case cases[] = {
      {0, {minusOne16, minusOne16 + 2}, {0xFF}},
      {1, {big64, big64 + 8}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {2, {half, half + 8}, {single, single + 4}},
      {3, {half, half + 8}, {ext, ext + 10}},
      {4, {intBytes, intBytes + 4}, {intBytes, intBytes + 4}},
  };
  for (const Case& c : cases) {
    SetFieldData(c.FieldNo, fields, c.In.data(), record.data());
    const TKDXFieldDef& field = *fields.GetFieldDef(c.FieldNo);
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + field.BufferOffset(),
                                   record.begin() + field.BufferOffset() + field.BufferSize()),
              c.Stored)
        << c.FieldNo;
    std::vector<uint8_t> out(c.In.size(), 0xAA);
    ASSERT_TRUE(GetFieldData(c.FieldNo, fields, out.data(), record.data()));
    EXPECT_EQ(out, c.In) << c.FieldNo;
  }
}

TEST(KDXRecordBuffer, EmptyStringsAreStoredAsNull) {
  TKDXFieldDefs fields;
  MakeFields(fields, {{"C", aftChar, 4}, {"S", aftString, 4}, {"W", aftWideString, 4}, {"G", aftGuid}, {"N", aftInteger}});
  std::vector<uint8_t> record(fields.GetRecordBufferSize() + RecordBufferTrailerSize, 0);
  std::vector<uint8_t> empty(64, 0);
  for (int32_t i = 0; i < 4; ++i) {
    SetFieldData(i, fields, empty.data(), record.data());
    EXPECT_FALSE(GetFieldData(i, fields, nullptr, record.data())) << i;
  }
  // A zero integer is a value, not NULL.
  SetFieldData(4, fields, empty.data(), record.data());
  EXPECT_TRUE(GetFieldData(4, fields, nullptr, record.data()));
  // NULL keeps the bytes: setting NULL over "ab" leaves them.
  const char ab[5] = "ab";
  SetFieldData(1, fields, ab, record.data());
  SetFieldData(1, fields, nullptr, record.data());
  EXPECT_EQ(std::memcmp(record.data() + fields.GetFieldDef(1)->BufferOffset(), "ab", 3), 0);
  EXPECT_TRUE(IsFieldNull(record.data(), 1));
}

TEST(KDXRecordBuffer, Refusals) {
  TKDXFieldDefs fields;
  MakeFields(fields, {{"A", aftInteger}});
  std::vector<uint8_t> record(16, 0);
  int32_t value = 0;
  EXPECT_TRUE(RaisesKDXError([&] { GetFieldData(1, fields, &value, record.data()); }, 10000,
              "Invalid field number - FieldNo = 1, FieldCount = 1 - Native error: 10000"));
  EXPECT_TRUE(RaisesKDXError([&] { GetFieldData(0, fields, &value, nullptr); }, 10003, "Nil pointer occured - Native error: 10003"));
  EXPECT_TRUE(RaisesKDXError([&] { SetFieldData(-1, fields, &value, record.data()); }, 10004,
              "Invalid field number - FieldNo = -1, FieldCount = 1 - Native error: 10004"));
  EXPECT_TRUE(RaisesKDXError([&] { BytesEqual(nullptr, record.data(), 1); }, 10122, "Nil pointer occured - Native error: 10122"));
  EXPECT_TRUE(RaisesKDXError([&] { BytesEqual(record.data(), nullptr, 1); }, 10123, "Nil pointer occured - Native error: 10123"));
  EXPECT_TRUE(BytesEqual(record.data(), record.data() + 1, 3));
}

TEST(KDXRecordID, OrderIsSignedPageThenSlot) {
  const std::tuple<TKDXRecordID, TKDXRecordID, int> cases[] = {
      {{-1, 5}, {0, 0}, -1}, {{3, 0xFFFF}, {3, 1}, 1}, {{7, 2}, {7, 2}, 0}, {{2, 9}, {3, 0}, -1}};
  for (const auto& [a, b, expected] : cases) EXPECT_EQ(CompareRecordIDs(a, b), expected);
  uint8_t bytes[6];
  WriteRecordID(bytes, {-2, 0x1234});
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12}));
  EXPECT_EQ(ReadRecordID(bytes), (TKDXRecordID{-2, 0x1234}));
}

// A table of one integer field in memory, which a record bitmap belongs to.
class KDXRecordBitmap : public ::testing::Test {
 protected:
  KDXRecordBitmap() {
    MakeFields(Fields, {{"A", aftInteger}});
    Table = std::make_unique<testing::TestTableData>(&Database, Fields, &Store);
  }

  testing::TestDatabaseData Database;
  TKDXFieldDefs Fields;
  testing::MemoryPageStore Store{512};
  std::unique_ptr<testing::TestTableData> Table;
};

TEST_F(KDXRecordBitmap, CountRankSelectOnSparseIndexPositions) {
  EXPECT_TRUE(RaisesKDXError([] { TKDXRecordBitmap bitmap(nullptr); }, 10425, "Nil pointer occured - Native error: 10425"));
  TKDXRecordBitmap bitmap(Table.get());
  // Index positions of a deep tree: far beyond any dense array.
  const int64_t numbers[] = {5, 1'000'000'000'000LL, 77'000'000'000'000LL, 3};
  for (int64_t n : numbers) bitmap.SetBit(n, true);
  EXPECT_EQ(bitmap.Count(), 4);
  EXPECT_EQ(bitmap.Size(), 77'000'000'000'001LL);
  EXPECT_EQ(bitmap.Rank(3), 1);
  EXPECT_EQ(bitmap.Rank(1'000'000'000'000LL), 3);
  EXPECT_EQ(bitmap.Rank(4), 1);
  EXPECT_EQ(bitmap.Rank(bitmap.Size()), -1);
  int64_t at = 0;
  ASSERT_TRUE(bitmap.Select(4, at));
  EXPECT_EQ(at, 77'000'000'000'000LL);
  EXPECT_FALSE(bitmap.Select(5, at));
  ASSERT_TRUE(bitmap.FindNext(false, true, 5, at));
  EXPECT_EQ(at, 1'000'000'000'000LL);
  ASSERT_TRUE(bitmap.FindNext(false, false, 5, at));
  EXPECT_EQ(at, 3);
  EXPECT_FALSE(bitmap.FindNext(false, false, 3, at));
  bitmap.SetBit(5, false);
  EXPECT_EQ(bitmap.Count(), 3);
  bitmap.SetSize(10);
  EXPECT_EQ(bitmap.Count(), 1);
  bitmap.Prepare(7, true);
  EXPECT_EQ(bitmap.Count(), 0);
  EXPECT_TRUE(bitmap.IsStale(8));
  EXPECT_FALSE(bitmap.IsStale(7));
}

// Steps over set bits in both directions, within one 32-bit part, across
// parts, over a part whose bits were all cleared, and past both ends.
TEST_F(KDXRecordBitmap, FindNextStepsAcrossPartsAndOverEmptiedOnes) {
  TKDXRecordBitmap bitmap(Table.get());
  const int64_t part = int64_t{1} << 32;
  for (int64_t n : {int64_t{0}, int64_t{70'000}, part + 9, 2 * part + 1, 3 * part}) bitmap.SetBit(n, true);
  bitmap.SetBit(2 * part + 1, false);  // the third part is left empty
  struct TCase {
    bool First;
    bool Forward;
    int64_t Current;
    int64_t Found;  // -1: none
  };
  const std::vector<TCase> cases = {
      {true, true, 0, 0},
      {true, false, 0, 3 * part},
      {false, true, -1, 0},
      {false, true, 0, 70'000},
      {false, true, 70'000, part + 9},
      {false, true, part + 9, 3 * part},  // over the emptied part
      {false, true, 3 * part, -1},
      {false, false, 3 * part, part + 9},  // over the emptied part
      {false, false, part + 9, 70'000},
      {false, false, part, 70'000},
      {false, false, 70'000, 0},
      {false, false, 0, -1},
      {false, false, 70'001, 70'000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.First) + " " + std::to_string(c.Forward) + " " + std::to_string(c.Current));
    int64_t at = -1;
    EXPECT_EQ(bitmap.FindNext(c.First, c.Forward, c.Current, at), c.Found >= 0);
    if (c.Found >= 0) {
      EXPECT_EQ(at, c.Found);
    }
  }
}

// Bits set in a scattered order, dense and sparse, mixed with clears and
// reads: every answer matches a plain set of the same numbers, whatever the
// order of sets and clears of one bit.
TEST_F(KDXRecordBitmap, ScatteredSetsAndClearsAnswerAsAPlainSet) {
  struct TStep {
    int64_t Number;
    bool Value;
  };
  // Scattered numbers: 0 .. Count - 1 stepped by a stride prime to Count.
  auto scattered = [](int64_t Count, int64_t Stride, int64_t Scale) {
    std::vector<TStep> steps;
    for (int64_t i = 0; i < Count; ++i) steps.push_back({(i * Stride % Count) * Scale, true});
    return steps;
  };
  struct TCase {
    std::string Name;
    std::vector<TStep> Steps;
  };
  std::vector<TCase> cases = {
      {"empty", {}},
      {"one bit", {{41, true}}},
      {"one bit set and cleared", {{41, true}, {41, false}}},
      {"cleared then set again", {{41, true}, {41, false}, {41, true}}},
      {"set twice", {{7, true}, {7, true}, {3, true}}},
      {"first and last of a part", {{0, true}, {65'535, true}, {65'536, true}, {(int64_t{1} << 32) - 1, true}}},
      {"dense, descending", {}},
      {"dense, scattered past the waiting list", scattered(10'007, 7'919, 1)},
      {"sparse over parts", scattered(9'001, 4'099, 1'000'003)},
  };
  for (int64_t n = 5'000; n-- > 0;) cases[6].Steps.push_back({n, true});
  // Clears between sets: every third bit of the dense case goes again.
  std::vector<TStep> mixed = scattered(10'007, 7'919, 1);
  for (int64_t i = 0; i < 10'007; i += 3) mixed.push_back({i, false});
  for (int64_t i = 0; i < 10'007; i += 9) mixed.push_back({i, true});
  cases.push_back({"dense with clears and sets again", mixed});

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKDXRecordBitmap bitmap(Table.get());
    std::set<int64_t> expected;
    int64_t size = 0;
    for (const TStep& step : c.Steps) {
      bitmap.SetBit(step.Number, step.Value);
      size = std::max(size, step.Number + 1);
      if (step.Value)
        expected.insert(step.Number);
      else
        expected.erase(step.Number);
    }
    ASSERT_EQ(bitmap.Count(), static_cast<int64_t>(expected.size()));
    EXPECT_EQ(bitmap.Size(), size);
    int64_t at = -1;
    EXPECT_EQ(bitmap.FindNext(true, true, 0, at), !expected.empty());
    if (!expected.empty()) {
      EXPECT_EQ(at, *expected.begin());
    }
    EXPECT_EQ(bitmap.FindNext(true, false, 0, at), !expected.empty());
    if (!expected.empty()) {
      EXPECT_EQ(at, *expected.rbegin());
    }
    int64_t rank = 0;
    for (int64_t number : expected) {
      ++rank;
      ASSERT_TRUE(bitmap.IsSet(number));
      if (rank % 97 != 1) continue;  // rank and select cost a walk of the set
      ASSERT_EQ(bitmap.Rank(number), rank);
      ASSERT_TRUE(bitmap.Select(rank, at));
      ASSERT_EQ(at, number);
    }
    EXPECT_FALSE(bitmap.Select(rank + 1, at));
    // Walking forward from the lowest bit meets every bit in order.
    std::vector<int64_t> walked;
    for (bool first = true; bitmap.FindNext(first, true, at, at); first = false) walked.push_back(at);
    EXPECT_EQ(walked, std::vector<int64_t>(expected.begin(), expected.end()));
    // Halving the size keeps only the bits below it, also those set after.
    bitmap.SetSize(size / 2);
    bitmap.SetBit(size / 4, true);
    expected.erase(expected.lower_bound(size / 2), expected.end());
    expected.insert(size / 4);
    EXPECT_EQ(bitmap.Count(), static_cast<int64_t>(expected.size()));
    bitmap.Invalidate();
    EXPECT_EQ(bitmap.Count(), 0);
    EXPECT_FALSE(bitmap.FindNext(true, true, 0, at));
  }
}

// Every set bit, walked from the lowest up.
std::vector<int64_t> BitsOf(const TKDXRecordBitmap& Bitmap) {
  std::vector<int64_t> bits;
  int64_t number = 0;
  for (bool first = true; Bitmap.FindNext(first, true, number, number); first = false) bits.push_back(number);
  return bits;
}

// The bulk add leaves the bits, size, ranks and walks that adding the same
// numbers one by one leaves: unsorted, repeated, negative, onto bits
// already set, in several 32-bit parts, and more than a sorted array chunk
// holds.
TEST_F(KDXRecordBitmap, AddingInBulkLeavesWhatAddingOneByOneLeaves) {
  const int64_t part = int64_t{1} << 32;  // where the set's second 32-bit part begins
  struct TCase {
    const char* Name;
    std::vector<int64_t> Before;  // set one by one first
    std::vector<int64_t> Added;   // then added in bulk
  };
  std::vector<TCase> cases = {
      {"nothing", {}, {}},
      {"nothing into bits", {3, 70000}, {}},
      {"one", {}, {0}},
      {"unsorted with duplicates", {}, {9, 2, 700, 2, 65535, 65536, 9, 0}},
      {"already sorted", {}, {1, 2, 3, 4, 5, 100, 101}},
      {"descending", {}, {200000, 131072, 65536, 5, 4}},
      {"negatives are ignored", {}, {-1, 4, -70000, 4}},
      {"only negatives", {7}, {-3, -2}},
      {"onto bits already set", {4, 8, 65540}, {8, 5, 65539, 1}},
      {"beyond 2^32", {}, {part + 5, 3, part - 1, part, 2 * part + 1, part + 5}},
      {"beyond 2^32 onto bits", {part + 1, 2}, {part + 2, part + 1, 1}},
      {"below the size", {1000}, {10, 20}},
  };
  // More numbers than one 65536-wide chunk keeps in a sorted array, out of
  // order: the chunk turns into a dense bitmap on the way.
  std::vector<int64_t> many;
  for (int64_t i = 0; i < 10000; ++i) many.push_back(i * 7919 % 20011);
  cases.push_back({"many in one chunk", {20010, 3}, many});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKDXRecordBitmap single(Table.get()), bulk(Table.get());
    for (int64_t n : c.Before) {
      single.SetBit(n, true);
      bulk.SetBit(n, true);
    }
    for (int64_t n : c.Added) single.SetBit(n, true);
    std::vector<int64_t> added = c.Added;
    bulk.SetBits(added);

    EXPECT_EQ(BitsOf(bulk), BitsOf(single));
    EXPECT_EQ(bulk.Size(), single.Size());
    EXPECT_EQ(bulk.Count(), single.Count());
    for (int64_t n : BitsOf(single)) {
      EXPECT_TRUE(bulk.IsSet(n)) << n;
      EXPECT_EQ(bulk.Rank(n), single.Rank(n)) << n;
    }
    // The walk down from the top and the last bit's select agree too.
    int64_t top = -1, topSingle = -1;
    EXPECT_EQ(bulk.FindNext(true, false, 0, top), single.FindNext(true, false, 0, topSingle));
    EXPECT_EQ(top, topSingle);
    int64_t last = -1, lastSingle = -1;
    EXPECT_EQ(bulk.Select(single.Count(), last), single.Select(single.Count(), lastSingle));
    EXPECT_EQ(last, lastSingle);
  }
}

}  // namespace
}  // namespace orrivane
