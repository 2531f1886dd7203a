// The operator tree over real tables: the join cases of the in-memory
// stand-ins again over tables of a database file and of MEMORY, read
// through TKDXTableRows, with result tables made by TKDXTableStore.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/value/KDXTimeStamp.h"
#include "engine/sql/operator/KDXAOJoin.h"
#include "engine/sql/operator/KDXAOTable.h"
#include "engine/sql/rows/KDXTableRows.h"
#include "engine/sql/rows/KDXTableStore.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/sql/operator/OperatorTreeFixture.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

using TRowValues = std::vector<std::optional<std::string>>;  // a string or integer column per
                                                       // cell; nullopt = NULL

struct TColumn {
  const char* Name;
  TKDXAdvancedFieldType Type;
};

// Tables T1 (k, a), T2 (k, b), T3 (k, c) and E (k, e) in the database
// "Q" (a new file) or in MEMORY.
// The helpers of the in-memory fixture (Select, Condition, Rows) serve here too.
class TableRows : public OperatorTree, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Database = testing::NewDatabase("Q", Dir.File("q.kdx"));
    Tables = std::make_unique<TKDXTableStore>("", DatabaseName(), false);
    Make("T1", {{"k", aftInteger}, {"a", aftString}}, {{"1", "a1"}, {"2", "a2"}, {"2", "a3"}, {std::nullopt, "a4"}});
    Make("T2", {{"k", aftInteger}, {"b", aftString}},
         {{"2", "b1"}, {"3", "b4"}, {"2", "b2"}, {std::nullopt, "b5"}, {"2", "b3"}});
    Make("T3", {{"k", aftInteger}, {"c", aftString}}, {{"1", "c1"}, {"3", "c2"}});
    Make("E", {{"k", aftInteger}, {"e", aftString}}, {});
  }
  void TearDown() override {
    Tables.reset();
    Database.reset();
  }

  std::string DatabaseName() const { return GetParam() ? "MEMORY" : "Q"; }
  std::unique_ptr<TKDXTable> Table(const std::string& Name) { return testing::TableOf(DatabaseName(), Name); }
  void Make(const std::string& Name, std::vector<TColumn> Columns, std::vector<TRowValues> Rows) {
    auto table = Table(Name);
    for (const TColumn& column : Columns) {
      TKDXAdvFieldDef& field = table->AdvFieldDefs().Add();
      field.SetName(column.Name);
      field.SetAdvancedType(column.Type);
      field.SetSize(column.Type == aftString ? 10 : 0);
    }
    table->CreateTable(true);
    table->Open();
    for (const TRowValues& row : Rows) {
      table->Append();
      for (size_t i = 0; i < row.size(); ++i) {
        if (row[i]) table->Fields()[static_cast<int32_t>(i)].SetAsString(*row[i]);
      }
      table->Post();
    }
  }
  std::unique_ptr<TKDXAONode> Leaf(const std::string& Name) {
    return std::make_unique<TKDXAOTable>(*Tables, Name, "", std::make_unique<TKDXTableRows>(Table(Name)));
  }
  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
  std::unique_ptr<TKDXTableStore> Tables;
};

struct TRowsJoinCase {
  const char* Name;
  const char* Left;
  const char* Right;
  TKDXJoinType Kind;
  bool Natural;
  const char* On;  // residual ON condition, or empty
  std::vector<std::string> Select;
  std::vector<std::string> Expected;
};

