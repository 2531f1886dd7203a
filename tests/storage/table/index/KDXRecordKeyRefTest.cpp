// The order of index keys: for every column type that can be indexed, both
// case rules, NULL, descending columns and compound keys, stored keys and
// full keys order exactly as the engine's typed comparison of the values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXConvert.h"
#include "engine/foundation/value/KDXTimeStamp.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/table/index/KDXRecordKeyRef.h"
#include "tests/storage/MemoryPageStore.h"
#include "tests/support/StorageTestIds.h"

namespace orrivane {
namespace {

using testing::MapRecordManager;
using testing::Session;

using TBytes = std::vector<uint8_t>;
using TValue = std::optional<TBytes>;  // nullopt: NULL

template <typename T>
TValue Raw(T Value) {
  TBytes bytes(sizeof Value);
  std::memcpy(bytes.data(), &Value, sizeof Value);
  return bytes;
}

TValue Text(const std::string& S) { return TBytes(S.begin(), S.end()); }

TValue Wide(const std::u16string& S) {
  const auto* first = reinterpret_cast<const uint8_t*>(S.data());
  return TBytes(first, first + S.size() * 2);
}

TValue Stamp(int32_t Date, int32_t Time) { return Raw(TKDXTimeStamp{Date, Time}); }

struct TColumn {
  TKDXAdvancedFieldType Type;
  int32_t Size;
  std::vector<TValue> Values;
};

// Every indexable type with values at its bounds, around zero, ties (TRUE as
// 1 and 2, NaN, -0.0) and texts that differ in case, accents and length,
// each in the field-buffer form SetFieldData takes (an Int16 for a SHORTINT,
// an Int64 for a CARDINAL, a double for SINGLE and EXTENDED).
std::vector<TColumn> Columns() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {aftShortInt, 0, {Raw<int16_t>(-128), Raw<int16_t>(-1), Raw<int16_t>(0), Raw<int16_t>(1), Raw<int16_t>(127)}},
      {aftSmallInt, 0, {Raw<int16_t>(-32768), Raw<int16_t>(-1), Raw<int16_t>(0), Raw<int16_t>(255), Raw<int16_t>(256), Raw<int16_t>(32767)}},
      {aftInteger, 0, {Raw<int32_t>(INT32_MIN), Raw<int32_t>(-65536), Raw<int32_t>(-1), Raw<int32_t>(0), Raw<int32_t>(256), Raw<int32_t>(INT32_MAX)}},
      {aftLargeInt, 0, {Raw<int64_t>(INT64_MIN), Raw<int64_t>(-1), Raw<int64_t>(0), Raw<int64_t>(int64_t{1} << 40), Raw<int64_t>(INT64_MAX)}},
      {aftByte, 0, {Raw<uint8_t>(0), Raw<uint8_t>(1), Raw<uint8_t>(127), Raw<uint8_t>(128), Raw<uint8_t>(255)}},
      {aftWord, 0, {Raw<uint16_t>(0), Raw<uint16_t>(1), Raw<uint16_t>(255), Raw<uint16_t>(256), Raw<uint16_t>(32768), Raw<uint16_t>(65535)}},
      {aftCardinal, 0, {Raw<int64_t>(0), Raw<int64_t>(1), Raw<int64_t>(0x7fffffff), Raw<int64_t>(0x80000000), Raw<int64_t>(0xffffffff)}},
      {aftAutoIncLargeInt, 0, {Raw<int64_t>(1), Raw<int64_t>(2), Raw<int64_t>(int64_t{1} << 33)}},
      {aftSingle, 0, {Raw<double>(-inf), Raw<double>(-1.5), Raw<double>(-0.0), Raw<double>(0.0), Raw<double>(1e-30), Raw<double>(inf), Raw<double>(nan)}},
      {aftFloat, 0, {Raw<double>(-DBL_MAX), Raw<double>(-1.0), Raw<double>(0.0), Raw<double>(1e-300), Raw<double>(2.5), Raw<double>(DBL_MAX), Raw<double>(nan)}},
      {aftCurrency, 0, {Raw<double>(-12.34), Raw<double>(0.0), Raw<double>(56.78)}},
      {aftExtended, 0, {Raw<double>(-DBL_MAX), Raw<double>(-2.5), Raw<double>(0.0), Raw<double>(1e100), Raw<double>(inf)}},
      {aftDate, 0, {Raw<int32_t>(-1), Raw<int32_t>(0), Raw<int32_t>(1), Raw<int32_t>(738000)}},
      {aftTime, 0, {Raw<int32_t>(0), Raw<int32_t>(1), Raw<int32_t>(86399999)}},
      {aftDateTime, 0, {Stamp(-1, 100), Stamp(1, 0), Stamp(1, 5), Stamp(2, 0)}},
      {aftTimeStamp, 0, {Stamp(738000, 0), Stamp(738000, 86399999), Stamp(738001, 0)}},
      {aftLogical, 0, {Raw<int16_t>(0), Raw<int16_t>(1), Raw<int16_t>(2)}},
      {aftString, 12, {Text(""), Text("a"), Text("A"), Text("ab"), Text("aB"), Text("ab c"), Text("b"), Text("10"), Text("9"), Text("\xC3\xA9"), Text("e"), Text("zzzzzzzzzzzz")}},
      {aftChar, 4, {Text(""), Text("a"), Text("A"), Text("abcd"), Text("abcD"), Text("b")}},
      {aftWideString, 6, {Wide(u""), Wide(u"a"), Wide(u"A"), Wide(u"ab"), Wide(u"\u00e9"), Wide(u"e"), Wide(u"Z"), Wide(u"zzzzzz")}},
      {aftWideChar, 3, {Wide(u""), Wide(u"a"), Wide(u"B"), Wide(u"b"), Wide(u"\u00c4")}},
  };
}

