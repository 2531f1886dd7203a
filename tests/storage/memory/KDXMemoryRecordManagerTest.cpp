/*
 * Tests the in-memory record manager, which keeps fixed-size records in a slot array and names
 * each by its slot in the record id's PageNo, with SlotNo 0. Helpers insert, delete and take one
 * GetRecord step, returning the slot an insert got or a step reached. The cases cover where
 * inserts land, rank and slot conversion after deletions, navigation from each position and
 * BOF/EOF flag, refused updates and deletes, and growth of the slot array. A random run is also
 * checked against a std::map from slot to record.
 */
#include "engine/storage/memory/KDXMemoryRecordManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <vector>

#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

constexpr int32_t RecordSize = 12;
using Record = std::vector<uint8_t>;

// The value fills the first four bytes in host byte order, and the value times 7, cut to a byte,
// fills the last; value 3 gives 21 there. The last byte shows that a copy covered the whole
// buffer.
Record MakeRecord(uint32_t Value) {
  Record r(RecordSize, 0);
  std::memcpy(r.data(), &Value, sizeof Value);
  r[RecordSize - 1] = static_cast<uint8_t>(Value * 7);
  return r;
}

// The id starts as {-5, 9} so the checks see that a successful insert writes both fields.
int32_t Insert(TKDXMemoryRecordManager& M, uint32_t Value) {
  Record r = MakeRecord(Value);
  TKDXRecordID id{-5, 9};
  EXPECT_TRUE(M.InsertRecord(1, r.data(), id));
  EXPECT_EQ(id.SlotNo, 0);
  return id.PageNo;
}

bool Delete(TKDXMemoryRecordManager& M, int32_t Slot) { return M.DeleteRecord(1, {Slot, 0}); }

struct Step {
  uint8_t Result;
  int32_t Slot;  // when found
};

// One navigation step from the given position.
Step Navigate(TKDXMemoryRecordManager& M, uint8_t Mode, int32_t From, bool Bof = false, bool Eof = false,
              Record* Into = nullptr) {
  TKDXNavigationInfo nav;
  nav.Mode = Mode;
  nav.RecordID = {From, 0};
  nav.Bof = Bof;
  nav.Eof = Eof;
  // GetRecord copies the record into this buffer and writes the reached slot back into
  // nav.RecordID, which the returned Step reads.
  Record buffer(RecordSize);
  nav.RecordBuffer = buffer.data();
  M.GetRecord(1, nav);
  if (Into) *Into = buffer;
  return {nav.Result, nav.Result == nrFound ? nav.RecordID.PageNo : -1};
}

TEST(MemoryRecordManager, ZeroRecordSizeIsRefused) {
  EXPECT_TRUE(RaisesKDXError([] { TKDXMemoryRecordManager m(0, 1000); }, 10011,
                             "Invalid record size = 0 - Native error: 10011"));
}

TEST(MemoryRecordManager, EmptyTableStartsAgainAtSlotZero) {
  TKDXMemoryRecordManager m(RecordSize, 4);
  EXPECT_EQ(Insert(m, 1), 0);
  EXPECT_EQ(Insert(m, 2), 1);
  EXPECT_EQ(Insert(m, 3), 2);
  ASSERT_TRUE(Delete(m, 0));
  ASSERT_TRUE(Delete(m, 2));
  ASSERT_TRUE(Delete(m, 1));
  EXPECT_EQ(m.RecordCount(), 0);
  // With no record left, the next insert goes to slot 0 rather than after the old last slot 2.
  EXPECT_EQ(Insert(m, 4), 0);
  EXPECT_EQ(Insert(m, 5), 1);
  EXPECT_EQ(Insert(m, 6), 2);
  // Bof makes the step start before the first slot, so From is not used.
  EXPECT_EQ(Navigate(m, grmNext, 0, true).Slot, 0);
  EXPECT_EQ(Navigate(m, grmNext, 0).Slot, 1);  // the old deleted bit of slot 1 is gone
  m.EmptyTable(-2);
  EXPECT_EQ(m.Capacity(), 0);
  EXPECT_FALSE(m.NoDeletes());
  EXPECT_EQ(Insert(m, 7), 0);
}

