// The SQL reserved words and their codes.
//
// A reserved word's code is its index in SQLReservedWords. Parsers name words
// by these codes, so the order of the table is fixed for good: new words may
// only ever be appended. NoReservedWord (292) marks a token that is no
// reserved word, and stands for "any reserved word" where a code is asked for.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orrivane {

inline constexpr int16_t SQLReservedWordCount = 292;
inline constexpr int16_t NoReservedWord = SQLReservedWordCount;

// The words in upper case, in code order.
extern const std::array<std::string_view, SQLReservedWordCount> SQLReservedWords;

// The code of Text compared ASCII case-insensitively (bytes above 127 are
// compared as they are), or -1 when it is no reserved word.
int16_t FindReservedWord(std::string_view Text) noexcept;

}  // namespace orrivane
