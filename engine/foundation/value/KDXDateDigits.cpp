// Digit-group readers. A group is read from a position: every digit up to the
// first other character or the end, then one more character (whatever ended
// the group) is stepped over. A group succeeds when it had exactly the digits
// asked for. After the last group the position must be past the end, which
// is what tolerates one trailing character and refuses two. Characters are
// whole UTF-8 sequences, so a non-ASCII separator counts as one.
#include "engine/foundation/value/KDXDateDigits.h"

#include <unicode/utf8.h>

#include <array>
#include <cstdint>

namespace orrivane {
namespace {

// Reads the groups of the given widths; false when any has another width or
// the text goes on after the character that ended the last group.
template <size_t Count>
bool ReadGroups(std::string_view Text, const std::array<int, Count>& Widths, std::array<int, Count>& Values) {
  const auto* s = reinterpret_cast<const uint8_t*>(Text.data());
  const int32_t length = static_cast<int32_t>(Text.size());
  int32_t pos = 0;  // 0-based; may pass the end by one character
  for (size_t g = 0; g < Count; ++g) {
    int digits = 0, value = 0;
    while (pos < length && s[pos] >= '0' && s[pos] <= '9') {
      // A group longer than its width fails anyway; stop counting its value.
      if (digits < Widths[g]) value = value * 10 + (s[pos] - '0');
      ++digits;
      ++pos;
    }
    if (pos < length) U8_FWD_1(s, pos, length);
    else ++pos;
    if (digits != Widths[g]) return false;
    Values[g] = value;
  }
  return pos >= length;
}

// The platform's date and time parts make one value: the time's fraction
// counts forward from the start of the day, also for days before the zero.
TDateTime Combine(TDateTime Date, TDateTime Time) { return Date < 0 ? Date - Time : Date + Time; }

}  // namespace

bool TryParseDateDigits(std::string_view Text, TDateTime& Value) {
  std::array<int, 3> v{};
  if (!ReadGroups(Text, std::array<int, 3>{4, 2, 2}, v)) return false;
  Value = EncodeDate(v[0], v[1], v[2]);
  return true;
}

bool TryParseTimeDigits(std::string_view Text, TDateTime& Value) {
  std::array<int, 3> v{};
  if (!ReadGroups(Text, std::array<int, 3>{2, 2, 2}, v)) return false;
  Value = EncodeTime(v[0], v[1], v[2], 0);
  return true;
}

bool TryParseDateTimeDigits(std::string_view Text, TDateTime& Value) {
  std::array<int, 6> v{};
  if (!ReadGroups(Text, std::array<int, 6>{4, 2, 2, 2, 2, 2}, v)) return false;
  Value = Combine(EncodeDate(v[0], v[1], v[2]), EncodeTime(v[3], v[4], v[5], 0));
  return true;
}

}  // namespace orrivane
