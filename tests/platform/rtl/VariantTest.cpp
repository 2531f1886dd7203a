/*
 * Checks the Variant value type: each constructor records the expected numeric type code, and the
 * As readers convert between numbers, booleans, currency and text or raise EVariantError naming
 * both types. Arrays keep inclusive bounds, copy by value and refuse indexes outside them. One
 * test changes the global format settings and puts them back before it ends.
 */
#include "platform/rtl/Variant.h"

#include <gtest/gtest.h>

#include "platform/rtl/FormatSettings.h"

namespace orrivane {
namespace {

TEST(Variant, ConstructorsCarryTheLibraryTypeCodes) {
  struct Case {
    Variant Value;
    TVarType Type;
  } cases[] = {
      {Variant(), 0},
      {Variant::Null(), 1},
      {Variant(int16_t{1}), 2},
      {Variant(int32_t{1}), 3},
      {Variant(1.0f), 4},
      {Variant(1.0), 5},
      {Variant(Currency{10000}), 6},
      {Variant::FromDateTime(45000.5), 7},
      {Variant(std::u16string(u"x")), 8},
      {Variant(true), 11},
      {Variant(int8_t{1}), 16},
      {Variant(uint8_t{1}), 17},
      {Variant(uint16_t{1}), 18},
      {Variant(uint32_t{1}), 19},
      {Variant(int64_t{1}), 20},
      {Variant("x"), 256},
      {Variant::CreateArray(0, 1), 0x200C},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Value.VarType(), c.Type);
  // Type codes 256 through 287 count as strings and 288 does not, so both edges of that range are
  // checked.
  EXPECT_TRUE(VarTypeIsString(256));
  EXPECT_TRUE(VarTypeIsString(287));
  EXPECT_FALSE(VarTypeIsString(288));
}

TEST(Variant, ReadsConvertBetweenNumbersBooleansAndText) {
  EXPECT_EQ(Variant(uint32_t{4000000000u}).AsInt64(), 4000000000);
  // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4, so they do not always round
  // up.
  EXPECT_EQ(Variant(2.5).AsInt64(), 2);
  EXPECT_EQ(Variant(3.5).AsInt64(), 4);
  // Currency keeps its value times 10000, so 25000 is 2.5, which rounds to the even 2. The lines
  // below read 12345 as 1.2345 and write 3 as 30000.
  EXPECT_EQ(Variant(Currency{25000}).AsInt64(), 2);
  EXPECT_EQ(Variant("-17").AsInt64(), -17);
  EXPECT_DOUBLE_EQ(Variant("12.5").AsDouble(), 12.5);
  EXPECT_DOUBLE_EQ(Variant(Currency{12345}).AsDouble(), 1.2345);
  EXPECT_EQ(Variant(int32_t{3}).AsCurrency().Scaled, 30000);
  EXPECT_TRUE(Variant("true").AsBoolean());
  EXPECT_FALSE(Variant(u"False").AsBoolean());
  EXPECT_TRUE(Variant(int32_t{-1}).AsBoolean());
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant(int64_t{-5}).AsString(), "-5");
  // Narrow strings hold UTF-8 and wide ones UTF-16, and the reads convert both ways: the two bytes
  // of é become one unit and back.
  EXPECT_EQ(Variant("h\xC3\xA9").AsWideString(), u"h\u00E9");
  EXPECT_EQ(Variant(std::u16string(u"h\u00E9")).AsString(), "h\xC3\xA9");
  // The settings are global, so they are copied here and assigned back after the check, and later
  // tests see the originals; EXPECT_EQ does not end the test before that.
  TFormatSettings saved = FormatSettings();
  FormatSettings().ShortDateFormat = "yyyy-mm-dd";
  FormatSettings().DateSeparator = '-';
  EXPECT_EQ(Variant::FromDateTime(45000.0).AsString(), "2023-03-15");
  FormatSettings() = saved;
}

TEST(Variant, ImpossibleReadsRaiseWithBothTypeNames) {
  struct Case {
    std::function<void()> Read;
    const char* Message;
  } cases[] = {
      {[] { Variant::Null().AsInt64(); }, "Could not convert variant of type (Null) into type (Int64)"},
      {[] { Variant().AsDouble(); }, "Could not convert variant of type (Empty) into type (Double)"},
      {[] { Variant("abc").AsInt64(); }, "Could not convert variant of type (String) into type (Int64)"},
      {[] { Variant(1e300).AsInt64(); }, "Could not convert variant of type (Double) into type (Int64)"},
      {[] { Variant(1e300).AsCurrency(); }, "Could not convert variant of type (Double) into type (Currency)"},
      {[] { Variant::CreateArray(1, 2).AsString(); }, "Could not convert variant of type (Array) into type (String)"},
  };
  for (const Case& c : cases) {
    try {
      c.Read();
      // Reached only when the read did not raise; the message names the case. Any other exception
      // type escapes the catch and fails the test.
      ADD_FAILURE() << c.Message;
    } catch (const EVariantError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

TEST(Variant, ArraysKeepTheirBoundsAndRefuseOutsideIndexes) {
  Variant a = Variant::CreateArray(1, 3);
  EXPECT_TRUE(a.IsArray());
  EXPECT_EQ(a.ArrayLowBound(), 1);
  EXPECT_EQ(a.ArrayHighBound(), 3);
  a.PutElement(1, int32_t{10});
  a.PutElement(3, "c");
  EXPECT_EQ(a.Element(1).AsInt64(), 10);
  // An element that was never put reads as Empty.
  EXPECT_TRUE(a.Element(2).IsEmpty());
  Variant copy = a;
  // The original still reads "c" after the copy is written, so copies do not share elements.
  copy.PutElement(3, "d");
  EXPECT_EQ(a.Element(3).AsString(), "c");
  for (int32_t bad : {0, 4}) {
    try {
      a.Element(bad);
      ADD_FAILURE() << bad;
    } catch (const EVariantError& e) {
      EXPECT_EQ(e.Message(), "Variant or safe array index out of bounds");
    }
  }
  EXPECT_THROW(Variant(int32_t{1}).ArrayLowBound(), EVariantError);
  // A high bound one below the low bound makes an array with no elements.
  Variant empty = Variant::CreateArray(0, -1);
  EXPECT_EQ(empty.ArrayHighBound(), -1);
}

}  // namespace
}  // namespace orrivane
