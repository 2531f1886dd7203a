// How values of different base field types meet: the promotion rule of
// arithmetic and comparison, conversion of one value buffer into another
// type, and comparison of two value buffers.
//
// A value buffer holds one value in its base type's form (KDXTypes.h):
// 8-bit text zero-terminated, wide text zero-terminated by a zero word,
// integers and floats in their little-endian width (EXTENDED the 10-byte
// 80-bit form of KDXExtended.h), DATE and TIME one Int32, DATETIME a
// TKDXTimeStamp, LOGICAL a 16-bit word, CURRENCY a 64-bit float. Memo and
// wide memo buffers are their bytes without a terminator.
//
// The day number -2,147,483,648 is the empty date: DATE and DATETIME values
// holding it convert to empty text and to false, and a DATETIME counts it as
// day 0 when it becomes a number or text.
//
// Text-to-number conversions read "." as the decimal point whatever the
// locale; numbers and dates become text in the locale's formats.
#pragma once

#include <cstdint>

#include "engine/foundation/base/KDXMemory.h"
#include "engine/foundation/value/KDXTypes.h"

namespace orrivane {

inline constexpr int32_t EmptyDate = INT32_MIN;

// The common base type of two operands (0 = incompatible). Only a text
// meeting a date, time or datetime depends on ForComparison: arithmetic makes
// it text, a comparison the date type. The table is deliberately not
// symmetric where signed meets unsigned or currency meets floats.
TKDXBaseFieldType GetResultDataType(TKDXBaseFieldType Type1, TKDXBaseFieldType Type2, bool ForComparison);

// The same rule over advanced types: A1 when its base is the result, else A2
// when its base is, else the first advanced type of the result.
TKDXAdvancedFieldType GetAdvancedResultDataType(TKDXAdvancedFieldType A1, TKDXAdvancedFieldType A2,
                                                bool ForComparison);

// Converts the value at Buffer from FromType into a new block of
// KDXMemoryManager holding a ToType value, which the caller owns; NewSize is
// its size (texts count their terminator). Size is the byte count at Buffer:
// it bounds the text of string types, gives the text of a memo, and is -1
// when not known (texts and memos then end at their first zero).
// Raises 30051 "Cannot cast from '%s' to '%s'" when the value does not
// convert (text that does not parse, a value beyond the target's range) and
// 30052 with the same text for a pair without a conversion; nothing stays
// allocated then.
TKDXMemBlock ConvertValueBuffer(const void* Buffer, int32_t Size, TKDXBaseFieldType FromType, int32_t& NewSize,
                                TKDXBaseFieldType ToType);

// Outcome of comparing a left and a right value.
enum TKDXCompareResult : uint8_t {
  crEqual = 0,
  crLess = 1,
  crGreater = 2,
  crLeftNull = 3,
  crRightNull = 4,
  crBothNull = 5,
};

// One side of CompareValueBuffers: a value's buffer in the stored form of
// Type; a NULL side's buffer is not read.
struct TKDXValueBufferRef {
  const void* Buffer = nullptr;
  TKDXBaseFieldType Type = bftNone;
  bool Null = false;
};

// How CompareValueBuffers compares texts: Length -1 compares them whole.
struct TKDXTextCompare {
  int32_t Length = -1;
  bool CaseInsensitive = false;
};

// Compares two value buffers of possibly different types. NULLs come first
// (3, 4, 5). Equal types other than memos compare as they are; otherwise both
// are brought to GetResultDataType(Type1, Type2, True) (raising 30044
// "Cannot compare Incompatible DataTypes: '%s' and '%s'" when there is none).
// Texts compare by the process collator, case-insensitively on request; a
// Length other than -1 compares only the first Length bytes of 8-bit text or
// units of wide text (cut back to a whole character), so a prefix compares
// equal. Raises 30047 "Unknown DataType: '%s'" for a type without an order
// (BLOB, VARBYTES) and 30140 "Value is Null" for a missing buffer.
TKDXCompareResult CompareValueBuffers(TKDXValueBufferRef Value1, TKDXValueBufferRef Value2, TKDXTextCompare Text = {});

// CompareValueBuffers reduced to -1, 0, 1 with NULL before every value and
// NULLs equal, for index keys.
int CompareValueBuffersSign(TKDXValueBufferRef Value1, TKDXValueBufferRef Value2, TKDXTextCompare Text = {});

// The order (-1, 0, 1) of two values of one type that are both there, as
// CompareValueBuffers gives it, without its conversions: for index keys,
// whose parts always hold their column's own type (never a BLOB). 30047 as
// above for a type without an order.
int CompareSameTypeSign(const void* Buffer1, const void* Buffer2, TKDXBaseFieldType Type, int32_t Length,
                        bool CaseInsensitive);

}  // namespace orrivane
