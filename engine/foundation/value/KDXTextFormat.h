// Base64 text as the SQL function MIMETOBIN reads it.
//
// The decoder is deliberately forgiving, and what it makes of odd text is
// part of what stored SQL and filter texts mean, so it is its own code rather
// than a library decoder (those refuse such text):
//   - characters other than the 64 letters of RFC 2045 and "=" are dropped
//     (spaces, line breaks, anything else);
//   - missing "=" padding is supplied;
//   - an "=" inside the text does not end it: it stands for six zero bits and
//     costs the output one byte, so "QQ==QUJD" gives 41 00 00 41.
#pragma once

#include <string>
#include <string_view>

namespace orrivane {

class TStringFormat_MIME64 {
 public:
  // The bytes of Text; never refuses, empty for empty or all-padding text.
  static std::string Decode(std::string_view Text);
};

}  // namespace orrivane
