// Autoinc counters, default values and record comparison of the field
// manager.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/stream/KDXMemoryStream.h"
#include "engine/storage/table/record/KDXFieldManager.h"
#include "platform/rtl/ByteOrder.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/storage/TableTestSupport.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {


struct Autoinc {
  TKDXAdvancedFieldType Type = aftAutoIncInteger;
  int64_t Increment = 1, Initial = 0, Min = 0, Max = INT64_MAX;
  bool Cycled = false;
};

struct FieldManagerFixture : testing::TableFixture {
  testing::TestSession Session;

  explicit FieldManagerFixture(const Autoinc& A) : TableFixture({{"ID", A.Type}}) {
    testing::EditFields(Manager(), [&](TKDXFieldDefs& Defs) {
      TKDXFieldDef* field = Defs.GetFieldDef(0);
      field->SetAutoincIncrement(A.Increment);
      field->SetAutoincInitialValue(A.Initial);
      field->SetAutoincMinValue(A.Min);
      field->SetAutoincMaxValue(A.Max);
      field->SetAutoincCycled(A.Cycled);
    });
  }
  TKDXBaseFieldManager& Manager() { return *Table->FieldManager(); }
  // Assigns autoinc values to a record whose ID is Given (NULL when empty),
  // and answers the ID the record then holds.
  int64_t Post(std::optional<int64_t> Given) {
    const TKDXFieldDef& field = *Manager().FieldDefs().GetFieldDef(0);
    std::vector<uint8_t> record(Manager().FieldDefs().GetRecordBufferSize() + 7, 0);
    if (Given) {
      for (int32_t b = 0; b < field.BufferSize(); ++b) record[field.BufferOffset() + b] = static_cast<uint8_t>(*Given >> (8 * b));
    } else {
      SetFieldNull(record.data(), 0, true);
    }
    Manager().AssignAutoincValues(&Session, record.data());
    uint64_t raw = 0;
    for (int32_t b = 0; b < field.BufferSize(); ++b)
      raw |= static_cast<uint64_t>(record[field.BufferOffset() + b]) << (8 * b);
    return static_cast<int64_t>(raw);
  }
};

TEST(KDXFieldManager, AutoincSequences) {
  struct Case {
    const char* What;
    Autoinc Settings;
    std::vector<std::optional<int64_t>> Given;  // nullopt: generate
    std::vector<int64_t> Counters;              // the counter after each record
  };
  const std::optional<int64_t> gen;
  const Case cases[] = {
      {"increment 0 counts by 1", {aftAutoIncInteger, 0}, {gen, gen, gen}, {1, 2, 3}},
      {"cycle restarts at the minimum", {aftAutoIncInteger, 1, 0, 1, 3, true}, {gen, gen, gen, gen, gen}, {1, 2, 3, 1, 2}},
      {"a larger given value raises the counter", {}, {5, 100, gen, 3, gen}, {5, 100, 101, 101, 102}},
      {"BYTE 200 is 200, not negative", {aftAutoIncByte}, {200, gen}, {200, 201}},
      {"WORD 65000 is 65000", {aftAutoIncWord}, {65000}, {65000}},
      {"CARDINAL 4000000000 is 4000000000", {aftAutoIncCardinal}, {4000000000LL}, {4000000000LL}},
      // A negative given value is sign-extended: the counter stays, later
      // values stay unique.
      {"INTEGER -1 leaves the counter", {}, {gen, gen, -1, gen}, {1, 2, 2, 3}},
      {"SMALLINT -2 leaves the counter", {aftAutoIncSmallInt}, {gen, -2, gen}, {1, 1, 2}},
      {"SHORTINT -3 leaves the counter", {aftAutoIncShortInt}, {gen, -3, gen}, {1, 1, 2}},
  };
  for (const Case& c : cases) {
    FieldManagerFixture f(c.Settings);
    for (size_t i = 0; i < c.Given.size(); ++i) {
      f.Post(c.Given[i]);
      EXPECT_EQ(f.Manager().AutoincCounters()[0], c.Counters[i]) << c.What << " #" << i;
    }
  }
}

