// Integer arithmetic is exact or a coded error, for every pair of integer
// types: +, -, *, / of two columns, unary minus and ABS of one, SUM and AVG
// over two rows, with values at the bounds of each type and results beyond
// them, run through the query component and through a table's filter, and
// compared with the exact result computed here in 128 bits.
//
// The result type of a pair is the promotion rule's; a difference is the sum
// of the negated right operand, and the negation of an unsigned value takes
// the next wider signed type, so a difference of unsigned values is a signed
// number. A result that does not fit its type raises 30515 (a quotient
// 30128, as a division by zero does); no result is ever a wrapped number.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/value/KDXConvert.h"
#include "engine/sql/query/KDXQuery.h"
#include "engine/sql/rows/KDXTableRows.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/support/Raised.h"
#include "tests/support/TempDir.h"

namespace orrivane::exact_integer_test {

struct TIntegerType {
  const char* Name;  // also the column suffix
  TKDXAdvancedFieldType Type;
  int64_t Low, High;
  // The largest value its column takes through a dataset field: an
  // AUTOINCCARDINAL column's field is a 32-bit autoincrement field.
  int64_t Stored = High;
};

// Every integer type of the catalogue (the autoincrement kinds compute as
// their integer types), and the values each column takes:
// both bounds, their neighbours and small numbers around 0.
const std::vector<TIntegerType> Types = {
    {"SHORTINT", aftShortInt, INT8_MIN, INT8_MAX},      {"SMALLINT", aftSmallInt, INT16_MIN, INT16_MAX},
    {"INTEGER", aftInteger, INT32_MIN, INT32_MAX},      {"LARGEINT", aftLargeInt, INT64_MIN, INT64_MAX},
    {"BYTE", aftByte, 0, UINT8_MAX},                    {"WORD", aftWord, 0, UINT16_MAX},
    {"CARDINAL", aftCardinal, 0, UINT32_MAX},
    {"AUTOINC", aftAutoInc, INT32_MIN, INT32_MAX},      {"AUTOINCSHORTINT", aftAutoIncShortInt, INT8_MIN, INT8_MAX},
    {"AUTOINCSMALLINT", aftAutoIncSmallInt, INT16_MIN, INT16_MAX},
    {"AUTOINCINTEGER", aftAutoIncInteger, INT32_MIN, INT32_MAX},
    {"AUTOINCLARGEINT", aftAutoIncLargeInt, INT64_MIN, INT64_MAX},
    {"AUTOINCBYTE", aftAutoIncByte, 0, UINT8_MAX},      {"AUTOINCWORD", aftAutoIncWord, 0, UINT16_MAX},
    {"AUTOINCCARDINAL", aftAutoIncCardinal, 0, UINT32_MAX, INT32_MAX},
};

std::vector<int64_t> ValuesOf(const TIntegerType& T) {
  if (T.Low < 0) return {T.Low, T.Low + 1, -3, -1, 0, 2, T.High};
  return {0, 1, 2, 3, T.Stored - 1, T.Stored};
}

bool IsUnsigned(TKDXBaseFieldType T) { return T == bftByte || T == bftWord || T == bftCardinal; }

// The type of -x: an unsigned value's negation is signed and one size wider.
TKDXBaseFieldType Negated(TKDXBaseFieldType T) {
  return T == bftByte ? bftSmallInt : T == bftWord ? bftInteger : T == bftCardinal ? bftLargeInt : T;
}

bool Fits(TKDXBaseFieldType T, __int128 V) {
  for (const TIntegerType& t : Types)
    if (AdvancedToBaseFieldType(t.Type) == T) return V >= t.Low && V <= t.High;
  return false;
}

std::string Text(__int128 V) {
  if (V == 0) return "0";
  std::string digits;
  for (__int128 v = V < 0 ? -V : V; v > 0; v /= 10) digits.insert(digits.begin(), char('0' + int(v % 10)));
  return V < 0 ? "-" + digits : digits;
}

// An SQL literal of V (the smallest Int64 has no positive counterpart).
std::string Literal(int64_t V) { return V == INT64_MIN ? "(-9223372036854775807 - 1)" : "(" + Text(V) + ")"; }

Raised Overflow(const std::string& Operator) {
  return {30515, "Integer overflow in numeric operator '" + Operator + "' - Native error: 30515"};
}

const Raised DivisionOverflow{30128, "Division error: Integer overflow - Native error: 30128"};
const Raised DivisionByZero{30128, "Division error: Division by zero - Native error: 30128"};

// What an expression must give: its exact value, or the error it raises.
struct TExpected {
  __int128 Value = 0;
  Raised Error;
};

TExpected Binary(char Operator, TKDXBaseFieldType A, int64_t X, TKDXBaseFieldType B, int64_t Y) {
  const TKDXBaseFieldType type = GetResultDataType(A, Operator == '-' ? Negated(B) : B, false);
  if (Operator == '/' && Y == 0) return {0, DivisionByZero};
  const __int128 x = X, y = Y;
  const __int128 exact = Operator == '+' ? x + y : Operator == '-' ? x - y : Operator == '*' ? x * y : x / y;
  if (Fits(type, exact)) return {exact, {}};
  return {0, Operator == '/' ? DivisionOverflow : Overflow(std::string(1, Operator))};
}

TExpected Negation(TKDXBaseFieldType T, int64_t X) {
  if (Fits(Negated(T), -__int128(X))) return {-__int128(X), {}};
  return {0, Overflow("-")};
}

// ABS keeps its operand's type.
TExpected Absolute(TKDXBaseFieldType T, int64_t X) {
  const __int128 exact = X < 0 ? -__int128(X) : X;
  if (Fits(T, exact)) return {exact, {}};
  return {0, Overflow("-")};
}

class IntegerArithmetic : public ::testing::Test {
 protected:
  void SetUp() override {
    Database = testing::NewDatabase("Q", Dir.File("q.kdx"));
    Operands = MakeTable("OPERANDS", {"A", "B"});
    Operands->Append();
    Operands->Post();
    Sums = MakeTable("SUMS", {"C"});
    for (int i = 0; i < 2; ++i) {
      Sums->Append();
      Sums->Post();
    }
  }