TEST_P(TableRows, JoinsOverStoredTablesGiveTheRowsOfTheStandIns) {
  const std::vector<std::string> pairs = {"a2|b1", "a2|b2", "a2|b3", "a3|b1", "a3|b2", "a3|b3"};
  auto with = [&](std::vector<std::string> More) {
    std::vector<std::string> all = pairs;
    all.insert(all.end(), More.begin(), More.end());
    return all;
  };
  const std::vector<TRowsJoinCase> cases = {
      {"inner: 2 x 3 duplicates give 6, NULLs never pair", "T1", "T2", jtInner, false, "", {"a", "b"}, pairs},
      {"inner with the larger input on the right", "T2", "T1", jtInner, false, "", {"a", "b"}, pairs},
      {"left", "T1", "T2", jtLeft, false, "", {"a", "b"}, with({"a1|-", "a4|-"})},
      {"right", "T1", "T2", jtRight, false, "", {"a", "b"}, with({"-|b4", "-|b5"})},
      {"full: the NULL-NULL pair gives two padded rows",
       "T1",
       "T2",
       jtFull,
       false,
       "",
       {"a", "b"},
       with({"a1|-", "a4|-", "-|b4", "-|b5"})},
      {"full, inputs swapped", "T2", "T1", jtFull, false, "", {"a", "b"}, with({"a1|-", "a4|-", "-|b4", "-|b5"})},
      {"left with a residual ON",
       "T1",
       "T2",
       jtLeft,
       false,
       "b = 'b2'",
       {"a", "b"},
       {"a1|-", "a2|b2", "a3|b2", "a4|-"}},
      {"full with a residual ON",
       "T1",
       "T2",
       jtFull,
       false,
       "b = 'b2'",
       {"a", "b"},
       {"a1|-", "a2|b2", "a3|b2", "a4|-", "-|b1", "-|b3", "-|b4", "-|b5"}},
      {"cross",
       "T1",
       "T3",
       jtCross,
       false,
       "",
       {"a", "c"},
       {"a1|c1", "a1|c2", "a2|c1", "a2|c2", "a3|c1", "a3|c2", "a4|c1", "a4|c2"}},
      {"natural left", "T1", "T3", jtLeft, true, "", {"a", "c"}, {"a1|c1", "a2|-", "a3|-", "a4|-"}},
      {"cross with an empty input", "T1", "E", jtCross, false, "", {"a", "e"}, {}},
      {"left with an empty right", "T3", "E", jtLeft, false, "", {"c", "e"}, {"c1|-", "c2|-"}},
  };
  for (const TRowsJoinCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKDXFields leftKeys, rightKeys;
    if (c.Kind != jtCross && !c.Natural) {
      leftKeys = Keys({{c.Left, "k"}});
      rightKeys = Keys({{c.Right, "k"}});
    }
    TKDXAOJoin join(Leaf(c.Left), Leaf(c.Right),
                    {.Kind = c.Kind,
                     .Natural = c.Natural,
                     .LeftKeys = leftKeys,
                     .RightKeys = rightKeys,
                     .On = *c.On ? Condition(c.On) : nullptr});
    std::vector<TKDXSelectListItem> items;
    for (const std::string& name : c.Select) items.push_back(Select({name})[0]);
    join.SetSelectList(items, false);
    EXPECT_EQ(Sorted(Rows(join)), Sorted(c.Expected));
  }
}

TEST_P(TableRows, DistinctAndOrderByOverStoredTables) {
  {
    TKDXAOJoin left(Leaf("T1"), Leaf("T3"),
                    {.Kind = jtLeft, .LeftKeys = Keys({{"T1", "k"}}), .RightKeys = Keys({{"T3", "k"}})});
    auto items = Select({"c"});
    left.SetSelectList(items, true);
    EXPECT_EQ(Sorted(Rows(left)), (std::vector<std::string>{"-", "c1"}));
  }
  {
    TKDXAOJoin cross(Leaf("T1"), Leaf("T2"), {.Kind = jtCross});
    auto items = Select({"a", "b"});
    cross.SetSelectList(items, false);
    cross.SetOrderBy("b;a", "b", "");
    cross.Open(true, nullptr, nullptr);
    std::vector<std::string> rows;
    TKDXVariant a, b;
    for (cross.First(); !cross.Eof(); cross.Next()) {
      cross.GetFieldValue(a, cross.VisibleFields()[0], false);
      cross.GetFieldValue(b, cross.VisibleFields()[1], false);
      rows.push_back(a.GetAsString() + "|" + b.GetAsString());
    }
    rows.resize(5);
    EXPECT_EQ(rows, (std::vector<std::string>{"a1|b5", "a2|b5", "a3|b5", "a4|b5", "a1|b4"}));
  }
}