TEST(KDXFieldManager, AutoincMaximumAndLastValue) {
  FieldManagerFixture f({aftAutoIncInteger, 1, 0, 0, 3});
  for (int i = 0; i < 3; ++i) f.Post(std::nullopt);
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(RaisesKDXError([&] { f.Post(std::nullopt); }, 20160,
                "Autoinc max value exceeded for field 'ID' - Native error: 20160"));
  EXPECT_EQ(f.Manager().GetLastAutoincValue(&f.Session, 0), 3);
  testing::TestSession other;
  // Without a value of its own a session reads the counter, unless the
  // database is multi-user.
  EXPECT_EQ(f.Manager().GetLastAutoincValue(&other, 0), 5);
  f.Database.SetMultiUser(1);
  EXPECT_TRUE(RaisesKDXError([&] { f.Manager().GetLastAutoincValue(&other, 0); }, 30012,
              "No SequenceLastValue in session for sequence 'ID'. Call GetNextVal first - Native error: 30012"));
  EXPECT_TRUE(RaisesKDXError([&] { f.Manager().NextAutoincValue(1); }, 30402, "Field #1 not found - Native error: 30402"));
  f.Manager().RestoreAutoincCounters({});
  EXPECT_TRUE(RaisesKDXError([&] { f.Manager().NextAutoincValue(0); }, 30403, "Field #0 not found - Native error: 30403"));
}

