/*
 * Runs `ConvertValueBuffer` over a table of source buffers and target types, comparing the
 * produced bytes with hand-built target buffers. Small builders turn C++ values into typed byte
 * vectors: raw memcpy for numbers, a trailing terminator for texts, and a day/milliseconds pair
 * for stamps. The fixture switches the locale to comma decimals and day-first dates for each test,
 * then restores it. It also requires that the memory manager's allocated total is back where it
 * started. Further tests cover wide texts at odd addresses and the error code and message for each
 * failing or missing conversion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/foundation/value/KDXConvert.h"
#include "engine/foundation/value/KDXExtended.h"
#include "engine/foundation/value/KDXTimeStamp.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

// One value buffer and its type.
struct Value {
  TKDXBaseFieldType Type;
  std::vector<uint8_t> Bytes;
};

// Stores V's in-memory bytes, so the buffer holds exactly sizeof V bytes in host order.
template <typename T>
Value Of(TKDXBaseFieldType Type, T V) {
  Value r{Type, std::vector<uint8_t>(sizeof V)};
  std::memcpy(r.Bytes.data(), &V, sizeof V);
  return r;
}
Value I8(int8_t V) { return Of(bftShortInt, V); }
Value I16(int16_t V) { return Of(bftSmallInt, V); }
Value I32(int32_t V) { return Of(bftInteger, V); }
Value I64(int64_t V) { return Of(bftLargeInt, V); }
Value U8(uint8_t V) { return Of(bftByte, V); }
Value U16(uint16_t V) { return Of(bftWord, V); }
Value U32(uint32_t V) { return Of(bftCardinal, V); }
Value F32(float V) { return Of(bftSingle, V); }
Value F64(double V) { return Of(bftFloat, V); }
// Extended values are written through `WriteExtended` into `ExtendedSize` bytes rather than copied
// from a long double.
Value F80(long double V) {
  Value r{bftExtended, std::vector<uint8_t>(ExtendedSize)};
  WriteExtended(r.Bytes.data(), V);
  return r;
}
Value Cur(double V) { return Of(bftCurrency, V); }
Value Day(int32_t V) { return Of(bftDate, V); }
Value Ms(int32_t V) { return Of(bftTime, V); }
Value Stamp(int32_t D, int32_t T) {
  Value r{bftDateTime, std::vector<uint8_t>(8)};
  std::memcpy(r.Bytes.data(), &D, 4);
  std::memcpy(r.Bytes.data() + 4, &T, 4);
  return r;
}
// LOGICAL is a 16-bit field: true is stored as -1 and false as 0.
Value Bool(bool B) { return Of(bftLogical, static_cast<int16_t>(B ? -1 : 0)); }
// The copied bytes include the terminating zero, so "abc" is 4 bytes.
Value Text(const std::string& S, TKDXBaseFieldType Type = bftString) {
  return {Type, std::vector<uint8_t>(S.c_str(), S.c_str() + S.size() + 1)};
}
// Two bytes per unit, including the two-byte terminator: u"ab" becomes 6 bytes.
Value Wide(const std::u16string& S, TKDXBaseFieldType Type = bftWideString) {
  const auto* p = reinterpret_cast<const uint8_t*>(S.c_str());
  return {Type, std::vector<uint8_t>(p, p + (S.size() + 1) * 2)};
}
// A memo is its bytes without terminator.
Value Memo(const std::string& S) { return {bftMemo, std::vector<uint8_t>(S.begin(), S.end())}; }

constexpr int32_t Jan31Of2024 = 738916;  // day number of 2024-01-31

// newSize starts at -7, so a conversion that never sets it fails the size check. The block must
// report the same size as newSize, and the returned vector holds exactly those bytes.
std::vector<uint8_t> Convert(const Value& From, TKDXBaseFieldType To, int32_t Size) {
  int32_t newSize = -7;
  TKDXMemBlock block = ConvertValueBuffer(From.Bytes.data(), Size, From.Type, newSize, To);
  EXPECT_EQ(block.Size(), newSize);
  return std::vector<uint8_t>(block.Get(), block.Get() + newSize);
}

// The locale of these tests writes a comma for the decimal point and dates
// day first, to show that reading never depends on it.
class KDXConvertTest : public ::testing::Test {
 protected:
  // Comma decimals, dot date separators and day-first dates make locale-dependent output visible,
  // such as 12,5 and 31.01.2024. Parsing must still accept "12.5" and ISO dates. The allocation
  // total is saved here for the TearDown check.
  void SetUp() override {
    FSaved = FormatSettings();
    TFormatSettings& s = FormatSettings();
    s.DecimalSeparator = ',';
    s.ThousandSeparator = '.';
    s.DateSeparator = '.';
    s.ShortDateFormat = "dd.mm.yyyy";
    s.TimeSeparator = ':';
    s.LongTimeFormat = "hh:nn:ss";
    FAllocated = KDXMemoryManager->Allocated();
  }
  // If any `TKDXMemBlock` from a test is not released, the allocated total differs from the one
  // saved in SetUp.
  void TearDown() override {
    FormatSettings() = FSaved;
    EXPECT_EQ(KDXMemoryManager->Allocated(), FAllocated);
  }

 private:
  TFormatSettings FSaved;
  int64_t FAllocated = 0;
};

// Worked numbers: "300" or 300 to BYTE keeps the low byte, 300 - 256 = 44. 10:20:30 is 36000000 +
// 1200000 + 30000 = 37230000 ms. A float 5.75 becomes day 5 and 0.75 * 86400000 = 64800000 ms.
// 100000000.5 keeps 100000000 mod 86400000 = 13600000 ms. Stamp(5, 12345) adds 12345 / 86400000,
// about 0.00014, which rounds to the currency 5.0001.
TEST_F(KDXConvertTest, ConversionTable) {
  struct Case {
    Value From;
    Value To;
    // -1 reads the source up to its terminator. Memo cases pass their byte count, because memo
    // buffers have none.
    int32_t Size = -1;
  } cases[] = {
      // 8-bit text
      {Text("12.5"), F64(12.5)},
      {Text(" -3"), I32(-3)},
      {Text("$1F"), I32(31)},
      {Text("300"), U8(44)},
      {Text("9999999999"), I64(9999999999)},
      {Text("1.5"), F32(1.5f)},
      {Text("1.5"), F80(1.5L)},
      {Text("1.23456"), Cur(1.2346)},
      {Text("yes"), Bool(false)},
      {Text("true"), Bool(true)},
      {Text("1"), Bool(true)},
      {Text("2024-01-31 10:20:30"), Stamp(Jan31Of2024, 37230000)},
      {Text("2024-01-31 10:20:30"), Day(Jan31Of2024)},
      {Text("2024-01-31"), Stamp(Jan31Of2024, 0)},
      {Text("31.01.2024"), Day(Jan31Of2024)},
      {Text("10:20:30"), Ms(37230000)},
      {Text("abc"), Text("abc", bftChar)},
      {Text("h\xC3\xA9"), Wide(u"h\u00E9")},
      {Text("abc"), {bftBlob, {0x61, 0x62, 0x63, 0x00}}},
      {Text("ab", bftChar), Text("ab")},
      // wide text
      {Wide(u"12.5"), F64(12.5)},
      {Wide(u"h\u00E9"), Text("h\xC3\xA9")},
      {Wide(u"ab", bftWideChar), Wide(u"ab")},
      {Wide(u"a"), {bftBlob, {0x61, 0x00, 0x00, 0x00}}},
      {Wide(u"31.01.2024"), Day(Jan31Of2024)},
      // integers
      {I32(300), U8(44)},
      {I8(-1), U16(65535)},
      {U32(4000000000u), I64(4000000000)},
      {I32(-5), Text("-5")},
      {U32(4000000000u), Text("4000000000")},
      {U16(7), Wide(u"7")},
      {I64(0x100000005), I32(5)},
      {I32(7), F32(7.0f)},
      {I32(7), Cur(7.0)},
      {I32(7), Day(7)},
      {I32(7), Ms(7)},
      {I32(7), Stamp(7, 0)},
      {I16(0), Bool(false)},
      {I8(-3), Bool(true)},
      // floats
      {F64(12.5), Text("12,5")},
      {F32(0.1f), Text("0,100000001490116")},
      {F64(2.7), I32(2)},
      {F64(-2.7), I32(-2)},
      {F64(300.9), U8(44)},
      {F64(1.0 / 3), F32(1.0f / 3)},
      {F80(1.5L), F64(1.5)},
      {F64(1.23456), Cur(1.23456)},
      {F64(5.75), Stamp(5, 64800000)},
      {F64(-5.75), Stamp(-5, -64800000)},
      {F64(100000000.5), Ms(13600000)},
      {F64(9.9), Day(9)},
      {F64(0.0), Bool(false)},
      // DATE
      {Day(EmptyDate), Text("")},
      {Day(Jan31Of2024), Text("31.01.2024")},
      {Day(Jan31Of2024), F64(Jan31Of2024)},
      {Day(Jan31Of2024), I16(static_cast<int16_t>(Jan31Of2024))},
      {Day(Jan31Of2024), Ms(Jan31Of2024)},
      {Day(100000000), Ms(13600000)},
      {Day(Jan31Of2024), Stamp(Jan31Of2024, 0)},
      {Day(0), Bool(true)},
      {Day(EmptyDate), Bool(false)},
      // TIME
      {Ms(0), Text("")},
      {Ms(37230000), Text("10:20:30")},
      {Ms(37230000), I32(37230000)},
      {Ms(5), Day(5)},
      {Ms(5), Stamp(EmptyDate, 5)},
      {Ms(0), Bool(false)},
      // DATETIME
      {Stamp(5, 43200000), F64(5.5)},
      {Stamp(5, 43200000), F32(5.5f)},
      {Stamp(5, 43200000), F80(5.5L)},
      {Stamp(5, 43200000), Cur(5.5)},
      {Stamp(5, 12345), Cur(5.0001)},
      {Stamp(EmptyDate, 43200000), F64(0.5)},
      {Stamp(EmptyDate, 0), Text("")},
      {Stamp(Jan31Of2024, 37230000), Text("31.01.2024 10:20:30")},
      {Stamp(Jan31Of2024, 37230000), I32(Jan31Of2024)},
      {Stamp(Jan31Of2024, 37230000), Day(Jan31Of2024)},
      {Stamp(Jan31Of2024, 37230000), Ms(37230000)},
      {Stamp(EmptyDate, 0), Bool(false)},
      {Stamp(EmptyDate, 1), Bool(true)},
      // LOGICAL
      {Bool(true), Text("True")},
      {Bool(false), Wide(u"False")},
      {Bool(true), I32(1)},
      {Bool(true), F64(1.0)},
      // CURRENCY
      {Cur(1.23456), Text("1,2346")},
      {Cur(-2.9), I32(-2)},
      {Cur(2.5), F64(2.5)},
      {Cur(0), Bool(false)},
      // memos: their Size bytes, or up to a zero without a size
      {Memo("abc"), Text("abc"), 3},
      {Memo("42"), I32(42), 2},
      {Text("12"), I64(12), -1},
      {Memo("abc"), {bftBlob, {0x61, 0x62, 0x63, 0x00}}, 3},
      {Memo("h\xC3\xA9"), Wide(u"h\u00E9"), 3},
      {{bftWideMemo, {0x61, 0x00, 0x62, 0x00}}, Text("ab"), 4},
      {{bftWideMemo, {0x61, 0x00, 0x62, 0x00}}, {bftBlob, {0x61, 0x00, 0x62, 0x00, 0x00, 0x00}}, 4},
  };
  // The failure message names both type codes and the case's index in the table.
  for (const Case& c : cases) {
    std::vector<uint8_t> got = Convert(c.From, c.To.Type, c.Size);
    EXPECT_EQ(got, c.To.Bytes) << int(c.From.Type) << " -> " << int(c.To.Type) << " case "
                               << (&c - cases);
  }
}

// A wide text inside a record buffer may begin at an odd address: its
// units are read wherever they lie (the sanitizer build checks the reads).
TEST_F(KDXConvertTest, WideTextAtAnOddAddressConverts) {
  // The text is five units, two of them non-ASCII, so both the UTF-8 and UTF-16 results must be
  // exact.
  const std::u16string text = u"\u00e9t\u00e9 1";
  for (TKDXBaseFieldType from : {bftWideString, bftWideMemo}) {
    // The 0xAB filler around the copy shows up in the result if any unit is read from the wrong
    // offset.
    std::vector<uint8_t> buffer(1 + (text.size() + 1) * 2, 0xAB);
    std::memcpy(buffer.data() + 1, text.c_str(), (text.size() + 1) * 2);
    // A wide memo gets its byte count without the terminator (5 units give 10). A wide string gets
    // -1 and ends at its terminator.
    const int32_t size = from == bftWideMemo ? static_cast<int32_t>(text.size() * 2) : -1;
    for (TKDXBaseFieldType to : {bftString, bftWideString}) {
      SCOPED_TRACE(::testing::Message() << "from " << from << " to " << to);
      int32_t newSize = 0;
      TKDXMemBlock block = ConvertValueBuffer(buffer.data() + 1, size, from, newSize, to);
      if (to == bftString) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.Get())), "\xc3\xa9t\xc3\xa9 1");
      } else {
        // The wide result carries its terminator: (5 + 1) * 2 = 12 bytes.
        ASSERT_EQ(newSize, static_cast<int32_t>((text.size() + 1) * 2));
        EXPECT_EQ(std::memcmp(block.Get(), text.c_str(), static_cast<size_t>(newSize)), 0);
      }
    }
  }
}

// Two codes appear. 30051 is for pairs that have a conversion but fail on this value, such as
// "abc" to INTEGER or 1e300 to SINGLE. 30052 is for pairs with no conversion at all, such as
// LOGICAL to DATE, or any BLOB source. "12,5" fails as FLOAT even though the locale uses a comma.
TEST_F(KDXConvertTest, FailuresAndMissingConversionsNameBothTypes) {
  struct Case {
    Value From;
    TKDXBaseFieldType To;
    int32_t Code;
    const char* Message;
  } cases[] = {
      {Text("abc"), bftInteger, 30051, "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051"},
      {Text("12,5"), bftFloat, 30051, "Cannot cast from 'STRING' to 'FLOAT' - Native error: 30051"},
      {Text(""), bftInteger, 30051, "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051"},
      // The 32-bit parse serves every integer target below LARGEINT.
      {Text("4000000000"), bftCardinal, 30051, "Cannot cast from 'STRING' to 'CARDINAL' - Native error: 30051"},
      {Text("1e39"), bftSingle, 30051, "Cannot cast from 'STRING' to 'SINGLE' - Native error: 30051"},
      {Text("2024-13-01"), bftDate, 30051, "Cannot cast from 'STRING' to 'DATE' - Native error: 30051"},
      {Text("someday"), bftDateTime, 30051, "Cannot cast from 'STRING' to 'DATETIME' - Native error: 30051"},
      {Text("1e300"), bftCurrency, 30051, "Cannot cast from 'STRING' to 'CURRENCY' - Native error: 30051"},
      {F64(1e300), bftInteger, 30051, "Cannot cast from 'FLOAT' to 'INTEGER' - Native error: 30051"},
      {F64(NAN), bftLargeInt, 30051, "Cannot cast from 'FLOAT' to 'LARGEINT' - Native error: 30051"},
      {F64(INFINITY), bftDate, 30051, "Cannot cast from 'FLOAT' to 'DATE' - Native error: 30051"},
      {F64(1e300), bftSingle, 30051, "Cannot cast from 'FLOAT' to 'SINGLE' - Native error: 30051"},
      {F80(1e4000L), bftFloat, 30051, "Cannot cast from 'EXTENDED' to 'FLOAT' - Native error: 30051"},
      {Cur(1e300), bftString, 30051, "Cannot cast from 'CURRENCY' to 'STRING' - Native error: 30051"},
      {Bool(true), bftCurrency, 30052, "Cannot cast from 'LOGICAL' to 'CURRENCY' - Native error: 30052"},
      {Bool(true), bftDate, 30052, "Cannot cast from 'LOGICAL' to 'DATE' - Native error: 30052"},
      {Cur(1), bftDate, 30052, "Cannot cast from 'CURRENCY' to 'DATE' - Native error: 30052"},
      {{bftBlob, {1, 2}}, bftString, 30052, "Cannot cast from 'BLOB' to 'STRING' - Native error: 30052"},
      {{bftBlob, {1, 2}}, bftBlob, 30052, "Cannot cast from 'BLOB' to 'BLOB' - Native error: 30052"},
      {{bftBytes, {1, 0}}, bftString, 30052, "Cannot cast from 'BYTES' to 'STRING' - Native error: 30052"},
      {{bftVarBytes, {1, 0}}, bftVarBytes, 30052, "Cannot cast from 'VARBYTES' to 'VARBYTES' - Native error: 30052"},
      {I32(1), bftBlob, 30052, "Cannot cast from 'INTEGER' to 'BLOB' - Native error: 30052"},
      {I32(1), bftMemo, 30052, "Cannot cast from 'INTEGER' to 'MEMO' - Native error: 30052"},
      {Text("a"), bftWideMemo, 30052, "Cannot cast from 'STRING' to 'WIDEMEMO' - Native error: 30052"},
      {Text("a"), bftBytes, 30052, "Cannot cast from 'STRING' to 'BYTES' - Native error: 30052"},
      {I32(1), bftNone, 30052, "Cannot cast from 'INTEGER' to 'Unknown' - Native error: 30052"},
      {I32(1), static_cast<TKDXBaseFieldType>(25), 30052, "Cannot cast from 'INTEGER' to 'Unknown' - Native error: 30052"},
  };
  // Every source is read with size -1.
  for (const Case& c : cases) {
    int32_t size = 0;
    EXPECT_TRUE(RaisesKDXError([&] { ConvertValueBuffer(c.From.Bytes.data(), -1, c.From.Type, size, c.To); }, c.Code,
                               c.Message))
        << c.Message;
  }
}

}  // namespace
}  // namespace orrivane