TEST(MemoryRecordManager, RanksAndSlotsAfterADeletion) {
  TKDXMemoryRecordManager m(RecordSize, 1000);
  for (uint32_t i = 0; i < 10; ++i) Insert(m, i);
  // SlotToNumber is one-based: while no slot is empty, slot s is record number s + 1.
  for (int32_t s = 0; s < 10; ++s) EXPECT_EQ(m.SlotToNumber(s), s + 1);
  EXPECT_EQ(m.NumberToSlot(3), 3);
  ASSERT_TRUE(Delete(m, 3));
  EXPECT_EQ(m.NumberToSlot(3), 4);  // the 4th record in slot order
  // Slot 9 drops to number 9 because slot 3 no longer counts.
  EXPECT_EQ(m.SlotToNumber(9), 9);
  EXPECT_EQ(m.NumberToSlot(8), 9);
  // NumberToSlot takes a zero-based rank, so rank 9 of nine records and a negative rank give -1;
  // SlotToNumber likewise gives -1 for a slot past the end.
  EXPECT_EQ(m.NumberToSlot(9), -1);
  EXPECT_EQ(m.NumberToSlot(-1), -1);
  EXPECT_EQ(m.SlotToNumber(1000), -1);
}

TEST(MemoryRecordManager, DeletingEndsMovesMinAndMaxSlot) {
  TKDXMemoryRecordManager m(RecordSize, 1000);
  for (uint32_t i = 0; i < 6; ++i) Insert(m, i);
  ASSERT_TRUE(Delete(m, 1));
  ASSERT_TRUE(Delete(m, 4));
  // Slot 1 is already empty, so removing slot 0 moves MinSlot past it to 2. Removing slot 5 moves
  // MaxSlot past the deleted slot 4 to 3.
  ASSERT_TRUE(Delete(m, 0));
  EXPECT_EQ(m.MinSlot(), 2);
  ASSERT_TRUE(Delete(m, 5));
  EXPECT_EQ(m.MaxSlot(), 3);
  EXPECT_EQ(m.RecordCount(), 2);
}

TEST(MemoryRecordManager, NavigationAnswers) {
  TKDXMemoryRecordManager m(RecordSize, 1000);
  EXPECT_EQ(Navigate(m, grmNext, 0, true).Result, nrEOF);  // empty table
  for (uint32_t i = 0; i < 6; ++i) Insert(m, i);
  ASSERT_TRUE(Delete(m, 0));
  ASSERT_TRUE(Delete(m, 3));
  ASSERT_TRUE(Delete(m, 5));
  struct Case {
    uint8_t Mode;
    int32_t From;
    bool Bof, Eof;
    uint8_t Result;
    int32_t Slot;
  };
  // Slots 1, 2 and 4 remain. With Bof or Eof set, From is unused: next from BOF finds 1, prior
  // from EOF finds 4, and grmCurrent finds nothing. grmCurrent also fails on deleted slots 0 and 3
  // and on slot 9, past the end. Next from 2 skips 3 to reach 4, and next from 4 meets EOF. Starts
  // at -7 and 900 land on the first and last records.
  const Case cases[] = {
      {grmNext, 0, true, false, nrFound, 1},      {grmPrior, 0, true, false, nrBOF, -1},
      {grmCurrent, 0, true, false, nrNotFound, -1}, {grmPrior, 0, false, true, nrFound, 4},
      {grmNext, 0, false, true, nrEOF, -1},       {grmCurrent, 0, false, true, nrNotFound, -1},
      {grmCurrent, 3, false, false, nrNotFound, -1}, {grmCurrent, 0, false, false, nrNotFound, -1},
      {grmCurrent, 9, false, false, nrNotFound, -1}, {grmCurrent, 2, false, false, nrFound, 2},
      {grmNext, 2, false, false, nrFound, 4},     {grmNext, 4, false, false, nrEOF, -1},
      {grmNext, -7, false, false, nrFound, 1},    {grmPrior, 4, false, false, nrFound, 2},
      {grmPrior, 1, false, false, nrBOF, -1},     {grmPrior, 900, false, false, nrFound, 4},
  };
  for (const Case& c : cases) {
    Record read;
    Step s = Navigate(m, c.Mode, c.From, c.Bof, c.Eof, &read);
    EXPECT_EQ(s.Result, c.Result) << int(c.Mode) << " from " << c.From << " bof " << c.Bof << " eof " << c.Eof;
    EXPECT_EQ(s.Slot, c.Slot) << int(c.Mode) << " from " << c.From;
    if (s.Result == nrFound) {
      // Insert(m, i) put value i into slot i, so the slot names the expected record.
      EXPECT_EQ(read, MakeRecord(static_cast<uint32_t>(c.Slot)));
    }
  }
}

