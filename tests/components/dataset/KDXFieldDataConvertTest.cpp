// Date and time values between the engine's records and the dataset's
// field records, and through a table's fields to the engine and back.
#include "engine/components/dataset/KDXFieldDataConvert.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

namespace orrivane {
namespace {

// 2000-01-01 is TDateTime 36526, day number 36526 + 693594 of the engine.
constexpr int32_t Y2000 = 730120;
// Worked out: 12*60+34 = 754 minutes, times 60 plus 56 gives 45296 seconds, and times 1000 plus
// 789 gives 45296789 ms.
constexpr int32_t Noonish = ((12 * 60 + 34) * 60 + 56) * 1000 + 789;  // 12:34:56.789
constexpr int32_t LastDay = 3652059;                                  // 9999-12-31

// Day goes in the first four bytes and Ms in the next four, each written by PutInt32. A lone date
// or time puts its value in the first four bytes and leaves the second int zero.
std::vector<uint8_t> EngineStamp(int32_t Day, int32_t Ms) {
  std::vector<uint8_t> bytes(8);
  PutInt32(bytes.data(), Day);
  PutInt32(bytes.data() + 4, Ms);
  return bytes;
}

// A date or a time stays an int32 count in the dataset record. A date-time becomes a double of
// milliseconds, Day * 86400000 + Ms. For example, {ftDateTime, 1, 0} gives 86400000.
TEST(FieldDataConvert, DatesAndTimesMapBetweenTheEngineAndTheDatasetRecords) {
  EXPECT_TRUE(IsConvertedDateTime(ftDate, bftDate));
  EXPECT_TRUE(IsConvertedDateTime(ftTime, bftTime));
  EXPECT_TRUE(IsConvertedDateTime(ftDateTime, bftDateTime));
  EXPECT_FALSE(IsConvertedDateTime(ftTimeStamp, bftDateTime)) << "DataConvert's work";
  EXPECT_FALSE(IsConvertedDateTime(ftDateTime, bftDate)) << "only matching pairs";

  struct Case {
    TFieldType Type;
    int32_t Day, Ms;  // the engine's value: Day for a date, Ms for a time, both for a date-time
    double Native;    // the dataset record's value
  } cases[] = {
      {ftDate, 1, 0, 1},  // 0001-01-01
      {ftDate, 693594, 0, 693594},
      {ftDate, Y2000, 0, Y2000},
      {ftDate, LastDay, 0, LastDay},
      {ftTime, 0, 0, 0},
      {ftTime, 0, Noonish, Noonish},
      {ftTime, 0, 86399999, 86399999},
      {ftDateTime, Y2000, Noonish, Y2000 * 86400000.0 + Noonish},
      {ftDateTime, 1, 0, 86400000.0},
      {ftDateTime, LastDay, 86399999, LastDay * 86400000.0 + 86399999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Type << " " << c.Day << " " << c.Ms);
    // A date puts c.Day in the first int and a time puts c.Ms there. Only a date-time fills both.
    std::vector<uint8_t> engine =
        c.Type == ftDateTime ? EngineStamp(c.Day, c.Ms) : EngineStamp(c.Type == ftDate ? c.Day : c.Ms, 0);
    uint8_t native[8] = {};
    EngineToNativeDateTime(c.Type, engine.data(), native);
    if (c.Type == ftDateTime) {
      double ms;
      std::memcpy(&ms, native, sizeof ms);
      EXPECT_NEAR(ms, c.Native, 0.001);
    } else {
      int32_t value;
      std::memcpy(&value, native, sizeof value);
      EXPECT_EQ(value, static_cast<int32_t>(c.Native));
    }
    // Both buffers are cut to 4 bytes for a date or a time, so the comparison covers only the int
    // the conversion writes and the engine buffer's zero second int drops out.
    std::vector<uint8_t> back(8, 0);
    NativeToEngineDateTime(c.Type, native, back.data());
    back.resize(c.Type == ftDateTime ? 8 : 4);
    engine.resize(back.size());
    EXPECT_EQ(back, engine);
  }
}

// Y2000 + 59 lands on Feb 29 because January's 31 days plus February's first 28 come to 59. Each
// case must also encode back to the same eight bytes.
TEST(FieldDataConvert, TimeStampsBecomeCalendarRecordsAndBack) {
  struct Case {
    int32_t Day, Ms;
    TSQLTimeStamp Stamp;
  } cases[] = {
      {1, 0, {1, 1, 1, 0, 0, 0, 0}},
      {Y2000, Noonish, {2000, 1, 1, 12, 34, 56, 789}},
      {Y2000 + 59, 1, {2000, 2, 29, 0, 0, 0, 1}},
      {LastDay, 86399999, {9999, 12, 31, 23, 59, 59, 999}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Day << " " << c.Ms);
    std::vector<uint8_t> engine = EngineStamp(c.Day, c.Ms);
    EXPECT_EQ(EngineToSQLTimeStamp(engine.data()), c.Stamp);
    std::vector<uint8_t> back(8, 0);
    SQLTimeStampToEngine(c.Stamp, back.data());
    EXPECT_EQ(back, engine);
  }

  // An empty string means no EConvertError was raised. The four stamps below give an invalid date
  // part (Feb 29 in 2001, month 13) or an invalid time part (hour 24, ms 1000), and each kind has
  // its own message.
  auto messageOf = [](const TSQLTimeStamp& Stamp) {
    uint8_t engine[8];
    try {
      SQLTimeStampToEngine(Stamp, engine);
    } catch (const EConvertError& e) {
      return e.Message();
    }
    return std::string();
  };
  EXPECT_EQ(messageOf({2001, 2, 29, 0, 0, 0, 0}), "Invalid argument to date encode");
  EXPECT_EQ(messageOf({2000, 13, 1, 0, 0, 0, 0}), "Invalid argument to date encode");
  EXPECT_EQ(messageOf({2000, 1, 1, 24, 0, 0, 0}), "Invalid argument to time encode");
  EXPECT_EQ(messageOf({2000, 1, 1, 0, 0, 0, 1000}), "Invalid argument to time encode");
}

// Every part of each value reaches the engine: a record read back from the
// table, and a Locate that the engine judges by its own values, find them.
TEST(FieldDataConvert, ATablesDateAndTimeFieldsStoreWhatTheyAreGiven) {
  TKDXEngineScope engine;
  TKDXTable table;
  table.SetDatabaseName("MEMORY");
  table.SetTableName("TIMES");
  table.FieldDefs().Add("D", ftDate);
  table.FieldDefs().Add("T", ftTime);
  table.FieldDefs().Add("DT", ftDateTime);
  table.FieldDefs().Add("TS", ftTimeStamp);
  table.CreateTable();
  table.Open();
  // The moment falls on a leap day and carries milliseconds, so losing the day, the time or the
  // millisecond part would each show up.
  const TDateTime moment = EncodeDate(2024, 2, 29) + EncodeTime(23, 58, 57, 456);
  table.Append();
  table.FieldByName("D").SetAsDateTime(EncodeDate(1999, 12, 31));
  table.FieldByName("T").SetAsDateTime(EncodeTime(7, 6, 5, 4));
  table.FieldByName("DT").SetAsDateTime(moment);
  table.FieldByName("TS").SetAsDateTime(moment);  // through its calendar record
  table.Post();
  // Closing and reopening makes the checks below read the stored record rather than the values
  // just set.
  table.Close();
  table.Open();

  EXPECT_EQ(table.FieldByName("D").AsDateTime(), EncodeDate(1999, 12, 31));
  // TDateTime counts days, and 1 ms is about 1.16e-8 of a day, so a 1e-9 tolerance still catches a
  // lost millisecond.
  EXPECT_NEAR(table.FieldByName("T").AsDateTime(), EncodeTime(7, 6, 5, 4), 1e-9);
  EXPECT_NEAR(table.FieldByName("DT").AsDateTime(), moment, 1e-9);
  EXPECT_NEAR(table.FieldByName("TS").AsDateTime(), moment, 1e-9);
  EXPECT_TRUE(table.Locate("TS", Variant::FromDateTime(moment), 0));
  // This value differs from the stored one only in its seconds and milliseconds (23:58:00.000
  // against 23:58:57.456). The Locate must fail, so the engine's comparison has to reach below the
  // minute.
  EXPECT_FALSE(table.Locate("TS", Variant::FromDateTime(EncodeDate(2024, 2, 29) + EncodeTime(23, 58, 0, 0)), 0));
}

}  // namespace
}  // namespace orrivane
