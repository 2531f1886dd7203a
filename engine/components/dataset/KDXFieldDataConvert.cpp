// Date and time values between the engine's and the dataset's records.
#include "engine/components/dataset/KDXFieldDataConvert.h"

#include <cmath>
#include <cstring>

#include "engine/foundation/value/KDXTimeStamp.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/DateTime.h"

namespace orrivane {

namespace {

// Milliseconds in an hour, a minute and a second, used to split the engine's milliseconds since
// midnight into clock parts and to add them back up.
constexpr int32_t MSecsPerHour = 3'600'000;
constexpr int32_t MSecsPerMinute = 60'000;
constexpr int32_t MSecsPerSecond = 1'000;

// The engine's time stamp is two 4-byte integers in a row: the day number at offset 0 and the
// milliseconds at offset 4. WriteStamp writes the same layout.
TKDXTimeStamp ReadStamp(const uint8_t* Engine) { return {GetInt32(Engine), GetInt32(Engine + 4)}; }

void WriteStamp(const TKDXTimeStamp& Stamp, uint8_t* Engine) {
  PutInt32(Engine, Stamp.Date);
  PutInt32(Engine + 4, Stamp.Time);
}

}  // namespace

// Only these three pairs are converted. ftTimeStamp over an engine time stamp, and any other pair,
// keeps its bytes unchanged.
bool IsConvertedDateTime(TFieldType Type, TKDXBaseFieldType Base) {
  return (Type == ftDate && Base == bftDate) || (Type == ftTime && Base == bftTime) ||
         (Type == ftDateTime && Base == bftDateTime);
}

void EngineToNativeDateTime(TFieldType Type, const uint8_t* Engine, void* Native) {
  if (Type == ftDateTime) {
    // The record's double counts milliseconds from DateDelta days before the platform's day zero,
    // so the platform value goes up by DateDelta days and is then scaled by MSecsPerDay.
    double ms = (EngineTimeStampToDateTime(ReadStamp(Engine)) + DateDelta) * static_cast<double>(MSecsPerDay);
    std::memcpy(Native, &ms, sizeof ms);
    return;
  }
  // ftDate drops the time fraction and then adds DateDelta. ftTime rounds to the nearest
  // millisecond; for example, a fraction of 0.5 gives 43200000, which is noon.
  int32_t value = Type == ftDate
                      ? static_cast<int32_t>(std::trunc(EngineDateToDateTime(GetInt32(Engine)))) + DateDelta
                      : static_cast<int32_t>(std::lround(EngineTimeToDateTime(GetInt32(Engine)) * MSecsPerDay));
  std::memcpy(Native, &value, sizeof value);
}

void NativeToEngineDateTime(TFieldType Type, const void* Native, uint8_t* Engine) {
  if (Type == ftDateTime) {
    double ms;
    std::memcpy(&ms, Native, sizeof ms);
    WriteStamp(DateTimeToEngineTimeStamp(ms / static_cast<double>(MSecsPerDay) - DateDelta), Engine);
    return;
  }
  int32_t value;
  std::memcpy(&value, Native, sizeof value);
  // ftDate removes the offset added on reading. ftTime turns the milliseconds back into a fraction
  // of a day.
  PutInt32(Engine, Type == ftDate ? DateTimeToEngineDate(static_cast<double>(value) - DateDelta)
                                  : DateTimeToEngineTime(value / static_cast<double>(MSecsPerDay)));
}

TSQLTimeStamp EngineToSQLTimeStamp(const uint8_t* Engine) {
  TKDXTimeStamp stamp = ReadStamp(Engine);
  int year, month, day;
  DecodeDate(EngineDateToDateTime(stamp.Date), year, month, day);
  // The time by whole milliseconds: no rounding can move it into the next day.
  int32_t ms = DateTimeToEngineTime(EngineTimeToDateTime(stamp.Time));
  TSQLTimeStamp result;
  result.Year = static_cast<int16_t>(year);
  result.Month = static_cast<uint16_t>(month);
  result.Day = static_cast<uint16_t>(day);
  // Example: ms = 45296789 gives hour 12; the remainder 2096789 gives minute 34; the remainder
  // 56789 gives second 56 and fractions 789. Fractions are milliseconds.
  result.Hour = static_cast<uint16_t>(ms / MSecsPerHour);
  result.Minute = static_cast<uint16_t>(ms % MSecsPerHour / MSecsPerMinute);
  result.Second = static_cast<uint16_t>(ms % MSecsPerMinute / MSecsPerSecond);
  result.Fractions = static_cast<uint32_t>(ms % MSecsPerSecond);
  return result;
}

void SQLTimeStampToEngine(const TSQLTimeStamp& Stamp, uint8_t* Engine) {
  // EncodeDate raises EConvertError for a day that is not on the calendar.
  TDateTime date = EncodeDate(Stamp.Year, Stamp.Month, Stamp.Day);
  // Validates the parts; the engine's milliseconds are then exact sums.
  EncodeTime(Stamp.Hour, Stamp.Minute, Stamp.Second, static_cast<int>(Stamp.Fractions));
  // Example: 12:34:56 with Fractions 789 gives 45296789.
  int32_t ms = Stamp.Hour * MSecsPerHour + Stamp.Minute * MSecsPerMinute + Stamp.Second * MSecsPerSecond +
               static_cast<int32_t>(Stamp.Fractions);
  WriteStamp({DateTimeToEngineDate(date), ms}, Engine);
}

}  // namespace orrivane