TEST(MemoryRecordManager, UpdateAndDeleteRefuseSlotsWithoutARecord) {
  TKDXMemoryRecordManager m(RecordSize, 1000);
  Record r = MakeRecord(99);
  EXPECT_FALSE(m.UpdateRecord(1, r.data(), {0, 0}));  // empty table
  EXPECT_FALSE(Delete(m, 0));
  for (uint32_t i = 0; i < 4; ++i) Insert(m, i);
  ASSERT_TRUE(Delete(m, 2));
  const int32_t counter = m.ChangeCounter();
  // Slot 2 is deleted, 4 lies past the last record and -1 is negative; each gives false rather
  // than an error, and none moves the change counter.
  for (int32_t slot : {2, 4, -1}) {
    EXPECT_FALSE(m.UpdateRecord(1, r.data(), {slot, 0})) << slot;
    EXPECT_FALSE(Delete(m, slot)) << slot;
  }
  EXPECT_EQ(m.ChangeCounter(), counter);
  EXPECT_EQ(m.RecordCount(), 3);
  // The refused update did not bring slot 2 back: the step from 1 goes to 3.
  EXPECT_EQ(Navigate(m, grmNext, 1).Slot, 3);
  EXPECT_TRUE(m.UpdateRecord(1, r.data(), {3, 0}));
  Record read;
  Navigate(m, grmCurrent, 3, false, false, &read);
  EXPECT_EQ(read, r);
}

TEST(MemoryRecordManager, ApproxRecNoRunsFromOneToRecordCount) {
  TKDXMemoryRecordManager m(RecordSize, 1000);
  EXPECT_EQ(m.GetApproxRecNo(1, {0, 0}), -1);
  Insert(m, 0);
  EXPECT_EQ(m.GetApproxRecNo(1, {0, 0}), 1);
  for (uint32_t i = 1; i < 11; ++i) Insert(m, i);
  // Slot 0 now has no record, so it gives -1, as does slot 11, past the end; slots 1 to 10 give 1
  // to 10.
  ASSERT_TRUE(Delete(m, 0));  // slots 1..10, ten records
  EXPECT_EQ(m.GetApproxRecNo(1, {0, 0}), -1);
  EXPECT_EQ(m.GetApproxRecNo(1, {1, 0}), 1);
  EXPECT_EQ(m.GetApproxRecNo(1, {10, 0}), 10);
  EXPECT_EQ(m.GetApproxRecNo(1, {11, 0}), -1);
}

// Small tables grow GrowStep slots at a time; larger ones by half again in
// whole steps, so that filling a table does not copy it quadratically often.
TEST(MemoryRecordManager, SlotArrayGrowthSteps) {
  TKDXMemoryRecordManager m(RecordSize, 4);
  std::vector<int32_t> capacities;
  for (uint32_t i = 0; i < 40; ++i) {
    Insert(m, i);
    if (capacities.empty() || capacities.back() != m.Capacity()) capacities.push_back(m.Capacity());
  }
  // With a grow step of 4, capacity rises by one step up to 16, then by half rounded down to whole
  // steps: 16 gains 8, 24 gains 12, and 36 gains 16, since its half of 18 is cut to four steps.
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 16, 24, 36, 52}));
}

