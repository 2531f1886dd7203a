// Text values set into a new record by each setter: the stored field holds
// the value cut at the field's size, then zeros to the end of its buffer,
// whatever the field held before and whichever setter wrote it. And a new
// record still returns to where it started when cancelled, after appends
// that each took and cleared that place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/components/dataset/KDXTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/rtl/TextServices.h"
#include "tests/components/dataset/HelpDatabaseTest.h"

namespace orrivane {
namespace {

// The ways a text reaches a field.
enum class Setter { String, StringVariant, Wide, WideVariant, AppendRecord };

const Setter AllSetters[] = {Setter::String, Setter::StringVariant, Setter::Wide, Setter::WideVariant,
                             Setter::AppendRecord};

// The bytes a field of Type and Size stores when Fitting is what it keeps
// of a text: those units (UTF-8 in a narrow field), then zeros to DataSize.
std::vector<uint8_t> ExpectedBytes(TFieldType Type, int32_t Size, const std::u16string& Fitting) {
  if (Type == ftWideString) {
    std::vector<uint8_t> bytes(static_cast<size_t>(Size + 1) * 2, 0);
    for (size_t i = 0; i < Fitting.size(); ++i) {
      bytes[2 * i] = static_cast<uint8_t>(Fitting[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<uint8_t>(Fitting[i] >> 8);
    }
    return bytes;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(Size + 1), 0);
  const std::string text = Utf16ToUtf8(Fitting);
  std::memcpy(bytes.data(), text.data(), text.size());
  return bytes;
}

struct TextCase {
  const char* What;
  std::u16string Value;    // what is set
  std::u16string Fitting;  // what a narrow field of 4 (or 200) bytes keeps of it
};

class TableTextSetterTest : public testing::HelpDatabaseTest {
 protected:
  void SetUp() override {
    HelpDatabaseTest::SetUp();
    Texts = Table("TEXTS");
    Texts->FieldDefs().Add("ID", ftInteger, 0, true);
    Texts->FieldDefs().Add("S4", ftString, 4);
    Texts->FieldDefs().Add("S200", ftString, 200);
    Texts->FieldDefs().Add("W4", ftWideString, 4);
    Texts->FieldDefs().Add("W200", ftWideString, 200);
    Texts->IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    Texts->CreateTable();
    Texts->Open();
  }

  // Sets Value into field Name of the record being inserted.
  void Set(Setter How, const char* Name, const std::u16string& Value) {
    TField& field = Texts->FieldByName(Name);
    switch (How) {
      case Setter::String: field.SetAsString(Utf16ToUtf8(Value)); break;
      case Setter::StringVariant: field.SetAsVariant(Variant(Utf16ToUtf8(Value))); break;
      case Setter::Wide: field.SetAsWideString(Value); break;
      case Setter::WideVariant: field.SetAsVariant(Variant(Value)); break;
      case Setter::AppendRecord: break;
    }
  }

  // Appends record Id with Value in field Name, which first held a longer
  // text than fits, so that any byte the setter leaves behind shows.
  void AppendWith(Setter How, int32_t Id, const char* Name, const std::u16string& Value) {
    if (How == Setter::AppendRecord) {
      std::vector<Variant> values(5);
      values[0] = Variant(Id);
      values[static_cast<size_t>(Texts->FieldByName(Name).FieldNo() - 1)] = Variant(Value);
      Texts->AppendRecord(values);
      return;
    }
    Texts->Append();
    Texts->FieldByName("ID").SetAsInteger(Id);
    Set(Setter::Wide, Name, std::u16string(300, u'z'));
    Set(How, Name, Value);
    Texts->Post();
  }

  std::vector<uint8_t> StoredBytes(const char* Name) {
    TField& field = Texts->FieldByName(Name);
    std::vector<uint8_t> bytes(static_cast<size_t>(field.DataSize()), 0xAA);
    EXPECT_TRUE(Texts->GetFieldData(field, bytes.data())) << Name;
    return bytes;
  }

  std::unique_ptr<TKDXTable> Texts;
};

TEST_F(TableTextSetterTest, EachSetterStoresTheFittingTextThenZeros) {
  const std::u16string e = u"\x00e9";  // two bytes in UTF-8
  const TextCase shortCases[] = {
      {"short", u"ab", u"ab"},
      {"exact", u"abcd", u"abcd"},
      {"cut", u"abcdef", u"abcd"},
      {"cut before a split character", u"abc" + e, u"abc"},
      {"two-byte characters", e + e, e + e},
  };
  const std::u16string longText(250, u'q');
  const TextCase longCases[] = {
      {"short", u"ab", u"ab"},
      {"cut", longText, longText.substr(0, 200)},
  };
  struct FieldCase {
    const char* Name;
    TFieldType Type;
    int32_t Size;
  } fields[] = {{"S4", ftString, 4}, {"S200", ftString, 200}, {"W4", ftWideString, 4}, {"W200", ftWideString, 200}};
  int32_t id = 0;
  for (const FieldCase& f : fields) {
    for (Setter how : AllSetters) {
      for (const TextCase& c : f.Size == 4 ? std::vector<TextCase>(std::begin(shortCases), std::end(shortCases))
                                           : std::vector<TextCase>(std::begin(longCases), std::end(longCases))) {
        SCOPED_TRACE(std::string(f.Name) + " setter " + std::to_string(static_cast<int>(how)) + " " + c.What);
        // A narrow field cuts UTF-8 bytes, a wide one UTF-16 units: the
        // wide fields keep each case's whole text where it fits in units.
        std::u16string fitting = c.Fitting;
        if (f.Type == ftWideString) fitting = c.Value.substr(0, static_cast<size_t>(f.Size));
        AppendWith(how, ++id, f.Name, c.Value);
        EXPECT_EQ(StoredBytes(f.Name), ExpectedBytes(f.Type, f.Size, fitting));
        // The stored record reads back the same.
        ASSERT_TRUE(Texts->Locate("ID", Variant(id), 0));
        EXPECT_EQ(StoredBytes(f.Name), ExpectedBytes(f.Type, f.Size, fitting));
        EXPECT_EQ(Texts->FieldByName(f.Name).AsWideString(), fitting);
      }
    }
  }
}

// Cancelling a new record returns to the record current before it, also
// after appends have each taken and cleared that place; a data source
// attached meanwhile hears of each change.
TEST_F(TableTextSetterTest, CancelReturnsToTheRecordBeforeTheInsertAfterAppends) {
  for (int32_t id = 1; id <= 3; ++id) Texts->AppendRecord({Variant(id), Variant("r" + std::to_string(id))});
  TDataSource source;
  int32_t changes = 0;
  source.OnDataChange = [&](TDataSource&, TField*) { ++changes; };
  for (int32_t current : {2, 1, 3}) {
    SCOPED_TRACE(current);
    ASSERT_TRUE(Texts->Locate("ID", Variant(current), 0));
    source.SetDataSet(Texts.get());
    changes = 0;
    Texts->Append();
    Texts->FieldByName("S4").SetAsString("x");
    EXPECT_GT(changes, 0) << "a field set in a new record reaches the source";
    Texts->Cancel();
    EXPECT_EQ(Texts->FieldByName("ID").AsInteger(), current);
    source.SetDataSet(nullptr);
  }
  EXPECT_EQ(Texts->RecordCount(), 3);
}

}  // namespace
}  // namespace orrivane
