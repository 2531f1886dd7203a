/*
 * Tests field definitions and the generic collection behaviour they share with other metadata
 * lists. CalculateOffsets lays out a record as a null bitmap of one byte per eight fields,
 * followed by each field's buffer, with separate buffer and stored sizes. The positional and
 * name/ID lookups of the base collection are checked. Assign copies items one by one and raises on
 * the first repeated name; it remembers a successful check until the source is changed through any
 * accessor. Default values that look like expressions are parsed by a globally registered factory.
 * Stream loading must refuse sizes and type pairs that could not form a valid record.
 */
#include "engine/storage/meta/KDXFieldDefs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/storage/meta/KDXConstraintDefs.h"
#include "engine/storage/meta/KDXMetaStream.h"
#include "platform/rtl/Exception.h"
#include "tests/storage/MetadataTestSupport.h"
#include "tests/support/Hex.h"

namespace orrivane {
namespace {

using testing::HexToBytes;

// Adds a field and sets its name and type in one step. The field stays owned by Defs, and the
// returned pointer lets a caller set more properties.
TKDXFieldDef* AddField(TKDXFieldDefs& Defs, const std::string& Name, TKDXAdvancedFieldType Type, int32_t Size = 0) {
  TKDXFieldDef* f = Defs.AddFieldDef();
  f->SetName(Name);
  f->SetDataType(Type, Size);
  return f;
}

// Worked layout: three fields need a one-byte bitmap, so ID starts at 1 and takes 4 bytes. NAME
// then starts at 5 and takes 11 (size 10 plus one). DATA starts at 16 and takes 10 bytes in the
// buffer but 6 when stored.
TEST(KDXFieldDefs, LayoutOfIntegerStringBlob) {
  TKDXFieldDefs defs;
  AddField(defs, "ID", aftInteger);
  AddField(defs, "NAME", aftString, 10);
  AddField(defs, "DATA", aftBlob);
  defs.CalculateOffsets();
  struct {
    int32_t BufferSize, StoredSize, BufferOffset, StoredOffset;
  } expected[] = {{4, 4, 1, 1}, {11, 11, 5, 5}, {10, 6, 16, 16}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TKDXFieldDef* f = defs.GetFieldDef(i);
    EXPECT_EQ(f->BufferSize(), expected[i].BufferSize);
    EXPECT_EQ(f->StoredSize(), expected[i].StoredSize);
    EXPECT_EQ(f->BufferOffset(), expected[i].BufferOffset);
    EXPECT_EQ(f->StoredOffset(), expected[i].StoredOffset);
  }
  // The buffer total is 1 + 4 + 11 + 10 = 26, and the stored total is 1 + 4 + 11 + 6 = 22.
  EXPECT_EQ(defs.GetRecordBufferSize(), 26);
  EXPECT_EQ(defs.GetStoredRecordSize(), 22);
}

// The bitmap takes (Fields + 7) / 8 bytes, so 0 fields give 0 bytes, 8 give 1 and 9 give 2. With
// no fields there is no bitmap at all.
TEST(KDXFieldDefs, NullBitmapTakesOneBytePerEightFields) {
  struct {
    int Fields;
    int32_t Bitmap;
  } cases[] = {{0, 0}, {1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fields);
    TKDXFieldDefs defs;
    for (int i = 0; i < c.Fields; ++i) AddField(defs, "F" + std::to_string(i), aftByte);
    defs.CalculateOffsets();
    // Each aftByte field adds one byte, so the total is the bitmap plus the field count, and the
    // first field starts right after the bitmap.
    EXPECT_EQ(defs.GetRecordBufferSize(), c.Bitmap + c.Fields);
    EXPECT_EQ(defs.GetStoredRecordSize(), c.Bitmap + c.Fields);
    if (c.Fields > 0) {
      EXPECT_EQ(defs.GetFieldDef(0)->BufferOffset(), c.Bitmap);
    }
  }
}

// Buffer size depends on the type: a string of Size 10 takes 11 bytes, a wide string (10 + 1) * 2
// = 22, and memos take 10 in the buffer but 6 stored. AutoInc shares the integer base type.
TEST(KDXFieldDefs, SizesFollowTheType) {
  struct {
    TKDXAdvancedFieldType Type;
    int32_t Size, BufferSize, StoredSize;
    TKDXBaseFieldType Base;
  } cases[] = {
      {aftString, 10, 11, 11, bftString},     {aftWideString, 10, 22, 22, bftWideString},
      {aftInteger, 0, 4, 4, bftInteger},      {aftDateTime, 0, 8, 8, bftDateTime},
      {aftMemo, 0, 10, 6, bftMemo},           {aftWideMemo, 0, 10, 6, bftWideMemo},
      {aftAutoInc, 0, 4, 4, bftInteger},      {aftExtended, 0, 10, 10, bftExtended},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Type));
    TKDXFieldDef f;
    f.SetDataType(c.Type, c.Size);
    EXPECT_EQ(f.AdvancedType(), c.Type);
    EXPECT_EQ(f.BaseType(), c.Base);
    EXPECT_EQ(f.Size(), c.Size);
    EXPECT_EQ(f.BufferSize(), c.BufferSize);
    EXPECT_EQ(f.StoredSize(), c.StoredSize);
  }
}