std::string Name(size_t I) {
  std::string name(1, 'F');
  name += std::to_string(I);
  return name;
}

// A table of the given columns, an index over all of them, and records.
struct Keys {
  TKDXFieldDefs Fields;
  TKDXIndexDef Index;
  std::unique_ptr<MapRecordManager> Records;
  TKDXRecordKeyRef KeyRef;
  int32_t BufferSize = 0;

  Keys(const std::vector<TColumn>& Columns, const std::vector<std::pair<bool, bool>>& Rules) {
    for (size_t i = 0; i < Columns.size(); ++i) {
      Fields.AddFieldDef()->SetName(Name(i));
      Fields.GetFieldDef(static_cast<int32_t>(i))->SetDataType(Columns[i].Type, Columns[i].Size);
    }
    Fields.CalculateOffsets();
    BufferSize = Fields.GetRecordBufferSize() + RecordBufferTrailerSize;
    Index.SetColumnCount(static_cast<int32_t>(Columns.size()));
    for (size_t i = 0; i < Columns.size(); ++i)
      Index.GetColumn(static_cast<int32_t>(i)) = {Name(i), Rules[i].first, Rules[i].second, -1};
    Records = std::make_unique<MapRecordManager>(BufferSize);
    KeyRef.Init(Index, Fields, Records.get());
  }

  TBytes Record(const std::vector<TValue>& Values) const {
    TBytes record(static_cast<size_t>(BufferSize), 0);
    for (size_t i = 0; i < Values.size(); ++i) {
      const auto no = static_cast<int32_t>(i);
      if (!Values[i]) {
        SetFieldData(no, Fields, nullptr, record.data());
        continue;
      }
      // Field-buffer format: the source spans the field's whole buffer.
      TBytes source = *Values[i];
      source.resize(static_cast<size_t>(Fields.GetFieldDef(no)->BufferSize()), 0);
      SetFieldData(no, Fields, source.data(), record.data());
    }
    return record;
  }
  TBytes Stored(const TBytes& Record) {
    TBytes key(static_cast<size_t>(KeyRef.KeySize()));
    KeyRef.BuildKey(Record.data(), key.data());
    return key;
  }
  TBytes Full(const TBytes& Record) const {
    TBytes key(static_cast<size_t>(KeyRef.FullKeySize()));
    KeyRef.BuildFullKey(Record.data(), key.data());
    return key;
  }
  // The typed comparison of column I's values as the records hold them, by
  // the index column's rules.
  int Expected(int32_t I, const TBytes& X, const TBytes& Y) const {
    const TKDXFieldDef& field = *Fields.GetFieldDef(I);
    const TKDXIndexColumn& column = Index.GetColumn(I);
    const int c = CompareValueBuffersSign(
        {.Buffer = X.data() + field.BufferOffset(), .Type = field.BaseType(), .Null = IsFieldNull(X.data(), I)},
        {.Buffer = Y.data() + field.BufferOffset(), .Type = field.BaseType(), .Null = IsFieldNull(Y.data(), I)},
        {.CaseInsensitive = column.CaseInsensitive});
    return column.Descending ? -c : c;
  }
};

const std::vector<std::pair<bool, bool>> AllRules = {{false, false}, {false, true}, {true, false}, {true, true}};

