/*
 * Tests the variant value type: each typed setter stores a fixed little-endian buffer under a
 * matching field type, and getters convert from that buffer. Null keeps the type and buffer, and
 * borrowed buffers are shared without being freed or written. Values also convert to and from the
 * platform Variant, and unsupported types are refused with their names. The fixture reads the
 * memory manager's allocated count in SetUp and requires the same count in TearDown, so every test
 * also checks that its values give back each block they took. Hex turns a value's Size bytes into
 * the spaced hex text the expectations are written in.
 */
#include "engine/foundation/value/KDXVariant.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/foundation/base/KDXMemory.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/Hex.h"

namespace orrivane {
namespace {

// Reads exactly Size bytes from Data, so a string's terminating zero shows in the text, e.g. "ab"
// as "61 62 00".
std::string Hex(const TKDXVariant& V) { return testing::BytesToHex({V.Data(), static_cast<size_t>(V.Size())}); }

// Every value owns only blocks of the memory manager, and gives them back.
class KDXVariantTest : public ::testing::Test {
 protected:
  // Read before the test body makes any value; TearDown runs after the body's locals are
  // destroyed, so any block still held shows as a difference.
  void SetUp() override { FAllocated = KDXMemoryManager->Allocated(); }
  void TearDown() override { EXPECT_EQ(KDXMemoryManager->Allocated(), FAllocated); }

