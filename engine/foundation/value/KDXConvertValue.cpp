// ConvertValueBuffer: one value buffer into a new block of another base type.
//
// The source is read into a plain C++ value of its family (text, wide text,
// integer, float, date, time, time stamp, logical, currency), and each family
// knows which targets it reaches and how. Any failure of the platform's
// parsers, encoders or range checks is reported as 30051; a target the
// family does not reach is 30052.
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/foundation/value/KDXConvert.h"
#include "engine/foundation/value/KDXDateDigits.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXExtended.h"
#include "engine/foundation/value/KDXTimeStamp.h"
#include "engine/foundation/value/KDXValueLoad.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {
namespace {

// A value that does not convert; reported as 30051.
struct NotConvertible {};

bool IsText(TKDXBaseFieldType T) { return T >= bftChar && T <= bftWideString; }
bool IsInteger(TKDXBaseFieldType T) { return T >= bftShortInt && T <= bftCardinal; }
bool IsFloatOrCurrency(TKDXBaseFieldType T) { return (T >= bftSingle && T <= bftExtended) || T == bftCurrency; }

// Truncates toward zero into an Int64; NaN, infinities and values beyond
// Int64 do not convert.
int64_t TruncChecked(long double V) {
  long double t = std::trunc(V);
  if (!(t >= -9223372036854775808.0L && t < 9223372036854775808.0L)) throw NotConvertible();
  return static_cast<int64_t>(t);
}

// Text at P: up to its terminator, never beyond Size bytes when Size is known.
std::string_view ReadText(const void* P, int32_t Size) {
  const char* s = static_cast<const char*>(P);
  return std::string_view(s, Size > 0 ? strnlen(s, static_cast<size_t>(Size)) : std::strlen(s));
}

// Wide text at P, copied out a unit at a time: a field's value in a record
// buffer need not lie at an even address. Up to its terminator, never
// beyond Size bytes when Size is known; with AllUnits, exactly Size bytes.
std::u16string ReadWideText(const void* P, int32_t Size, bool AllUnits = false) {
  const uint8_t* s = static_cast<const uint8_t*>(P);
  size_t limit = Size > 0 ? static_cast<size_t>(Size) / 2 : SIZE_MAX;
  std::u16string text;
  for (size_t n = 0; n < limit; ++n) {
    const char16_t unit = Load<char16_t>(s + 2 * n);
    if (unit == 0 && !AllUnits) break;
    text.push_back(unit);
  }
  return text;
}

class Converter {
 public:
  Converter(TKDXBaseFieldType From, TKDXBaseFieldType To) : FFrom(From), FTo(To) {}

  TKDXMemBlock Run(const void* Buffer, int32_t Size, int32_t& NewSize) {
    TKDXMemBlock result = Convert(Buffer, Size);
    NewSize = FNewSize;
    return result;
  }

 private:
  TKDXMemBlock Convert(const void* Buffer, int32_t Size) {
    if (FFrom == FTo && IsFixedSizeBaseType(FFrom)) return Bytes(Buffer, static_cast<size_t>(GetValueSize(FFrom, 0)));
    switch (FFrom) {
      case bftChar:
      case bftString:
        return FromText(ReadText(Buffer, Size), true);
      case bftMemo:
        // A memo is its Size bytes; without a size it ends at its first zero.
        return FromText(Size > 0 ? std::string_view(static_cast<const char*>(Buffer), static_cast<size_t>(Size))
                                 : ReadText(Buffer, -1),
                        false);
      case bftWideChar:
      case bftWideString:
        return FromWideText(ReadWideText(Buffer, Size));
      case bftWideMemo:
        return FromWideText(ReadWideText(Buffer, Size > 0 ? Size : -1, Size > 0));
      case bftShortInt: return FromInteger(Load<int8_t>(Buffer));
      case bftSmallInt: return FromInteger(Load<int16_t>(Buffer));
      case bftInteger: return FromInteger(Load<int32_t>(Buffer));
      case bftLargeInt: return FromInteger(Load<int64_t>(Buffer));
      case bftByte: return FromInteger(Load<uint8_t>(Buffer));
      case bftWord: return FromInteger(Load<uint16_t>(Buffer));
      case bftCardinal: return FromInteger(Load<uint32_t>(Buffer));
      case bftSingle: return FromFloat(Load<float>(Buffer));
      case bftFloat: return FromFloat(Load<double>(Buffer));
      case bftExtended: return FromFloat(ReadExtended(Buffer));
      case bftDate: return FromDate(Load<int32_t>(Buffer));
      case bftTime: return FromTime(Load<int32_t>(Buffer));
      case bftDateTime: return FromTimeStamp({Load<int32_t>(Buffer), Load<int32_t>(static_cast<const uint8_t*>(Buffer) + 4)});
      case bftLogical: return FromLogical(Load<int16_t>(Buffer) != 0);
      case bftCurrency: return FromCurrency(Load<double>(Buffer));
      default: NoConversion();
    }
  }