TEST(KDXRecordKeyRef, EveryKeyTypeOrdersAsTheTypedComparisonOfItsValues) {
  for (const TColumn& column : Columns()) {
    std::vector<TValue> values = column.Values;
    values.insert(values.begin(), std::nullopt);
    for (const auto& rule : AllRules) {
      SCOPED_TRACE("type " + std::to_string(column.Type) + (rule.first ? " descending" : "") +
                   (rule.second ? " case-insensitive" : ""));
      Keys keys({column}, {rule});
      for (size_t x = 0; x < values.size(); ++x) {
        for (size_t y = 0; y < values.size(); ++y) {
          const TBytes rx = keys.Record({values[x]}), ry = keys.Record({values[y]});
          const int expected = keys.Expected(0, rx, ry);
          EXPECT_EQ(keys.KeyRef.CompareKeys(keys.Stored(rx).data(), keys.Stored(ry).data(), true, Session, nullptr,
                                            nullptr),
                    expected)
              << "values " << x << " and " << y;
          EXPECT_EQ(keys.KeyRef.CompareKeysQuick(keys.Full(rx).data(), keys.Full(ry).data()), expected)
              << "full keys of values " << x << " and " << y;
        }
      }
    }
  }
}

// Compound keys: the first column that differs decides, by its own rules;
// NULL and equal values pass the decision on.
TEST(KDXRecordKeyRef, CompoundKeysOrderColumnByColumn) {
  const std::vector<TColumn> all = Columns();
  auto find = [&](TKDXAdvancedFieldType Type) {
    for (const TColumn& c : all)
      if (c.Type == Type) return c;
    return TColumn{};
  };
  const std::vector<std::vector<TKDXAdvancedFieldType>> shapes = {
      {aftInteger, aftInteger},
      {aftWord, aftString, aftFloat},
      {aftWideString, aftDateTime, aftShortInt},
      {aftString, aftString},
  };
  for (const auto& shape : shapes) {
    std::vector<TColumn> columns;
    for (TKDXAdvancedFieldType type : shape) {
      TColumn c = find(type);
      c.Values.resize(std::min<size_t>(c.Values.size(), 3));  // a few values each keep the product small
      c.Values.insert(c.Values.begin(), std::nullopt);
      columns.push_back(c);
    }
    for (const auto& rule : AllRules) {
      std::vector<std::pair<bool, bool>> rules(columns.size(), rule);
      rules[0] = {!rule.first, rule.second};  // the first column's direction differs from the rest
      Keys keys(columns, rules);
      // Every combination of each column's values.
      std::vector<std::vector<TValue>> rows{{}};
      for (const TColumn& c : columns) {
        std::vector<std::vector<TValue>> longer;
        for (const auto& row : rows)
          for (const TValue& v : c.Values) {
            longer.push_back(row);
            longer.back().push_back(v);
          }
        rows = std::move(longer);
      }
      for (const auto& x : rows) {
        for (const auto& y : rows) {
          const TBytes rx = keys.Record(x), ry = keys.Record(y);
          int expected = 0;
          for (size_t i = 0; i < columns.size() && expected == 0; ++i)
            expected = keys.Expected(static_cast<int32_t>(i), rx, ry);
          ASSERT_EQ(keys.KeyRef.CompareKeys(keys.Stored(rx).data(), keys.Stored(ry).data(), true, Session, nullptr,
                                            nullptr),
                    expected);
          ASSERT_EQ(keys.KeyRef.CompareKeysQuick(keys.Full(rx).data(), keys.Full(ry).data()), expected);
        }
      }
    }
  }
}

}  // namespace
}  // namespace orrivane