// Setting a type with no base type raises, and the field keeps its previous type, so a failed call
// changes nothing.
TEST(KDXFieldDefs, TypeWithoutBaseTypeIsRefused) {
  TKDXFieldDef f;
  f.SetDataType(aftInteger, 0);
  Raised r = RaisedBy([&] { f.SetDataType(static_cast<TKDXAdvancedFieldType>(40), 0); });
  EXPECT_EQ(r.Code, 30007);
  EXPECT_EQ(r.Message, "Unsupported data type 'Unknown' - Native error: 30007");
  EXPECT_EQ(f.AdvancedType(), aftInteger);  // unchanged
}

// A string of size 0x7FFFFFF0 needs a buffer of 0x7FFFFFF1 bytes, and adding the second field's
// 101 bytes passes INT32_MAX. The sum must raise EIntOverflow and must not wrap.
TEST(KDXFieldDefs, LayoutSumsThatOverflowRaise) {
  TKDXFieldDefs defs;
  AddField(defs, "A", aftString, 0x7FFFFFF0);
  AddField(defs, "B", aftString, 100);
  EXPECT_THROW(defs.CalculateOffsets(), EIntOverflow);
}

// Name lookups ignore case, including for the accented letters shown, and need a full match ("nam"
// finds nothing). ID lookups return the first item with that ID.
TEST(KDXMetaObjectDefs, LookupsByNameAndID) {
  TKDXFieldDefs defs;
  AddField(defs, "NAME", aftInteger)->SetObjectID(7);
  AddField(defs, "\xC3\xA9t\xC3\xA9", aftInteger)->SetObjectID(9);  // "été"
  AddField(defs, "Name", aftInteger)->SetObjectID(7);
  EXPECT_EQ(defs.IndexOfName("name"), 0);
  EXPECT_EQ(defs.IndexOfName("\xC3\x89T\xC3\x89"), 1);  // "ÉTÉ"
  EXPECT_EQ(defs.IndexOfName("nam"), -1);
  EXPECT_EQ(defs.FindByName("NaMe"), defs.GetItem(0));
  EXPECT_EQ(defs.FindFieldByName("other"), nullptr);
  // Both "NAME" and "Name" carry ID 7, and the first of them, index 0, is returned.
  EXPECT_EQ(defs.IndexOfID(7), 0);
  EXPECT_EQ(defs.IndexOfID(9), 1);
  EXPECT_EQ(defs.IndexOfID(-1), -1);
  EXPECT_EQ(defs.FindByID(9), defs.GetItem(1));
  EXPECT_EQ(defs.FindByID(3), nullptr);
}