  // Sources.

  // DigitGroups: whether the strict digit-group readers are tried before the
  // locale's date parses (8-bit strings only).
  TKDXMemBlock FromText(std::string_view S, bool DigitGroups) {
    TDateTime d = 0;
    switch (FTo) {
      case bftChar:
      case bftWideChar:
      case bftString:
      case bftWideString:
        return Text(S);
      case bftShortInt:
      case bftSmallInt:
      case bftInteger:
      case bftByte:
      case bftWord:
      case bftCardinal: {
        int32_t v;
        if (!TryStrToInt(S, v)) throw NotConvertible();
        return Integer(v);
      }
      case bftLargeInt: {
        int64_t v;
        if (!TryStrToInt64(S, v)) throw NotConvertible();
        return Integer(v);
      }
      case bftSingle:
      case bftFloat:
      case bftExtended: {
        long double v;
        if (!TryStrToFloat(S, v)) throw NotConvertible();
        return Float(v);
      }
      case bftDate:
        if (!(DigitGroups && (TryParseDateTimeDigits(S, d) || TryParseDateDigits(S, d))) && !TryStrToDate(S, d))
          throw NotConvertible();
        return Date(DateTimeToEngineDate(d));
      case bftTime:
        if (!(DigitGroups && TryParseTimeDigits(S, d)) && !TryStrToTime(S, d)) throw NotConvertible();
        return Time(DateTimeToEngineTime(d));
      case bftDateTime:
        if (!(DigitGroups && (TryParseDateTimeDigits(S, d) || TryParseDateDigits(S, d))) &&
            !TryStrToDateTime(S, d))
          throw NotConvertible();
        return TimeStamp(DateTimeToEngineTimeStamp(d));
      case bftBlob: {
        std::string withTerminator(S);
        return Bytes(withTerminator.c_str(), withTerminator.size() + 1);
      }
      case bftLogical: {
        std::string upper = UpperA(S);
        return Logical(upper == "1" || upper == "TRUE");
      }
      case bftCurrency: {
        Currency c;
        if (!TryStrToCurr(S, c)) throw NotConvertible();
        return Float(c.ToDouble());
      }
      default:
        NoConversion();
    }
  }

  // Wide text keeps its width where the target is wide or a BLOB, and is
  // narrowed for everything else; its dates go through the locale's parses.
  TKDXMemBlock FromWideText(std::u16string_view S) {
    if (FTo == bftWideChar || FTo == bftWideString) return Wide(S);
    if (FTo == bftBlob) {
      std::u16string withTerminator(S);
      return Bytes(withTerminator.c_str(), (withTerminator.size() + 1) * 2);
    }
    return FromText(Utf16ToUtf8(S), false);
  }

  TKDXMemBlock FromInteger(int64_t V) {
    if (IsText(FTo)) return Text(std::to_string(V));
    if (IsInteger(FTo)) return Integer(V);
    if (IsFloatOrCurrency(FTo)) return Float(static_cast<long double>(V));
    switch (FTo) {
      case bftDate: return Date(static_cast<int32_t>(V));
      case bftTime: return Time(static_cast<int32_t>(V));
      case bftDateTime: return TimeStamp({static_cast<int32_t>(V), 0});
      case bftLogical: return Logical(V != 0);
      default: NoConversion();
    }
  }