TEST(KDXFieldManager, CountersStoredFormAndBounds) {
  FieldManagerFixture f({aftAutoIncLargeInt, 1, -7});
  std::vector<uint8_t> buffer(f.Manager().AutoincCountersSize() + 2, 0xEE);
  int32_t offset = 2;
  f.Manager().SaveAutoincCounters(buffer.data(), static_cast<int32_t>(buffer.size()), offset);
  EXPECT_EQ(offset, 14);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 2, buffer.end()),
            (std::vector<uint8_t>{1, 0, 0, 0, 0xF9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  offset = 2;
  f.Manager().RestoreAutoincCounters({0});
  f.Manager().LoadAutoincCounters(buffer.data(), static_cast<int32_t>(buffer.size()), offset);
  EXPECT_EQ(f.Manager().AutoincCounters(), std::vector<int64_t>{-7});
  // A count beyond the bytes is refused.
  PutInt32(buffer.data() + 2, 1000);
  offset = 2;
  EXPECT_TRUE(RaisesKDXError([&] { f.Manager().LoadAutoincCounters(buffer.data(), static_cast<int32_t>(buffer.size()), offset); },
              10497, "Invalid autoinc counters - Offset = 2, Size = 14 - Native error: 10497"));
}

// Counters are loaded before every insert into the storage the manager
// already has: a load of fewer or more counters than it holds gives exactly
// the loaded ones, and a refused load leaves the counters as they were.
TEST(KDXFieldManager, CountersLoadedOverOthersAreExactlyTheLoadedOnes) {
  FieldManagerFixture f({aftAutoIncLargeInt, 1, -7});
  std::vector<uint8_t> image(f.Manager().AutoincCountersSize(), 0);
  int32_t offset = 0;
  f.Manager().SaveAutoincCounters(image.data(), static_cast<int32_t>(image.size()), offset);
  struct Case {
    std::vector<int64_t> Before;
  };
  for (const Case& c : {Case{{}}, Case{{5}}, Case{{1, 2, 3}}}) {
    SCOPED_TRACE(c.Before.size());
    f.Manager().RestoreAutoincCounters(c.Before);
    offset = 0;
    f.Manager().LoadAutoincCounters(image.data(), static_cast<int32_t>(image.size()), offset);
    EXPECT_EQ(offset, 12);
    EXPECT_EQ(f.Manager().AutoincCounters(), std::vector<int64_t>{-7});
  }
  f.Manager().RestoreAutoincCounters({1, 2, 3});
  std::vector<uint8_t> two(4 + 16, 0);
  PutInt32(two.data(), 2);
  PutInt64(two.data() + 4, 40);
  PutInt64(two.data() + 12, -41);
  offset = 0;
  f.Manager().LoadAutoincCounters(two.data(), static_cast<int32_t>(two.size()), offset);
  EXPECT_EQ(f.Manager().AutoincCounters(), (std::vector<int64_t>{40, -41}));
  PutInt32(two.data(), 3);
  offset = 0;
  EXPECT_TRUE(RaisesKDXError([&] { f.Manager().LoadAutoincCounters(two.data(), static_cast<int32_t>(two.size()), offset); },
              10497, "Invalid autoinc counters - Offset = 0, Size = 20 - Native error: 10497"));
  EXPECT_EQ(f.Manager().AutoincCounters(), (std::vector<int64_t>{40, -41}));
  EXPECT_EQ(offset, 0);
}

TEST(KDXFieldManager, RecordsDifferingBehindAZeroByteDiffer) {
  FieldManagerFixture f({});
  std::vector<uint8_t> a(f.Manager().FieldDefs().GetRecordBufferSize() + 7, 0), b = a;
  PutInt32(a.data() + 1, 256);
  PutInt32(b.data() + 1, 512);
  EXPECT_FALSE(f.Manager().RecordBuffersEqual(a.data(), b.data()));
  EXPECT_TRUE(f.Manager().RecordBuffersEqual(a.data(), a.data()));
}

// Stored form of ID INTEGER, NAME STRING(3), NOTE MEMO: the 10-byte buffer
// form of the MEMO keeps its first 6 bytes (its BLOB reference).
TEST(KDXFieldManager, GoldenStoredRecordForm) {
  testing::TableFixture f({{"ID", aftInteger}, {"NAME", aftString, 3}, {"NOTE", aftMemo}});
  const TKDXBaseFieldManager& fields = *f.Table->FieldManager();
  ASSERT_EQ(fields.FieldDefs().GetRecordBufferSize(), 1 + 4 + 4 + 10);
  ASSERT_EQ(fields.FieldDefs().GetStoredRecordSize(), 1 + 4 + 4 + 6);
  const std::vector<uint8_t> buffer = {0x02, 0x2A, 0x00, 0x00, 0x00, 'a', 'b', 'c', 0,
                                       0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A,
                                       0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7};  // trailer
  std::vector<uint8_t> stored(15, 0xEE);
  fields.BufferToStored(buffer.data(), stored.data());
  EXPECT_EQ(stored, (std::vector<uint8_t>{0x02, 0x2A, 0x00, 0x00, 0x00, 'a', 'b', 'c', 0, 0x11, 0x12, 0x13, 0x14,
                                          0x15, 0x16}));
  std::vector<uint8_t> back(buffer.size(), 0xEE);
  fields.StoredToBuffer(stored.data(), back.data());
  std::vector<uint8_t> expected = buffer;
  for (int i = 15; i < 19; ++i) expected[i] = 0;  // beyond the stored bytes
  for (size_t i = 19; i < expected.size(); ++i) expected[i] = 0xEE;  // the trailer is left
  EXPECT_EQ(back, expected);
}

// A BLOB reference between other fields: its buffer bytes beyond the stored
// ones are zeroed, the fields after it land at their own offsets, and the
// bytes after the record data are left.
TEST(KDXFieldManager, StoredRecordWithABlobReferenceInsideExpands) {
  testing::TableFixture f({{"NOTE", aftMemo}, {"ID", aftInteger}, {"NAME", aftString, 3}});
  const TKDXBaseFieldManager& fields = *f.Table->FieldManager();
  ASSERT_EQ(fields.FieldDefs().GetRecordBufferSize(), 1 + 10 + 4 + 4);
  const std::vector<uint8_t> stored = {0x04, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x2A, 0x00, 0x00, 0x00, 'a', 'b', 0, 0};
  std::vector<uint8_t> back(1 + 10 + 4 + 4 + 2, 0xEE);
  fields.StoredToBuffer(stored.data(), back.data());
  EXPECT_EQ(back, (std::vector<uint8_t>{0x04, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0, 0, 0, 0, 0x2A, 0x00, 0x00, 0x00,
                                        'a', 'b', 0, 0, 0xEE, 0xEE}));
}

// The in-place expansion of an inserted record gives, byte for byte, what
// its stored form expanded again gives, for every field type (BLOB
// references among them, whose buffer bytes beyond the stored ones go), the
// bytes after the record data left as they are.
TEST(KDXFieldManager, RecordClearedInPlaceIsItsStoredFormExpanded) {
  struct Layout {
    const char* What;
    std::function<std::unique_ptr<testing::TableFixture>()> Make;
  };
  const std::vector<Layout> layouts = {
      {"numbers",
       [] {
         return std::make_unique<testing::TableFixture>(std::initializer_list<testing::FieldRow>{
             {"I", aftInteger}, {"S", aftSmallInt}, {"L", aftLargeInt}, {"F", aftFloat}, {"C", aftCurrency},
             {"B", aftLogical}, {"A", aftAutoInc}, {"W", aftWord}, {"Y", aftByte}, {"X", aftExtended}});
       }},
      {"texts",
       [] {
         return std::make_unique<testing::TableFixture>(std::initializer_list<testing::FieldRow>{
             {"S", aftString, 20}, {"C", aftChar, 5}, {"W", aftWideString, 7}, {"V", aftVarBytes, 9}, {"G", aftGuid}});
       }},
      {"times",
       [] {
         return std::make_unique<testing::TableFixture>(std::initializer_list<testing::FieldRow>{
             {"D", aftDate}, {"T", aftTime}, {"DT", aftDateTime}, {"TS", aftTimeStamp}});
       }},
      {"BLOB references between others",
       [] {
         return std::make_unique<testing::TableFixture>(std::initializer_list<testing::FieldRow>{
             {"M", aftMemo}, {"I", aftInteger}, {"B", aftBlob}, {"S", aftString, 3}, {"W", aftWideMemo}});
       }},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.What);
    const std::unique_ptr<testing::TableFixture> f = layout.Make();
    const TKDXBaseFieldManager& fields = *f->Table->FieldManager();
    const size_t size = static_cast<size_t>(fields.FieldDefs().GetRecordBufferSize());
    for (uint32_t seed : {1u, 77u, 4242u}) {
      std::vector<uint8_t> buffer(size + 8);
      for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(((seed * 2654435761u) >> (i % 24)) ^ (i * 37));
      std::vector<uint8_t> expected = buffer;
      std::vector<uint8_t> stored(static_cast<size_t>(fields.FieldDefs().GetStoredRecordSize()), 0xEE);
      fields.BufferToStored(buffer.data(), stored.data());
      fields.StoredToBuffer(stored.data(), expected.data());
      ASSERT_TRUE(fields.ClearUnstoredBytes(buffer.data()));
      EXPECT_EQ(buffer, expected) << seed;
    }
  }
}