 private:
  int64_t FAllocated = 0;
};

// Each setter writes into a fresh parameter, so no earlier type or block affects the stored form.
TEST_F(KDXVariantTest, EachSetterStoresItsValueBufferForm) {
  struct Case {
    std::function<void(TKDXVariant&)> Set;
    // Several setters share a type: SetAsDate and SetAsTDate both give bftDate, and
    // SetAsTTime(0.5) stores the same four bytes as SetAsTime(43200000).
    TKDXBaseFieldType Type;
    // Little-endian bytes, e.g. 4000000000 is 0xEE6B2800 and reads 00 28 6B EE. SetAsTDate(1.75)
    // stores 693595, one past SetAsDate(693594), with the fraction dropped. SetAsDateTime(0.5)
    // stores date 693594 followed by the time of 0.5, and currency 1.5 shares the double's bytes.
    const char* Bytes;
  } cases[] = {
      {[](TKDXVariant& v) { v.SetAsShortInt(-2); }, bftShortInt, "FE"},
      {[](TKDXVariant& v) { v.SetAsSmallInt(-2); }, bftSmallInt, "FE FF"},
      {[](TKDXVariant& v) { v.SetAsInteger(0x01020304); }, bftInteger, "04 03 02 01"},
      {[](TKDXVariant& v) { v.SetAsLargeInt(-1); }, bftLargeInt, "FF FF FF FF FF FF FF FF"},
      {[](TKDXVariant& v) { v.SetAsByte(200); }, bftByte, "C8"},
      {[](TKDXVariant& v) { v.SetAsWord(0xABCD); }, bftWord, "CD AB"},
      {[](TKDXVariant& v) { v.SetAsCardinal(4000000000u); }, bftCardinal, "00 28 6B EE"},
      {[](TKDXVariant& v) { v.SetAsString("ab"); }, bftString, "61 62 00"},
      {[](TKDXVariant& v) { v.SetAsWideString(u"ab"); }, bftWideString, "61 00 62 00 00 00"},
      {[](TKDXVariant& v) { v.SetAsSingle(1.5f); }, bftSingle, "00 00 C0 3F"},
      {[](TKDXVariant& v) { v.SetAsDouble(1.5); }, bftFloat, "00 00 00 00 00 00 F8 3F"},
      {[](TKDXVariant& v) { v.SetAsExtended(1.5L); }, bftExtended, "00 00 00 00 00 00 00 C0 FF 3F"},
      {[](TKDXVariant& v) { v.SetAsDate(693594); }, bftDate, "5A 95 0A 00"},
      {[](TKDXVariant& v) { v.SetAsTDate(1.75); }, bftDate, "5B 95 0A 00"},
      {[](TKDXVariant& v) { v.SetAsTime(43200000); }, bftTime, "00 2E 93 02"},
      {[](TKDXVariant& v) { v.SetAsTTime(0.5); }, bftTime, "00 2E 93 02"},
      {[](TKDXVariant& v) { v.SetAsTimeStamp({1, 2}); }, bftDateTime, "01 00 00 00 02 00 00 00"},
      {[](TKDXVariant& v) { v.SetAsDateTime(0.5); }, bftDateTime, "5A 95 0A 00 00 2E 93 02"},
      {[](TKDXVariant& v) { v.SetAsBoolean(true); }, bftLogical, "FF FF"},
      {[](TKDXVariant& v) { v.SetAsBoolean(false); }, bftLogical, "00 00"},
      {[](TKDXVariant& v) { v.SetAsCurrency(1.5); }, bftCurrency, "00 00 00 00 00 00 F8 3F"},
  };
  // The parameter is passed wherever a TKDXVariant& is taken, to the setter and to Hex alike.
  for (const Case& c : cases) {
    TKDXSQLParam p("P");
    c.Set(p);
    EXPECT_EQ(p.DataType(), c.Type) << c.Bytes;
    EXPECT_FALSE(p.IsNull());
    EXPECT_EQ(p.NullFlag(), 0);
    EXPECT_FALSE(p.DataNotOwned());
    EXPECT_EQ(Hex(p), c.Bytes);
    // The buffer is a memory-manager block of exactly Size bytes, e.g. 10 for an extended and 6
    // for u"ab" with its two-byte terminator.
    EXPECT_EQ(KDXMemoryManager->GetMemSize(p.Data()), p.Size());
  }
}

TEST_F(KDXVariantTest, GettersReadBackAndConvert) {
  // A value made with a type keeps it: SetAsInteger(7) stores an 8-byte double, and each getter
  // converts back from that.
  TKDXVariant v(bftFloat);
  v.SetAsInteger(7);
  EXPECT_EQ(v.DataType(), bftFloat);
  EXPECT_EQ(v.Size(), 8);
  EXPECT_EQ(v.GetAsDouble(), 7.0);
  EXPECT_EQ(v.GetAsInteger(), 7);
  EXPECT_EQ(v.GetAsString(), "7");
  EXPECT_EQ(v.GetAsExtended(), 7.0L);

  TKDXVariant d;
  d.SetAsDateTime(1.5);
  EXPECT_EQ(d.GetAsDateTime(), 1.5);
  // 1.5 splits into date 693595, the whole day past the 693594 that 0 gives, and time 0.5; the
  // TDate and TTime getters return those two parts.
  EXPECT_EQ(d.GetAsTimeStamp().Date, 693595);
  EXPECT_EQ(d.GetAsTTime(), 0.5);
  EXPECT_EQ(d.GetAsTDate(), 1.0);

  TKDXVariant w;
  w.SetAsWideString(u"h\u00E9");
  // Narrow text comes back as UTF-8, é as the bytes C3 A9, while GetStringLength counts the two
  // UTF-16 characters.
  EXPECT_EQ(w.GetAsString(), "h\xC3\xA9");
  EXPECT_EQ(w.GetAsWideString(), u"h\u00E9");
  EXPECT_EQ(w.GetStringLength(), 2);
}

TEST_F(KDXVariantTest, NullReadsAsEmptyTextButNotAsANumber) {
  TKDXVariant v(bftString);
  // Empty text makes the value null, while its type stays bftString.
  v.SetAsString("");
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), bftString);
  EXPECT_EQ(v.GetAsString(), "");
  EXPECT_EQ(v.GetAsWideString(), u"");
  // Null text reads as empty, but its length is -1, not 0.
  EXPECT_EQ(v.GetStringLength(), -1);
  // A numeric read of null raises 30016 instead of returning zero.
  EXPECT_TRUE(RaisesKDXError([&] { v.GetAsInteger(); }, 30016, "Value is Null - Native error: 30016"));
  EXPECT_TRUE(RaisesKDXError([&] { v.CheckNotNull(); }, 30016, "Value is Null - Native error: 30016"));
  // "x" and its terminator give the 2 bytes that stay after SetNull.
  v.SetAsString("x");
  v.SetNull();
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.Size(), 2);  // SetNull keeps type, size and buffer
}

TEST_F(KDXVariantTest, BorrowedBuffersAreSharedNeverFreedOrWritten) {
  uint8_t record[4] = {5, 0, 0, 0};
  TKDXVariant v;
  // false borrows: Data points into record, and the value neither copies nor frees it.
  v.SetDataBuffer(record, 4, bftInteger, false);
  EXPECT_EQ(v.Data(), record);
  EXPECT_TRUE(v.DataNotOwned());
  EXPECT_EQ(v.GetAsInteger(), 5);
  record[0] = 6;
  // Nothing was copied, so the change in record shows at once.
  EXPECT_EQ(v.GetAsInteger(), 6);
  v.SetAsInteger(9);  // ends the borrowing with a block of its own
  EXPECT_FALSE(v.DataNotOwned());
  EXPECT_NE(v.Data(), record);
  // The write went to the new block, and record keeps its 6.
  EXPECT_EQ(record[0], 6);

  TKDXVariant borrower;
  // false makes borrower point at v's own block.
  borrower.Assign(v, false);
  EXPECT_EQ(borrower.Data(), v.Data());
  EXPECT_TRUE(borrower.DataNotOwned());
  TKDXVariant copy;
  // true gives an owned copy in a block of its own.
  copy.Assign(v, true);
  EXPECT_NE(copy.Data(), v.Data());
  EXPECT_FALSE(copy.DataNotOwned());
  EXPECT_EQ(copy.GetAsInteger(), 9);
  borrower.Clear();
  // Clearing the borrower leaves the lender's block in place and readable.
  EXPECT_EQ(v.GetAsInteger(), 9);
}

