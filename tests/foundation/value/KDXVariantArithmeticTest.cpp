/*
 * Checks TKDXVariant arithmetic. The checks cover the result type and value of Add, Multiply and
 * Divide across mixed types and NULLs, and Negate. They also cover the coded errors and float
 * exceptions for faulting operations, and Compare's NULL and partial-key options. Each Setter
 * helper returns a function that puts one typed value into a variant, so cases are rows of data.
 * Apply runs the operation in place on the left operand, which is then read back.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>

#include "engine/foundation/value/KDXVariant.h"
#include "platform/rtl/MathErrors.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using Setter = std::function<void(TKDXVariant&)>;

// Each setter captures its value by copy, so the case tables can hold them after the helper
// returns.
Setter Int(int32_t V) { return [V](TKDXVariant& x) { x.SetAsInteger(V); }; }
Setter Large(int64_t V) { return [V](TKDXVariant& x) { x.SetAsLargeInt(V); }; }
Setter Short(int8_t V) { return [V](TKDXVariant& x) { x.SetAsShortInt(V); }; }
Setter Byte(uint8_t V) { return [V](TKDXVariant& x) { x.SetAsByte(V); }; }
Setter Word(uint16_t V) { return [V](TKDXVariant& x) { x.SetAsWord(V); }; }
Setter Card(uint32_t V) { return [V](TKDXVariant& x) { x.SetAsCardinal(V); }; }
Setter Dbl(double V) { return [V](TKDXVariant& x) { x.SetAsDouble(V); }; }
Setter Sgl(float V) { return [V](TKDXVariant& x) { x.SetAsSingle(V); }; }
Setter CurrencyOf(double V) { return [V](TKDXVariant& x) { x.SetAsCurrency(V); }; }
Setter Str(const char* V) { return [V](TKDXVariant& x) { x.SetAsString(V); }; }
Setter WStr(const char16_t* V) { return [V](TKDXVariant& x) { x.SetAsWideString(V); }; }
Setter BooleanOf(bool V) { return [V](TKDXVariant& x) { x.SetAsBoolean(V); }; }
Setter TimeStampOf(int32_t D, int32_t T) { return [D, T](TKDXVariant& x) { x.SetAsTimeStamp({D, T}); }; }
// Clear(T) leaves a NULL that still carries type T, and that type decides how NULL operands
// combine below.
Setter Null(TKDXBaseFieldType T) { return [T](TKDXVariant& x) { x.Clear(T); }; }

enum Op { Add, Mul, Div };

// The left operand is overwritten with the result; the right is taken by const reference.
void Apply(TKDXVariant& L, Op O, const TKDXVariant& R) {
  switch (O) {
    case Add: L.Add(R); break;
    case Mul: L.Multiply(R); break;
    case Div: L.Divide(R); break;
  }
}

// Integer results wrap rather than fault. INT32_MAX + 1 is INT32_MIN, and 65536 * 65536 is 2^32,
// which leaves 0. SHORTINT 100 + 100 = 200 wraps to -56, BYTE 200 + 100 = 300 wraps to 44, and
// -128 / -1 stays -128. Integer division truncates toward zero, so -7 / 2 is -3.
TEST(KDXVariantArithmetic, ResultsByPromotedType) {
  // CARDINAL with INTEGER widens to LARGEINT, so 4000000001 fits. A text operand turns + into
  // concatenation, so 10 + "9" is "109", and a wide operand makes the result wide.
  struct Case {
    Setter Left;
    Op O;
    Setter Right;
    TKDXBaseFieldType Type;  // bftNone: the result is NULL
    const char* Text;
  } cases[] = {
      {Int(7), Div, Int(2), bftInteger, "3"},
      {Int(-7), Div, Int(2), bftInteger, "-3"},
      {Int(7), Add, Dbl(0.5), bftFloat, "7.5"},
      {Int(INT32_MAX), Add, Int(1), bftInteger, "-2147483648"},
      {Int(65536), Mul, Int(65536), bftInteger, "0"},
      {Large(INT64_MAX), Add, Large(1), bftLargeInt, "-9223372036854775808"},
      {Short(-128), Div, Short(-1), bftShortInt, "-128"},
      {Short(100), Add, Short(100), bftShortInt, "-56"},
      {Byte(200), Add, Byte(100), bftByte, "44"},
      {Short(-1), Add, Word(1), bftWord, "0"},      // (5, 10) promotes to WORD
      {Word(1), Add, Short(-1), bftInteger, "0"},   // (10, 5) to INTEGER
      {Card(4000000000u), Add, Int(1), bftLargeInt, "4000000001"},
      {Int(10), Add, Str("9"), bftString, "109"},
      {Str("ab"), Add, Str("cd"), bftString, "abcd"},
      {WStr(u"ab"), Add, Str("c"), bftWideString, "abc"},
      {Dbl(1.5), Mul, CurrencyOf(2), bftCurrency, "3"},
      {CurrencyOf(1), Div, Dbl(4), bftFloat, "0.25"},
      {Sgl(1.5f), Add, Sgl(1.5f), bftSingle, "3"},
      {BooleanOf(false), Mul, BooleanOf(true), bftLogical, "True"},
      {BooleanOf(false), Div, BooleanOf(false), bftLogical, "False"},
      {TimeStampOf(10, 86399000), Add, TimeStampOf(1, 2000), bftDateTime, "12 1000"},
      {TimeStampOf(10, 6), Mul, TimeStampOf(2, 3), bftDateTime, "20 18"},
      {TimeStampOf(10, 6), Div, TimeStampOf(3, 4), bftDateTime, "3 1"},
      // NULLs: text keeps itself; other left operands become NULL.
      {Str("ab"), Add, Null(bftString), bftString, "ab"},
      {Int(5), Add, Null(bftInteger), bftNone, ""},
      {Null(bftString), Add, Str("cd"), bftString, "cd"},
      {Null(bftString), Add, Int(5), bftInteger, "5"},
      {Null(bftInteger), Add, Int(5), bftNone, ""},
      {Int(5), Mul, Null(bftInteger), bftNone, ""},
      {Null(bftInteger), Div, Int(5), bftNone, ""},
  };
  // Time stamps combine part by part. (10, 86399000) + (1, 2000) gives 11 days and 86401000 ms,
  // which carries a whole day to (12, 1000). Multiplying (10, 6) by (2, 3) gives (20, 18), and
  // dividing by (3, 4) gives (10/3, 6/4) = (3, 1).
  for (const Case& c : cases) {
    TKDXVariant l, r;
    c.Left(l);
    c.Right(r);
    Apply(l, c.O, r);
    // The case's position within the table labels any failure.
    size_t index = &c - cases;
    if (c.Type == bftNone) {
      EXPECT_TRUE(l.IsNull()) << index;
      continue;
    }
    ASSERT_FALSE(l.IsNull()) << index;
    EXPECT_EQ(l.DataType(), c.Type) << index;
    // Date-time results are compared as "day milliseconds" rather than through their text form.
    std::string text = l.DataType() == bftDateTime
                           ? std::to_string(l.GetAsTimeStamp().Date) + " " + std::to_string(l.GetAsTimeStamp().Time)
                           : l.GetAsString();
    // Floats print with the locale's separator; these tests run with ".".
    EXPECT_EQ(text, c.Text) << index;
  }
}

TEST(KDXVariantArithmetic, NegateWrapsNarrowWidthsAndChecksWideOnes) {
  struct Case {
    Setter Value;
    const char* Text;
  } cases[] = {
      {Short(-128), "-128"}, {Byte(200), "56"},         {Word(1), "65535"},      {Int(5), "-5"},
      {Card(1), "4294967295"}, {Large(-7), "7"},       {Dbl(2.5), "-2.5"},     {CurrencyOf(1.5), "-1.5"},
      {BooleanOf(false), "True"},   {BooleanOf(true), "False"},
  };
  // Narrow unsigned types negate modulo their width: BYTE 200 gives 256 - 200 = 56 and WORD 1
  // gives 65535. SHORTINT -128 stays -128, and a boolean flips.
  for (const Case& c : cases) {
    TKDXVariant v;
    c.Value(v);
    v.Negate();
    EXPECT_EQ(v.GetAsString(), c.Text);
  }
  // A date negates its day number.
  TKDXVariant d(bftDate);
  d.SetAsDate(5);
  d.Negate();
  EXPECT_EQ(d.GetAsDate(), -5);
  // A typed NULL stays NULL when negated.
  TKDXVariant n(bftInteger);
  n.Negate();
  EXPECT_TRUE(n.IsNull());

  // The 32- and 64-bit minimums have no positive counterpart in their width and raise
  // EIntOverflow.
  for (Setter s : {Int(INT32_MIN), Large(INT64_MIN)}) {
    TKDXVariant v;
    s(v);
    EXPECT_THROW(v.Negate(), EIntOverflow);
  }
  // Text and time values are not numeric and raise 30123 with their type's name.
  TKDXVariant text;
  text.SetAsString("a");
  EXPECT_TRUE(RaisesKDXError([&] { text.Negate(); }, 30123,
                             "Cannot invert value with not numeric type 'STRING' - Native error: 30123"));
  TKDXVariant time;
  time.SetAsTime(1);
  EXPECT_TRUE(RaisesKDXError([&] { time.Negate(); }, 30123,
                             "Cannot invert value with not numeric type 'TIME' - Native error: 30123"));
}

// Faults the processor would turn into a signal, or let pass as an infinity,
// raise coded errors instead; none may kill the test program.
TEST(KDXVariantArithmetic, FaultsRaiseAndNeverSignal) {
  // INT32_MIN / -1 reports integer overflow rather than wrapping. A time-stamp divisor with zero
  // days faults even though its 1 ms is not zero. Currency divided by zero reports a floating
  // point division. Non-numeric operands get a code per operator: 30124 for +, 30126 for *, 30127
  // for /.
  struct Case {
    Setter Left;
    Op O;
    Setter Right;
    int32_t Code;
    const char* Message;
  } cases[] = {
      {Int(7), Div, Int(0), 30128, "Division error: Division by zero - Native error: 30128"},
      {Large(7), Div, Large(0), 30128, "Division error: Division by zero - Native error: 30128"},
      {Byte(7), Div, Byte(0), 30128, "Division error: Division by zero - Native error: 30128"},
      {Int(INT32_MIN), Div, Int(-1), 30128, "Division error: Integer overflow - Native error: 30128"},
      {Large(INT64_MIN), Div, Large(-1), 30128, "Division error: Integer overflow - Native error: 30128"},
      {TimeStampOf(1, 1), Div, TimeStampOf(0, 1), 30128, "Division error: Division by zero - Native error: 30128"},
      {TimeStampOf(INT32_MIN, 1), Div, TimeStampOf(-1, 1), 30128, "Division error: Integer overflow - Native error: 30128"},
      {Dbl(1), Div, Dbl(0), 30128, "Division error: Floating point division by zero - Native error: 30128"},
      {Dbl(0), Div, Dbl(0), 30128, "Division error: Invalid floating point operation - Native error: 30128"},
      {Dbl(DBL_MAX), Div, Dbl(0.5), 30128, "Division error: Floating point overflow - Native error: 30128"},
      {Sgl(FLT_MAX), Div, Sgl(0.5f), 30128, "Division error: Floating point overflow - Native error: 30128"},
      {CurrencyOf(1), Div, CurrencyOf(0), 30128, "Division error: Floating point division by zero - Native error: 30128"},
      {Str("a"), Mul, Str("b"), 30126, "Not numeric argument in numeric operator '*' - Native error: 30126"},
      {Str("a"), Div, Int(1), 30127, "Not numeric argument in numeric operator '/' - Native error: 30127"},
      {WStr(u"a"), Div, Int(1), 30127, "Not numeric argument in numeric operator '/' - Native error: 30127"},
      {Str("x"), Div, Dbl(1), 30127, "Not numeric argument in numeric operator '/' - Native error: 30127"},
      {Int(1), Div, Str("x"), 30127, "Not numeric argument in numeric operator '/' - Native error: 30127"},
  };
  for (const Case& c : cases) {
    TKDXVariant l, r;
    c.Left(l);
    c.Right(r);
    EXPECT_TRUE(RaisesKDXError([&] { Apply(l, c.O, r); }, c.Code, c.Message)) << c.Message;
  }
  TKDXVariant blob;
  // A blob value is not numeric, even against an INTEGER.
  blob.SetDataBuffer("ab", 3, bftBlob, false);
  TKDXVariant one;
  one.SetAsInteger(1);
  EXPECT_TRUE(RaisesKDXError([&] { blob.Add(one); }, 30124,
                             "Not numeric argument in numeric operator '+' - Native error: 30124"));
  // Sums and products of floats fault like the processor with its float
  // exceptions on; they are not division errors.
  TKDXVariant big;
  big.SetAsDouble(DBL_MAX);
  // DBL_MAX + DBL_MAX overflows, which surfaces as EOverflow, not as a 30128 division error.
  EXPECT_THROW(big.Add(big), EOverflow);
  TKDXVariant huge;
  huge.SetAsSingle(FLT_MAX);
  TKDXVariant two;
  two.SetAsSingle(2);
  EXPECT_THROW(huge.Multiply(two), EOverflow);
  // Operands that already are infinite pass through.
  TKDXVariant inf;
  inf.SetAsDouble(INFINITY);
  // Adding 1 to an already infinite value raises nothing and leaves infinity.
  inf.Add(one);
  EXPECT_EQ(inf.GetAsDouble(), INFINITY);
}

TEST(KDXVariantArithmetic, CompareMapsNullCodesUnlessKept) {
  // null is typed INTEGER but holds no value.
  TKDXVariant null(bftInteger), one, abcdef, abc;
  one.SetAsInteger(1);
  abcdef.SetAsString("abcdef");
  abc.SetAsString("abc");
  struct Case {
    const TKDXVariant* L;
    const TKDXVariant* R;
    bool Keep, Partial;
    TKDXCompareResult Result;
  } cases[] = {
      {&null, &one, false, false, crLess},     {&null, &one, true, false, crLeftNull},
      {&one, &null, false, false, crGreater},  {&one, &null, true, false, crRightNull},
      {&null, &null, false, false, crEqual},   {&null, &null, true, false, crBothNull},
      {&abcdef, &abc, false, true, crEqual},   {&abcdef, &abc, false, false, crGreater},
      {&abc, &abcdef, false, true, crLess},
  };
  // Unless KeepNullCodes is set, NULL orders below any value and equals another NULL; with it, the
  // result names which side was NULL. PartialKey lets a longer left text equal a shorter right
  // text it begins with, but a shorter left text still compares less.
  for (const Case& c : cases)
    EXPECT_EQ(c.L->Compare(*c.R, {.KeepNullCodes = c.Keep, .PartialKey = c.Partial}), c.Result) << (&c - cases);
  TKDXVariant upper;
  upper.SetAsString("ABC");
  // CaseInsensitive makes "ABC" equal "abc"; options left unnamed keep their defaults.
  EXPECT_EQ(upper.Compare(abc, {.CaseInsensitive = true}), crEqual);
}

}  // namespace
}  // namespace orrivane