// Move removes and reinserts: moving item 0 to 2 turns ABCD into BCAD. Delete(1) then gives BAD,
// Insert at the count (3) appends to give BADE, and SetItem replaces item 0 to give FADE.
TEST(KDXMetaObjectDefs, PositionalOperations) {
  TKDXFieldDefs defs;
  for (const char* n : {"A", "B", "C", "D"}) AddField(defs, n, aftInteger);
  auto names = [&] {
    std::string s;
    for (int i = 0; i < defs.GetCount(); ++i) s += defs.GetItem(i)->Name();
    return s;
  };
  defs.Move(0, 2);
  EXPECT_EQ(names(), "BCAD");
  defs.Delete(1);
  EXPECT_EQ(names(), "BAD");
  auto e = std::make_unique<TKDXFieldDef>();
  e->SetName("E");
  defs.Insert(3, std::move(e));
  EXPECT_EQ(names(), "BADE");
  auto f = std::make_unique<TKDXFieldDef>();
  f->SetName("F");
  defs.SetItem(0, std::move(f));
  EXPECT_EQ(names(), "FADE");
  struct {
    std::function<void()> Run;
    const char* Message;
  } cases[] = {
      {[&] { defs.GetItem(4); }, "Invalid item number - ItemNo = 4, ItemCount = 4 - Native error: 10413"},
      {[&] { defs.Delete(-1); }, "Invalid item number - ItemNo = -1, ItemCount = 4 - Native error: 10413"},
      {[&] { defs.Move(0, 4); }, "Invalid item number - ItemNo = 4, ItemCount = 4 - Native error: 10413"},
      {[&] { defs.Insert(5, std::make_unique<TKDXFieldDef>()); },
       "Invalid item number - ItemNo = 5, ItemCount = 5 - Native error: 10413"},
  };
  for (const auto& c : cases) {
    Raised r = RaisedBy(c.Run);
    EXPECT_EQ(r.Code, 10413);
    EXPECT_EQ(r.Message, c.Message);
  }
  // After the refusals the order is still FADE, so no failed call changed the list.
  EXPECT_EQ(names(), "FADE");
}

// Assign copies every property of the source field, including its layout and BLOB and autoinc
// settings, but leaves TableFieldNo at 0.
TEST(KDXFieldDefs, AssignCopiesEverythingButTableFieldNo) {
  TKDXFieldDefs source;
  TKDXFieldDef* s = AddField(source, "DATA", aftBlob);
  s->SetObjectID(12);
  s->SetTableFieldNo(5);
  s->SetBlobCompressionAlgorithm(2);
  s->SetBlobCompressionMode(9);
  s->SetBlobBlockSize(4096);
  s->SetAutoincIncrement(3);
  s->SetAutoincInitialValue(4);
  s->SetAutoincMinValue(5);
  s->SetAutoincMaxValue(6);
  s->SetAutoincCycled(true);
  TKDXVariant text;
  text.SetAsString("abc");
  s->SetDefaultValue(text);
  source.CalculateOffsets();

  TKDXFieldDefs copy;
  AddField(copy, "OLD", aftInteger);
  // The copy starts with "OLD", and Assign replaces it, leaving a count of 1.
  copy.Assign(source);
  ASSERT_EQ(copy.GetCount(), 1);
  const TKDXFieldDef* c = copy.GetFieldDef(0);
  EXPECT_EQ(c->Name(), "DATA");
  EXPECT_EQ(c->ObjectID(), 12);
  EXPECT_EQ(c->TableFieldNo(), 0);
  EXPECT_EQ(c->AdvancedType(), aftBlob);
  EXPECT_EQ(c->BufferSize(), 10);
  EXPECT_EQ(c->StoredSize(), 6);
  // The offset comes from the source's CalculateOffsets, because the copy never computed its own.
  EXPECT_EQ(c->BufferOffset(), 1);
  EXPECT_EQ(c->BlobCompressionAlgorithm(), 2);
  EXPECT_EQ(c->BlobCompressionMode(), 9);
  EXPECT_EQ(c->BlobBlockSize(), 4096);
  EXPECT_EQ(c->AutoincIncrement(), 3);
  EXPECT_EQ(c->AutoincInitialValue(), 4);
  EXPECT_EQ(c->AutoincMinValue(), 5);
  EXPECT_EQ(c->AutoincMaxValue(), 6);
  EXPECT_TRUE(c->AutoincCycled());
  EXPECT_EQ(c->DefaultValue().GetAsString(), "abc");
  // The copy has its own buffer: it outlives the source.
  EXPECT_FALSE(c->DefaultValue().DataNotOwned());
  EXPECT_NE(c->DefaultValue().Data(), s->DefaultValue().Data());
  // Clearing the source frees its fields, but the copy's default value must still read "abc",
  // which shows the copy owns its own data.
  source.Clear();
  EXPECT_EQ(c->DefaultValue().GetAsString(), "abc");
}