TEST_P(TableRows, ResultTablesAreTemporaryTablesDeletedWithTheirNode) {
  TKDXTableStore store("", DatabaseName(), true);
  std::string name;
  {
    auto rows = store.NewResultTable();
    TKDXAOResultDef def;
    def.Columns = {{"n", aftInteger, 0, 0, 0, 0, 0}, {"s", aftString, 8, 0, 0, 0, 0}};
    rows->Create(def);
    auto& table = static_cast<TKDXTableRows&>(*rows).Table();
    name = table.TableName();
    EXPECT_EQ(name.rfind("TEMPORARY_TABLE_", 0), 0u);
    EXPECT_TRUE(table.Cursor()->TemporaryInMemory());
    TKDXVariant n, s;
    for (int32_t i = 3; i >= 1; --i) {
      rows->BeginRow();
      n.SetAsInteger(i);
      rows->WriteFieldValue(0, n);
      s.SetAsString("s" + std::to_string(i));
      rows->WriteFieldValue(1, s);
      EXPECT_TRUE(rows->PostRow());
    }
    EXPECT_EQ(rows->RecordCount(), 3);
    rows->SortBy({{"n"}, {"ASC"}, {"CASE"}});
    std::vector<std::string> read;
    std::vector<uint8_t> second;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      rows->ReadFieldValue(1, s);
      read.push_back(s.GetAsString());
      if (read.size() == 2) rows->GetBookmark(second);
    }
    EXPECT_EQ(read, (std::vector<std::string>{"s1", "s2", "s3"}));
    rows->GotoBookmark(second);
    rows->ReadFieldValue(0, n);
    EXPECT_EQ(n.GetAsString(), "2");
  }
  auto temp = std::make_unique<TKDXTable>();
  temp->SetDatabaseName("TEMP");
  temp->SetTableName(name);
  EXPECT_FALSE(temp->Exists());
}

// A result table is deleted through the cursor it was read through: kept
// in memory or spilling to a temporary file, with rows and a BLOB written
// and read, it is gone afterwards and its name is free for a new table.
TEST_P(TableRows, AResultTableReadThroughItsCursorIsGoneWithItsNode) {
  for (const bool keepInMemory : {true, false}) {
    SCOPED_TRACE(keepInMemory ? "kept in memory" : "temporary file");
    TKDXTableStore store("", DatabaseName(), keepInMemory);
    std::string name;
    {
      auto rows = store.NewResultTable();
      TKDXAOResultDef def;
      def.Columns = {{"n", aftInteger, 0, 0, 0, 0, 0}, {"m", aftMemo, 0, 0, 0, 0, 0}};
      rows->Create(def);
      auto& table = static_cast<TKDXTableRows&>(*rows).Table();
      name = table.TableName();
      EXPECT_EQ(table.Cursor()->TemporaryInMemory(), keepInMemory);
      TKDXVariant n, m;
      rows->BeginRow();
      n.SetAsInteger(7);
      rows->WriteFieldValue(0, n);
      m.SetAsString(std::string(5000, 'm'));
      rows->WriteFieldValue(1, m);
      EXPECT_TRUE(rows->PostRow());
      rows->First();
      rows->ReadFieldValue(1, m);
      EXPECT_EQ(m.GetAsString().size(), 5000u);
    }
    auto temp = std::make_unique<TKDXTable>();
    temp->SetDatabaseName("TEMP");
    temp->SetTableName(name);
    EXPECT_FALSE(temp->Exists());
    TKDXAdvFieldDef& field = temp->AdvFieldDefs().Add();
    field.SetName("x");
    field.SetAdvancedType(aftInteger);
    temp->CreateTable();
    temp->Open();
    EXPECT_EQ(temp->RecordCount(), 0);
    temp->DeleteTable();
    EXPECT_FALSE(temp->Exists());
  }
}

// The table component reads its own rows through the cursor's current
// record buffer; the tree's reads and writes leave it where it was.
TEST_P(TableRows, ReadingAndWritingRowsLeaveTheCursorsRecordBuffer) {
  TKDXTableRows from(Table("T2"));
  const uint8_t* fromOwn = from.Table().Cursor()->CurrentRecordBuffer();
  TKDXVariant value;
  std::vector<uint8_t> bookmark;
  for (from.First(); !from.Eof(); from.Next()) from.ReadFieldValue(1, value);
  from.SortForReading({{"k"}, {"DESC"}, {"CASE"}}, 2);
  from.First();
  from.GetBookmark(bookmark);
  from.GotoBookmark(bookmark);
  EXPECT_EQ(from.Table().Cursor()->CurrentRecordBuffer(), fromOwn);

  auto result = Tables->NewResultTable();
  TKDXAOResultDef def;
  def.Columns = {{"n", aftInteger, 0, 0, 0, 0, 0}};
  result->Create(def);
  TKDXCursor& cursor = *static_cast<TKDXTableRows&>(*result).Table().Cursor();
  const uint8_t* resultOwn = cursor.CurrentRecordBuffer();
  result->BeginRow();
  value.SetAsInteger(7);
  result->WriteFieldValue(0, value);
  EXPECT_TRUE(result->PostRow());
  result->First();
  result->ReadFieldValue(0, value);
  EXPECT_EQ(value.GetAsString(), "7");
  EXPECT_EQ(cursor.CurrentRecordBuffer(), resultOwn);
}

