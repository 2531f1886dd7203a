// Date and time values between the engine's record format and the dataset
// library's field records, converted through the platform's date-time value
// (days since 1899-12-30, the time as fraction):
//
//   field type    engine (little-endian)           dataset record (native)
//   ftDate        Int32 day number, 1 = 0001-01-01  Int32 whole days + 693594
//   ftTime        Int32 ms since midnight           Int32 ms since midnight
//   ftDateTime    TKDXTimeStamp (day, ms)           Double (value + 693594) x 86400000
//   ftTimeStamp   TKDXTimeStamp (day, ms)           the engine's bytes as they are; a
//                                                   TSQLTimeStamp through DataConvert
//
// Other pairs of field type and engine type are the same bytes on both
// sides. A value that the engine cannot hold raises the engine's overflow
// error; a TSQLTimeStamp that names no calendar day or time of day raises
// the platform's EConvertError ("Invalid argument to date encode", "Invalid
// argument to time encode").
#pragma once

#include <cstdint>

#include "engine/foundation/value/KDXTypes.h"
#include "platform/data/FieldTypes.h"
#include "platform/rtl/SQLTimeStamp.h"

namespace orrivane {

// Whether a field of Type over an engine field of Base is converted.
bool IsConvertedDateTime(TFieldType Type, TKDXBaseFieldType Base);
// For a converted pair: the engine value at Engine into the record at Native.
void EngineToNativeDateTime(TFieldType Type, const uint8_t* Engine, void* Native);
// For a converted pair: the record at Native into the engine value at Engine
// (8 bytes for ftDateTime, else 4).
void NativeToEngineDateTime(TFieldType Type, const void* Native, uint8_t* Engine);

// The engine's time stamp (8 bytes at Engine) as a calendar record, and back.
TSQLTimeStamp EngineToSQLTimeStamp(const uint8_t* Engine);
void SQLTimeStampToEngine(const TSQLTimeStamp& Stamp, uint8_t* Engine);

}  // namespace orrivane
