// The stored form of a table's field, index and constraint definitions,
// checked byte for byte against a fixture, and the code and message of every
// field that a cut stream or a full disk leaves unread or unwritten.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/storage/meta/KDXConstraintDefs.h"
#include "engine/storage/meta/KDXFieldDefs.h"
#include "engine/storage/meta/KDXIndexDefs.h"
#include "platform/rtl/Format.h"
#include "tests/storage/MetadataTestSupport.h"
#include "tests/support/Hex.h"

namespace orrivane {
namespace {

using testing::HexToBytes;

// One stored field of the fixture with the codes of its read and its write.
// Expected, when set, replaces the short-read message of a stream cut right
// before this field: a count or a value size that does not fit in what is
// left is refused before the field is reached.
struct Chunk {
  // The stored bytes of one field, as hex; FixtureBytes joins them with every other chunk's.
  const char* Hex;
  // The native code a load raises when the stream ends right before this chunk.
  int32_t LoadCode;
  // The native code a save raises when the stream takes no byte of this chunk.
  int32_t SaveCode;
  const char* Expected = nullptr;
  // The code that goes with Expected; it is read only when Expected is set.
  int32_t ExpectedCode = 0;
};

// Chunks in the order Metadata::Save writes them: field definitions, then index definitions, then
// constraint definitions, each list led by its item count. Every chunk is at once a slice of the
// expected bytes, a place to cut the stream for the load test, and a place to fill it for the save
// test. Some chunks just after a count carry the count's refusal instead: a cut there is reported
// as an item count that does not fit, not as a short read of the field.
const Chunk MetadataStreamFixture[] = {
    // ---- field definitions
    {"03 00 00 00", 10159, 10158},
    // ID: AUTOINC, custom counter settings, NULL untyped default
    {"02", 10166, 10164, "Invalid stream data: item count = 3 - Native error: 10159", 10159},
    {"49 44", 10167, 10165, "Invalid stream data: item count = 3 - Native error: 10159", 10159},
    {"01 00 00 00", 10169, 10168},
    {"07", 10187, 10170},
    {"0C", 10188, 10171},
    {"00 00 00 00", 10189, 10172},
    {"05 00 00 00 00 00 00 00", 30407, 30412},
    {"64 00 00 00 00 00 00 00", 30408, 30413},
    {"0A 00 00 00 00 00 00 00", 30409, 30414},
    {"E8 03 00 00 00 00 00 00", 30410, 30415},
    {"01", 30411, 30416},
    {"00", 10183, 10179},
    {"FF", 10184, 10180},
    // NAME: STRING(10), default 'abc'
    {"04", 10166, 10164},
    {"4E 41 4D 45", 10167, 10165},
    {"02 00 00 00", 10169, 10168},
    {"03", 10187, 10170},
    {"02", 10188, 10171},
    {"0A 00 00 00", 10189, 10172},
    {"01 00 00 00 00 00 00 00", 30407, 30412},
    {"00 00 00 00 00 00 00 00", 30408, 30413},
    {"00 00 00 00 00 00 00 00", 30409, 30414},
    {"FF FF FF FF FF FF FF 7F", 30410, 30415},
    {"00", 30411, 30416},
    {"03", 10183, 10179},
    {"00", 10184, 10180},
    {"04 00 00 00", 10185, 10181},
    {"61 62 63 00", 10186, 10182, "Invalid stream data: value size = 4 - Native error: 10185", 10185},
    // DATA: BLOB, compressed with algorithm 1 at level 6 in 64 KB blocks
    {"04", 10166, 10164},
    {"44 41 54 41", 10167, 10165},
    {"03 00 00 00", 10169, 10168},
    {"12", 10187, 10170},
    {"1F", 10188, 10171},
    {"00 00 00 00", 10189, 10172},
    {"01", 10192, 10175},
    {"06", 10193, 10176},
    {"00 00 01 00", 10194, 10177},
    {"01 00 00 00 00 00 00 00", 30407, 30412},
    {"00 00 00 00 00 00 00 00", 30408, 30413},
    {"00 00 00 00 00 00 00 00", 30409, 30414},
    {"FF FF FF FF FF FF FF 7F", 30410, 30415},
    {"00", 30411, 30416},
    {"00", 10183, 10179},
    {"FF", 10184, 10180},
    // ---- index definitions: three held, the temporary one not stored
    {"02 00 00 00", 10159, 10158},
    // PK on (ID), unique and primary, root page 7
    {"02", 10166, 10164, "Invalid stream data: item count = 2 - Native error: 10159", 10159},
    {"50 4B", 10167, 10165, "Invalid stream data: item count = 2 - Native error: 10159", 10159},
    {"0A 00 00 00", 10169, 10168},
    {"00", 10349, 10344},
    {"01", 10350, 10345},
    {"01", 10351, 10346},
    {"01 00 00 00", 10352, 10347},
    {"07 00 00 00", 10353, 10348, "Invalid stream data: item count = 1 - Native error: 10352", 10352},
    {"02", 10358, 10354},
    {"49 44", 10359, 10355},
    {"00", 10360, 10356},
    {"00", 10361, 10357},
    {"14 00 00 00", 20168, 20169},
    // BYNAME on (NAME desc case-insensitive, 10 bytes; ID), not built
    {"06", 10166, 10164},
    {"42 59 4E 41 4D 45", 10167, 10165},
    {"0B 00 00 00", 10169, 10168},
    {"00", 10349, 10344},
    {"00", 10350, 10345},
    {"00", 10351, 10346},
    {"02 00 00 00", 10352, 10347},
    {"FF FF FF FF", 10353, 10348, "Invalid stream data: item count = 2 - Native error: 10352", 10352},
    {"04", 10358, 10354},
    {"4E 41 4D 45", 10359, 10355},
    {"01", 10360, 10356},
    {"01", 10361, 10357},
    {"0A 00 00 00", 20168, 20169},
    {"02", 10358, 10354},
    {"49 44", 10359, 10355},
    {"00", 10360, 10356},
    {"00", 10361, 10357},
    {"14 00 00 00", 20168, 20169},
    // ---- constraint definitions
    {"04 00 00 00", 10159, 10158},
    // primary key C_PK$ID of table T on index PK, key column ID
    {"00", 10220, 10219, "Invalid stream data: item count = 4 - Native error: 10159", 10159},
    {"07", 10166, 10164, "Invalid stream data: item count = 4 - Native error: 10159", 10159},
    {"43 5F 50 4B 24 49 44", 10167, 10165, "Invalid stream data: item count = 4 - Native error: 10159", 10159},
    {"14 00 00 00", 10169, 10168},
    {"00 00 00 00", 30303, 30313},
    {"05 00 00 00", 30304, 30314},
    {"0A 00 00 00", 30317, 30318},
    {"01 00 00 00", 30305, 30315},
    {"00", 30306, 30316},
    {"02 00 00 00", 30307, 30317},
    {"01 54", 30308, 30318},
    {"03 00 00 00", 30321, 30323},
    {"02 50 4B", 30322, 30324},
    {"01 00 00 00", 30309, 30319},
    {"01 00 00 00", 30310, 30320, "Invalid stream data: item count = 1 - Native error: 30309", 30309},
    {"03 00 00 00", 30311, 30321},
    {"02 49 44", 30312, 30322},
    // unique U1 on index BYNAME, key columns NAME and ID
    {"02", 10220, 10219},
    {"02", 10166, 10164},
    {"55 31", 10167, 10165},
    {"15 00 00 00", 10169, 10168},
    {"00 00 00 00", 30303, 30313},
    {"05 00 00 00", 30304, 30314},
    {"0B 00 00 00", 30317, 30318},
    {"01 00 00 00", 30305, 30315},
    {"00", 30306, 30316},
    {"02 00 00 00", 30307, 30317},
    {"01 54", 30308, 30318},
    {"07 00 00 00", 30321, 30323},
    {"06 42 59 4E 41 4D 45", 30322, 30324},
    {"02 00 00 00", 30309, 30319},
    {"02 00 00 00", 30310, 30320, "Invalid stream data: item count = 2 - Native error: 30309", 30309},
    {"05 00 00 00", 30311, 30321},
    {"04 4E 41 4D 45", 30312, 30322},
    {"01 00 00 00", 30310, 30320},
    {"03 00 00 00", 30311, 30321},
    {"02 49 44", 30312, 30322},
    // not null on T.NAME
    {"03", 10220, 10219},
    {"11", 10166, 10164},
    {"24 43 5F 4E 6F 74 4E 75 6C 6C 24 54 24 4E 41 4D 45", 10167, 10165},
    {"16 00 00 00", 10169, 10168},
    {"00 00 00 00", 10249, 10240},
    {"05 00 00 00", 10250, 10241},
    {"02 00 00 00", 10251, 10242},
    {"01", 10252, 10243},
    {"00", 10253, 10244},
    {"02", 10254, 10245},
    {"01 54", 10255, 10246},
    {"05", 10256, 10247},
    {"04 4E 41 4D 45", 10257, 10248},
    // check CHK on T.ID: at least INTEGER 1, no upper bound
    {"04", 10220, 10219},
    {"03", 10166, 10164},
    {"43 48 4B", 10167, 10165},
    {"17 00 00 00", 10169, 10168},
    {"00 00 00 00", 10230, 10227},
    {"05 00 00 00", 10231, 10228},
    {"01 00 00 00", 10232, 10229},
    {"01", 10233, 10221},
    {"00", 10234, 10222},
    {"02", 10235, 10223},
    {"01 54", 10236, 10224},
    {"03", 10237, 10225},
    {"02 49 44", 10238, 10226},
    {"07", 10183, 10179},
    {"00", 10184, 10180},
    {"04 00 00 00", 10185, 10181},
    {"01 00 00 00", 10186, 10182, "Invalid stream data: value size = 4 - Native error: 10185", 10185},
    {"07", 10183, 10179},
    {"FF", 10184, 10180},
};

// The whole expected stream: each chunk's hex is turned into bytes and appended in table order.
std::vector<uint8_t> FixtureBytes() {
  std::vector<uint8_t> all;
  for (const Chunk& c : MetadataStreamFixture) {
    std::vector<uint8_t> b = HexToBytes(c.Hex);
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

// Groups the three lists so that one stream holds them in a fixed order. Load reads each list from
// where the one before it stopped, so Save and Load must keep the same order, which is the order
// the fixture lays out.
struct Metadata {
  TKDXFieldDefs Fields;
  TKDXIndexDefs Indexes;
  TKDXConstraintDefs Constraints;

  void Save(TStream& S) const {
    Fields.SaveToStream(S);
    Indexes.SaveToStream(S);
    Constraints.SaveToStream(S);
  }
  void Load(TStream& S) {
    Fields.LoadFromStream(S);
    Indexes.LoadFromStream(S);
    Constraints.LoadFromStream(S);
  }
};

// Builds the definitions whose saved form is the fixture; every value set here appears as a chunk
// of it. The temporary index sits between the two stored ones, so the load test also shows it
// dropped while PK and BYNAME keep their order.
void BuildFixtureMetadata(Metadata& M) {
  TKDXFieldDef* id = M.Fields.AddFieldDef();
  id->SetName("ID");
  id->SetObjectID(1);
  id->SetDataType(aftAutoInc, 0);
  id->SetAutoincIncrement(5);
  id->SetAutoincInitialValue(100);
  id->SetAutoincMinValue(10);
  id->SetAutoincMaxValue(1000);
  id->SetAutoincCycled(true);
  TKDXFieldDef* name = M.Fields.AddFieldDef();
  name->SetName("NAME");
  name->SetObjectID(2);
  name->SetDataType(aftString, 10);
  TKDXVariant text;
  text.SetAsString("abc");
  name->SetDefaultValue(text);
  TKDXFieldDef* data = M.Fields.AddFieldDef();
  data->SetName("DATA");
  data->SetObjectID(3);
  data->SetDataType(aftBlob, 0);
  data->SetBlobCompressionAlgorithm(1);
  data->SetBlobCompressionMode(6);
  data->SetBlobBlockSize(65536);

  TKDXIndexDef* pk = M.Indexes.AddIndexDef();
  pk->SetName("PK");
  pk->SetObjectID(10);
  pk->SetUnique(true);
  pk->SetPrimary(true);
  pk->SetRootPageNo(7);
  // Lists with empty entries: ID is ascending and case-sensitive, with the size 20 that the lists
  // give.
  pk->SetColumnsFromLists({"ID"}, {""}, {""});
  TKDXIndexDef* temp = M.Indexes.AddIndexDef();
  temp->SetName("TEMPORARY_INDEX_1");
  temp->SetObjectID(99);
  temp->SetTemporary(true);
  temp->SetOwnerSessionID(4);
  temp->SetColumnsFromLists({"NAME"}, {""}, {""});
  TKDXIndexDef* byName = M.Indexes.AddIndexDef();
  byName->SetName("BYNAME");
  byName->SetObjectID(11);
  byName->SetColumnsFromLists({"NAME", "ID"}, {"DESC", ""}, {"NO_CASE", ""});
  // Set after the lists, which gave 20, so NAME's key part is stored shorter than ID's.
  byName->GetColumn(0).MaxIndexedSize = 10;

  TKDXConstraintDefPrimary* p = M.Constraints.AddPrimary();
  p->SetName("C_PK$ID");
  p->SetObjectID(20);
  p->SetTableName("T");
  p->SetTableID(5);
  p->SetColumnName("PK");
  p->SetColumnID(10);
  // Each key column pairs a field name with the object ID set for that field above: ID is 1 and
  // NAME is 2.
  p->AddKeyColumn({"ID", 1});
  TKDXConstraintDefUnique* u = M.Constraints.AddUnique();
  u->SetName("U1");
  u->SetObjectID(21);
  u->SetTableName("T");
  u->SetTableID(5);
  u->SetColumnName("BYNAME");
  u->SetColumnID(11);
  u->AddKeyColumn({"NAME", 2});
  u->AddKeyColumn({"ID", 1});
  TKDXConstraintDefNotNull* n = M.Constraints.AddNotNull();
  n->SetName("$C_NotNull$T$NAME");
  n->SetObjectID(22);
  n->SetTableName("T");
  n->SetTableID(5);
  n->SetColumnName("NAME");
  n->SetColumnID(2);
  TKDXConstraintDefCheck* c = M.Constraints.AddCheck();
  c->SetName("CHK");
  c->SetObjectID(23);
  c->SetTableName("T");
  c->SetTableID(5);
  c->SetColumnName("ID");
  c->SetColumnID(1);
  TKDXVariant low;
  low.SetAsInteger(1);
  c->SetMinValue(low);
  // An integer-typed value with nothing set: the load test reads it back as null, meaning no upper
  // bound.
  c->SetMaxValue(TKDXVariant(bftInteger));
}

// Saving what was built gives the fixture byte for byte, so any change to the stored form shows up
// here.
TEST(KDXMetadataStream, SaveGivesTheFixture) {
  Metadata m;
  BuildFixtureMetadata(m);
  TKDXMemoryStream s;
  m.Save(s);
  EXPECT_EQ(StreamBytes(s), FixtureBytes());
}

TEST(KDXMetadataStream, LoadThenSaveGivesTheSameBytes) {
  TKDXMemoryStream in;
  LoadBytes(in, FixtureBytes());
  Metadata m;
  m.Load(in);
  // The load consumed every byte and no more: a list that read too few or too many bytes would
  // leave the position elsewhere.
  EXPECT_EQ(in.Position(), in.GetSize());

  ASSERT_EQ(m.Fields.GetCount(), 3);
  const TKDXFieldDef* id = m.Fields.GetFieldDef(0);
  EXPECT_EQ(id->AdvancedType(), aftAutoInc);
  EXPECT_EQ(id->BaseType(), bftInteger);
  EXPECT_EQ(id->AutoincIncrement(), 5);
  EXPECT_EQ(id->AutoincInitialValue(), 100);
  EXPECT_EQ(id->AutoincMinValue(), 10);
  EXPECT_EQ(id->AutoincMaxValue(), 1000);
  EXPECT_TRUE(id->AutoincCycled());
  // ID's chunks hold no block size, so the 102400 it loads with does not come from the stream;
  // DATA's 65536 does.
  EXPECT_EQ(id->BlobBlockSize(), 102400);
  const TKDXFieldDef* name = m.Fields.GetFieldDef(1);
  EXPECT_EQ(name->Size(), 10);
  // The buffer is one byte larger than the field's size of 10.
  EXPECT_EQ(name->BufferSize(), 11);
  EXPECT_EQ(name->DefaultValue().GetAsString(), "abc");
  const TKDXFieldDef* data = m.Fields.GetFieldDef(2);
  EXPECT_EQ(data->BlobCompressionAlgorithm(), 1);
  EXPECT_EQ(data->BlobCompressionMode(), 6);
  EXPECT_EQ(data->BlobBlockSize(), 65536);
  EXPECT_EQ(data->StoredSize(), 6);
  // Offsets wait for the owner.
  EXPECT_EQ(data->BufferOffset(), 0);
  m.Fields.CalculateOffsets();
  EXPECT_EQ(data->BufferOffset(), 16);

  ASSERT_EQ(m.Indexes.GetCount(), 2);
  // The temporary index was never stored, so it is absent after the load, and the two stored
  // indexes make the count of 2.
  EXPECT_EQ(m.Indexes.IndexOfName("TEMPORARY_INDEX_1"), -1);
  // The lowercase name byname still finds BYNAME: lookup by name ignores ASCII case.
  const TKDXIndexDef* byName = m.Indexes.FindIndexByName("byname");
  ASSERT_NE(byName, nullptr);
  // BYNAME was built without a root page, and it loads with -1 and as not temporary.
  EXPECT_EQ(byName->RootPageNo(), -1);
  EXPECT_FALSE(byName->Temporary());
  EXPECT_EQ(byName->GetColumn(0).MaxIndexedSize, 10);

  ASSERT_EQ(m.Constraints.GetCount(), 4);
  // Constraints come back in the order they were added, one of each kind.
  const TKDXConstraintKind kinds[] = {ckPrimary, ckUnique, ckNotNull, ckCheck};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.Constraints.GetConstraintDef(i)->Kind(), kinds[i]);
  // The casts rest on the kinds checked just above.
  const auto* u = static_cast<const TKDXConstraintDefUnique*>(m.Constraints.GetConstraintDef(1));
  ASSERT_EQ(u->KeyColumns().size(), 2u);
  EXPECT_EQ(u->KeyColumns()[0].Name, "NAME");
  EXPECT_EQ(u->KeyColumns()[0].ID, 2);
  const auto* c = static_cast<const TKDXConstraintDefCheck*>(m.Constraints.GetConstraintDef(3));
  EXPECT_EQ(c->MinValue().GetAsInteger(), 1);
  EXPECT_TRUE(c->MaxValue().IsNull());
  EXPECT_EQ(c->ColumnName(), "ID");

  TKDXMemoryStream out;
  m.Save(out);
  // Saving what was loaded gives the fixture again, so a load that lost or changed any field would
  // show up here.
  EXPECT_EQ(StreamBytes(out), FixtureBytes());
}

// Cuts the fixture right before each chunk in turn and expects the load to name that chunk.
// Position and Stream size both equal the cut, Block size is the chunk's width, and no byte was
// read. The cut at 0 expects Block size = 4 with 10159. The cut at 4, before the one-byte 02,
// takes that chunk's Expected instead: item count = 3. The cut at 7, after the two name bytes, is
// a short read of 4 bytes with 10169.
TEST(KDXMetadataStream, CutStreamNamesTheFieldItCouldNotRead) {
  const std::vector<uint8_t> all = FixtureBytes();
  size_t offset = 0;
  for (const Chunk& chunk : MetadataStreamFixture) {
    const size_t width = HexToBytes(chunk.Hex).size();
    SCOPED_TRACE(Format("cut at %d before %s", {static_cast<int64_t>(offset), chunk.Hex}));
    TKDXMemoryStream s;
    // Each turn uses a fresh stream and a fresh Metadata, and the stream holds only the bytes
    // before this chunk.
    LoadBytes(s, std::vector<uint8_t>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(offset)));
    Metadata m;
    Raised r = RaisedBy([&] { m.Load(s); });
    std::string expected =
        chunk.Expected != nullptr
            ? chunk.Expected
            : Format("Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = 0 - "
                     "Native error: %d",
                     {static_cast<int64_t>(offset), static_cast<int64_t>(offset), static_cast<int64_t>(width),
                      chunk.LoadCode});
    EXPECT_EQ(r.Message, expected);
    EXPECT_EQ(r.Code, chunk.Expected != nullptr ? chunk.ExpectedCode : chunk.LoadCode);
    // The next turn cuts one chunk further on.
    offset += width;
  }
}

// A stream that takes only Limit bytes, as a full disk would.
class TLimitedStream : public TKDXMemoryStream {
 public:
  // Limit counts bytes from the start of the stream; writes past it store nothing.
  explicit TLimitedStream(int64_t Limit) : FLimit(Limit) {}
  // Writes only the part of Count that fits below the limit, never a negative count, and returns
  // what the memory stream reports. With Limit 4 and Position 4, a 1-byte write finds no room and
  // writes 0 bytes, which the save reports as Bytes Write = 0.
  int32_t Write(const void* Buffer, int32_t Count) override {
    int64_t room = std::max<int64_t>(0, FLimit - Position());
    return TKDXMemoryStream::Write(Buffer, static_cast<int32_t>(std::min<int64_t>(Count, room)));
  }

 private:
  int64_t FLimit;
};

// The stream takes exactly the bytes before each chunk, so the save is refused at that chunk with
// its SaveCode. Position and Stream size both equal the limit, and Block size is the chunk's
// width. Unlike in the load test, no chunk replaces the message here.
TEST(KDXMetadataStream, FullStreamNamesTheFieldItCouldNotWrite) {
  Metadata m;
  // Built once and saved on each turn through the const Save.
  BuildFixtureMetadata(m);
  size_t offset = 0;
  for (const Chunk& chunk : MetadataStreamFixture) {
    const size_t width = HexToBytes(chunk.Hex).size();
    SCOPED_TRACE(Format("full at %d before %s", {static_cast<int64_t>(offset), chunk.Hex}));
    TLimitedStream s(static_cast<int64_t>(offset));
    Raised r = RaisedBy([&] { m.Save(s); });
    EXPECT_EQ(r.Code, chunk.SaveCode);
    EXPECT_EQ(r.Message,
              Format("Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = 0 - "
                     "Native error: %d",
                     {static_cast<int64_t>(offset), static_cast<int64_t>(offset), static_cast<int64_t>(width),
                      chunk.SaveCode}));
    offset += width;
  }
}

}  // namespace
}  // namespace orrivane