TEST_P(TableRows, BlobValuesAndAProjectionLeaveTheColumnsAsStored) {
  auto rows = Tables->NewResultTable();
  TKDXAOResultDef def;
  def.Columns = {{"n", aftInteger, 0, 0, 0, 0, 0}, {"s", aftString, 8, 0, 0, 0, 0}, {"b", aftBlob, 0, 0, 0, 0, 0}};
  rows->Create(def);
  const std::string bytes("\x00\x01 blob \xff", 9);
  TKDXVariant value;
  for (int32_t i : {2, 1}) {
    rows->BeginRow();
    value.Clear();  // a value keeps its type: each column's value starts untyped
    value.SetAsInteger(i);
    rows->WriteFieldValue(0, value);
    value.Clear();
    value.SetAsString("s" + std::to_string(i));
    rows->WriteFieldValue(1, value);
    value.Clear();
    value.SetDataBuffer(bytes.data() + i, static_cast<int32_t>(bytes.size()) - i, bftBlob, true);
    rows->WriteFieldValue(2, value);
    ASSERT_TRUE(rows->PostRow());
  }
  rows->SetProjection({"s", "b"}, {"text", ""});
  auto& stored = static_cast<TKDXTableRows&>(*rows);
  EXPECT_EQ(stored.ProjectionNames(), (std::vector<std::string>{"s", "b"}));
  EXPECT_EQ(stored.ProjectionOutputNames(), (std::vector<std::string>{"text", ""}));
  EXPECT_EQ(stored.Table().Cursor()->FieldDefs().GetCount(), 3);
  rows->SortBy({{"n"}, {"ASC"}, {"CASE"}});
  std::vector<std::string> read;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    rows->ReadFieldValue(0, value);
    std::string row = value.GetAsString();
    value.Clear();
    rows->ReadFieldValue(2, value);
    row += "|" + std::string(reinterpret_cast<const char*>(value.Data()), static_cast<size_t>(value.Size()));
    read.push_back(row);
  }
  EXPECT_EQ(read, (std::vector<std::string>{"1|" + bytes.substr(1), "2|" + bytes.substr(2)}));
}