  // One column <prefix>_<type> for each prefix and integer type.
  std::unique_ptr<TKDXTable> MakeTable(const std::string& Name, const std::vector<std::string>& Prefixes) {
    auto table = std::make_unique<TKDXTable>();
    table->SetDatabaseName("Q");
    table->SetTableName(Name);
    for (const std::string& prefix : Prefixes)
      for (const TIntegerType& t : Types) {
        TKDXAdvFieldDef& def = table->AdvFieldDefs().Add();
        def.SetName(prefix + "_" + t.Name);
        def.SetAdvancedType(t.Type);
      }
    table->CreateTable(true);
    table->Open();
    return table;
  }

  // Sets column Column of the current row of Table (edited and posted).
  static void Store(TKDXTable& Table, const std::string& Column, int64_t Value) {
    Table.Edit();
    Table.FieldByName(Column).SetAsLargeInt(Value);
    Table.Post();
  }

  // Runs the SELECT Text and hands Read the one value it gives.
  static void Select(const std::string& Text, const std::function<void(const TField&)>& Read) {
    TKDXQuery query;
    query.SetDatabaseName("Q");
    query.SetSQL(Text);
    query.ExecSQL();
    TKDXTable& result = query.ResultRows()->Table();
    result.First();
    Read(result.FieldByName(query.ResultRows()->ProjectionNames().at(0)));
  }

  // The one value the SELECT Text gives, as text; or the error it raises.
  static Raised Select(const std::string& Text, std::string& Value) {
    return RaisedBy([&] { Select(Text, [&](const TField& F) { Value = F.IsNull() ? "NULL" : F.AsString(); }); });
  }

  static double SelectNumber(const std::string& Text) {
    double number = 0;
    Select(Text, [&](const TField& F) { number = F.AsFloat(); });
    return number;
  }

  // Checks Expression through SQL over Table and through Table's filter.
  void Check(TKDXTable& Table, const std::string& Expression, const TExpected& Expected) {
    SCOPED_TRACE(Expression);
    std::string value;
    const Raised raised = Select("SELECT " + Expression + " FROM " + Table.TableName(), value);
    EXPECT_EQ(raised, Expected.Error) << "SQL";
    if (Expected.Error.Code == 0) {
      EXPECT_EQ(value, Text(Expected.Value)) << "SQL";
    }
    if (Expression.starts_with("SUM") || Expression.starts_with("AVG")) return;
    // The filter lets the row through only when the value is exact.
    int32_t shown = 0;
    const Raised filtered = RaisedBy([&] {
      Table.SetFilterText(Expression + " = " + Literal(static_cast<int64_t>(Expected.Value)));
      Table.SetFiltered(true);
      for (Table.First(); !Table.Eof(); Table.Next()) ++shown;
    });
    Table.SetFiltered(false);
    EXPECT_EQ(filtered, Expected.Error) << "filter";
    if (Expected.Error.Code == 0) {
      EXPECT_EQ(shown, 1) << "filter";
    }
  }