// Names are compared without regard to case, so "Id" repeats "ID". The error names the later item.
TEST(KDXFieldDefs, AssignRefusesARepeatedName) {
  TKDXFieldDefs source;
  AddField(source, "ID", aftInteger);
  AddField(source, "NAME", aftString, 5);
  AddField(source, "Id", aftInteger);
  TKDXFieldDefs copy;
  Raised r = RaisedBy([&] { copy.Assign(source); });
  EXPECT_EQ(r.Code, 10424);
  EXPECT_EQ(r.Message, "Duplicate field name Id - Native error: 10424");
  // The copy keeps the two fields copied before the repeat was met, so Assign is not
  // all-or-nothing.
  EXPECT_EQ(copy.GetCount(), 2);
}

// A wide list's copy checks its names through a set: it refuses the same
// repeats, with the same error, as a short list's copy, and copies every
// field before the repeat.
TEST(KDXFieldDefs, AssignRefusesARepeatedNameOfAWideList) {
  // Repeats that differ only in case (including the accented pair) must be caught at every width
  // tried.
  struct TCase {
    const char* First;
    const char* Repeat;
  };
  const TCase cases[] = {{"Id", "ID"}, {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"}, {"\xC5\xBF", "S"}};
  for (const TCase& c : cases) {
    for (const int width : {3, 16, 17, 60}) {
      TKDXFieldDefs source;
      AddField(source, c.First, aftInteger);
      // The first name is followed by width - 1 distinct fields, so the repeat sits at index
      // width.
      for (int i = 1; i < width; ++i) AddField(source, "F" + std::to_string(i), aftInteger);
      AddField(source, c.Repeat, aftInteger);
      AddField(source, "LAST", aftInteger);
      TKDXFieldDefs copy;
      Raised r = RaisedBy([&] { copy.Assign(source); });
      EXPECT_EQ(r.Code, 10424) << c.Repeat << " after " << width;
      EXPECT_EQ(r.Message, std::string("Duplicate field name ") + c.Repeat + " - Native error: 10424");
      // Exactly width fields come before the repeat, and all of them must have been copied.
      EXPECT_EQ(copy.GetCount(), width);
    }
  }
}

// A copy remembers that its source's names were found distinct and skips
// the check next time, but only while the source stays as checked: any way
// of adding an item or reaching one writable makes the next copy check
// again. A check that failed is not remembered.
TEST(KDXFieldDefs, AChangeAfterACheckedCopyIsCheckedAgain) {
  // Each change reaches an item in a different way: by adding one, through GetFieldDef,
  // FindFieldByName or FindByID, by Insert, or by SetItem. Each one must make a repeated name that
  // the next Assign detects.
  struct TCase {
    const char* What;
    std::function<void(TKDXFieldDefs&)> Change;
    const char* Repeat;
  };
  const TCase cases[] = {
      {"added", [](TKDXFieldDefs& D) { AddField(D, "id", aftInteger); }, "id"},
      {"renamed by position", [](TKDXFieldDefs& D) { D.GetFieldDef(2)->SetName("NAME"); }, "NAME"},
      {"renamed by name", [](TKDXFieldDefs& D) { D.FindFieldByName("Size")->SetName("Id"); }, "Id"},
      {"renamed by id", [](TKDXFieldDefs& D) { D.FindByID(3)->SetName("name"); }, "name"},
      {"inserted", [](TKDXFieldDefs& D) {
         auto f = std::make_unique<TKDXFieldDef>();
         f->SetName("SIZE");
         D.Insert(3, std::move(f));
       }, "SIZE"},
      {"replaced", [](TKDXFieldDefs& D) {
         auto f = std::make_unique<TKDXFieldDef>();
         f->SetName("ID");
         D.SetItem(1, std::move(f));
       }, "ID"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TKDXFieldDefs source;
    AddField(source, "ID", aftInteger)->SetObjectID(1);
    AddField(source, "Name", aftString, 5)->SetObjectID(2);
    AddField(source, "Size", aftInteger)->SetObjectID(3);
    TKDXFieldDefs first, second;
    first.Assign(source);
    second.Assign(source);  // the remembered check
    c.Change(source);
    TKDXFieldDefs copy;
    // The third copy would reuse the remembered check if the change had not reset it, so this
    // Assign proves the reset happened.
    Raised r = RaisedBy([&] { copy.Assign(source); });
    EXPECT_EQ(r.Code, 10424);
    EXPECT_EQ(r.Message, std::string("Duplicate field name ") + c.Repeat + " - Native error: 10424");
    // A failed check is not remembered: the next copy is refused too.
    Raised again = RaisedBy([&] { copy.Assign(source); });
    EXPECT_EQ(again.Code, 10424);
  }
  // A copy made from a checked copy is itself known checked and may be
  // copied on; a change to it is checked again too.
  TKDXFieldDefs source, middle, last;
  AddField(source, "A", aftInteger);
  AddField(source, "B", aftInteger);
  middle.Assign(source);
  last.Assign(middle);
  ASSERT_EQ(last.GetCount(), 2);
  EXPECT_EQ(last.GetFieldDef(1)->Name(), "B");
  middle.GetFieldDef(0)->SetName("b");
  TKDXFieldDefs end;
  EXPECT_EQ(RaisedBy([&] { end.Assign(middle); }).Code, 10424);
}

// AssignDistinct copies from a list that is already known to hold distinct names. Every fourth
// name holds an accented letter, to test case folding beyond ASCII.
TEST(KDXFieldDefs, AssignCopiesAWideListOfDistinctNames) {
  TKDXFieldDefs source;
  for (int i = 0; i < 60; ++i) AddField(source, (i % 4 == 0 ? "n\xC3\xA9" : "N") + std::to_string(i), aftInteger);
  TKDXFieldDefs copy, again;
  copy.Assign(source);
  again.AssignDistinct(copy);
  ASSERT_EQ(again.GetCount(), 60);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(again.GetFieldDef(i)->Name(), source.GetFieldDef(i)->Name());
  // Index 4 is a multiple of 4, so its name is the accented "né4". The upper-case lookup finds it
  // at 4 because name matching ignores case.
  EXPECT_EQ(again.IndexOfName("N\xC3\x89" "4"), 4);
}

// A new field has no object ID (-1), no type, a null untyped default, 102400-byte BLOB blocks, an
// autoinc step of 1 with a maximum of INT64_MAX, and no parsed expression.
TEST(KDXFieldDefs, NewDefinitionDefaults) {
  TKDXFieldDef f;
  EXPECT_EQ(f.ObjectID(), -1);
  EXPECT_EQ(f.BaseType(), bftNone);
  EXPECT_TRUE(f.DefaultValue().IsNull());
  EXPECT_EQ(f.DefaultValue().DataType(), bftNone);
  EXPECT_EQ(f.BlobBlockSize(), 102400);
  EXPECT_EQ(f.AutoincIncrement(), 1);
  EXPECT_EQ(f.AutoincMaxValue(), INT64_MAX);
  EXPECT_EQ(f.DefaultExpression(), nullptr);
}

// A stand-in for the query layer: texts starting with '=' are expressions.
class TFakeExpression : public TKDXDefaultExpression {
 public:
  // Stores the text it was parsed from, so the test can see which default produced it.
  explicit TFakeExpression(std::string Text) : Text(std::move(Text)) {}
  std::string Text;
};

class TFakeFactory : public TKDXDefaultExpressionFactory {
 public:
  // Only non-null strings that begin with '=' count as expressions; everything else stays a
  // literal default.
  bool IsExpressionDefault(const TKDXVariant& Value) const override {
    return Value.IsString() && !Value.IsNull() && Value.GetAsString().starts_with("=");
  }
  std::unique_ptr<TKDXDefaultExpression> Parse(const TKDXVariant& Value) const override {
    // Parse is const but counts its calls, which is why Parsed is mutable.
    ++Parsed;
    return std::make_unique<TFakeExpression>(Value.GetAsString());
  }
  mutable int Parsed = 0;
};

// Registers the factory for the life of the scope and clears it afterwards, so later tests see no
// factory.
class ScopedFactory {
 public:
  explicit ScopedFactory(const TKDXDefaultExpressionFactory* F) { SetDefaultExpressionFactory(F); }
  ~ScopedFactory() { SetDefaultExpressionFactory(nullptr); }
};

// With no factory registered, a default stays a literal. Once one is registered,
// PrepareDefaultExpression parses the default.
TEST(KDXFieldDefs, DefaultExpressionsComeFromTheRegisteredFactory) {
  TKDXFieldDef f;
  f.SetDataType(aftDateTime, 0);
  TKDXVariant text;
  text.SetAsString("=NOW");
  f.SetDefaultValue(text);
  EXPECT_EQ(f.DefaultExpression(), nullptr);  // no factory: a literal

  TFakeFactory factory;
  ScopedFactory scope(&factory);
  f.PrepareDefaultExpression();
  ASSERT_NE(f.DefaultExpression(), nullptr);
  EXPECT_EQ(static_cast<const TFakeExpression*>(f.DefaultExpression())->Text, "=NOW");

  // Assign and a stream load parse again for their own copy.
  TKDXFieldDef copy;
  copy.Assign(f);
  ASSERT_NE(copy.DefaultExpression(), nullptr);
  EXPECT_NE(copy.DefaultExpression(), f.DefaultExpression());
  TKDXMemoryStream stream;
  f.SaveToStream(stream);
  stream.SetPosition(0);
  TKDXFieldDef loaded;
  loaded.LoadFromStream(stream);
  ASSERT_NE(loaded.DefaultExpression(), nullptr);
  // Three parses: PrepareDefaultExpression, Assign and LoadFromStream. The copy and the loaded
  // field do not share the original's expression.
  EXPECT_EQ(factory.Parsed, 3);

  text.SetAsString("123");
  f.SetDefaultValue(text);
  // A default that no longer looks like an expression drops the parsed expression.
  EXPECT_EQ(f.DefaultExpression(), nullptr);
}

// The constraint collection refuses generic item creation; its items come only from the
// kind-specific adds such as AddCheck and AddPrimary.
TEST(KDXMetaObjectDefs, ConstraintCollectionCreatesNoItemOfItsOwn) {
  TKDXConstraintDefs defs;
  Raised r = RaisedBy([&] { defs.InternalAddCreated(); });
  EXPECT_EQ(r.Code, 30339);
  EXPECT_EQ(r.Message,
            "The method 'InternalAddCreated' not overrided in class 'TKDXConstraintDefs' - Native error: 30339");
}

// Each stream holds a count followed by one field. The load must fail with the exact code and
// message listed, and a negative count is refused before any field is read.
TEST(KDXFieldDefs, DamagedFieldStreamsAreRefused) {
  // One field "F", ObjectID 1, of the given base/advanced type and size.
  struct {
    const char* What;
    const char* Hex;
    int32_t Code;
    const char* Message;
  } cases[] = {
      {"negative size", "01 00 00 00  01 46 01 00 00 00  03 02 FF FF FF FF", 10189,
       "Invalid stream data: field size = -1 - Native error: 10189"},
      {"unknown base type",
       "01 00 00 00  01 46 01 00 00 00  63 07 00 00 00 00"
       "  01 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  00"
       "  00 FF",
       30050, "Unknown DataType: 'Unknown' - Native error: 30050"},
      {"size without a buffer size",
       "01 00 00 00  01 46 01 00 00 00  04 04 FF FF FF 3F"
       "  01 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  00"
       "  00 FF",
       10189, "Invalid stream data: field size = 1073741823 - Native error: 10189"},
      {"count below 0", "FE FF FF FF", 10159, "Invalid stream data: item count = -2 - Native error: 10159"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TKDXMemoryStream s;
    LoadBytes(s, HexToBytes(c.Hex));
    TKDXFieldDefs defs;
    Raised r = RaisedBy([&] { defs.LoadFromStream(s); });
    EXPECT_EQ(r.Code, c.Code);
    EXPECT_EQ(r.Message, c.Message);
  }
}

// The stored types and size of one field "F", ObjectID 1, followed by the
// rest of a field definition without BLOB settings.
std::vector<uint8_t> StoredField(uint8_t Base, uint8_t Advanced, int32_t Size) {
  // Writes the name, object ID, base type, advanced type and size through the metadata writers,
  // then appends a fixed tail so the stream forms a whole field definition.
  TKDXMemoryStream s;
  WriteShortString(s, "F", 0, 0);
  WriteMetaInt32(s, 1, 0);
  WriteMetaByte(s, Base, 0);
  WriteMetaByte(s, Advanced, 0);
  WriteMetaInt32(s, Size, 0);
  std::vector<uint8_t> bytes = StreamBytes(s);
  const auto rest = HexToBytes(
      "01 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  00"
      "  00 FF");
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

// A stored field is taken only as a type the catalogue knows, with its own
// base type, and with a length whose value buffer a record can hold (the
// largest page is 65535 bytes): a damaged size cannot make a record buffer
// of a gigabyte, nor a damaged base type a layout the advanced type denies.
TEST(KDXFieldDefs, StoredTypesMustAgreeAndSizesStayWithinAPage) {
  // A type pair is refused when the base type is not the advanced type's own. A size is refused
  // when the value buffer would not fit in a 65535-byte page. The longest string, 65534, needs
  // 65535 bytes, and the longest wide string, 32766, needs (32766 + 1) * 2 = 65534.
  struct Case {
    const char* What;
    uint8_t Base, Advanced;
    int32_t Size;
    int32_t Code;          // 0: loads
    std::string Message;   // when refused
    int32_t BufferSize;    // when loaded
  } cases[] = {
      {"longest string", bftString, aftString, 65534, 0, "", 65535},
      {"longest wide string", bftWideString, aftWideString, 32766, 0, "", 65534},
      {"guid", bftChar, aftGuid, 38, 0, "", 39},
      {"integer with a stray size", bftInteger, aftInteger, 10, 0, "", 4},
      {"string of a gigabyte", bftString, aftString, 0x40000000, 10189,
       "Invalid stream data: field size = 1073741824 - Native error: 10189", 0},
      {"string one past a page", bftString, aftString, 65535, 10189,
       "Invalid stream data: field size = 65535 - Native error: 10189", 0},
      {"wide string one past a page", bftWideString, aftWideString, 32767, 10189,
       "Invalid stream data: field size = 32767 - Native error: 10189", 0},
      {"bytes one past a page", bftBytes, aftBytes, 65535, 10189,
       "Invalid stream data: field size = 65535 - Native error: 10189", 0},
      {"integer with a damaged size", bftInteger, aftInteger, 65536, 10189,
       "Invalid stream data: field size = 65536 - Native error: 10189", 0},
      {"base type of another advanced type", bftString, aftInteger, 0, 10187,
       "Invalid stream data: base type = 3 - Native error: 10187", 0},
      {"blob base under an integer", bftBlob, aftInteger, 0, 10187,
       "Invalid stream data: base type = 18 - Native error: 10187", 0},
      {"wide base under a string", bftWideString, aftString, 10, 10187,
       "Invalid stream data: base type = 4 - Native error: 10187", 0},
      {"advanced type unknown", bftInteger, 99, 0, 10188,
       "Invalid stream data: advanced type = 99 - Native error: 10188", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TKDXMemoryStream s;
    LoadBytes(s, StoredField(c.Base, c.Advanced, c.Size));
    TKDXFieldDef f;
    Raised r = RaisedBy([&] { f.LoadFromStream(s); });
    EXPECT_EQ(r.Code, c.Code);
    if (c.Code != 0) {
      EXPECT_EQ(r.Message, c.Message);
    } else {
      EXPECT_EQ(f.BufferSize(), c.BufferSize);
      // On a successful load, the stored size is kept as is, and the buffer size comes from the
      // type.
      EXPECT_EQ(f.Size(), c.Size);
    }
  }
}

// A non-BLOB field does not carry its BLOB settings through a save and load: they come back as 0,
// 0 and 102400.
TEST(KDXFieldDefs, NonBlobFieldReloadsWithDefaultBlobSettings) {
  TKDXFieldDef f;
  f.SetDataType(aftInteger, 0);
  f.SetBlobCompressionAlgorithm(2);
  f.SetBlobCompressionMode(5);
  f.SetBlobBlockSize(777);
  TKDXMemoryStream s;
  f.SaveToStream(s);
  s.SetPosition(0);
  TKDXFieldDef loaded;
  // The loaded field starts with a different algorithm, so the result shows that loading resets
  // the setting rather than leaving it as it was.
  loaded.SetBlobCompressionAlgorithm(3);
  loaded.LoadFromStream(s);
  EXPECT_EQ(loaded.BlobCompressionAlgorithm(), 0);
  EXPECT_EQ(loaded.BlobCompressionMode(), 0);
  EXPECT_EQ(loaded.BlobBlockSize(), 102400);
}

}  // namespace
}  // namespace orrivane
