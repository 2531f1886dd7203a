/*
 * Tests how a constraint collection copies itself, and how it refuses damaged streams and names
 * too long for their frames. Assign must rebuild each constraint as the subclass of its kind and
 * give it its own value buffers. LoadFromStream reads a count, then for each item a kind byte and
 * that kind's frames, and raises a coded error for an unknown kind or a length field that does not
 * fit. SaveToStream refuses over-long names, and the names it accepts must survive a save, load
 * and second save with identical bytes.
 */
#include "engine/storage/meta/KDXConstraintDefs.h"

#include <gtest/gtest.h>

#include "tests/storage/MetadataTestSupport.h"
#include "tests/support/Hex.h"

namespace orrivane {
namespace {

using testing::HexToBytes;

// Fills a source with one constraint of each kind, setting every field on the check constraint, so
// the copy can be compared field by field.
TEST(KDXConstraintDefs, AssignRecreatesEachConstraintByItsKind) {
  TKDXConstraintDefs source;
  TKDXConstraintDefCheck* check = source.AddCheck();
  check->SetName("CHK");
  check->SetObjectID(3);
  check->SetReservedName("R");
  check->SetReservedID(9);
  check->SetTableName("T");
  check->SetTableID(1);
  check->SetColumnName("AGE");
  check->SetColumnID(2);
  TKDXVariant bound;
  bound.SetAsInteger(0);
  check->SetMinValue(bound);
  bound.SetAsInteger(150);
  check->SetMaxValue(bound);
  source.AddNotNull()->SetName("NN");
  TKDXConstraintDefPrimary* pk = source.AddPrimary();
  pk->SetName("C_PK$ID");
  pk->AddKeyColumn({"ID", 1});
  source.AddUnique()->SetName("NN");  // names may repeat among constraints

  // The copy already holds one item, so a count of 4 after Assign shows that Assign drops existing
  // items rather than appending to them.
  TKDXConstraintDefs copy;
  copy.AddNotNull();
  copy.Assign(source);
  ASSERT_EQ(copy.GetCount(), 4);
  const TKDXConstraintKind kinds[] = {ckCheck, ckNotNull, ckPrimary, ckUnique};
  // Kinds must come back in source order: check, not-null, primary, unique.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(copy.GetConstraintDef(i)->Kind(), kinds[i]);
  // The dynamic_cast succeeds only if Assign built a real check subclass and not a base
  // TKDXConstraintDef, so the kind-specific fields can be read back.
  auto* c = dynamic_cast<TKDXConstraintDefCheck*>(copy.GetConstraintDef(0));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Name(), "CHK");
  EXPECT_EQ(c->ObjectID(), 3);
  EXPECT_EQ(c->ReservedName(), "R");
  EXPECT_EQ(c->ReservedID(), 9);
  EXPECT_EQ(c->TableName(), "T");
  EXPECT_EQ(c->TableID(), 1);
  EXPECT_EQ(c->ColumnName(), "AGE");
  EXPECT_EQ(c->ColumnID(), 2);
  EXPECT_EQ(c->MinValue().GetAsInteger(), 0);
  EXPECT_EQ(c->MaxValue().GetAsInteger(), 150);
  EXPECT_NE(c->MaxValue().Data(), check->MaxValue().Data());  // own buffers
  // The primary key's key-column list must be copied too, with its name and ID.
  auto* p = dynamic_cast<TKDXConstraintDefPrimary*>(copy.GetConstraintDef(2));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->KeyColumns().size(), 1u);
  EXPECT_EQ(p->KeyColumns()[0].Name, "ID");
  EXPECT_EQ(p->KeyColumns()[0].ID, 1);
}

// Stream bytes of a collection holding one constraint of kind Kind: the
// count, the kind byte, then Body.
std::vector<uint8_t> OneConstraint(uint8_t Kind, std::string_view Body) {
  // Leading count of one item; the kind byte and body follow.
  std::vector<uint8_t> b = HexToBytes("01 00 00 00");
  b.push_back(Kind);
  std::vector<uint8_t> body = HexToBytes(Body);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Each case must fail with its exact code and message, so a reader that stopped early or read past
// a frame would show up as a different error. Each kind's reader reports its own codes, which
// tells a maintainer which reader raised the error.
TEST(KDXConstraintDefs, DamagedStreamsAreRefused) {
  // Header of a constraint named "C", ObjectID 1, then three identifiers.
  const std::string head = "01 43 01 00 00 00  00 00 00 00 05 00 00 00 02 00 00 00 ";
  struct {
    const char* What;
    std::vector<uint8_t> Bytes;
    int32_t Code;
    const char* Message;
  } cases[] = {
      {"kind 1", OneConstraint(1, head), 30316, "Unknown Constraint Type: '1' - Native error: 30316"},
      {"kind 5", OneConstraint(5, head), 30316, "Unknown Constraint Type: '5' - Native error: 30316"},
      {"not-null frame claims more than it holds", OneConstraint(3, head + "02 05 41"), 10252,
       "Invalid stream data: name length = 5 - Native error: 10252"},
      {"check frame claims more than it holds", OneConstraint(4, head + "01 00 03 07 41 42"), 10235,
       "Invalid stream data: name length = 7 - Native error: 10235"},
      {"unique frame of length 0", OneConstraint(2, head + "00 00 00 00"), 30305,
       "Invalid stream data: name length = 0 - Native error: 30305"},
      {"unique frame over 256 bytes", OneConstraint(2, head + "01 00 00 00 00  01 00 00 00 00  01 01 00 00"), 30321,
       "Invalid stream data: name length = 257 - Native error: 30321"},
      {"key column count below 0",
       OneConstraint(2, head + "01 00 00 00 00 01 00 00 00 00 01 00 00 00 00 FF FF FF FF"), 30309,
       "Invalid stream data: item count = -1 - Native error: 30309"},
      {"key column frame over 256 bytes",
       OneConstraint(2, head + "01 00 00 00 00 01 00 00 00 00 01 00 00 00 00 01 00 00 00 07 00 00 00 FF FF FF 7F 00"),
       30311, "Invalid stream data: name length = 2147483647 - Native error: 30311"},
      {"check bound of 2 GB", OneConstraint(4, head + "01 00 01 00 01 00 03 00 FF FF FF 7F 61"), 10185,
       "Invalid stream data: value size = 2147483647 - Native error: 10185"},
      {"collection count of 2^31 - 1", HexToBytes("FF FF FF 7F 03"), 10159,
       "Invalid stream data: item count = 2147483647 - Native error: 10159"},
  };
  // Each case uses a fresh stream and collection, so no case depends on state left by another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TKDXMemoryStream s;
    LoadBytes(s, c.Bytes);
    TKDXConstraintDefs defs;
    // RaisedBy runs the load and captures the raised code and message for comparison.
    Raised r = RaisedBy([&] { defs.LoadFromStream(s); });
    EXPECT_EQ(r.Code, c.Code);
    EXPECT_EQ(r.Message, c.Message);
  }
}