// A slot array whose byte size passes 32 bits must fail the insert, not
// wrap into a small block.
TEST(MemoryRecordManager, SlotArrayTooLargeFailsTheInsert) {
  TKDXMemoryRecordManager m(1 << 20, 1 << 12);  // 4 GiB: 0 in 32 bits
  std::vector<uint8_t> r(1 << 20, 0x11);
  TKDXRecordID id{7, 0};
  // When the insert fails, the id passed in keeps its values {7, 0}.
  EXPECT_FALSE(m.InsertRecord(1, r.data(), id));
  EXPECT_EQ(id, (TKDXRecordID{7, 0}));
  EXPECT_EQ(m.RecordCount(), 0);
  EXPECT_EQ(m.Capacity(), 0);
  EXPECT_EQ(m.ChangeCounter(), 0);
}

// Random inserts, updates and deletes against a map from slot to record,
// past several growths and across EmptyTable: every scan, rank and slot
// conversion agrees with the model.
TEST(MemoryRecordManager, AgreesWithAMapModel) {
  TKDXMemoryRecordManager m(RecordSize, 1000);
  std::map<int32_t, Record> model;
  // A fixed seed makes each run do the same operations, so a failure repeats.
  std::mt19937 rng(20261212);
  uint32_t next = 0;
  // Compares the manager with the model: the count, full scans both ways, each record's bytes,
  // rank and slot conversion both ways, and the range of the approximate record number.
  auto check = [&] {
    ASSERT_EQ(m.RecordCount(), static_cast<int64_t>(model.size()));
    // Forward and backward scans.
    std::vector<int32_t> forward, backward;
    for (Step s = Navigate(m, grmNext, 0, true); s.Result == nrFound; s = Navigate(m, grmNext, s.Slot))
      forward.push_back(s.Slot);
    for (Step s = Navigate(m, grmPrior, 0, false, true); s.Result == nrFound; s = Navigate(m, grmPrior, s.Slot))
      backward.insert(backward.begin(), s.Slot);
    std::vector<int32_t> slots;
    for (const auto& [slot, record] : model) slots.push_back(slot);
    ASSERT_EQ(forward, slots);
    ASSERT_EQ(backward, slots);
    int64_t rank = 0;
    for (const auto& [slot, record] : model) {
      Record read;
      ASSERT_EQ(Navigate(m, grmCurrent, slot, false, false, &read).Result, nrFound);
      ASSERT_EQ(read, record) << slot;
      ASSERT_EQ(m.NumberToSlot(rank), slot) << rank;
      ASSERT_EQ(m.SlotToNumber(slot), rank + 1) << slot;
      const int64_t approx = m.GetApproxRecNo(1, {slot, 0});
      ASSERT_GE(approx, 1);
      ASSERT_LE(approx, m.RecordCount());
      ++rank;
    }
    ASSERT_EQ(m.NumberToSlot(rank), -1);
  };
  for (int round = 0; round < 2; ++round) {
    for (int op = 0; op < 4000; ++op) {
      const int kind = static_cast<int>(rng() % 10);
      // Six in ten operations insert, as does every operation on an empty model; the rest update
      // or delete a random existing record, two in ten each.
      if (kind < 6 || model.empty()) {
        const uint32_t value = next++;
        Record r = MakeRecord(value);
        TKDXRecordID id;
        ASSERT_TRUE(m.InsertRecord(1, r.data(), id));
        // A new record goes after the highest slot in use, or to 0 when none is; gaps left by
        // deletes are not refilled.
        const int32_t expected = model.empty() ? 0 : model.rbegin()->first + 1;
        ASSERT_EQ(id.PageNo, expected);
        model[id.PageNo] = r;
      } else {
        auto it = std::next(model.begin(), static_cast<std::ptrdiff_t>(rng() % model.size()));
        if (kind < 8) {
          Record r = MakeRecord(next++);
          ASSERT_TRUE(m.UpdateRecord(1, r.data(), {it->first, 0}));
          it->second = r;
        } else {
          ASSERT_TRUE(Delete(m, it->first));
          model.erase(it);
        }
      }
      if (op % 500 == 499) check();
    }
    // With a grow step of 1000, the first array holds slots 0 to 999, so a higher slot means it
    // has grown.
    ASSERT_GT(model.rbegin()->first, 1000);  // past the first growth
    check();
    // The second round starts again from an empty table and slot 0.
    m.EmptyTable(-2);
    model.clear();
    check();
  }
}

}  // namespace
}  // namespace orrivane
