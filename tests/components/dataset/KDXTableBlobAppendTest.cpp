// BLOB values appended row after row through a table component: the cursor
// reuses one BLOB stream for every field it opens, so each value must come
// back as it was set whatever the values before it held (longer, shorter,
// empty, NULL, another field's, a cancelled row's). And the required fields
// a post checks follow changes made while the table is open.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/components/dataset/KDXTable.h"
#include "engine/foundation/stream/KDXTemporaryStream.h"
#include "platform/data/Field.h"
#include "tests/components/dataset/HelpDatabaseTest.h"
#include "tests/components/dataset/PeerDatabase.h"
#include "tests/platform/data/ErrorText.h"
#include "tests/support/PeerProcess.h"

namespace orrivane {
namespace {

// Where the table lies and how its BLOB fields are stored.
enum class Store { Plain, Compressed, Enciphered, Memory, MemoryCompressed };

const char* NameOf(Store S) {
  switch (S) {
    case Store::Plain: return "plain";
    case Store::Compressed: return "compressed";
    case Store::Enciphered: return "enciphered";
    case Store::Memory: return "in memory";
    case Store::MemoryCompressed: return "in memory, compressed";
  }
  return "?";
}

// Bytes of every value, different for each seed, none compressible.
std::string BytesOf(int32_t Seed, int64_t Size) {
  std::string v(static_cast<size_t>(Size), '\0');
  uint32_t x = static_cast<uint32_t>(Seed) * 2654435761u + 1;
  for (char& c : v) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return v;
}

class TableBlobAppendTest : public testing::HelpDatabaseTest {
 protected:
  // Table VALS (ID integer, B and M BLOB fields) of a new database set up as
  // S asks, open.
  std::unique_ptr<TKDXTable> OpenValues(Store S) {
    const bool memory = S == Store::Memory || S == Store::MemoryCompressed;
    if (!memory) {
      Database->Close();
      Database->SetPassword(S == Store::Enciphered ? "secret" : "");
      Database->SetCipherId(S == Store::Enciphered ? 1 : 0);
      Database->SetDatabaseFileName(Dir.File(std::string("vals") + std::to_string(static_cast<int>(S)) + ".kdx"));
      Database->CreateDatabase();
      Database->SetPassword(S == Store::Enciphered ? "secret" : "");
      Database->Open();
    }
    std::unique_ptr<TKDXTable> t = Table("VALS", memory ? "MEMORY" : "Help");
    TKDXAdvFieldDef& id = t->AdvFieldDefs().Add();
    id.SetName("ID");
    id.SetAdvancedType(aftInteger);
    for (const char* name : {"B", "M"}) {
      TKDXAdvFieldDef& def = t->AdvFieldDefs().Add();
      def.SetName(name);
      def.SetAdvancedType(aftBlob);
      if (S == Store::Compressed || S == Store::MemoryCompressed) {
        def.SetBlobCompressionAlgorithm(1);
        def.SetBlobCompressionMode(6);
      }
    }
    t->CreateTable(true);
    t->Open();
    return t;
  }