// A stored column is read back as the value written: its base type, its
// bytes (a text up to and with its terminator), NULL as a NULL of the
// column's type, for every column type and bounds, with one value read
// into across columns and rows so that a buffer kept from a wider value
// never shows through. A BLOB is read through its stream; a column number
// outside the table is refused by the table's definitions.
TEST_P(TableRows, ReadValuesAreTheValuesWrittenForEveryColumnType) {
  const std::vector<TKDXAOColumnDef> columns = {
      {"SI", aftSmallInt, 0, 0, 0, 0, 0},  {"I", aftInteger, 0, 0, 0, 0, 0},      {"WD", aftWord, 0, 0, 0, 0, 0},
      {"B", aftLargeInt, 0, 0, 0, 0, 0},   {"D", aftFloat, 0, 0, 0, 0, 0},        {"S", aftString, 12, 0, 0, 0, 0},
      {"W", aftWideString, 6, 0, 0, 0, 0}, {"DT", aftDate, 0, 0, 0, 0, 0},        {"TM", aftTime, 0, 0, 0, 0, 0},
      {"TS", aftTimeStamp, 0, 0, 0, 0, 0}, {"L", aftLogical, 0, 0, 0, 0, 0},      {"BL", aftBlob, 0, 0, 0, 0, 0}};
  // Row 0: values; row 1: NULLs; row 2: bounds and texts filling their
  // columns.
  auto valueOf = [](TKDXAdvancedFieldType Type, int Row, TKDXVariant& Value) {
    switch (Type) {
      case aftSmallInt: Value.SetAsSmallInt(Row == 0 ? -12 : INT16_MIN); break;
      case aftInteger: Value.SetAsInteger(Row == 0 ? 42 : INT32_MAX); break;
      case aftWord: Value.SetAsWord(Row == 0 ? 7 : 65535); break;
      case aftLargeInt: Value.SetAsLargeInt(Row == 0 ? -5000000000LL : INT64_MIN); break;
      case aftFloat: Value.SetAsDouble(Row == 0 ? 2.5 : -1e300); break;
      case aftString: Value.SetAsString(Row == 0 ? "Mixed Case" : "abcdefghijkl"); break;
      case aftWideString: Value.SetAsWideString(Row == 0 ? u"wx" : u"abcdef"); break;
      case aftDate: Value.SetAsDate(Row == 0 ? 738000 : 1); break;
      case aftTime: Value.SetAsTime(Row == 0 ? 5 : 86399999); break;
      case aftTimeStamp: Value.SetAsTimeStamp(TKDXTimeStamp{738001, Row == 0 ? 5 : 86399999}); break;
      case aftLogical: Value.SetAsBoolean(Row == 0); break;
      case aftBlob: {
        const std::string bytes = Row == 0 ? std::string("\x00\x01 blob \xff", 9) : std::string(300, 'z');
        Value.SetDataBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), bftBlob, true);
        break;
      }
      default: break;
    }
  };
  auto rows = Tables->NewResultTable();
  TKDXAOResultDef def;
  def.Columns = columns;
  rows->Create(def);
  const int32_t count = static_cast<int32_t>(columns.size());
  for (int row = 0; row < 3; ++row) {
    rows->BeginRow();
    for (int32_t c = 0; row != 1 && c < count; ++c) {
      TKDXVariant value;
      valueOf(columns[static_cast<size_t>(c)].DataType, row, value);
      rows->WriteFieldValue(c, value);
    }
    ASSERT_TRUE(rows->PostRow());
  }
  TKDXVariant read;  // never cleared between reads
  int row = 0;
  for (rows->First(); !rows->Eof(); rows->Next(), ++row) {
    for (int32_t c = 0; c < count; ++c) {
      const TKDXAOColumnDef& column = columns[static_cast<size_t>(c)];
      SCOPED_TRACE(column.Name + " row " + std::to_string(row));
      rows->ReadFieldValue(c, read);
      EXPECT_EQ(read.DataType(), AdvancedToBaseFieldType(column.DataType));
      if (row == 1) {
        EXPECT_TRUE(read.IsNull());
        continue;
      }
      TKDXVariant written;
      valueOf(column.DataType, row, written);
      ASSERT_FALSE(read.IsNull());
      EXPECT_EQ(read.Size(), written.Size());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.Data()), static_cast<size_t>(read.Size())),
                std::string(reinterpret_cast<const char*>(written.Data()), static_cast<size_t>(written.Size())));
    }
  }
  EXPECT_EQ(row, 3);
  rows->First();
  for (int32_t no : {count, -1}) {
    EXPECT_TRUE(RaisesKDXError(
        [&] { rows->ReadFieldValue(no, read); }, 10413,
        testing::Coded("Invalid item number - ItemNo = " + std::to_string(no) + ", ItemCount = " + std::to_string(count),
                       10413)));
  }
}