namespace orrivane {
namespace {

// A text part stored truncated only at its terminator (MaxIndexedSize equal
// to the longest value) holds every value whole: its keys compare by their
// own bytes, equal or differing in case only, without reading the records.
// A part that really cuts values still asks the records when the stored
// bytes tie.
TEST(KDXRecordKeyRef, ATextPartCutOnlyAtItsTerminatorComparesWithoutReadingRecords) {
  struct TCase {
    TKDXAdvancedFieldType Type;
    int32_t Size;
    int32_t MaxIndexedSize;
    TValue A, B;
    bool ReadsRecords;
    int Expected;  // when the records are not read
  };
  const std::string twenty = "n0000000000000012345", other = "N0000000000000012345";
  const std::vector<TCase> cases = {
      {aftString, 20, 20, Text(twenty), Text(twenty), false, 0},
      {aftString, 20, 20, Text("n0000000000000012345"), Text("n0000000000000012346"), false, -1},
      {aftString, 20, 20, Text(twenty), Text(other), false, -1},  // the small letter first
      {aftString, 8, 8, Text("abcdefgh"), Text("abcdefgh"), false, 0},
      {aftWideString, 10, 20, Wide(u"abcdefghij"), Wide(u"abcdefghij"), false, 0},
      {aftWideString, 10, 20, Wide(u"abcdefghij"), Wide(u"abcdefghiJ"), false, -1},
      {aftString, 20, 19, Text(twenty), Text(twenty), true, 0},
      {aftString, 12, 5, Text("abcdexy"), Text("abcdexz"), true, 0},
      {aftWideString, 10, 18, Wide(u"abcdefghij"), Wide(u"abcdefghij"), true, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.Type) + " size " + std::to_string(c.Size) + " indexed " +
                 std::to_string(c.MaxIndexedSize));
    Keys keys({TColumn{c.Type, c.Size, {}}}, {{false, false}});
    keys.Index.GetColumn(0).MaxIndexedSize = c.MaxIndexedSize;
    keys.KeyRef.Init(keys.Index, keys.Fields, keys.Records.get());  // no record can be read
    ASSERT_GT(keys.KeyRef.Parts()[0].Reduction, 0);
    const TBytes a = keys.Stored(keys.Record({c.A})), b = keys.Stored(keys.Record({c.B}));
    uint8_t refA[6] = {1, 0, 0, 0, 0, 0}, refB[6] = {2, 0, 0, 0, 0, 0};
    if (c.ReadsRecords) {
      try {
        keys.KeyRef.CompareKeys(a.data(), b.data(), true, Session, refA, refB);
        ADD_FAILURE() << "the records were not asked";
      } catch (const EKDXException& E) {
        EXPECT_EQ(E.NativeError(), 20170);
        EXPECT_EQ(E.Message(), "Cannot retrieve record for index - Native error: 20170");
      }
      continue;
    }
    EXPECT_EQ(keys.KeyRef.CompareKeys(a.data(), b.data(), true, Session, refA, refB), c.Expected);
    EXPECT_EQ(keys.KeyRef.CompareKeys(b.data(), a.data(), true, Session, refB, refA), -c.Expected);
  }
}

}  // namespace
}  // namespace orrivane

namespace orrivane {
namespace {

// Text parts kept whole are compared in place by the plain compare, under
// the case rule in force: a seek without case in an index that keeps case
// changes how they compare, and the end of the seek changes it back.
// Prefix compares and parts that cut values keep the per-part rules.
TEST(KDXRecordKeyRef, WholeTextPartsComparePlainlyUnderTheCaseRuleInForce) {
  struct TCase {
    TKDXAdvancedFieldType Type;
    int32_t Size;
    bool Descending;
    TValue Small, Capital;  // the same letters, small and capital
  };
  const std::vector<TCase> cases = {
      {aftString, 10, false, Text("ab"), Text("AB")},
      {aftString, 10, true, Text("ab"), Text("AB")},
      {aftChar, 4, false, Text("abcd"), Text("ABCD")},
      {aftWideString, 6, false, Wide(u"\u00e9a"), Wide(u"\u00c9A")},
      {aftWideChar, 3, true, Wide(u"zz"), Wide(u"ZZ")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.Type) + (c.Descending ? " descending" : ""));
    Keys keys({TColumn{c.Type, c.Size, {}}, TColumn{aftInteger, 0, {}}}, {{c.Descending, false}, {false, false}});
    const TBytes small = keys.Stored(keys.Record({c.Small, Raw<int32_t>(2)}));
    const TBytes capital = keys.Stored(keys.Record({c.Capital, Raw<int32_t>(1)}));
    const int keptCase = c.Descending ? 1 : -1;  // the small letters first
    auto compare = [&] {
      const int plain = keys.KeyRef.ComparePlain(small.data(), capital.data());
      EXPECT_EQ(keys.KeyRef.CompareKeys(small.data(), capital.data(), true, Session, nullptr, nullptr), plain);
      return plain;
    };
    ASSERT_TRUE(keys.KeyRef.PlainParts());
    EXPECT_EQ(compare(), keptCase);
    keys.KeyRef.SetIgnoreCase(true);
    ASSERT_TRUE(keys.KeyRef.PlainParts());
    EXPECT_EQ(compare(), 1);  // the texts tie: the integers decide
    keys.KeyRef.SetPartCount(1);
    EXPECT_EQ(compare(), 0);
    keys.KeyRef.ResetLimits();
    EXPECT_EQ(compare(), keptCase);
    // A prefix compare of the sought text's length is no plain compare.
    keys.KeyRef.SetPartialLengths(keys.Record({c.Small, Raw<int32_t>(2)}).data(), true);
    EXPECT_FALSE(keys.KeyRef.PlainParts());
    keys.KeyRef.ResetLimits();
    EXPECT_TRUE(keys.KeyRef.PlainParts());
  }
  // A part that cuts values leaves the order of ties to the records.
  Keys cut({TColumn{aftString, 12, {}}}, {{false, false}});
  cut.Index.GetColumn(0).MaxIndexedSize = 5;
  cut.KeyRef.Init(cut.Index, cut.Fields, cut.Records.get());
  EXPECT_FALSE(cut.KeyRef.PlainParts());
}

}  // namespace
}  // namespace orrivane