  static constexpr Store AllStores[] = {Store::Plain, Store::Compressed, Store::Enciphered, Store::Memory,
                                        Store::MemoryCompressed};
};

// A row's expected values; nullopt: never set (NULL).
struct Row {
  std::optional<std::string> B;
  std::optional<std::string> M;
};

void ExpectRows(TKDXTable& T, const std::vector<Row>& Rows) {
  T.First();
  for (size_t i = 0; i < Rows.size(); ++i, T.Next()) {
    SCOPED_TRACE("row " + std::to_string(i));
    ASSERT_FALSE(T.Eof());
    EXPECT_EQ(T.FieldByName("ID").AsInteger(), static_cast<int32_t>(i));
    for (const char* name : {"B", "M"}) {
      const std::optional<std::string>& want = name[0] == 'B' ? Rows[i].B : Rows[i].M;
      TField& field = T.FieldByName(name);
      // An empty value is stored as NULL.
      EXPECT_EQ(field.IsNull(), !want || want->empty()) << name;
      const std::string got = field.AsString();
      EXPECT_EQ(got.size(), want ? want->size() : 0) << name;
      EXPECT_TRUE(got == (want ? *want : std::string())) << name << ": the bytes differ";
    }
  }
  EXPECT_TRUE(T.Eof());
}

// Values of the sizes around a page, a large one and one past the memory
// bound of a BLOB stream (which spills to a file), in an order where each
// follows a longer or a shorter one, read back byte for byte after the
// appends and after the commit, over every kind of storage. The second field
// of the row takes another value each time.
TEST_F(TableBlobAppendTest, ValuesOfEverySizeReadBackWhateverCameBefore) {
  const int64_t page = 4096;
  const int64_t pastBound = TKDXTemporaryStream::MemoryLimit + 1;
  const std::vector<int64_t> sizes = {page, 1, 0, page - 1, 200000, page + 1, pastBound, 1, -1, page, 0, 7};
  for (Store s : AllStores) {
    SCOPED_TRACE(NameOf(s));
    std::unique_ptr<TKDXTable> t = OpenValues(s);
    std::vector<Row> rows;
    Database->StartTransaction();
    for (size_t i = 0; i < sizes.size(); ++i) {
      Row row;
      if (sizes[i] >= 0) row.B = BytesOf(static_cast<int32_t>(i), sizes[i]);
      // M: the size of the row before, so that it too follows every size.
      const int64_t other = i > 0 ? sizes[i - 1] : 3;
      if (other >= 0) row.M = BytesOf(static_cast<int32_t>(i + 100), other);
      t->Append();
      t->FieldByName("ID").SetAsInteger(static_cast<int32_t>(i));
      if (row.B) t->FieldByName("B").SetAsString(*row.B);
      if (row.M) t->FieldByName("M").SetAsString(*row.M);
      t->Post();
      rows.push_back(row);
    }
    ExpectRows(*t, rows);
    Database->Commit(true);
    ExpectRows(*t, rows);
    t->Close();
    t->Open();
    ExpectRows(*t, rows);
    t->Close();
  }
}

// Sequences where what a stream held for the value before could leak into
// the next one: a field set twice in a row (long, then short), a cancelled
// row between two posts, an empty value after a long one, a NULL after a
// value, the second field of a row after the first.
TEST_F(TableBlobAppendTest, AValueKeepsNothingOfTheOneBefore) {
  const std::string longB = BytesOf(1, 5000);
  const std::string longM = BytesOf(2, 3000);
  for (Store s : AllStores) {
    SCOPED_TRACE(NameOf(s));
    std::unique_ptr<TKDXTable> t = OpenValues(s);
    auto append = [&](int32_t Id) {
      t->Append();
      t->FieldByName("ID").SetAsInteger(Id);
    };
    // Row 0: both fields, the second after a longer first.
    append(0);
    t->FieldByName("B").SetAsString(longB);
    t->FieldByName("M").SetAsString("m0");
    t->Post();
    // Row 1: B set twice, long then short; M left NULL.
    append(1);
    t->FieldByName("B").SetAsString(longM);
    t->FieldByName("B").SetAsString("xy");
    t->Post();
    // A cancelled row: neither value may show anywhere.
    append(99);
    t->FieldByName("B").SetAsString(BytesOf(3, 7000));
    t->FieldByName("M").SetAsString(BytesOf(4, 10));
    t->Cancel();
    // Row 2: an empty B after the long one; M short after it.
    append(2);
    t->FieldByName("B").SetAsString("");
    t->FieldByName("M").SetAsString("abc");
    t->Post();
    // Row 3: B set then cleared (NULL after a value); M one byte.
    append(3);
    t->FieldByName("B").SetAsString(longB);
    t->FieldByName("B").Clear();
    t->FieldByName("M").SetAsString("z");
    t->Post();
    // Row 4: values after all of that.
    append(4);
    t->FieldByName("B").SetAsString(longB.substr(0, 4097));
    t->FieldByName("M").SetAsString(longM);
    t->Post();
    const std::vector<Row> rows = {
        {longB, "m0"}, {"xy", std::nullopt}, {"", "abc"}, {std::nullopt, "z"}, {longB.substr(0, 4097), longM}};
    ExpectRows(*t, rows);
    t->Close();
    t->Open();
    ExpectRows(*t, rows);
    t->Close();
  }
}

// On a file shared between processes, BLOB values appended one after
// another (each longer or shorter than the one before) are what another
// process reads once they are committed, byte for byte.
TEST_F(TableBlobAppendTest, AnotherProcessReadsTheAppendedValuesAfterTheCommit) {
  const std::vector<int64_t> sizes = {5000, 1, 0, 4095, 70000, 3, 4097};
  {
    std::unique_ptr<TKDXTable> t = OpenValues(Store::Plain);
    t->Close();
  }
  Database->Close();
  const std::string file = Dir.File(std::string("vals") + std::to_string(static_cast<int>(Store::Plain)) + ".kdx");
  // 'c': the rows the peer sees; 'v': whether row Arg holds its values.
  testing::PeerProcess peer([file, sizes](char Op, int64_t Arg) -> char {
    static std::unique_ptr<testing::TPeerDatabase> db;
    try {
      if (!db) db = std::make_unique<testing::TPeerDatabase>("PeerHelp", file, std::vector<std::string>{"VALS"});
      TKDXTable& t = db->Table(0);
      t.Refresh();
      if (Op == 'c') return static_cast<char>('0' + t.RecordCount());
      if (Op == 'v') {
        if (!t.Locate("ID", Variant(static_cast<int32_t>(Arg)), 0)) return 'm';
        const size_t i = static_cast<size_t>(Arg);
        const bool same = t.FieldByName("B").AsString() == BytesOf(static_cast<int32_t>(i), sizes[i]) &&
                          t.FieldByName("M").AsString() == BytesOf(static_cast<int32_t>(i + 100), sizes[i] / 2);
        return same ? 'y' : 'n';
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "peer: %s\n", e.what());
      return 'e';
    }
    return '?';
  });
  Database->SetMultiUser(true);
  Database->SetPassword("");
  Database->Open();
  std::unique_ptr<TKDXTable> t = Table("VALS");
  t->Open();
  EXPECT_EQ(peer.Ask('c'), '0');
  Database->StartTransaction();
  for (size_t i = 0; i < sizes.size(); ++i) {
    t->Append();
    t->FieldByName("ID").SetAsInteger(static_cast<int32_t>(i));
    t->FieldByName("B").SetAsString(BytesOf(static_cast<int32_t>(i), sizes[i]));
    t->FieldByName("M").SetAsString(BytesOf(static_cast<int32_t>(i + 100), sizes[i] / 2));
    t->Post();
  }
  Database->Commit(true);
  EXPECT_EQ(peer.Ask('c'), static_cast<char>('0' + sizes.size()));
  for (size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(peer.Ask('v', static_cast<int64_t>(i)), 'y') << "row " << i;
}

// A post checks the fields that are required now: a flag set or cleared
// while the table is open counts from the next post on; the error names the
// field.
TEST_F(TableBlobAppendTest, ARequiredFlagChangedWhileOpenCountsFromTheNextPost) {
  std::unique_ptr<TKDXTable> t = Table("REQ");
  t->FieldDefs().Add("ID", ftInteger);
  t->FieldDefs().Add("NAME", ftString, 20);
  t->FieldDefs().Add("DATA", ftBlob);
  t->CreateTable();
  t->Open();
  auto post = [&](int32_t Id) {
    t->Append();
    t->FieldByName("ID").SetAsInteger(Id);
    try {
      t->Post();
    } catch (...) {
      t->Cancel();
      throw;
    }
  };
  post(1);
  t->FieldByName("NAME").SetRequired(true);
  EXPECT_EQ(DatabaseErrorOf([&] { post(2); }), "Field 'NAME' must have a value");
  t->FieldByName("DATA").SetRequired(true);
  t->FieldByName("NAME").SetRequired(false);
  EXPECT_EQ(DatabaseErrorOf([&] { post(3); }), "Field 'DATA' must have a value");
  t->FieldByName("DATA").SetRequired(false);
  post(4);
  EXPECT_EQ(t->RecordCount(), 2);
}

}  // namespace
}  // namespace orrivane