// A field copied between two result tables holds what storing its value
// would: every column type, NULLs, bounds, texts cut to a narrower column,
// the columns in another order than the source's (so each side's layout
// counts), and a row of values after a row of NULLs and the other way round.
TEST_P(TableRows, CopiedFieldsHoldWhatStoringTheirValuesWould) {
  const std::vector<TKDXAOColumnDef> columns = {
      {"I", aftInteger, 0, 0, 0, 0, 0},  {"B", aftLargeInt, 0, 0, 0, 0, 0},   {"D", aftFloat, 0, 0, 0, 0, 0},
      {"S", aftString, 12, 0, 0, 0, 0},  {"W", aftWideString, 12, 0, 0, 0, 0}, {"DT", aftDate, 0, 0, 0, 0, 0},
      {"TS", aftTimeStamp, 0, 0, 0, 0, 0}, {"WD", aftWord, 0, 0, 0, 0, 0}};
  auto source = Tables->NewResultTable();
  TKDXAOResultDef sourceDef;
  sourceDef.Columns = columns;
  source->Create(sourceDef);
  // Rows: values, all NULL, other values (bounds, an empty text).
  for (int row = 0; row < 3; ++row) {
    source->BeginRow();
    for (int32_t c = 0; row != 1 && c < static_cast<int32_t>(columns.size()); ++c) {
      TKDXVariant value;
      switch (columns[static_cast<size_t>(c)].DataType) {
        case aftInteger: value.SetAsInteger(row == 0 ? 42 : INT32_MIN); break;
        case aftLargeInt: value.SetAsLargeInt(row == 0 ? -5000000000LL : INT64_MAX); break;
        case aftFloat: value.SetAsDouble(row == 0 ? 2.5 : -1e300); break;
        case aftString: value.SetAsString(row == 0 ? "abcdefghij" : ""); break;
        case aftWideString: value.SetAsWideString(row == 0 ? u"wxyz" : u"q"); break;
        case aftDate: value.SetAsDate(row == 0 ? 738000 : 1); break;
        case aftTimeStamp: value.SetAsTimeStamp(TKDXTimeStamp{738001, row == 0 ? 5 : 86399999}); break;
        case aftWord: value.SetAsWord(row == 0 ? 7 : 65535); break;
        default: break;
      }
      source->WriteFieldValue(c, value);
    }
    ASSERT_TRUE(source->PostRow());
  }
  // The target: the columns reversed, the texts narrower.
  TKDXAOResultDef targetDef;
  targetDef.Columns.assign(columns.rbegin(), columns.rend());
  for (TKDXAOColumnDef& column : targetDef.Columns) {
    if (column.Name == "S") column.Size = 4;
    if (column.Name == "W") column.Size = 3;
  }
  auto copied = Tables->NewResultTable();
  copied->Create(targetDef);
  auto stored = Tables->NewResultTable();
  stored->Create(targetDef);
  const int32_t count = static_cast<int32_t>(columns.size());
  TKDXVariant value;
  for (source->First(); !source->Eof(); source->Next()) {
    copied->BeginRow();
    stored->BeginRow();
    for (int32_t c = 0; c < count; ++c) {
      const int32_t from = count - 1 - c;
      ASSERT_TRUE(copied->CanCopyField(c, *source, from));
      copied->CopyFieldValue(c, *source, from);
      value.Clear();
      source->ReadFieldValue(from, value);
      stored->WriteFieldValue(c, value);
    }
    ASSERT_TRUE(copied->PostRow());
    ASSERT_TRUE(stored->PostRow());
  }
  auto rowsOf = [&](TKDXAORows& Rows) {
    std::vector<std::string> read;
    TKDXVariant v;
    for (Rows.First(); !Rows.Eof(); Rows.Next()) {
      for (int32_t c = 0; c < count; ++c) {
        v.Clear();
        Rows.ReadFieldValue(c, v);
        read.push_back(v.IsNull() ? "NULL" : v.GetAsString());
      }
    }
    return read;
  };
  const std::vector<std::string> expected = rowsOf(*stored);
  ASSERT_EQ(expected.size(), 3u * columns.size());
  EXPECT_EQ(expected[4], "abcd");  // S, cut to its size
  EXPECT_EQ(expected[static_cast<size_t>(count)], "NULL");
  EXPECT_EQ(rowsOf(*copied), expected);
}

// A result table posts its rows by the insert alone only where nothing
// else is owed: an auto-increment column still numbers the rows that leave
// it NULL and keeps the number given, beside a BLOB and a plain column.
TEST_P(TableRows, ResultRowsAreNumberedAndKeepTheirBlobsAsPostingThemWould) {
  auto rows = Tables->NewResultTable();
  TKDXAOResultDef def;
  def.Columns = {{"ID", aftAutoInc, 0, 0, 0, 0, 0}, {"n", aftInteger, 0, 0, 0, 0, 0}, {"BL", aftBlob, 0, 0, 0, 0, 0}};
  rows->Create(def);
  TKDXVariant value;
  for (int32_t n : {5, 6, 7}) {
    rows->BeginRow();
    if (n == 6) {
      value.SetAsInteger(40);
      rows->WriteFieldValue(0, value);
      value.SetDataBuffer("\0b\xff", 3, bftBlob, true);
      rows->WriteFieldValue(2, value);
      value.Clear();
    }
    value.SetAsInteger(n);
    rows->WriteFieldValue(1, value);
    ASSERT_TRUE(rows->PostRow());
  }
  std::vector<std::string> read;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    for (int32_t c = 0; c < 3; ++c) {
      value.Clear();
      rows->ReadFieldValue(c, value);
      read.push_back(value.IsNull() ? "NULL" : c == 2 ? std::to_string(value.Size()) : value.GetAsString());
    }
  }
  EXPECT_EQ(read, (std::vector<std::string>{"1", "5", "NULL", "40", "6", "3", "41", "7", "NULL"}));
}

