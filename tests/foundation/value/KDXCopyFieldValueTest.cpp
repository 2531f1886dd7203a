/*
 * Checks `CopyFieldValue` between fields of two in-memory datasets that share one column layout:
 * varbytes, integers, texts, a blob, a wide memo and a float. Each case writes a source field,
 * then copies it into a target field of the same or a different type. The tests cover blobs, which
 * lose a leading graphic header only when its size matches the bytes after it. They also cover
 * wide text to and from blobs as UTF-16 bytes, integer widening with nulls kept, and varbytes
 * written only when they change.
 */
#include "engine/foundation/value/KDXCopyFieldValue.h"

#include <gtest/gtest.h>

#include "platform/data/BinaryFields.h"
#include "tests/platform/data/VectorDataSet.h"

namespace orrivane {
namespace {

std::vector<TColumn> Columns() {
  return {{"VB", ftVarBytes, 4}, {"L", ftLargeint},     {"I", ftInteger},   {"S", ftString, 10},
          {"W", ftWideString, 10}, {"BL", ftBlob},       {"WM", ftWideMemo}, {"F", ftFloat}};
}

// Two open datasets: the source holds one posted record, the target one
// record in insert state; each case writes its source field and copies.
class CopyFieldValueTest : public ::testing::Test {
 protected:
  // Both datasets must be open and in append state before any field is written or copied.
  void SetUp() override {
    Source.Open();
    Source.Append();
    Target.Open();
    Target.Append();
  }
  // Opens the field's blob stream for writing. An empty Bytes writes nothing through the stream.
  void WriteBlob(TField& Field, const std::string& Bytes) {
    std::unique_ptr<TStream> stream = Field.DataSet()->CreateBlobStream(Field, bmWrite);
    if (!Bytes.empty()) stream->Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  }
  std::string ReadBlob(TField& Field) { return Field.AsString(); }

  TVectorDataSet Source{Columns()};
  TVectorDataSet Target{Columns()};
};

// The header's last four bytes hold 4, the length of "PICT", so it is dropped. With 5 it stays. A
// header that says 0 and has nothing after it gives an empty blob, and seven bytes are too short
// to hold a header.
TEST_F(CopyFieldValueTest, BlobsStreamAcrossAndDropAMatchingGraphicHeader) {
  const std::string picture("PICT", 4);
  const std::string header("\x01\x00\x00\x01\x04\x00\x00\x00", 8);  // {1, 0x0100, 4}
  const std::string wrongSize("\x01\x00\x00\x01\x05\x00\x00\x00", 8);
  struct Case {
    const char* Name;
    std::string Stored;
    std::string Copied;
  } cases[] = {
      {"plain bytes", "abc", "abc"},
      {"graphic header of the right size", header + picture, picture},
      {"header whose size does not match", wrongSize + picture, wrongSize + picture},
      {"exactly the header, nothing after", std::string("\x01\x00\x00\x01\x00\x00\x00\x00", 8), ""},
      {"seven bytes", "1234567", "1234567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBlob(Source.FieldByName("BL"), c.Stored);
    CopyFieldValue(Source.FieldByName("BL"), Target.FieldByName("BL"));
    EXPECT_EQ(ReadBlob(Target.FieldByName("BL")), c.Copied);
  }
}

TEST_F(CopyFieldValueTest, WideTextAndBlobsMeetAsUtf16Bytes) {
  Source.FieldByName("W").SetAsWideString(u"h\u00e9");
  CopyFieldValue(Source.FieldByName("W"), Target.FieldByName("BL"));
  EXPECT_EQ(ReadBlob(Target.FieldByName("BL")), std::string("h\0\xE9\0", 4));

  // Five bytes hold two whole UTF-16 units, "o" and "k". The fifth byte, '!', forms no unit.
  WriteBlob(Source.FieldByName("BL"), std::string("o\0k\0!", 5));  // an odd last byte is left out
  CopyFieldValue(Source.FieldByName("BL"), Target.FieldByName("W"));
  EXPECT_EQ(Target.FieldByName("W").AsWideString(), u"ok");
}

TEST_F(CopyFieldValueTest, IntegersWidenAndNullsStayNull) {
  struct Case {
    const char* From;
    const char* To;
    Variant Value;
    Variant Expected;
  } cases[] = {
      {"L", "I", Variant(int64_t{42}), Variant(int64_t{42})},
      {"L", "S", Variant(int64_t{1} << 33), Variant("8589934592")},
      {"L", "I", Variant::Null(), Variant::Null()},
      {"I", "L", Variant(int32_t{-7}), Variant(int64_t{-7})},
      {"I", "L", Variant::Null(), Variant::Null()},
      {"S", "L", Variant("12"), Variant(int64_t{12})},
      {"S", "I", Variant::Null(), Variant::Null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.From) + " -> " + c.To);
    // The target is set to "99" first, so a null source must clear it rather than leave the old
    // value.
    Target.FieldByName(c.To).SetAsString("99");
    Source.FieldByName(c.From).SetAsVariant(c.Value);
    CopyFieldValue(Source.FieldByName(c.From), Target.FieldByName(c.To));
    TField& to = Target.FieldByName(c.To);
    EXPECT_EQ(to.IsNull(), c.Expected.IsNull());
    if (!c.Expected.IsNull()) {
      EXPECT_EQ(to.AsString(), c.Expected.AsString());
    }
  }
}

// After Post and Edit the target holds {1, 2} and is unmodified. Copying equal bytes must keep
// `Modified()` false, and copying {3} must set it.
TEST_F(CopyFieldValueTest, VarBytesAreWrittenOnlyWhenTheyDiffer) {
  auto& from = static_cast<TBytesField&>(Source.FieldByName("VB"));
  auto& to = static_cast<TBytesField&>(Target.FieldByName("VB"));
  from.SetAsBytes({1, 2});
  Target.Edit();
  to.SetAsBytes({1, 2});
  Target.Post();
  Target.Edit();
  CopyFieldValue(from, to);
  EXPECT_FALSE(Target.Modified()) << "the same bytes are not written again";
  from.SetAsBytes({3});
  CopyFieldValue(from, to);
  EXPECT_TRUE(Target.Modified());
  EXPECT_EQ(to.AsBytes(), (std::vector<uint8_t>{3}));
}

}  // namespace
}  // namespace orrivane