  TKDXMemBlock FromFloat(long double V) {
    if (IsText(FTo)) return Text(FloatToStr(V));
    if (IsInteger(FTo)) return Integer(TruncChecked(V));
    if (IsFloatOrCurrency(FTo)) return Float(V);
    switch (FTo) {
      case bftDate: return Date(static_cast<int32_t>(TruncChecked(V)));
      case bftTime: return Time(static_cast<int32_t>(TruncChecked(V) % MSecsPerDay));
      case bftDateTime: {
        int64_t day = TruncChecked(V);
        auto ms = static_cast<int32_t>(std::trunc((V - static_cast<long double>(day)) * MSecsPerDay));
        return TimeStamp({static_cast<int32_t>(day), ms});
      }
      case bftLogical: return Logical(V != 0);
      default: NoConversion();
    }
  }

  TKDXMemBlock FromDate(int32_t Day) {
    if (IsText(FTo)) return Text(Day == EmptyDate ? std::string() : DateToStr(EngineDateToDateTime(Day)));
    if (IsInteger(FTo)) return Integer(Day);
    if (IsFloatOrCurrency(FTo)) return Float(Day);
    switch (FTo) {
      case bftTime: return Time(Day % MSecsPerDay);
      case bftDateTime: return TimeStamp({Day, 0});
      case bftLogical: return Logical(Day != EmptyDate);
      default: NoConversion();
    }
  }

  TKDXMemBlock FromTime(int32_t Ms) {
    // Midnight is the empty time: it shows as empty text.
    if (IsText(FTo)) return Text(Ms == 0 ? std::string() : TimeToStr(EngineTimeToDateTime(Ms)));
    if (IsInteger(FTo)) return Integer(Ms);
    if (IsFloatOrCurrency(FTo)) return Float(Ms);
    switch (FTo) {
      case bftDate: return Date(Ms);
      case bftDateTime: return TimeStamp({EmptyDate, Ms});
      case bftLogical: return Logical(Ms != 0);
      default: NoConversion();
    }
  }

  TKDXMemBlock FromTimeStamp(TKDXTimeStamp TS) {
    bool emptyDay = TS.Date == EmptyDate;
    if (IsText(FTo)) {
      if (emptyDay && TS.Time == 0) return Text("");
      // An empty day counts as day 0 of the platform's calendar.
      return Text(DateTimeToStr(emptyDay ? EngineTimeToDateTime(TS.Time) : EngineTimeStampToDateTime(TS)));
    }
    if (IsInteger(FTo)) return Integer(TS.Date);
    long double number = (emptyDay ? 0.0L : static_cast<long double>(TS.Date)) +
                         static_cast<long double>(TS.Time) / MSecsPerDay;
    switch (FTo) {
      case bftSingle:
      case bftFloat:
      case bftExtended:
        return Float(number);
      case bftCurrency: {
        Currency c;
        if (!Currency::TryFromDouble(number, c)) throw NotConvertible();
        return Float(c.ToDouble());
      }
      case bftDate: return Date(TS.Date);
      case bftTime: return Time(TS.Time);
      case bftLogical: return Logical(!(emptyDay && TS.Time == 0));
      default: NoConversion();
    }
  }

  TKDXMemBlock FromLogical(bool B) {
    if (IsText(FTo)) return Text(B ? "True" : "False");
    if (IsInteger(FTo)) return Integer(B ? 1 : 0);
    if (FTo >= bftSingle && FTo <= bftExtended) return Float(B ? 1 : 0);
    NoConversion();
  }

  TKDXMemBlock FromCurrency(double Amount) {
    if (IsText(FTo)) {
      Currency c;
      if (!Currency::TryFromDouble(Amount, c)) throw NotConvertible();
      return Text(CurrToStr(c));
    }
    if (IsInteger(FTo)) return Integer(TruncChecked(Amount));
    if (FTo >= bftSingle && FTo <= bftExtended) return Float(Amount);
    if (FTo == bftLogical) return Logical(Amount != 0);
    NoConversion();
  }