// Whether a table has BLOB fields follows its definitions through every
// change: a BLOB field anywhere, or none, a rename and a new set of
// definitions; the first BLOB field without a block size is refused with
// its name.
TEST(KDXFieldManager, BlobFieldsAreKnownThroughEveryChangeOfTheDefinitions) {
  testing::TableFixture f({{"ID", aftInteger}, {"NAME", aftString, 3}});
  TKDXBaseFieldManager& fields = *f.Table->FieldManager();
  EXPECT_FALSE(fields.HasBlobFields());
  auto add = [](TKDXFieldDefs& Defs, const char* Name, TKDXAdvancedFieldType Type) {
    TKDXFieldDef* field = Defs.AddFieldDef();
    field->SetName(Name);
    field->SetDataType(Type, 0);
    return field;
  };
  const struct {
    const char* What;
    std::function<void(TKDXFieldDefs&)> Make;
    bool Expected;
  } steps[] = {
      {"a memo last", [&](TKDXFieldDefs& D) { testing::MakeFields(D, {{"ID", aftInteger}, {"NOTE", aftMemo}}); }, true},
      {"a memo first", [&](TKDXFieldDefs& D) { testing::MakeFields(D, {{"NOTE", aftMemo}, {"ID", aftInteger}}); }, true},
      {"no BLOB", [&](TKDXFieldDefs& D) { testing::MakeFields(D, {{"ID", aftInteger}, {"NAME", aftString, 3}}); }, false},
      {"a graphic", [&](TKDXFieldDefs& D) { testing::MakeFields(D, {{"ID", aftInteger}, {"PIC", aftGraphic}}); }, true},
  };
  for (const auto& step : steps) {
    testing::SetFields(fields, step.Make);
    EXPECT_EQ(fields.HasBlobFields(), step.Expected) << step.What;
  }
  fields.RenameField("PIC", "PHOTO");
  EXPECT_TRUE(fields.HasBlobFields());
  // Of two BLOB fields, the first one's block size is checked.
  testing::EditFields(fields, [&](TKDXFieldDefs& D) {
    add(D, "BIN", aftBlob);
    D.GetFieldDef(1)->SetBlobBlockSize(0);
  });
  EXPECT_TRUE(RaisesKDXError([&] { (void)fields.HasBlobFields(); }, 10421,
                             testing::Coded("BLOB block size should be > 0 for field PHOTO", 10421)));
  testing::EditFields(fields, [&](TKDXFieldDefs& D) {
    D.GetFieldDef(1)->SetBlobBlockSize(16);
    D.GetFieldDef(2)->SetBlobBlockSize(0);
  });
  EXPECT_TRUE(fields.HasBlobFields());
}