TEST_F(KDXVariantTest, SameSizedCopiesAndSameTypedSetsReuseTheBlock) {
  TKDXVariant v;
  uint8_t a[4] = {1, 0, 0, 0};
  // true copies a into an owned block.
  v.SetDataBuffer(a, 4, bftInteger, true);
  const uint8_t* block = v.Data();
  uint8_t b[4] = {2, 0, 0, 0};
  // Same size and type: the bytes go into the existing block instead of a new one.
  v.SetDataBuffer(b, 4, bftInteger, true);
  EXPECT_EQ(v.Data(), block);
  v.SetAsInteger(3);
  // A setter of the value's own type also writes in place.
  EXPECT_EQ(v.Data(), block);
  EXPECT_EQ(v.GetAsInteger(), 3);
}

TEST_F(KDXVariantTest, CopyDataToRefusesSmallBuffersAndEmptyText) {
  TKDXVariant v;
  uint8_t out[8] = {};
  // An empty value copies nothing and reports false.
  EXPECT_FALSE(v.CopyDataTo(out, 8));
  v.SetAsLargeInt(1);
  // The 8-byte value does not fit in 4 bytes, and raises 20056 rather than writing part of it.
  EXPECT_TRUE(RaisesKDXError([&] { v.CopyDataTo(out, 4); }, 20056, "Buffer size exceeded - Native error: 20056"));
  // A size of -1 is accepted here, and out has room for all 8 bytes.
  EXPECT_TRUE(v.CopyDataTo(out, -1));
  EXPECT_EQ(out[0], 1);
  uint8_t terminator = 0;
  v.SetDataBuffer(&terminator, 1, bftString, false);
  // A string holding only its terminator counts as empty text and copies nothing.
  EXPECT_FALSE(v.CopyDataTo(out, 8));
}

TEST_F(KDXVariantTest, ConversionsInPlace) {
  TKDXVariant memo;
  // A 3-byte memo with no terminator; ConvertTo(bftString) yields an owned copy with the zero
  // appended, 4 bytes.
  memo.SetDataBuffer("abc", 3, bftMemo, false);
  memo.ConvertTo(bftString);
  EXPECT_EQ(memo.DataType(), bftString);
  EXPECT_EQ(Hex(memo), "61 62 63 00");

  TKDXVariant text;
  text.SetAsString("12");
  // SetDataType converts the current value, so the text "12" becomes the integer 12.
  text.SetDataType(bftInteger);
  EXPECT_EQ(text.GetAsInteger(), 12);
  // An INTEGER value now: text that is no number does not convert into it.
  EXPECT_TRUE(RaisesKDXError([&] { text.SetAsString("x"); }, 30051,
                             "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051"));
  TKDXVariant bad;
  bad.SetAsString("abc");
  bad.SetDataType(bftInteger);
  // SetDataType on text that is no number leaves a null INTEGER, whereas ConvertTo raises 30051
  // for the same text.
  EXPECT_TRUE(bad.IsNull());
  EXPECT_EQ(bad.DataType(), bftInteger);
  EXPECT_TRUE(RaisesKDXError([&] {
    TKDXVariant s;
    s.SetAsString("abc");
    s.ConvertTo(bftInteger);
  }, 30051, "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051"));
}

TEST_F(KDXVariantTest, BlobTextDropsItsTerminator) {
  TKDXVariant v;
  // The 4 bytes include the zero; text read from a blob stops before it, both directly and through
  // the platform Variant.
  v.SetDataBuffer("abc", 4, bftBlob, false);
  EXPECT_EQ(v.GetAsString(), "abc");
  EXPECT_EQ(v.GetAsVariant().AsString(), "abc");
}

