// The base64 decoder of MIMETOBIN. The kept letters, padded with "=" to a
// multiple of four, are read in groups of four; Owed starts at three bytes a
// group and each "=" takes one off it. Every group writes its three bytes at
// the output position, which then moves on by three while at least four
// bytes are still owed and by what is owed otherwise, so an "=" inside the
// text costs one byte there and the next group writes over it.
#include "engine/foundation/value/KDXTextFormat.h"

#include <array>
#include <cstdint>

namespace orrivane {

namespace {

constexpr int8_t NotInAlphabet = -1;
constexpr int8_t PadLetter = 64;

constexpr std::array<int8_t, 256> MakeLetterValues() {
  std::array<int8_t, 256> values{};
  values.fill(NotInAlphabet);
  constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < letters.size(); ++i) values[static_cast<uint8_t>(letters[i])] = static_cast<int8_t>(i);
  values['='] = PadLetter;
  return values;
}

constexpr std::array<int8_t, 256> LetterValues = MakeLetterValues();

int8_t ValueOf(char C) { return LetterValues[static_cast<uint8_t>(C)]; }

}  // namespace

std::string TStringFormat_MIME64::Decode(std::string_view Text) {
  std::string kept;
  kept.reserve(Text.size() + 3);
  for (char c : Text)
    if (ValueOf(c) != NotInAlphabet) kept.push_back(c);
  while (kept.size() % 4 != 0) kept.push_back('=');

  std::string out(kept.size() / 4 * 3, '\0');
  // Owed falls by at least three a group, so no more groups are read than
  // there are, and a group is only written at a position of 0 or more.
  int64_t owed = static_cast<int64_t>(out.size());
  int64_t position = 0;
  for (size_t next = 0; owed > 0; next += 4) {
    uint32_t bits = 0;
    for (size_t i = next; i < next + 4; ++i) {
      int8_t value = ValueOf(kept[i]);
      if (value == PadLetter) {
        value = 0;
        --owed;
      }
      bits = bits << 6 | static_cast<uint32_t>(value);
    }
    out[position] = static_cast<char>(bits >> 16);
    out[position + 1] = static_cast<char>(bits >> 8);
    out[position + 2] = static_cast<char>(bits);
    position += owed >= 4 ? 3 : owed;
    owed -= 3;
  }
  out.resize(position > 0 ? static_cast<size_t>(position) : 0);
  return out;
}

}  // namespace orrivane