  testing::TempDir Dir;
  TKDXEngineScope Engine;
  std::unique_ptr<TKDXDatabase> Database;
  std::unique_ptr<TKDXTable> Operands, Sums;
};

TEST_F(IntegerArithmetic, OperatorsOfEveryPairOfTypesAreExactOrRaise) {
  for (const TIntegerType& left : Types)
    for (const TIntegerType& right : Types) {
      const std::string a = std::string("A_") + left.Name, b = std::string("B_") + right.Name;
      const TKDXBaseFieldType ta = AdvancedToBaseFieldType(left.Type), tb = AdvancedToBaseFieldType(right.Type);
      for (int64_t x : ValuesOf(left))
        for (int64_t y : ValuesOf(right)) {
          Store(*Operands, a, x);
          Store(*Operands, b, y);
          SCOPED_TRACE(Text(x) + " and " + Text(y));
          for (char op : {'+', '-', '*', '/'})
            Check(*Operands, a + " " + op + " " + b, Binary(op, ta, x, tb, y));
        }
    }
}

// a - b - 1 subtracts twice; the negation of the constant 1 is an INTEGER.
TEST_F(IntegerArithmetic, ChainedDifferencesOfUnsignedValuesAreSigned) {
  for (const TIntegerType& t : Types) {
    const std::string a = std::string("A_") + t.Name, b = std::string("B_") + t.Name;
    const TKDXBaseFieldType type = AdvancedToBaseFieldType(t.Type);
    for (int64_t x : ValuesOf(t))
      for (int64_t y : ValuesOf(t)) {
        Store(*Operands, a, x);
        Store(*Operands, b, y);
        SCOPED_TRACE(Text(x) + " and " + Text(y));
        const TKDXBaseFieldType first = GetResultDataType(type, Negated(type), false);
        const TKDXBaseFieldType second = GetResultDataType(first, bftInteger, false);
        const __int128 difference = __int128(x) - y;
        TExpected expected{difference - 1, {}};
        if (!Fits(first, difference) || !Fits(second, difference - 1)) expected = {0, Overflow("-")};
        Check(*Operands, a + " - " + b + " - 1", expected);
      }
  }
}

TEST_F(IntegerArithmetic, NegationAndAbsoluteValueOfEveryTypeAreExactOrRaise) {
  for (const TIntegerType& t : Types) {
    const std::string a = std::string("A_") + t.Name;
    const TKDXBaseFieldType type = AdvancedToBaseFieldType(t.Type);
    for (int64_t x : ValuesOf(t)) {
      Store(*Operands, a, x);
      SCOPED_TRACE(Text(x));
      Check(*Operands, "-" + a, Negation(type, x));
      Check(*Operands, "ABS(" + a + ")", Absolute(type, x));
    }
  }
}

// SUM of integers is a LARGEINT; AVG a double of the exact sum divided by
// the count (the pairs below give whole averages, which a double holds
// exactly when it holds them at all).
TEST_F(IntegerArithmetic, SumAndAverageOfTwoRowsOfEveryTypeAreExactOrRaise) {
  for (const TIntegerType& t : Types) {
    const std::string c = std::string("C_") + t.Name;
    for (int64_t x : ValuesOf(t))
      for (int64_t y : ValuesOf(t)) {
        Sums->First();
        Store(*Sums, c, x);
        Sums->Next();
        Store(*Sums, c, y);
        SCOPED_TRACE(Text(x) + " and " + Text(y));
        const __int128 sum = __int128(x) + y;
        Check(*Sums, "SUM(" + c + ")", Fits(bftLargeInt, sum) ? TExpected{sum, {}} : TExpected{0, Overflow("SUM")});
        if (sum % 2 != 0) continue;
        double average = 0;
        EXPECT_EQ(RaisedBy([&] { average = SelectNumber("SELECT AVG(" + c + ") FROM SUMS"); }), Raised{});
        EXPECT_EQ(average, static_cast<double>(static_cast<int64_t>(sum / 2))) << "AVG";
      }
  }
}

}  // namespace orrivane::exact_integer_test