TEST_F(KDXVariantTest, PlatformVariantsInAndOut) {
  struct In {
    Variant Value;
    TKDXBaseFieldType Type;
    // A narrow "a" maps to bftString and u"a" to bftWideString; Currency{15000} stores 1.5, in the
    // same bytes as the double.
    const char* Bytes;
  } ins[] = {
      {Variant(int16_t{-2}), bftSmallInt, "FE FF"},
      {Variant(int32_t{5}), bftInteger, "05 00 00 00"},
      {Variant(1.5f), bftSingle, "00 00 C0 3F"},
      {Variant(1.5), bftFloat, "00 00 00 00 00 00 F8 3F"},
      {Variant(Currency{15000}), bftCurrency, "00 00 00 00 00 00 F8 3F"},
      {Variant::FromDateTime(0.5), bftDateTime, "5A 95 0A 00 00 2E 93 02"},
      {Variant(u"a"), bftWideString, "61 00 00 00"},
      {Variant(true), bftLogical, "FF FF"},
      {Variant(int8_t{-1}), bftShortInt, "FF"},
      {Variant(uint8_t{1}), bftByte, "01"},
      {Variant(uint16_t{1}), bftWord, "01 00"},
      {Variant(uint32_t{1}), bftCardinal, "01 00 00 00"},
      {Variant(int64_t{1}), bftLargeInt, "01 00 00 00 00 00 00 00"},
      {Variant("a"), bftString, "61 00"},
  };
  for (const In& c : ins) {
    TKDXVariant v;
    v.SetAsVariant(c.Value);
    EXPECT_EQ(v.DataType(), c.Type) << c.Bytes;
    EXPECT_EQ(Hex(v), c.Bytes);
    Variant back = v.GetAsVariant();
    // Each platform value round-trips to the same text form.
    EXPECT_EQ(back.AsString(), c.Value.AsString());
  }
  TKDXVariant typed(bftInteger);
  typed.SetAsVariant(Variant("42"));
  // A typed value converts an incoming Variant, so the text "42" lands as the integer 42.
  EXPECT_EQ(typed.GetAsInteger(), 42);
  typed.SetAsVariant(Variant::Null());
  EXPECT_TRUE(typed.IsNull());

  struct Out {
    std::function<void(TKDXVariant&)> Set;
    // Single, extended and currency all come out as double, dates and times as date values, and an
    // untouched value as null.
    TVarType Type;
  } outs[] = {
      {[](TKDXVariant&) {}, varNull},
      {[](TKDXVariant& v) { v.SetAsString("a"); }, varString},
      {[](TKDXVariant& v) { v.SetAsWideString(u"a"); }, varOleStr},
      {[](TKDXVariant& v) { v.SetAsShortInt(1); }, varShortInt},
      {[](TKDXVariant& v) { v.SetAsSmallInt(1); }, varSmallint},
      {[](TKDXVariant& v) { v.SetAsInteger(1); }, varInteger},
      {[](TKDXVariant& v) { v.SetAsLargeInt(1); }, varInt64},
      {[](TKDXVariant& v) { v.SetAsByte(1); }, varByte},
      {[](TKDXVariant& v) { v.SetAsWord(1); }, varWord},
      {[](TKDXVariant& v) { v.SetAsCardinal(1); }, varLongWord},
      {[](TKDXVariant& v) { v.SetAsSingle(1); }, varDouble},
      {[](TKDXVariant& v) { v.SetAsExtended(1); }, varDouble},
      {[](TKDXVariant& v) { v.SetAsCurrency(1); }, varDouble},
      {[](TKDXVariant& v) { v.SetAsDate(693595); }, varDate},
      {[](TKDXVariant& v) { v.SetAsTime(1); }, varDate},
      {[](TKDXVariant& v) { v.SetAsBoolean(true); }, varBoolean},
  };
  for (const Out& c : outs) {
    TKDXVariant v;
    c.Set(v);
    EXPECT_EQ(v.GetAsVariant().VarType(), c.Type);
  }
  TKDXVariant day;
  day.SetAsDate(693595);
  // Day 693595 reads as 1.0, the same day SetAsTDate(1.75) stored.
  EXPECT_EQ(day.GetAsVariant().AsDouble(), 1.0);
}

TEST_F(KDXVariantTest, UnsupportedVariantTypesAreRefusedWithTheirNames) {
  TKDXVariant v;
  // An array Variant is refused under 30113, with its numeric type in the message.
  EXPECT_TRUE(RaisesKDXError([&] { v.SetAsVariant(Variant::CreateArray(0, 1)); }, 30113,
                             "Unsupported Variant Type 8204 - Native error: 30113"));
  struct Case {
    TKDXBaseFieldType Type;
    const char* Message;
  } cases[] = {
      {bftMemo, "Unsupported Variant Type MEMO - Native error: 30114"},
      {bftWideMemo, "Unsupported Variant Type WIDEMEMO - Native error: 30114"},
      {bftBytes, "Unsupported Variant Type BYTES - Native error: 30114"},
      {bftVarBytes, "Unsupported Variant Type VARBYTES - Native error: 30114"},
  };
  for (const Case& c : cases) {
    // One value is rebound each time to the borrowed "ab" under a new type, and each such type is
    // refused by name under 30114.
    v.SetDataBuffer("ab", 3, c.Type, false);
    EXPECT_TRUE(RaisesKDXError([&] { v.GetAsVariant(); }, 30114, c.Message));
  }
}

}  // namespace
}  // namespace orrivane