  // Targets.

  TKDXMemBlock Bytes(const void* P, size_t N) {
    TKDXMemBlock block(static_cast<int64_t>(N));
    std::memcpy(block.Get(), P, N);
    FNewSize = static_cast<int32_t>(N);
    return block;
  }

  // Text for a text target: 8-bit targets take it as it is, wide ones widened.
  TKDXMemBlock Text(std::string_view S) {
    if (FTo == bftWideChar || FTo == bftWideString) return Wide(Utf8ToUtf16(S));
    std::string withTerminator(S);
    return Bytes(withTerminator.data(), withTerminator.size() + 1);
  }

  TKDXMemBlock Wide(std::u16string_view S) {
    if (FTo == bftChar || FTo == bftString) return Text(Utf16ToUtf8(S));
    std::u16string withTerminator(S);
    return Bytes(withTerminator.data(), (withTerminator.size() + 1) * 2);
  }

  template <typename T>
  TKDXMemBlock Put(T V) {
    return Bytes(&V, sizeof V);
  }

  // Two's-complement cut to the target width; no range check.
  TKDXMemBlock Integer(int64_t V) {
    switch (FTo) {
      case bftShortInt: return Put(static_cast<int8_t>(V));
      case bftSmallInt: return Put(static_cast<int16_t>(V));
      case bftInteger: return Put(static_cast<int32_t>(V));
      case bftLargeInt: return Put(V);
      case bftByte: return Put(static_cast<uint8_t>(V));
      case bftWord: return Put(static_cast<uint16_t>(V));
      default: return Put(static_cast<uint32_t>(V));
    }
  }

  // Rounds to the target width; a finite value beyond it does not convert.
  TKDXMemBlock Float(long double V) {
    bool finite = std::isfinite(V);
    switch (FTo) {
      case bftSingle:
        if (finite && std::fabs(V) > FLT_MAX) throw NotConvertible();
        return Put(static_cast<float>(V));
      case bftExtended: {
        uint8_t bytes[ExtendedSize];
        WriteExtended(bytes, V);
        return Bytes(bytes, sizeof bytes);
      }
      default:
        if (finite && std::fabs(V) > DBL_MAX) throw NotConvertible();
        return Put(static_cast<double>(V));
    }
  }

  TKDXMemBlock Date(int32_t Day) { return Put(Day); }
  TKDXMemBlock Time(int32_t Ms) { return Put(Ms); }
  TKDXMemBlock TimeStamp(TKDXTimeStamp TS) {
    uint8_t bytes[8];
    std::memcpy(bytes, &TS.Date, 4);
    std::memcpy(bytes + 4, &TS.Time, 4);
    return Bytes(bytes, sizeof bytes);
  }
  // True is written with all bits set.
  TKDXMemBlock Logical(bool B) { return Put(static_cast<int16_t>(B ? -1 : 0)); }

  [[noreturn]] void NoConversion() const {
    throw EKDXException::CreateFmt(30052, "Cannot cast from '%s' to '%s'",
                                   {BaseFieldTypeName(FFrom), BaseFieldTypeName(FTo)});
  }

  TKDXBaseFieldType FFrom, FTo;
  int32_t FNewSize = 0;
};

}  // namespace

TKDXMemBlock ConvertValueBuffer(const void* Buffer, int32_t Size, TKDXBaseFieldType FromType, int32_t& NewSize,
                                TKDXBaseFieldType ToType) {
  try {
    return Converter(FromType, ToType).Run(Buffer, Size, NewSize);
  } catch (const EKDXException&) {
    throw;
  } catch (const NotConvertible&) {
  } catch (const Exception&) {
    // The platform's parsers and encoders: EConvertError, EIntOverflow.
  }
  throw EKDXException::CreateFmt(30051, "Cannot cast from '%s' to '%s'",
                                 {BaseFieldTypeName(FromType), BaseFieldTypeName(ToType)});
}

}  // namespace orrivane