TEST_P(TableRows, DistinctRefusesARepeatedRowAndKeepsOneNull) {
  auto rows = Tables->NewResultTable();
  TKDXAOResultDef def;
  def.Columns = {{"n", aftInteger, 0, 0, 0, 0, 0}};
  def.DistinctFields = {"n"};
  rows->Create(def);
  TKDXVariant n;
  std::vector<bool> posted;
  for (int32_t v : {1, 2, 1, 0, 0}) {
    rows->BeginRow();
    n.Clear();
    if (v) n.SetAsInteger(v);  // 0 stands for NULL
    rows->WriteFieldValue(0, n);
    posted.push_back(rows->PostRow());
  }
  EXPECT_EQ(posted, (std::vector<bool>{true, true, false, true, false}));
  EXPECT_EQ(rows->RecordCount(), 3);
}

// DISTINCT over columns of every kind: a row is refused exactly when an
// earlier row has equal values as TKDXVariant::Compare sees them (NULL equal
// to NULL, texts case-sensitive, -0.0 equal to 0.0), judged against a walk
// over every earlier row. Enough rows that the set's table grows several
// times and rows of one hash meet.
struct TDistinctCase {
  const char* Name;
  std::vector<TKDXAdvancedFieldType> Types;
};

void DistinctValueOf(TKDXAdvancedFieldType Type, int32_t Row, int32_t Column, TKDXVariant& Value) {
  static const char* texts[] = {"abc", "ABC", "Abc", "", "e\xcc\x81", "\xc3\xa9", "abc ", "zeta"};
  Value.Clear();
  const int32_t v = (Row * 7 + Column * 3) % 13;
  if (v == 5) return;  // NULL now and then
  switch (Type) {
    case aftInteger: Value.SetAsInteger(v - 6); break;
    case aftLargeInt: Value.SetAsLargeInt((v - 6) * 4000000000LL); break;
    case aftFloat: Value.SetAsDouble(v == 0 ? -0.0 : v == 1 ? 0.0 : (v - 6) * 0.25); break;
    case aftString: Value.SetAsString(texts[v % 8]); break;
    case aftWideString: Value.SetAsWideString(v % 2 ? u"Wa" : u"wa"); break;
    case aftDate: Value.SetAsDate(738000 + v % 4); break;
    case aftTimeStamp: Value.SetAsTimeStamp(TKDXTimeStamp{738000 + v % 2, (v % 3) * 1000}); break;
    case aftWord: Value.SetAsWord(static_cast<uint16_t>(v * 5000)); break;
    case aftLogical: Value.SetAsBoolean(v % 2 == 0); break;
    case aftCurrency: Value.SetAsCurrency(v * 1.5); break;
    default: break;
  }
}

TEST_P(TableRows, DistinctRefusesExactlyTheRowsEqualToAnEarlierOne) {
  const std::vector<TDistinctCase> cases = {
      {"integer", {aftInteger}},        {"large integer", {aftLargeInt}},    {"float", {aftFloat}},
      {"text", {aftString}},            {"wide text", {aftWideString}},      {"date", {aftDate}},
      {"timestamp", {aftTimeStamp}},    {"word", {aftWord}},                 {"logical", {aftLogical}},
      {"currency", {aftCurrency}},      {"text and float", {aftString, aftFloat}},
      {"date, text and integer", {aftDate, aftString, aftInteger}}};
  constexpr int32_t kRows = 300;
  for (const TDistinctCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto rows = Tables->NewResultTable();
    TKDXAOResultDef def;
    for (size_t i = 0; i < c.Types.size(); ++i) {
      const std::string name = std::vector<std::string>{"c0", "c1", "c2"}.at(i);
      def.Columns.push_back({name, c.Types[i], c.Types[i] == aftString || c.Types[i] == aftWideString ? 10 : 0,
                             0, 0, 0, 0});
      def.DistinctFields.push_back(name);
    }
    rows->Create(def);
    std::vector<std::vector<TKDXVariant>> seen;
    int32_t kept = 0;
    for (int32_t r = 0; r < kRows; ++r) {
      std::vector<TKDXVariant> row(c.Types.size());
      rows->BeginRow();
      for (size_t i = 0; i < c.Types.size(); ++i) {
        // Distinct rows past the repeating values, so the set grows.
        const int32_t column = static_cast<int32_t>(i);
        DistinctValueOf(c.Types[i], r % 2 == 0 && r > 150 && c.Types[i] != aftLogical ? r * 11 : r, column, row[i]);
        rows->WriteFieldValue(column, row[i]);
      }
      const bool earlier = std::any_of(seen.begin(), seen.end(), [&](const std::vector<TKDXVariant>& s) {
        for (size_t i = 0; i < s.size(); ++i) {
          if (s[i].Compare(row[i]) != crEqual) return false;
        }
        return true;
      });
      const bool posted = rows->PostRow();
      EXPECT_EQ(posted, !earlier) << "row " << r;
      if (!posted) continue;
      ++kept;
      seen.push_back(std::vector<TKDXVariant>(row.size()));
      for (size_t i = 0; i < row.size(); ++i) seen.back()[i].Assign(row[i], true);
    }
    EXPECT_EQ(rows->RecordCount(), kept);
    EXPECT_GT(kept, 1);
    EXPECT_LT(kept, kRows);
  }
}