// The autoinc fields are found again at every change of the definitions:
// anywhere among other fields, two of them, none, and definitions read
// from their stream form. A record of NULLs gets a value in each autoinc
// field and keeps every other field NULL.
TEST(KDXFieldManager, AutoincFieldsAreKnownThroughEveryChangeOfTheDefinitions) {
  testing::TableFixture f({{"NAME", aftString, 3}});
  testing::TestSession session;
  TKDXBaseFieldManager& fields = *f.Table->FieldManager();
  // Which fields of a record of NULLs hold a value after the assignment.
  auto assigned = [&](TKDXBaseFieldManager& Manager) {
    const TKDXFieldDefs& defs = Manager.FieldDefs();
    std::vector<uint8_t> record(defs.GetRecordBufferSize() + 7, 0);
    for (int32_t i = 0; i < defs.GetCount(); ++i) SetFieldNull(record.data(), i, true);
    Manager.AssignAutoincValues(&session, record.data());
    std::vector<bool> valued;
    for (int32_t i = 0; i < defs.GetCount(); ++i) valued.push_back(!IsFieldNull(record.data(), i));
    return valued;
  };
  EXPECT_EQ(assigned(fields), std::vector<bool>({false}));
  const struct {
    const char* What;
    std::function<void(TKDXFieldDefs&)> Make;
    std::vector<bool> Expected;
  } steps[] = {
      {"an autoinc last",
       [](TKDXFieldDefs& D) { testing::MakeFields(D, {{"NAME", aftString, 3}, {"ID", aftAutoIncInteger}}); },
       {false, true}},
      {"an autoinc first",
       [](TKDXFieldDefs& D) { testing::MakeFields(D, {{"ID", aftAutoIncLargeInt}, {"V", aftFloat}}); },
       {true, false}},
      {"two autoincs",
       [](TKDXFieldDefs& D) {
         testing::MakeFields(D, {{"A", aftAutoInc}, {"V", aftDate}, {"B", aftAutoIncSmallInt}});
       },
       {true, false, true}},
      {"no autoinc", [](TKDXFieldDefs& D) { testing::MakeFields(D, {{"ID", aftInteger}, {"V", aftLargeInt}}); },
       {false, false}},
      {"an autoinc again",
       [](TKDXFieldDefs& D) { testing::MakeFields(D, {{"ID", aftInteger}, {"N", aftAutoIncCardinal}}); },
       {false, true}},
  };
  for (const auto& step : steps) {
    testing::SetFields(fields, step.Make);
    EXPECT_EQ(assigned(fields), step.Expected) << step.What;
  }
  // A manager that had none reads definitions holding one.
  TKDXMemoryStream stream;
  fields.SaveToStream(stream);
  stream.Seek(0, soBeginning);
  testing::TableFixture other({{"NAME", aftString, 3}});
  TKDXBaseFieldManager& loaded = *other.Table->FieldManager();
  loaded.LoadFromStream(stream);
  EXPECT_EQ(assigned(loaded), std::vector<bool>({false, true}));
}

}  // namespace
}  // namespace orrivane