// A frame's length byte may cover more bytes than the name uses: the reader keeps only the
// characters counted and skips the rest of the frame.
TEST(KDXConstraintDefs, FramesKeepOnlyTheCharactersTheirLengthByteCounts) {
  // Not-null names: "" as an empty frame, "T" in a frame one byte too long.
  TKDXMemoryStream s;
  LoadBytes(s, OneConstraint(3, "01 43 01 00 00 00  00 00 00 00 05 00 00 00 02 00 00 00  00  03 01 54 58  02 01 41"));
  TKDXConstraintDefs defs;
  defs.LoadFromStream(s);
  const TKDXConstraintDef* d = defs.GetConstraintDef(0);
  EXPECT_EQ(d->ReservedName(), "");
  EXPECT_EQ(d->TableName(), "T");
  EXPECT_EQ(d->ColumnName(), "A");
  // The whole stream must be consumed, which shows that the padding byte inside the longer frame
  // was skipped, not left for the next field to read.
  EXPECT_EQ(s.Position(), s.GetSize());
}

// Not-null and check frames accept names up to 254 characters, while unique, key-column and header
// frames accept up to 255. SaveToStream raises before storing a name over its limit.
TEST(KDXConstraintDefs, NamesTooLongForTheirFrameAreNotStored) {
  const std::string n254(254, 'x'), n255(255, 'x'), n256(256, 'x');
  struct {
    const char* What;
    std::function<void(TKDXConstraintDefs&)> Fill;
    // A code of 0 means the save must succeed and its bytes must round-trip.
    int32_t Code;  // 0: stored and read back
    const char* Message;
  } cases[] = {
      {"not null, 254", [&](TKDXConstraintDefs& d) { d.AddNotNull()->SetTableName(n254); }, 0, ""},
      {"not null, 255", [&](TKDXConstraintDefs& d) { d.AddNotNull()->SetTableName(n255); }, 10245,
       "Name too long for stream: length = 255, maximum = 254 - Native error: 10245"},
      {"check, 255", [&](TKDXConstraintDefs& d) { d.AddCheck()->SetColumnName(n255); }, 10225,
       "Name too long for stream: length = 255, maximum = 254 - Native error: 10225"},
      {"unique, 255", [&](TKDXConstraintDefs& d) { d.AddUnique()->SetColumnName(n255); }, 0, ""},
      {"unique, 256", [&](TKDXConstraintDefs& d) { d.AddUnique()->SetReservedName(n256); }, 30315,
       "Name too long for stream: length = 256, maximum = 255 - Native error: 30315"},
      {"key column, 256", [&](TKDXConstraintDefs& d) { d.AddPrimary()->AddKeyColumn({n256, 1}); }, 30321,
       "Name too long for stream: length = 256, maximum = 255 - Native error: 30321"},
      {"header, 256", [&](TKDXConstraintDefs& d) { d.AddPrimary()->SetName(n256); }, 10164,
       "Name too long for stream: length = 256, maximum = 255 - Native error: 10164"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TKDXConstraintDefs defs;
    c.Fill(defs);
    TKDXMemoryStream s;
    Raised r = RaisedBy([&] { defs.SaveToStream(s); });
    EXPECT_EQ(r.Code, c.Code);
    EXPECT_EQ(r.Message, c.Message);
    // Refused saves are not reloaded; only accepted ones are checked for a byte-exact round trip.
    if (c.Code != 0) continue;
    std::vector<uint8_t> saved = StreamBytes(s);
    s.SetPosition(0);
    TKDXConstraintDefs loaded;
    loaded.LoadFromStream(s);
    TKDXMemoryStream again;
    loaded.SaveToStream(again);
    // Loading the saved bytes and saving again must reproduce them exactly, so every name at its
    // limit survives the frame.
    EXPECT_EQ(StreamBytes(again), saved);
  }
}

}  // namespace
}  // namespace orrivane