// A filter a leaf binds to its rows' cursor at every opening (a tree kept
// for a correlated sub-select) keeps its columns where they were found
// while nothing else bound it; bound to another table's cursor in between
// (its key in another place), it is bound to the rows' cursor anew. Each
// opening reads the rows whose key is 2.
TEST_P(TableRows, AFilterBoundElsewhereBetweenTwoOpeningsIsBoundToTheRowsAgain) {
  Make("W", {{"a", aftString}, {"k", aftInteger}}, {{"x", "1"}, {"y", "2"}, {"z", "2"}, {std::nullopt, "3"}});
  TKDXTableRows rows(Table("W"));
  auto other = Table("T1");
  other->Open();
  // Computed, so that each record's test reads the bound column.
  auto filter = Condition("k * 1 = 2");
  auto read = [&] {
    rows.FilterWhileScanning(*filter, nullptr, nullptr);
    std::vector<std::string> names;
    TKDXVariant value;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      rows.ReadFieldValue(0, value);
      names.push_back(value.GetAsString());
    }
    return names;
  };
  const std::vector<std::string> twos = {"y", "z"};
  EXPECT_EQ(read(), twos);
  EXPECT_EQ(read(), twos);
  filter->BindToCursor(other->Cursor(), nullptr, nullptr);
  EXPECT_EQ(read(), twos);
  filter->BindToOperator(Leaf("T1").get(), nullptr, nullptr);
  EXPECT_EQ(read(), twos);
}

// Binding a condition to the same cursor again puts every column back on
// the cursor's current record, whatever buffer a scan bound it to since.
TEST_P(TableRows, BindingToTheSameCursorAgainReadsTheCursorsRecord) {
  auto table = Table("T1");
  table->Open();
  TKDXCursor& cursor = *table->Cursor();
  const size_t size = static_cast<size_t>(cursor.RecordBufferSize());
  std::vector<uint8_t> record(size), other(size);
  TKDXVariant key;
  for (auto [buffer, k] : {std::pair{record.data(), 2}, std::pair{other.data(), 3}}) {
    cursor.ClearRecordBuffer(buffer);
    key.Clear();
    key.SetAsInteger(k);
    cursor.SetFieldValue(key, 0, true, buffer);
  }
  const TKDXCursorBufferSwap lent(cursor, record.data());
  auto filter = Condition("k = 2");
  filter->BindToCursor(&cursor, nullptr, nullptr);
  EXPECT_TRUE(filter->GetBoolean());
  filter->BindToRecordBuffer(other.data(), false);
  EXPECT_FALSE(filter->GetBoolean());
  filter->BindToSameCursor();
  EXPECT_TRUE(filter->GetBoolean());
}

TEST_P(TableRows, AMissingTableCannotBeOpened) {
  const std::string message = GetParam() ? "Error on opening table \"NOPE\" (InMemory = 1) in SQL "
                                           "query: Table not found, table name = NOPE"
                                           " - Native error: 10028 - Native error: 10303"
                                         : "Error on opening table \"NOPE\" (InMemory = 0) in SQL "
                                           "query: Table 'NOPE' not exists."
                                           " - Native error: 30396 - Native error: 10303";
  EXPECT_TRUE(RaisesKDXError([&] { TKDXTableRows rows(Table("NOPE")); }, 10303, message));
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, TableRows, ::testing::Bool(),
                         [](const auto& Info) { return Info.param ? "Memory" : "Disk"; });

}  // namespace
}  // namespace orrivane
